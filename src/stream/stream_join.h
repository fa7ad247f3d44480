#pragma once

#include "base/job_hooks.h"
#include "media/media_tags.h"
#include "site_config.h"
#include "stream_backend.h"
#include "stream_saver.h"

#include <functional>

// The site offers sound and picture of a video apart; these MP4 files are joined from them by ffmpeg.

// `streams` with, after the site's own single-file formats, one joined MP4 entry for each height that
// has an H.264 MP4 video stream, joined with the best AAC audio stream. No entries without AAC audio.
QList<StreamEntry> with_joined_mp4(const QList<StreamEntry>& streams);

// Saves `video` and `audio` at the same time, over two connections to the site configured by `config`,
// into a private folder of this job inside `folder`; once both are complete, joins them with ffmpeg,
// without re-encoding, into an MP4 that carries `tags` and gets a free final name made from their title. The first
// failure of either transfer stops the other and is the one thrown. The private folder and all in it go on every way
// out. Returns the saved file's path. The join is a step of its own to `hooks`.
QString save_joined(const SiteConfig& config, const StreamEntry& video, const StreamEntry& audio, const QString& folder,
                    const MediaTags& tags, const QString& ffmpeg, const JobHooks& hooks,
                    const StreamTransfer& transfer);
