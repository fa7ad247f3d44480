#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProcessTree;

// A tool run from an argument list (never a shell), read line by line from a blocking worker thread.
// The tool and every process it starts form one tree that is ended as a whole: when the caller
// cancels, when the tool falls silent for too long, after the tool has ended (so nothing it left
// running outlives it), and at the latest when this object goes away. On Windows no console window opens.
class ChildProcess final {
public:
    enum class End { finished, failed_to_start, crashed, cancelled, silent };

    ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 const QString& working_folder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Ends the tree when the tool writes nothing for `limit` and `work_done` (a measure of what the
    // tool has written elsewhere, such as the size of its files; may be empty) has not changed either.
    // Call before start; without it a run may be silent for as long as it likes.
    void set_silence_limit(std::chrono::milliseconds limit, std::function<qint64()> work_done = {});

    bool start();
    // The next line of standard output, without its line end; nothing once the output has ended, the
    // tool fell silent or `cancelled` returned true (the tree is then ended). A line longer than
    // LINE_LIMIT comes cut to that length.
    std::optional<QByteArray> next_line(const std::function<bool()>& cancelled);
    // Waits for the end, reading and dropping further output.
    End finish(const std::function<bool()>& cancelled);

    int exit_code() const { return process_.exitCode(); }
    QString start_error() const { return tree_error_.isEmpty() ? process_.errorString() : tree_error_; }
    // The last part of what the tool wrote to its error output, each line cut to a few KiB.
    QByteArray error_output() const { return error_output_; }
    // Its last non-blank line, the one that usually says why a tool failed.
    QString last_error_line() const;

    static constexpr qsizetype LINE_LIMIT = qsizetype(1024) * 1024;  // far above any line a tool prints for us

private:
    void collect_output();
    void keep_error_output(const QByteArray& errors);
    bool fell_silent();
    void end_tree();
    // What the keeper said when it could not start the tool itself (Linux).
    std::optional<QString> start_failure_of_keeper() const;

    QProcess process_;
    std::unique_ptr<ProcessTree> tree_;
    QByteArray pending_output_;
    bool cutting_line_ = false;  // the pending line reached LINE_LIMIT: drop the rest up to its end
    QByteArray error_output_;
    bool cutting_error_line_ = false;  // the last error line reached its limit: drop the rest up to its end
    std::chrono::milliseconds silence_limit_{0};
    std::function<qint64()> work_done_;
    qint64 last_work_done_ = -1;
    QElapsedTimer quiet_for_;
    QString tree_error_;
    bool started_ = false;
    bool cancelled_ = false;
    bool silent_ = false;
};
