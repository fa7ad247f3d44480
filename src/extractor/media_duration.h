#pragma once

#include <QString>

#include <functional>
#include <optional>

// What ffprobe says of a media file the back-end made.
struct MediaDuration {
    bool readable = false;          // ffprobe could open it as media
    std::optional<double> seconds;  // its length, when the file tells it
};

MediaDuration media_duration(const QString& ffprobe, const QString& path, const std::function<bool()>& cancelled);
