#pragma once

#include "extractor/yt_dlp_command.h"

#include <QString>

class FakeSite;

// The two streams of a 720p MP4 job as the site serves them (H.264 video of a few Mbit/s, AAC audio),
// and a DASH manifest of the same two streams for yt-dlp.
struct JoinMedia {
    QString video;
    QString audio;
    QString dash_folder;  // holds manifest.mpd and its segments
};

// Makes them in `folder` with names starting with `name`; `seconds` long.
JoinMedia make_join_media(const QString& ffmpeg, const QString& folder, const QString& name, int seconds);

// Lists `media` on `site` as the site's 720p H.264 and AAC streams, served from `stand_in_url` + "/s/video"
// and "/s/audio" (a stand-in server's), with their sizes.
void list_join_streams(FakeSite& site, const JoinMedia& media, const QString& stand_in_url);

// " (66 MiB)": the two streams' size, for a row's figure.
QString size_label(const JoinMedia& media);

// The reference of a joined MP4: yt-dlp itself fetching the H.264 and AAC streams of the DASH manifest
// at `manifest_url` and joining them, into `folder`, without re-encoding.
void yt_dlp_join(const ExtractorTools& tools, const QString& folder, const QString& manifest_url);
