#pragma once

#include <QString>

#include <functional>

// Throws DownloadError saying that ffmpeg is missing when `ffmpeg` is empty.
void require_ffmpeg(const QString& ffmpeg);

// Converts `source` to a real MP3 at `kbps` with ffmpeg, into `target`, which must not exist yet:
// the result appears under that name only once it is complete. Throws DownloadError on failure.
void convert_to_mp3(const QString& ffmpeg, const QString& source, const QString& target, const QString& kbps,
                    const std::function<bool()>& cancelled);
