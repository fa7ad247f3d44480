// A small real program for the process tests, so they run on Windows too, where a shell script cannot
// stand in for a tool. Process ids are written as the system sees them, also from inside a PID
// namespace of the keeper's (where getpid() counts from 1):
//   tree_tool echo ARGUMENT...  writes each argument on a line of its own (UTF-8)
//   tree_tool complain BYTES    writes to its error output the line "antes", a line of BYTES letters
//                               and the line "depois", as a tool that dumps a page amid its messages
//   tree_tool sleep [PID_FILE]  sleeps for a minute; writes its process id first when given a file
//   tree_tool spawn PID_FILE    starts "tree_tool sleep", writes that child's process id and its own,
//                               then sleeps
//   tree_tool escape PID_FILE [stay]
//                               starts "tree_tool spawn PID_FILE" as far out of its tree as a process
//                               can get (a session of its own, no environment, its parent gone once
//                               the file is there or, with "stay", a minute later), then ends or sleeps
//   tree_tool betray PID_FILE   like "escape PID_FILE", then once the file is there kills its own
//                               parent, as `kill -9 $PPID` does, and ends
//   tree_tool breed PID_FILE    locks PID_FILE.lock (flock), writes its process id, then keeps starting
//                               processes while they are killed: for a second a process starts its
//                               successor and ends at once, then the last one sleeps for a minute
//   tree_tool lock LOCK_FILE READY_FILE
//                               holds LOCK_FILE as the program holds the owner mark of a work folder,
//                               writes READY_FILE, then sleeps for a minute
//   tree_tool hold COMMAND PID_FILE
//                               the program's part: runs "tree_tool COMMAND PID_FILE" (and "stay" after
//                               "escape") as a child process of the program's own kind and waits
//   tree_tool -nostdin ...      an ffmpeg that hangs: like spawn, with the pid file named by the
//                               TREE_TOOL_PID_FILE environment variable

#include "process/child_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

constexpr int WAIT_MS = 20000;  // for a process this one started to tell its id

bool write_whole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);  // complete or absent when the test reads it
    return file.open(QIODevice::WriteOnly) && file.write(bytes) >= 0 && file.commit();
}

// This process's id as the system (and /proc, and the test) sees it.
qint64 system_pid() {
#ifdef Q_OS_LINUX
    const qint64 seen = QFileInfo(QStringLiteral("/proc/self")).symLinkTarget().section(u'/', -1).toLongLong();
    if (seen > 0) {
        return seen;
    }
#endif
    return QCoreApplication::applicationPid();
}

bool wait_for_file(const QString& path) {
    const QDeadlineTimer deadline(WAIT_MS);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

// Starts "tree_tool sleep" as `child`; its process id as the system sees it, 0 when it did not start.
qint64 start_sleeper(QProcess& child, const QString& pid_file) {
    const QString told = pid_file + QStringLiteral(".sleeper");
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("sleep"), told});
    QFile file(told);
    if (!child.waitForStarted(-1) || !wait_for_file(told) || !file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const qint64 pid = file.readAll().toLongLong();
    file.remove();
    return pid;
}

int spawn(const QString& pid_file) {
    QProcess child;
    const qint64 child_pid = start_sleeper(child, pid_file);
    if (child_pid <= 0) {
        return 2;
    }
    if (!write_whole(pid_file, QByteArray::number(child_pid) + ' ' + QByteArray::number(system_pid()))) {
        return 3;
    }
    QThread::sleep(60);
    child.waitForFinished(-1);
    return 0;
}

#ifdef Q_OS_UNIX
// Starts "tree_tool spawn PID_FILE" in a session of its own, without an environment.
bool start_escaped(const QString& pid_file) {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray file = QFile::encodeName(pid_file);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        char spawn_command[] = "spawn";
        char* child_arguments[] = {const_cast<char*>(program.constData()), spawn_command,
                                   const_cast<char*>(file.constData()), nullptr};
        char* no_environment[] = {nullptr};
        ::execve(program.constData(), child_arguments, no_environment);
        ::_exit(1);
    }
    return child > 0;
}

[[noreturn]] void breed() {
    QDeadlineTimer breeding(1000);
    while (!breeding.hasExpired()) {
        const pid_t successor = ::fork();
        if (successor > 0) {
            ::_exit(0);
        }
        if (successor < 0) {
            ::usleep(1000);
        }
        ::usleep(200);  // a fifth of a millisecond: far shorter than one look through /proc
    }
    ::sleep(60);
    ::_exit(0);
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    if (command == u"echo") {
        for (const QString& argument : arguments.mid(1)) {
            const QByteArray line = argument.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        }
        return 0;
    }
    if (command == u"complain" && arguments.size() == 2) {
        const QByteArray lines = "antes\n" + QByteArray(arguments.at(1).toInt(), 'x') + "\ndepois\n";
        std::fwrite(lines.constData(), 1, static_cast<size_t>(lines.size()), stderr);
        return 0;
    }
    if (command == u"spawn" && arguments.size() == 2) {
        return spawn(arguments.at(1));
    }
    if (command == u"-nostdin" && qEnvironmentVariableIsSet("TREE_TOOL_PID_FILE")) {
        return spawn(qEnvironmentVariable("TREE_TOOL_PID_FILE"));
    }
#ifdef Q_OS_UNIX
    if (command == u"escape" && arguments.size() >= 2) {
        if (!start_escaped(arguments.at(1)) || !wait_for_file(arguments.at(1))) {
            return 3;
        }
        if (arguments.value(2) == u"stay") {
            QThread::sleep(60);
        }
        return 0;
    }
    if (command == u"betray" && arguments.size() == 2) {
        if (!start_escaped(arguments.at(1)) || !wait_for_file(arguments.at(1))) {
            return 3;
        }
        ::kill(::getppid(), SIGKILL);
        return 0;
    }
    if (command == u"breed" && arguments.size() == 2) {
        // Every successor holds the lock as long as it lives: it is free once the last one is gone.
        const QByteArray lock_file = QFile::encodeName(arguments.at(1) + QStringLiteral(".lock"));
        const int lock = ::open(lock_file.constData(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0 ||
            !write_whole(arguments.at(1), QByteArray::number(system_pid()))) {
            return 3;
        }
        breed();
    }
    if (command == u"hold" && arguments.size() == 3) {
        QStringList tool_arguments{arguments.at(1), arguments.at(2)};
        if (arguments.at(1) == u"escape") {
            tool_arguments.append(QStringLiteral("stay"));
        }
        ChildProcess run(QCoreApplication::applicationFilePath(), tool_arguments,
                         QProcessEnvironment::systemEnvironment());
        if (!run.start()) {
            return 2;
        }
        run.finish([] { return false; });
        return 0;
    }
#endif
    if (command == u"lock" && arguments.size() == 3) {
        QLockFile lock(arguments.at(1));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0) || !write_whole(arguments.at(2), QByteArray::number(system_pid()))) {
            return 3;
        }
        QThread::sleep(60);
        return 0;
    }
    if (command == u"sleep") {
        if (arguments.size() == 2 && !write_whole(arguments.at(1), QByteArray::number(system_pid()))) {
            return 3;
        }
        QThread::sleep(60);
        return 0;
    }
    return 1;
}
