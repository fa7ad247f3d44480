#pragma once

#include "extractor_backend.h"
#include "yt_dlp_command.h"

// The extractor back-end: the yt-dlp tool (with ffmpeg for MP3), one child process per download.
class YtDlpBackend final : public ExtractorBackend {
public:
    explicit YtDlpBackend(ExtractorTools tools) : tools_(std::move(tools)) {}

    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& options,
                                                         std::function<bool()> cancelled) override;

private:
    ExtractorTools tools_;
};
