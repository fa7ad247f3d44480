#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A video's thumbnail in a private temporary folder of its own, for ffmpeg to take as an MP3's front
// cover. The folder goes with this object.
class CoverFile final {
public:
    // Keeps `image` only when its JPEG header declares at most MOST_COVER_SIDE on a side and ffmpeg
    // then reads it as a picture: a broken or huge one is left out, so that it cannot fail the
    // conversion or exhaust the memory.
    CoverFile(const QByteArray& image, const QString& ffmpeg, const std::function<bool()>& cancelled);

    QString path() const { return path_; }  // empty: no cover

private:
    std::unique_ptr<QTemporaryDir> folder_;  // made only for a picture
    QString path_;
};
