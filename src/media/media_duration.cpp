/*
 * Asks ffprobe for the length of several media files at once: one loop starts a process per path,
 * and a second collects the answers in the order of the paths.
 */
#include "media_duration.h"

#include "process/child_process.h"

#include <memory>
#include <vector>

QList<MediaDuration> media_durations(const QString& ffprobe, const QStringList& paths,
                                     const std::function<bool()>& cancelled) {
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (const QString& path : paths) {
        auto run = std::make_unique<ChildProcess>(
            ffprobe,
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                        QStringLiteral("default=noprint_wrappers=1:nokey=1"), QStringLiteral("--"), path},
            QProcessEnvironment::systemEnvironment());
        // A null entry holds the place of a run that did not start, so each answer stays at its
        // path's index.
        runs.push_back(run->start() ? std::move(run) : nullptr);
    }
    QList<MediaDuration> durations;
    for (const std::unique_ptr<ChildProcess>& run : runs) {
        if (!run) {
            durations.append(MediaDuration{});
            continue;
        }
        const std::optional<QByteArray> line = run->next_line(cancelled);
        // A cancelled run gets the same unreadable answer as a failed one.
        if (run->finish(cancelled) != ChildProcess::End::finished || run->exit_code() != 0) {
            durations.append(MediaDuration{});
            continue;
        }
        bool ok = false;
        const double seconds = line.value_or(QByteArray()).trimmed().toDouble(&ok);
        // Exit code 0 alone makes the file readable; a missing, non-numeric or zero length only
        // leaves the seconds empty.
        durations.append({true, ok && seconds > 0 ? std::optional<double>(seconds) : std::nullopt});
    }
    return durations;
}
