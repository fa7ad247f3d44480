#include "child_process.h"

#include "process_tree.h"

#include <utility>

namespace {
constexpr int POLL_MS = 100;                                    // how often a waiting worker looks at the cancel flag
constexpr qsizetype ERROR_OUTPUT_LIMIT = qsizetype(64) * 1024;  // keep only the tail of a chatty tool's error output
}  // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                           const QString& working_folder)
    : tree_(std::make_unique<ProcessTree>()) {
    process_.setWorkingDirectory(working_folder);
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
}

ChildProcess::~ChildProcess() {
    if (started_ && process_.state() != QProcess::NotRunning) {
        end_tree();
    }
}

bool ChildProcess::start() {
    tree_->prepare(process_);
    process_.start(QIODevice::ReadOnly);
    started_ = process_.waitForStarted(-1);
    if (started_) {
        tree_error_ = tree_->adopt(process_);
        if (!tree_error_.isEmpty()) {
            end_tree();
            started_ = false;
        }
    }
    return started_;
}

void ChildProcess::collect_error_output() {
    error_output_ += process_.readAllStandardError();
    if (error_output_.size() > ERROR_OUTPUT_LIMIT) {
        error_output_ = error_output_.right(ERROR_OUTPUT_LIMIT);
    }
}

void ChildProcess::end_tree() {
    tree_->end_all();
    process_.kill();
    process_.waitForFinished(-1);
}

std::optional<QByteArray> ChildProcess::next_line(const std::function<bool()>& cancelled) {
    while (true) {
        const qsizetype line_end = pending_output_.indexOf('\n');
        if (line_end >= 0) {
            QByteArray line = pending_output_.left(line_end);
            pending_output_.remove(0, line_end + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            return line;
        }
        if (cancelled_ || cancelled()) {
            cancelled_ = true;
            end_tree();
            return std::nullopt;
        }
        if (process_.state() == QProcess::NotRunning) {
            pending_output_ += process_.readAllStandardOutput();
            collect_error_output();
            if (pending_output_.contains('\n')) {
                continue;
            }
            if (pending_output_.isEmpty()) {
                return std::nullopt;
            }
            return std::exchange(pending_output_, {});
        }
        process_.waitForReadyRead(POLL_MS);
        pending_output_ += process_.readAllStandardOutput();
        collect_error_output();
    }
}

ChildProcess::End ChildProcess::finish(const std::function<bool()>& cancelled) {
    if (!started_) {
        return End::failed_to_start;
    }
    while (next_line(cancelled)) {
    }
    if (cancelled_) {
        return End::cancelled;
    }
    process_.waitForFinished(-1);
    collect_error_output();
    return process_.exitStatus() == QProcess::CrashExit ? End::crashed : End::finished;
}
