/*
 * Converts an audio file to MP3 by running ffmpeg as a child process. The output grows under a
 * ".part" name and is renamed to the target only after a clean exit, so a failed or cancelled run
 * leaves nothing under the final name.
 */
#include "mp3_conversion.h"

#include "download/download_error.h"
#include "process/child_process.h"

#include <QFile>
#include <QFileInfo>

void require_ffmpeg(const QString& ffmpeg) {
    if (ffmpeg.isEmpty()) {
        throw DownloadError(QStringLiteral("ffmpeg não encontrado; ele é necessário para gerar o MP3"));
    }
}

void convert_to_mp3(const QString& ffmpeg, const QString& source, const QString& target, const QString& kbps,
                    const std::function<bool()>& cancelled) {
    require_ffmpeg(ffmpeg);
    if (QFileInfo::exists(target)) {
        throw DownloadError(QStringLiteral("já existe um arquivo chamado ") + QFileInfo(target).fileName() +
                            QStringLiteral("; nada foi substituído"));
    }
    const QString partial = target + QStringLiteral(".part");
    // A leftover from an interrupted run must go first: ffmpeg, given neither -y nor an input to
    // ask on, refuses to write over an existing file.
    QFile::remove(partial);
    // The format is named with -f because the ".part" ending tells ffmpeg nothing. -vn leaves out
    // any picture, and a kbps of "192" becomes "192k".
    ChildProcess run(ffmpeg,
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                      source, QStringLiteral("-vn"), QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"),
                      QStringLiteral("-b:a"), kbps + u'k', QStringLiteral("-f"), QStringLiteral("mp3"), partial},
                     QProcessEnvironment::systemEnvironment());
    if (!run.start()) {
        throw DownloadError(QStringLiteral("não foi possível iniciar o ffmpeg: ") + run.start_error());
    }
    const ChildProcess::End end = run.finish(cancelled);
    // Being cancelled, stopped early or ending with a non-zero code all count as failure, and the
    // partial file is removed before the reason is chosen.
    if (end != ChildProcess::End::finished || run.exit_code() != 0) {
        QFile::remove(partial);
        if (end == ChildProcess::End::cancelled) {
            throw DownloadError(QStringLiteral("conversão interrompida porque o programa está sendo fechado"));
        }
        // Only the last line of ffmpeg's error output goes into the message; trimming first keeps
        // a closing line break from making that line empty.
        throw DownloadError(QStringLiteral("o ffmpeg não conseguiu converter para MP3: ") +
                            QString::fromUtf8(run.error_output()).trimmed().section(u'\n', -1));
    }
    // rename never replaces an existing file, so a file that appeared meanwhile is kept.
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw DownloadError(QStringLiteral("não foi possível dar o nome final ao MP3: ") +
                            QFileInfo(target).fileName());
    }
}
