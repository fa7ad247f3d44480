/*
 * Writes cover bytes to a file in the object's own folder and keeps its path only once ffmpeg has
 * decoded it. On empty input, a failed write or an unreadable picture path_ is left unset and
 * nothing is thrown.
 */
#include "cover_file.h"

#include "process/child_process.h"

#include <QFile>

namespace {

constexpr std::chrono::seconds PICTURE_CHECK_LIMIT{10};  // a thumbnail decodes in a blink

bool ffmpeg_reads_picture(const QString& ffmpeg, const QString& path, const std::function<bool()>& cancelled) {
    // One frame is decoded and discarded by the null output, so exit code 0 means ffmpeg can read
    // the picture.
    ChildProcess run(ffmpeg,
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                      path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                      QStringLiteral("null"), QStringLiteral("-")},
                     QProcessEnvironment::systemEnvironment());
    run.set_silence_limit(PICTURE_CHECK_LIMIT);  // it prints nothing: a limit on its whole run
    return run.start() && run.finish(cancelled) == ChildProcess::End::finished && run.exit_code() == 0;
}

}  // namespace

CoverFile::CoverFile(const QByteArray& image, const QString& ffmpeg, const std::function<bool()>& cancelled) {
    if (image.isEmpty() || ffmpeg.isEmpty() || !folder_.isValid()) {
        return;
    }
    QFile file(folder_.filePath(QStringLiteral("cover.jpg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.flush()) {
        return;
    }
    // Closing can fail too, so the error is looked at afterwards.
    file.close();
    if (file.error() == QFileDevice::NoError && ffmpeg_reads_picture(ffmpeg, file.fileName(), cancelled)) {
        path_ = file.fileName();
    }
}
