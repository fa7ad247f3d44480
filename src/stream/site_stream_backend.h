#pragma once

#include "site_config.h"
#include "stream_backend.h"

// The stream back-end: this program's own client for the site's player API.
class SiteStreamBackend final : public StreamBackend {
public:
    explicit SiteStreamBackend(SiteConfig config) : config_(std::move(config)) {}

    // Refuses a link of any other host at once, with no network traffic.
    std::unique_ptr<StreamVideo> open_video(const QString& link, std::function<bool()> cancelled) override;

    // What the client needs at run time: a TLS backend for Qt. Cheap enough for the start-up probe.
    static bool usable();

private:
    SiteConfig config_;
};
