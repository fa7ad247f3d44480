#include "process_tree.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>

struct ProcessTree::Handle {
    HANDLE job = nullptr;
};

ProcessTree::ProcessTree() : handle_(new Handle) {
    handle_->job = CreateJobObjectW(nullptr, nullptr);
    if (handle_->job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(handle_->job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
}

ProcessTree::~ProcessTree() {
    if (handle_->job != nullptr) {
        CloseHandle(handle_->job);  // ends every process still in the job
    }
    delete handle_;
}

void ProcessTree::prepare(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

void ProcessTree::adopt(QProcess& process) {
    if (handle_->job == nullptr) {
        return;
    }
    const HANDLE child =
        OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
    if (child != nullptr) {
        AssignProcessToJobObject(handle_->job, child);
        CloseHandle(child);
    }
}

void ProcessTree::end_all() {
    if (handle_->job != nullptr) {
        TerminateJobObject(handle_->job, 1);
    }
}

#else
#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#include <sys/types.h>
#include <unistd.h>

struct ProcessTree::Handle {
    pid_t group = 0;
};

ProcessTree::ProcessTree() : handle_(new Handle) {}

ProcessTree::~ProcessTree() {
    end_all();
    delete handle_;
}

void ProcessTree::prepare(QProcess& process) {
    // The child leads a group of its own, which its own children (ffmpeg) join.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // also if this program dies without ending the run
#endif
    });
}

void ProcessTree::adopt(QProcess& process) { handle_->group = static_cast<pid_t>(process.processId()); }

void ProcessTree::end_all() {
    if (handle_->group > 0) {
        ::kill(-handle_->group, SIGKILL);
        handle_->group = 0;
    }
}
#endif
