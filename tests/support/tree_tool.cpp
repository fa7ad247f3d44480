// A small real program for the process tests, so they run on Windows too, where a shell script cannot
// stand in for a tool:
//   tree_tool echo ARGUMENT...  writes each argument on a line of its own (UTF-8)
//   tree_tool spawn PID_FILE    starts "tree_tool sleep", writes that child's process id, then sleeps
//   tree_tool sleep             sleeps for a minute
//   tree_tool escape PID_FILE [stay]
//                               starts "tree_tool sleep" as far out of its tree as a process can get (a
//                               session of its own, no environment, its parent gone at once or, with
//                               "stay", a minute later), writes its process id, then ends or sleeps
//   tree_tool lock LOCK_FILE READY_FILE
//                               holds LOCK_FILE as the program holds the owner mark of a work folder,
//                               writes READY_FILE, then sleeps for a minute
//   tree_tool hold PID_FILE     the program's part: runs "tree_tool escape PID_FILE stay" as a child
//                               process of the program's own kind and waits; the test kills it
//   tree_tool -nostdin ...      an ffmpeg that hangs: like spawn, with the pid file named by the
//                               TREE_TOOL_PID_FILE environment variable, holding its own id too

#include "process/child_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

bool write_whole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);  // complete or absent when the test reads it
    return file.open(QIODevice::WriteOnly) && file.write(bytes) >= 0 && file.commit();
}

bool write_pid(const QString& path, qint64 pid) { return write_whole(path, QByteArray::number(pid)); }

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
    const bool hung_ffmpeg = command == u"-nostdin" && qEnvironmentVariableIsSet("TREE_TOOL_PID_FILE");
    if ((command == u"spawn" && arguments.size() == 2) || hung_ffmpeg) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("sleep")});
        if (!child.waitForStarted(-1)) {
            return 2;
        }
        if (!write_whole(
                hung_ffmpeg ? qEnvironmentVariable("TREE_TOOL_PID_FILE") : arguments.at(1),
                QByteArray::number(child.processId()) +
                    (hung_ffmpeg ? ' ' + QByteArray::number(QCoreApplication::applicationPid()) : QByteArray()))) {
            return 3;
        }
        QThread::sleep(60);
        child.waitForFinished(-1);
        return 0;
    }
#ifdef Q_OS_UNIX
    if (command == u"escape" && arguments.size() >= 2) {
        const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            char sleep_command[] = "sleep";
            char* child_arguments[] = {const_cast<char*>(program.constData()), sleep_command, nullptr};
            char* no_environment[] = {nullptr};
            ::execve(program.constData(), child_arguments, no_environment);
            ::_exit(1);
        }
        if (child < 0 || !write_pid(arguments.at(1), child)) {
            return 3;
        }
        if (arguments.value(2) == u"stay") {
            QThread::sleep(60);
        }
        return 0;
    }
    if (command == u"hold" && arguments.size() == 2) {
        ChildProcess run(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("escape"), arguments.at(1), QStringLiteral("stay")},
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
        if (!lock.tryLock(0) || !write_pid(arguments.at(2), QCoreApplication::applicationPid())) {
            return 3;
        }
        QThread::sleep(60);
        return 0;
    }
    if (command == u"sleep") {
        QThread::sleep(60);
        return 0;
    }
    return 1;
}
