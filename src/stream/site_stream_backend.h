#pragma once

#include "site_config.h"
#include "stream_backend.h"

#include <memory>

// The stream back-end: this program's own client for the site's player API. With `ffmpeg` it also
// lists MP4 files joined from the site's separate video and audio streams.
class SiteStreamBackend final : public StreamBackend {
public:
    explicit SiteStreamBackend(SiteConfig config, QString ffmpeg = {})
        : config_(std::move(config)), ffmpeg_(std::move(ffmpeg)) {}

    // Refuses a link of any other host at once, with no network traffic.
    std::unique_ptr<StreamVideo> open_video(const QString& link, JobHooks hooks, StatusLine status = {}) override;

private:
    SiteConfig config_;
    QString ffmpeg_;
};
