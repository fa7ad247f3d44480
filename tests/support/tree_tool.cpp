// A small real program for the process tests, so they run on Windows too, where a shell script cannot
// stand in for a tool:
//   tree_tool echo ARGUMENT...  writes each argument on a line of its own (UTF-8)
//   tree_tool spawn PID_FILE    starts "tree_tool sleep", writes that child's process id, then sleeps
//   tree_tool sleep             sleeps for a minute
//   tree_tool -nostdin ...      an ffmpeg that hangs: like spawn, with the pid file named by the
//                               TREE_TOOL_PID_FILE environment variable, holding its own id too

#include <QCoreApplication>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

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
        // Complete or absent when the test reads it.
        QSaveFile pid_file(hung_ffmpeg ? qEnvironmentVariable("TREE_TOOL_PID_FILE") : arguments.at(1));
        if (!pid_file.open(QIODevice::WriteOnly) ||
            pid_file.write(
                QByteArray::number(child.processId()) +
                (hung_ffmpeg ? ' ' + QByteArray::number(QCoreApplication::applicationPid()) : QByteArray())) < 0 ||
            !pid_file.commit()) {
            return 3;
        }
        QThread::sleep(60);
        child.waitForFinished(-1);
        return 0;
    }
    if (command == u"sleep") {
        QThread::sleep(60);
        return 0;
    }
    return 1;
}
