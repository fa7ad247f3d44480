#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What ffprobe says of a media file the back-end made.
struct MediaDuration {
    bool readable = false;          // ffprobe could open it as media
    std::optional<double> seconds;  // its length, when the file tells it
};

// One answer per path, in their order; the ffprobe runs go on at the same time.
QList<MediaDuration> media_durations(const QString& ffprobe, const QStringList& paths,
                                     const std::function<bool()>& cancelled);
