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

void ProcessTree::prepare(QProcess& process) {
    // Suspended until it is in the job, so nothing it starts can be outside; QProcess's own flags stay.
    process.setCreateProcessArgumentsModifier([handle = handle_](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NO_WINDOW | CREATE_SUSPENDED;
        handle->started = arguments->processInformation;
    });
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

void ProcessTree::end_all() {
    if (handle_->job != nullptr) {
        TerminateJobObject(handle_->job, 1);
    }
}

#else
#include <csignal>
#ifdef Q_OS_LINUX
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <sys/prctl.h>
#endif
#include <sys/types.h>
#include <unistd.h>

struct ProcessTree::Handle {
    pid_t group = 0;
    QByteArray mark;  // "NAME=value" in the environment of every process of this tree
};

namespace {

#ifdef Q_OS_LINUX
constexpr char MARK_NAME[] = "VOSTREL_PROCESS_TREE";

QByteArray read_proc(const QString& pid, const char* entry) {
    QFile file(QStringLiteral("/proc/") + pid + u'/' + QLatin1StringView(entry));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The live processes of a tree: those that carry its mark in their environment (a process that
// called setsid and was re-parented still does), and every descendant of one of them (one that
// cleared its environment is still below the tool, which is a subreaper while it lives).
QList<pid_t> tree_members(const QByteArray& mark) {
    const QByteArray marked = QByteArray(mark).append('\0');
    const QByteArray inner = QByteArray(1, '\0').append(marked);
    QSet<pid_t> members;
    QHash<pid_t, pid_t> parent_of;
    const pid_t self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t pid = entry.toInt();
        if (pid <= 0 || pid == self) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
        const QByteArray stat = read_proc(entry, "stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z" || fields[0] == "X") {
            continue;  // gone already, or a zombie waiting for its parent
        }
        parent_of.insert(pid, pid_t(fields[1].toInt()));
        const QByteArray environment = read_proc(entry, "environ");
        if (environment.startsWith(marked) || environment.contains(inner)) {
            members.insert(pid);
        }
    }
    for (qsizetype before = -1; before != members.size();) {
        before = members.size();
        for (auto it = parent_of.cbegin(); it != parent_of.cend(); ++it) {
            if (members.contains(it.value())) {
                members.insert(it.key());
            }
        }
    }
    return members.values();
}

void kill_marked_processes(const QByteArray& mark) {
    // A member may start another process between the look and the kill: look again until none is left.
    constexpr int ROUNDS = 100;
    for (int round = 0; round < ROUNDS; ++round) {
        const QList<pid_t> members = tree_members(mark);
        if (members.isEmpty()) {
            return;
        }
        for (const pid_t pid : members) {
            ::kill(pid, SIGKILL);
        }
        QThread::msleep(5);  // a killed process leaves /proc's live list a moment later
    }
}
#endif

}  // namespace

ProcessTree::ProcessTree() : handle_(new Handle) {}

ProcessTree::~ProcessTree() {
    end_all();
    delete handle_;
}

void ProcessTree::prepare(QProcess& process) {
#ifdef Q_OS_LINUX
    const QString value = QUuid::createUuid().toString(QUuid::WithoutBraces);
    handle_->mark = QByteArray(MARK_NAME) + '=' + value.toLatin1();
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty()) {
        environment = QProcessEnvironment::systemEnvironment();
    }
    environment.insert(QLatin1StringView(MARK_NAME), value);
    process.setProcessEnvironment(environment);
#endif
    // The child leads a group of its own, which its own children (ffmpeg) join.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        // Also if this program dies without ending the run. The signal follows the thread that started
        // the child, not the process: a worker that starts a tool must outlive it (each run is started
        // and ended by the one worker that waits for it).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);  // orphans of its descendants stay below it, where they are found
#endif
    });
}

QString ProcessTree::adopt(QProcess& process) {
    handle_->group = static_cast<pid_t>(process.processId());
    return {};
}

void ProcessTree::end_all() {
    if (handle_->group > 0) {
        ::kill(-handle_->group, SIGKILL);
        handle_->group = 0;
    }
#ifdef Q_OS_LINUX
    if (!handle_->mark.isEmpty()) {
        kill_marked_processes(handle_->mark);
    }
#endif
}
#endif
