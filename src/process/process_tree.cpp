#include "process_tree.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <utility>

struct ProcessTree::Handle {
    HANDLE job = nullptr;
    DWORD job_error = ERROR_SUCCESS;
    // Filled by CreateProcess; QProcess keeps it until the process has ended.
    PROCESS_INFORMATION* started = nullptr;
};

ProcessTree::ProcessTree() : handle_(new Handle) {
    handle_->job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (handle_->job == nullptr ||
        !SetInformationJobObject(handle_->job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        handle_->job_error = GetLastError();
    }
}

ProcessTree::~ProcessTree() {
    if (handle_->job != nullptr) {
        CloseHandle(handle_->job);  // ends every process still in the job
    }
    delete handle_;
}

QString ProcessTree::prepare(QProcess& process) {
    // Suspended until it is in the job, so nothing it starts can be outside; QProcess's own flags stay.
    process.setCreateProcessArgumentsModifier([handle = handle_](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NO_WINDOW | CREATE_SUSPENDED;
        handle->started = arguments->processInformation;
    });
    return {};
}

QString ProcessTree::adopt(QProcess& /*process*/) {
    const PROCESS_INFORMATION* started = std::exchange(handle_->started, nullptr);
    DWORD error = handle_->job_error;
    if (started == nullptr) {
        error = ERROR_INVALID_HANDLE;  // not started through prepare()
    } else if (error == ERROR_SUCCESS && !AssignProcessToJobObject(handle_->job, started->hProcess)) {
        error = GetLastError();
    } else if (error == ERROR_SUCCESS && ResumeThread(started->hThread) == static_cast<DWORD>(-1)) {
        error = GetLastError();
    }
    if (error == ERROR_SUCCESS) {
        return {};
    }
    if (started != nullptr) {
        TerminateProcess(started->hProcess, 1);  // still suspended: it never ran
    }
    return QStringLiteral("o Windows não deixou reunir o processo e os que ele iniciar para encerrá-los juntos (%1)")
        .arg(qt_error_string(static_cast<int>(error)));
}

void ProcessTree::end_all(const QProcess& /*process*/) {
    if (handle_->job != nullptr) {
        TerminateJobObject(handle_->job, 1);
    }
}

#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#endif

struct ProcessTree::Handle {
    pid_t root = 0;  // the keeper on Linux, which holds the tree; elsewhere the leader of the tree's group
};

ProcessTree::ProcessTree() : handle_(new Handle) {}

ProcessTree::~ProcessTree() { delete handle_; }

QString ProcessTree::prepare(QProcess& process) {
#ifdef Q_OS_LINUX
    // The keeper runs the tool and keeps all it starts below itself, also when this program is killed.
    const QString keeper = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vostrel-keeper"));
    if (!QFileInfo(keeper).isExecutable()) {
        return QStringLiteral(
            "o vostrel-keeper, que encerra os processos de cada download, não está ao lado do "
            "programa; reinstale o Vostrel-Tube Downloader");
    }
    process.setArguments(QStringList{QString::number(::getpid()), process.program()} + process.arguments());
    process.setProgram(keeper);
#else
    // The child leads a group of its own, which its own children (ffmpeg) join.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    return {};
}

QString ProcessTree::adopt(QProcess& process) {
    handle_->root = static_cast<pid_t>(process.processId());
    return {};
}

void ProcessTree::end_all(const QProcess& process) {
    // Only while the process runs is its id still its own.
    if (handle_->root <= 0 || process.state() == QProcess::NotRunning) {
        return;
    }
#ifdef Q_OS_LINUX
    ::kill(handle_->root, SIGTERM);  // the keeper finds its whole tree, ends it, then itself
#else
    ::kill(-handle_->root, SIGKILL);
#endif
}
#endif
