#pragma once

#include "extractor_backend.h"
#include "yt_dlp_command.h"

#include <chrono>

// A run that writes nothing, to its output or to its files, for this long has hung: a slow transfer
// still writes every few seconds, and yt-dlp's own network time-out is far shorter.
inline constexpr std::chrono::seconds TOOL_SILENCE_LIMIT{120};

// The extractor back-end: the yt-dlp tool (with ffmpeg for MP3 and joins, ffprobe for checks), one child process per
// download.
class YtDlpBackend final : public ExtractorBackend {
public:
    explicit YtDlpBackend(ExtractorTools tools, std::chrono::milliseconds silence_limit = TOOL_SILENCE_LIMIT)
        : tools_(std::move(tools)), silence_limit_(silence_limit) {}

    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& options, JobHooks hooks) override;

private:
    ExtractorTools tools_;
    std::chrono::milliseconds silence_limit_;
};
