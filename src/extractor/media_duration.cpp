/*
 * Asks ffprobe for a file's duration and reads the one line it prints as seconds.
 */
#include "media_duration.h"

#include "process/child_process.h"

MediaDuration media_duration(const QString& ffprobe, const QString& path, const std::function<bool()>& cancelled) {
    // The "--" ends the options, so a path that starts with a dash is still taken as a file.
    ChildProcess run(ffprobe,
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                      QStringLiteral("format=duration"), QStringLiteral("-of"),
                      QStringLiteral("default=noprint_wrappers=1:nokey=1"), QStringLiteral("--"), path},
                     QProcessEnvironment::systemEnvironment());
    if (!run.start()) {
        return {};
    }
    const std::optional<QByteArray> line = run.next_line(cancelled);
    if (run.finish(cancelled) != ChildProcess::End::finished || run.exit_code() != 0) {
        return {};
    }
    bool ok = false;
    const double seconds = line.value_or(QByteArray()).trimmed().toDouble(&ok);
    // An exit code of 0 is enough for readable; text that is no number, such as "N/A", or a length
    // of zero leaves only seconds empty.
    return {true, ok && seconds > 0 ? std::optional<double>(seconds) : std::nullopt};
}
