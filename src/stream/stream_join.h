#pragma once

#include "blocking_http.h"
#include "media/media_tags.h"
#include "stream_backend.h"

#include <functional>

// The site offers sound and picture of a video apart; these MP4 files are joined from them by ffmpeg.

// `streams` with, after the site's own single-file formats, one joined MP4 entry for each height that
// has an H.264 MP4 video stream, joined with the best AAC audio stream. No entries without AAC audio.
QList<StreamEntry> with_joined_mp4(const QList<StreamEntry>& streams);

// Saves `video` and `audio` into a private folder of this job inside `folder` and joins them with
// ffmpeg, without re-encoding, into an MP4 that carries `tags` and gets a free final name made from
// their title only once complete. The private folder and all in it go on every way out. Returns the
// saved file's path.
QString save_joined(BlockingHttp& http, const StreamEntry& video, const StreamEntry& audio, const QString& folder,
                    const MediaTags& tags, const QString& ffmpeg, const std::function<bool()>& cancelled);
