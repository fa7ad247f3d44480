#pragma once

#include <QString>

// The two streams of a 720p MP4 job as the site serves them (H.264 video of a few Mbit/s, AAC audio),
// and a DASH manifest of the same two streams for yt-dlp.
struct JoinMedia {
    QString video;
    QString audio;
    QString dash_folder;  // holds manifest.mpd and its segments
};

// Makes them in `folder` with names starting with `name`; `seconds` long.
JoinMedia make_join_media(const QString& ffmpeg, const QString& folder, const QString& name, int seconds);
