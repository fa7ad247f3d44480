#pragma once

#include "base/job_hooks.h"
#include "media_tags.h"

#include <QString>

#include <functional>
#include <optional>

// Throws MediaError saying that ffmpeg is missing when `ffmpeg` is empty.
void require_ffmpeg(const QString& ffmpeg);

// The path the MP3 of `base` gets in `folder`; throws MediaError, saying that nothing was replaced,
// when a file of that name is already there. Asked before anything is transferred.
QString free_mp3_path(const QString& folder, const QString& base);

// Converts `source` to a real MP3 at `kbps` with ffmpeg, in a private folder of its own, into
// free_mp3_path, or into the next free "base (N).mp3" when that name was taken meanwhile: the result
// appears only once complete and nothing is replaced. The MP3 carries `tags` as ID3v2.3 (what Windows
// Explorer and most players read) and, unless `cover` is empty, that picture as its front cover.
// Returns the MP3's path; throws MediaError on failure, leaving nothing of the conversion behind. The
// conversion is a step of its own to `hooks`, with its share when the source's playing time,
// `length_ms`, is known. `check`, when given, judges the made MP3 before it gets its name: what it
// throws ends the conversion.
QString convert_to_mp3(const QString& ffmpeg, const QString& source, const QString& folder, const QString& base,
                       const QString& kbps, const MediaTags& tags, const QString& cover, const JobHooks& hooks,
                       std::optional<qint64> length_ms = std::nullopt,
                       const std::function<void(const QString& made)>& check = {});
