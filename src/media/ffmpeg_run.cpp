/*
 * Runs one ffmpeg process to its end and turns a failed start, a cancellation or a bad exit into a
 * MediaError. With a listener, progress lines are read first, parsed into seconds and passed on.
 * The outcome is judged only after that loop.
 */
#include "ffmpeg_run.h"

#include "base/system_failure.h"
#include "media_error.h"
#include "process/child_process.h"

#include <cmath>

void run_ffmpeg(const QString& ffmpeg, const QStringList& arguments, const FfmpegStep& step,
                const std::function<bool()>& cancelled, const std::function<void(double)>& done_seconds) {
    // Without "-xerror" ffmpeg exits 0 when writing the file's end fails, as on a full disk.
    QStringList common{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-xerror"),
                       QStringLiteral("-v"), QStringLiteral("error")};
    if (done_seconds) {
        common << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats");
    }
    ChildProcess run(ffmpeg, common + arguments, QProcessEnvironment::systemEnvironment());
    if (!run.start()) {
        throw MediaError(QStringLiteral("não foi possível iniciar o ffmpeg: ") + run.start_error());
    }
    // The loop's end does not say why the lines stopped; finish() below tells a cancelled run from
    // an ended one.
    if (done_seconds) {
        while (const std::optional<QByteArray> line = run.next_line(cancelled)) {
            if (const std::optional<double> seconds = ffmpeg_progress_seconds(*line)) {
                done_seconds(*seconds);
            }
        }
    }
    const ChildProcess::End end = run.finish(cancelled);
    // Comes before the general test, which would otherwise report a cancelled run as an ffmpeg
    // failure.
    if (end == ChildProcess::End::cancelled) {
        throw MediaError(step.interrupted);  // cancelled: the window logs by whom
    }
    if (end != ChildProcess::End::finished || run.exit_code() != 0) {
        throw MediaError(QStringLiteral("o ffmpeg não conseguiu ") + step.task + QStringLiteral(": ") +
                         tool_failure_text(run.last_error_line()));
    }
}

std::optional<double> ffmpeg_progress_seconds(const QByteArray& line) {
    // "out_time_us=" in microseconds; older ffmpeg also writes "out_time_ms=" with the same microseconds.
    constexpr char KEY[] = "out_time_us=";
    if (!line.startsWith(KEY)) {
        return std::nullopt;
    }
    bool ok = false;
    // sizeof counts the closing NUL, hence the -1: "out_time_us=2500000" leaves 2500000, so 2.5 s.
    const qint64 micros = line.mid(qsizetype(sizeof(KEY)) - 1).trimmed().toLongLong(&ok);
    // A value that is no number, or a negative one, gives nothing.
    return ok && micros >= 0 ? std::optional(double(micros) / 1e6) : std::nullopt;
}
