#include "cover_file.h"

#include "ffmpeg_run.h"
#include "jpeg_size.h"
#include "media_error.h"

#include <QFile>

namespace {

bool ffmpeg_reads_picture(const QString& ffmpeg, const QString& path, const std::function<bool()>& cancelled) {
    try {
        run_ffmpeg(ffmpeg,
                   {QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                    QStringLiteral("null"), QStringLiteral("-")},
                   {QStringLiteral("ler a capa"), QStringLiteral("leitura da capa interrompida")}, cancelled);
        return true;
    } catch (const MediaError&) {
        return false;  // a closing program ends the conversion that comes next
    }
}

}  // namespace

CoverFile::CoverFile(const QByteArray& image, const QString& ffmpeg, const std::function<bool()>& cancelled) {
    if (image.isEmpty() || ffmpeg.isEmpty()) {
        return;
    }
    // Its size from its header, before ffmpeg decodes it: a picture of 16000x16000 in 1.5 MB would cost
    // it hundreds of MiB.
    const std::optional<QSize> size = jpeg_size(image);
    if (!size || size->width() > MOST_COVER_SIDE || size->height() > MOST_COVER_SIDE) {
        return;
    }
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) {
        return;
    }
    QFile file(folder_->filePath(QStringLiteral("cover.jpg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.flush()) {
        return;
    }
    file.close();
    if (file.error() == QFileDevice::NoError && ffmpeg_reads_picture(ffmpeg, file.fileName(), cancelled)) {
        path_ = file.fileName();
    }
}
