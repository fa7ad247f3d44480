#pragma once

#include "extractor_backend.h"
#include "yt_dlp_command.h"
#include "yt_dlp_version.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// A run that writes nothing, to its output or to its files, for this long has hung: a slow transfer
// still writes every few seconds, and yt-dlp's own network time-out is far shorter.
inline constexpr std::chrono::seconds TOOL_SILENCE_LIMIT{120};

// The whole `--version` run, however it trickles: a yt-dlp that cannot name its version in this is
// broken, and its jobs go on without knowing it.
inline constexpr std::chrono::seconds VERSION_READ_LIMIT{30};

// The extractor back-end: the yt-dlp tool (with ffmpeg for MP3 and joins, ffprobe for checks, Deno for the
// site's JavaScript), one child process per download.
class YtDlpBackend final : public ExtractorBackend {
public:
    explicit YtDlpBackend(ExtractorTools tools, std::chrono::milliseconds silence_limit = TOOL_SILENCE_LIMIT,
                          std::chrono::milliseconds version_limit = VERSION_READ_LIMIT)
        : tools_(std::move(tools)), silence_limit_(silence_limit), version_limit_(version_limit) {}

    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& options, JobHooks hooks) override;
    // Reads yt-dlp's version once, within version_limit; a caller that comes while it is read waits
    // for it until the read ends or the caller is cancelled.
    void prepare(const std::function<bool()>& cancelled) override;
    QString failure_advice() const override;

private:
    // Runs `--version`; nothing when `cancelled` stopped it (and the version is still to be read).
    std::optional<std::optional<YtDlpVersion>> read_version(const std::function<bool()>& cancelled) const;

    ExtractorTools tools_;
    std::chrono::milliseconds silence_limit_;
    std::chrono::milliseconds version_limit_;
    mutable std::mutex version_mutex_;
    std::condition_variable version_done_;
    bool version_reading_ = false;  // by one caller, without the lock
    bool version_read_ = false;
    std::optional<YtDlpVersion> version_;  // nothing when yt-dlp did not name one
};
