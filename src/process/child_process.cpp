#include "child_process.h"

#include "keeper_protocol.h"
#include "process_tree.h"

#include <algorithm>
#include <utility>

namespace {
constexpr int POLL_MS = 100;                                    // how often a waiting worker looks at the cancel flag
constexpr qsizetype ERROR_OUTPUT_LIMIT = qsizetype(64) * 1024;  // keep only the tail of a chatty tool's error output
constexpr qsizetype ERROR_LINE_LIMIT = qsizetype(4) * 1024;     // far above a tool's message; a dump is cut
constexpr int TREE_END_LIMIT_MS = 10000;  // the keeper ends a tree in milliseconds; past this it is killed itself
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
    // A tool still running ends with its tree; otherwise the tree's own end takes what it left running.
    if (started_ && process_.state() != QProcess::NotRunning) {
        end_tree();
    }
}

void ChildProcess::set_silence_limit(std::chrono::milliseconds limit, std::function<qint64()> work_done) {
    silence_limit_ = limit;
    work_done_ = std::move(work_done);
}

bool ChildProcess::start() {
    tree_error_ = tree_->prepare(process_);
    if (!tree_error_.isEmpty()) {
        return false;
    }
    process_.start(QIODevice::ReadOnly);
    started_ = process_.waitForStarted(-1);
    if (started_) {
        tree_error_ = tree_->adopt(process_);
        if (!tree_error_.isEmpty()) {
            end_tree();
            started_ = false;
        }
        quiet_for_.start();
        // The first period counts like every other: what is there at the start is its baseline.
        if (work_done_) {
            last_work_done_ = work_done_();
        }
    }
    return started_;
}

std::optional<QString> ChildProcess::start_failure_of_keeper() const {
#ifdef Q_OS_LINUX
    // The keeper started, the tool could not: the keeper's one line is the last of the error output.
    using keeper_protocol::EXEC_FAILED;
    using keeper_protocol::EXEC_FAILURE_MARK;
    const qsizetype mark = error_output_.lastIndexOf(EXEC_FAILURE_MARK);
    if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == EXEC_FAILED && mark >= 0 &&
        (mark == 0 || error_output_.at(mark - 1) == '\n')) {
        return QString::fromUtf8(error_output_.mid(mark + qsizetype(sizeof(EXEC_FAILURE_MARK)) - 1)).trimmed();
    }
#endif
    return std::nullopt;
}

void ChildProcess::collect_output() {
    QByteArray output = process_.readAllStandardOutput();
    const QByteArray errors = process_.readAllStandardError();
    if (!output.isEmpty() || !errors.isEmpty()) {
        quiet_for_.restart();
    }
    keep_error_output(errors);
    if (cutting_line_) {
        const qsizetype line_end = output.indexOf('\n');
        if (line_end < 0) {
            return;
        }
        output.remove(0, line_end);  // the line end stays and closes the cut line
        cutting_line_ = false;
    }
    pending_output_ += output;
    const qsizetype open_line = pending_output_.lastIndexOf('\n') + 1;
    if (pending_output_.size() - open_line > LINE_LIMIT) {
        pending_output_.truncate(open_line + LINE_LIMIT);
        cutting_line_ = true;
    }
}

void ChildProcess::keep_error_output(const QByteArray& errors) {
    // Each line cut to ERROR_LINE_LIMIT as it comes: one runaway line (a page's HTML, a dump of JSON)
    // would otherwise fill the kept tail and push out the lines before it, which tell what happened.
    qsizetype from = 0;
    while (from < errors.size()) {
        const qsizetype end = errors.indexOf('\n', from);
        const qsizetype line_end = end < 0 ? errors.size() : end;
        if (!cutting_error_line_) {
            const qsizetype open = error_output_.size() - (error_output_.lastIndexOf('\n') + 1);
            const qsizetype room = std::max<qsizetype>(0, ERROR_LINE_LIMIT - open);
            error_output_ += errors.mid(from, std::min(line_end - from, room));
            cutting_error_line_ = line_end - from > room;
        }
        if (end >= 0) {
            error_output_ += '\n';
            cutting_error_line_ = false;
        }
        from = line_end + 1;
    }
    if (error_output_.size() > ERROR_OUTPUT_LIMIT) {
        error_output_ = error_output_.right(ERROR_OUTPUT_LIMIT);
    }
}

bool ChildProcess::fell_silent() {
    if (silence_limit_.count() <= 0 || quiet_for_.elapsed() < silence_limit_.count()) {
        return false;
    }
    if (work_done_) {
        const qint64 work_done = work_done_();
        if (work_done != last_work_done_) {
            last_work_done_ = work_done;
            quiet_for_.restart();
            return false;
        }
    }
    return true;
}

void ChildProcess::end_tree() {
    tree_->end_all(process_);
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(TREE_END_LIMIT_MS)) {
        process_.kill();
        process_.waitForFinished(-1);
    }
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
        if (cancelled_ || silent_) {
            return std::nullopt;
        }
        if (cancelled()) {
            cancelled_ = true;
            end_tree();
            return std::nullopt;
        }
        if (process_.state() == QProcess::NotRunning) {
            collect_output();
            if (pending_output_.contains('\n')) {
                continue;
            }
            if (pending_output_.isEmpty()) {
                return std::nullopt;
            }
            return std::exchange(pending_output_, {});
        }
        if (fell_silent()) {
            silent_ = true;
            end_tree();
            return std::nullopt;
        }
        process_.waitForReadyRead(POLL_MS);
        collect_output();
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
    if (silent_) {
        return End::silent;
    }
    process_.waitForFinished(-1);
    collect_output();
    // On Windows, whatever the tool left running in the background ends here, with its job object; on
    // Linux the keeper has ended it already, as the tool ended.
    tree_->end_all(process_);
    if (const std::optional<QString> failure = start_failure_of_keeper()) {
        tree_error_ = *failure;
        return End::failed_to_start;
    }
    return process_.exitStatus() == QProcess::CrashExit ? End::crashed : End::finished;
}

QString ChildProcess::last_error_line() const {
    return QString::fromUtf8(error_output_).trimmed().section(u'\n', -1).trimmed();
}
