#pragma once

#include "extractor_backend.h"
#include "yt_dlp_command.h"
#include "yt_dlp_version.h"

#include <chrono>
#include <mutex>
#include <optional>

// A run that writes nothing, to its output or to its files, for this long has hung: a slow transfer
// still writes every few seconds, and yt-dlp's own network time-out is far shorter.
inline constexpr std::chrono::seconds TOOL_SILENCE_LIMIT{120};

// The extractor back-end: the yt-dlp tool (with ffmpeg for MP3 and joins, ffprobe for checks, Deno for the
// site's JavaScript), one child process per download.
class YtDlpBackend final : public ExtractorBackend {
public:
    explicit YtDlpBackend(ExtractorTools tools, std::chrono::milliseconds silence_limit = TOOL_SILENCE_LIMIT)
        : tools_(std::move(tools)), silence_limit_(silence_limit) {}

    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& options, JobHooks hooks) override;
    // Reads yt-dlp's version once; a caller that comes while it is read waits for it.
    void prepare(const std::function<bool()>& cancelled) override;
    QString failure_advice() const override;

private:
    ExtractorTools tools_;
    std::chrono::milliseconds silence_limit_;
    mutable std::mutex version_mutex_;
    bool version_read_ = false;
    std::optional<YtDlpVersion> version_;  // nothing when yt-dlp did not name one
};
