/*
 * Asks a tool for one line and sorts out how the run ended. One stop condition, the caller's
 * cancel or the deadline, serves both the reading and the wait for the end.
 */
#include "first_line.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QDir>

FirstLine read_first_line(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                          std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    ChildProcess run(program, arguments, environment, QDir::tempPath());
    run.set_silence_limit(limit);
    FirstLine answer;
    answer.started = run.start();
    if (!answer.started) {
        return answer;
    }
    const QDeadlineTimer bound(limit);
    const auto stop = [&] { return cancelled() || bound.hasExpired(); };
    const std::optional<QByteArray> line = run.next_line(stop);
    const ChildProcess::End end = run.finish(stop);
    // End::cancelled only says that stop returned true; the deadline tells which cause, and wins
    // when both hold.
    answer.cancelled = end == ChildProcess::End::cancelled && !bound.hasExpired();
    answer.timed_out = end == ChildProcess::End::cancelled && bound.hasExpired();
    if (end == ChildProcess::End::finished && run.exit_code() == 0) {
        answer.line = line;
    }
    return answer;
}
