#include "ffmpeg_run.h"

#include "base/system_failure.h"
#include "media_error.h"
#include "process/child_process.h"

void run_ffmpeg(const QString& ffmpeg, const QStringList& arguments, const FfmpegStep& step,
                const std::function<bool()>& cancelled) {
    // Without "-xerror" ffmpeg exits 0 when writing the file's end fails, as on a full disk.
    const QStringList common{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-xerror"),
                             QStringLiteral("-v"), QStringLiteral("error")};
    ChildProcess run(ffmpeg, common + arguments, QProcessEnvironment::systemEnvironment());
    if (!run.start()) {
        throw MediaError(QStringLiteral("não foi possível iniciar o ffmpeg: ") + run.start_error());
    }
    const ChildProcess::End end = run.finish(cancelled);
    if (end == ChildProcess::End::cancelled) {
        throw MediaError(step.interrupted + QStringLiteral(" porque o programa está sendo fechado"));
    }
    if (end != ChildProcess::End::finished || run.exit_code() != 0) {
        throw MediaError(QStringLiteral("o ffmpeg não conseguiu ") + step.task + QStringLiteral(": ") +
                         tool_failure_text(run.last_error_line()));
    }
}
