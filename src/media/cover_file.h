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
    // Keeps `image` only when ffmpeg reads it as a picture: a broken one is left out, so that it
    // cannot fail the conversion.
    CoverFile(const QByteArray& image, const QString& ffmpeg, const std::function<bool()>& cancelled);

    QString path() const { return path_; }  // empty: no cover

private:
    std::unique_ptr<QTemporaryDir> folder_;  // made only for a picture
    QString path_;
};
