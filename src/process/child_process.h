#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ProcessTree;

// A tool run from an argument list (never a shell), read line by line from a blocking worker thread.
// The tool and every process it starts form one tree that is ended as a whole: when the caller
// cancels, and at the latest when this object goes away. On Windows no console window opens.
class ChildProcess final {
public:
    enum class End { finished, failed_to_start, crashed, cancelled };

    ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 const QString& working_folder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start();
    // The next complete line of standard output, without its line end; nothing once the output has
    // ended or `cancelled` returned true (the tree is then ended).
    std::optional<QByteArray> next_line(const std::function<bool()>& cancelled);
    // Waits for the end, reading and dropping further output.
    End finish(const std::function<bool()>& cancelled);

    int exit_code() const { return process_.exitCode(); }
    QString start_error() const { return tree_error_.isEmpty() ? process_.errorString() : tree_error_; }
    // The last part of what the tool wrote to its error output.
    QByteArray error_output() const { return error_output_; }

private:
    void collect_error_output();
    void end_tree();

    QProcess process_;
    std::unique_ptr<ProcessTree> tree_;
    QByteArray pending_output_;
    QByteArray error_output_;
    QString tree_error_;
    bool started_ = false;
    bool cancelled_ = false;
};
