#include "process/child_process.h"
#include "process/process_tree.h"
#include "process/tool_locator.h"
#include "support/process_end.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// How the tree is held: "default" as the program holds it (on Linux a PID namespace of the keeper's
// where the kernel allows, else the subreaper; on Windows a job object), "subreaper" as the keeper
// does where the kernel refuses, "kernel" as the default where what is tested needs the kernel's hold.
QStringList holds() {
#ifdef Q_OS_LINUX
    return {QStringLiteral("default"), QStringLiteral("subreaper")};
#else
    return {QStringLiteral("default")};
#endif
}

QProcessEnvironment environment_for(const QString& hold) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (hold == u"subreaper") {
        environment.insert(QStringLiteral("VOSTREL_KEEPER_NAMESPACES"), QStringLiteral("off"));
    }
    return environment;
}

// Whether the kernel gives this user a PID namespace, as it does root and, where allowed, anyone
// inside a user namespace of their own.
bool kernel_holds_trees() {
#ifdef Q_OS_LINUX
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::_exit(::unshare(CLONE_NEWPID) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
    }
    int status = 0;
    return probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return true;  // the job object
#endif
}

// The process ids tree_tool wrote to `path`, once it is there.
QList<qint64> pids_in(const QString& path) {
    QList<qint64> pids;
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 20000)) {
        return pids;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& pid : file.readAll().split(' ')) {
            pids.append(pid.toLongLong());
        }
    }
    return pids;
}

bool all_end_soon(const QList<qint64>& pids) {
    return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return ends_soon(pid); });
}

#ifdef Q_OS_LINUX
bool lock_is_free(const QString& path) {
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool free = file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) == 0;
    if (file >= 0) {
        ::close(file);
    }
    return free;
}

qint64 parent_of(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}
#endif

}  // namespace

#define SKIP_UNLESS_THE_KERNEL_ALLOWS(hold)                        \
    if ((hold) == u"kernel" && !kernel_holds_trees()) {            \
        QSKIP("the kernel gives this user no PID namespace here"); \
    }

// Child-process trees with a real program: the arguments it receives, and that all it starts ends with it.
class TestProcessTree final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void a_program_receives_every_argument_as_given();
    void a_runaway_error_line_is_cut_and_keeps_its_neighbours_data();
    void a_runaway_error_line_is_cut_and_keeps_its_neighbours();
    void a_program_runs_only_once_it_is_in_its_tree();
    void the_whole_tree_ends_with_the_run_data();
    void the_whole_tree_ends_with_the_run();
    void members_that_keep_starting_processes_end_too_data();
    void members_that_keep_starting_processes_end_too();
    void the_whole_tree_ends_when_its_keeper_is_killed_data();
    void the_whole_tree_ends_when_its_keeper_is_killed();
    void the_whole_tree_ends_with_the_program_data();
    void the_whole_tree_ends_with_the_program();
    void a_silent_run_ends_after_one_silence_limit();
    void no_tool_may_attach_to_the_program();

private:
    QString tool_;
};

void TestProcessTree::initTestCase() {
    tool_ = find_tool(QStringLiteral("tree_tool"), QCoreApplication::applicationDirPath());
    QVERIFY2(!tool_.isEmpty(), "tree_tool is built beside the tests");
}

void TestProcessTree::a_program_receives_every_argument_as_given() {
    QTemporaryDir folder;
    // What a pasted link or a title may hold; through cmd.exe the first one would write pwned.txt.
    const QStringList given{QStringLiteral("https://example.invalid/watch?v=abcdefghijk&echo>pwned.txt"),
                            QStringLiteral("a b"),
                            QStringLiteral("\"quoted\" and \\\"escaped\\\""),
                            QStringLiteral("100% %PATH% ^caret|pipe<in>out"),
                            QStringLiteral("trailing backslash\\"),
                            QStringLiteral("São Paulo — 東京"),
                            QString()};
    ChildProcess run(tool_, QStringList{QStringLiteral("echo")} + given, QProcessEnvironment::systemEnvironment(),
                     folder.path());
    QVERIFY2(run.start(), qPrintable(run.start_error()));
    QStringList received;
    while (const auto line = run.next_line([] { return false; })) {
        received.append(QString::fromUtf8(*line));
    }
    QCOMPARE(run.finish([] { return false; }), ChildProcess::End::finished);
    QCOMPARE(run.exit_code(), 0);
    QCOMPARE(received, given);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

void TestProcessTree::a_runaway_error_line_is_cut_and_keeps_its_neighbours_data() {
    QTest::addColumn<int>("bytes");  // of the long line
    QTest::newRow("a short line") << 10;
    QTest::newRow("a line of 100 KB") << 100 * 1000;
    QTest::newRow("a line of 1 MB") << 1000 * 1000;
}

void TestProcessTree::a_runaway_error_line_is_cut_and_keeps_its_neighbours() {
    QFETCH(int, bytes);
    QTemporaryDir folder;
    ChildProcess run(tool_, {QStringLiteral("complain"), QString::number(bytes)},
                     QProcessEnvironment::systemEnvironment(), folder.path());
    QVERIFY2(run.start(), qPrintable(run.start_error()));
    QCOMPARE(run.finish([] { return false; }), ChildProcess::End::finished);
    const QList<QByteArray> lines = run.error_output().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArrayLiteral("antes"));
    QVERIFY(lines.at(1).size() <= std::min(bytes, 4096));
    QVERIFY(lines.at(1).startsWith("xxxxxxxxxx"));
    QCOMPARE(lines.at(2), QByteArrayLiteral("depois"));
    QCOMPARE(run.last_error_line(), QStringLiteral("depois"));
}

void TestProcessTree::a_program_runs_only_once_it_is_in_its_tree() {
#ifndef Q_OS_WIN
    QSKIP("on Unix the child makes its own process group before it runs anything");
#endif
    QProcess process;
    ProcessTree tree;
    tree.prepare(process);
    process.start(tool_, {QStringLiteral("echo"), QStringLiteral("ran")});
    QVERIFY(process.waitForStarted());
    // Still suspended: whatever it would start could not yet be in the job.
    QVERIFY(!process.waitForReadyRead(1000));
    QCOMPARE(tree.adopt(process), QString());
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArrayLiteral("ran"));
}

void TestProcessTree::the_whole_tree_ends_with_the_run_data() {
    QTest::addColumn<QStringList>("command");  // of tree_tool; it writes the pids of what it leaves running
    QTest::addColumn<QString>("end");          // "cancel", "destroy" or "finish" (the tool ends by itself)
    QTest::addColumn<QString>("hold");
    const QStringList child{QStringLiteral("spawn")};
    const QStringList escaping{QStringLiteral("escape")};
    const QStringList escaping_and_staying{QStringLiteral("escape"), QStringLiteral("stay")};
    for (const QString& hold : holds()) {
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", name, qPrintable(hold));
        };
        row("cancelled while running") << child << "cancel" << hold;
        row("run object destroyed") << child << "destroy" << hold;
#ifdef Q_OS_LINUX
        // A process in a session of its own, without the environment it was given, and its child.
        row("escaped, the tool ends") << escaping << "finish" << hold;
        row("escaped, cancelled while running") << escaping_and_staying << "cancel" << hold;
        row("escaped, run object destroyed") << escaping_and_staying << "destroy" << hold;
#endif
    }
}

void TestProcessTree::the_whole_tree_ends_with_the_run() {
    QFETCH(QStringList, command);
    QFETCH(QString, end);
    QFETCH(QString, hold);
    SKIP_UNLESS_THE_KERNEL_ALLOWS(hold)
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("left.pid"));
    auto run = std::make_unique<ChildProcess>(tool_, QStringList{command.first(), pid_file} + command.mid(1),
                                              environment_for(hold));
    QVERIFY2(run->start(), qPrintable(run->start_error()));
    const QList<qint64> left = pids_in(pid_file);
    QCOMPARE(left.size(), 2);
    QVERIFY(left.first() > 0 && left.last() > 0);

    if (end == u"cancel") {
        QVERIFY(!run->next_line([] { return true; }));
        QCOMPARE(run->finish([] { return true; }), ChildProcess::End::cancelled);
    } else if (end == u"finish") {
        QCOMPARE(run->finish([] { return false; }), ChildProcess::End::finished);
        QCOMPARE(run->exit_code(), 0);
    } else {
        run.reset();
    }
    QVERIFY2(all_end_soon(left), "a process started by the tool outlived its run");
}

void TestProcessTree::members_that_keep_starting_processes_end_too_data() {
    QTest::addColumn<QString>("hold");
#ifdef Q_OS_LINUX
    for (const QString& hold : holds()) {
        QTest::newRow(qPrintable(hold)) << hold;
    }
#endif
}

void TestProcessTree::members_that_keep_starting_processes_end_too() {
#ifndef Q_OS_LINUX
    QSKIP("a process that starts its own successor is made with fork");
#else
    QFETCH(QString, hold);
    SKIP_UNLESS_THE_KERNEL_ALLOWS(hold)
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("breeding.pid"));
    ChildProcess run(tool_, {QStringLiteral("breed"), pid_file}, environment_for(hold));
    QVERIFY2(run.start(), qPrintable(run.start_error()));
    QCOMPARE(pids_in(pid_file).size(), 1);
    // Each one is gone before a single look through the processes could find it, so one kill misses.
    // No look through /proc sees them either; the lock they all hold is free once the last one is gone.
    QCOMPARE(run.finish([] { return false; }), ChildProcess::End::finished);
    QTRY_VERIFY2_WITH_TIMEOUT(lock_is_free(pid_file + QStringLiteral(".lock")), "a successor outlived the run", 10000);
#endif
}

void TestProcessTree::the_whole_tree_ends_when_its_keeper_is_killed_data() {
    QTest::addColumn<QString>("killed");  // "by the tool", "the keeper" or "the tool's parent" from outside
#ifdef Q_OS_LINUX
    QTest::newRow("the tool kills its keeper (kill -9 $PPID)") << "by the tool";
    QTest::newRow("the keeper killed from outside") << "the keeper";
    QTest::newRow("the tool's parent killed from outside") << "the tool's parent";
#endif
}

void TestProcessTree::the_whole_tree_ends_when_its_keeper_is_killed() {
#ifndef Q_OS_LINUX
    QSKIP("Windows' job object holds the tree whatever is killed");
#else
    QFETCH(QString, killed);
    SKIP_UNLESS_THE_KERNEL_ALLOWS(QStringLiteral("kernel"))
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("left.pid"));
    QList<qint64> left;
    if (killed == u"by the tool") {
        ChildProcess run(tool_, {QStringLiteral("betray"), pid_file}, QProcessEnvironment::systemEnvironment());
        QVERIFY2(run.start(), qPrintable(run.start_error()));
        left = pids_in(pid_file);
        QCOMPARE(left.size(), 2);
        run.finish([] { return false; });  // the job ends, whatever the tool did to its keeper
    } else {
        QProcess keeper;  // a job's run, as ChildProcess starts it
        ProcessTree tree;
        keeper.setProgram(tool_);
        keeper.setArguments({QStringLiteral("escape"), pid_file, QStringLiteral("stay")});
        QCOMPARE(tree.prepare(keeper), QString());
        keeper.start();
        QVERIFY(keeper.waitForStarted());
        QCOMPARE(tree.adopt(keeper), QString());
        left = pids_in(pid_file);
        QCOMPARE(left.size(), 2);
        const qint64 tool = parent_of(left.last());  // the tool stays, so the helper's parent is still the tool
        QVERIFY(tool > 0);
        left.append(tool);
        const qint64 target = killed == u"the keeper" ? keeper.processId() : parent_of(tool);
        QVERIFY(target > 0);
        QCOMPARE(::kill(static_cast<pid_t>(target), SIGKILL), 0);
        QVERIFY(keeper.waitForFinished());
    }
    // A helper in a session of its own, and its child, go with the job.
    QVERIFY2(all_end_soon(left), "a process of the tool outlived its keeper");
#endif
}

void TestProcessTree::the_whole_tree_ends_with_the_program_data() {
    QTest::addColumn<QString>("command");  // of tree_tool, run by the program's stand-in
    QTest::addColumn<bool>("program_killed");
    QTest::addColumn<QString>("hold");
#ifdef Q_OS_LINUX
    for (const QString& hold : holds()) {
        QTest::addRow("program killed, %s", qPrintable(hold)) << "escape" << true << hold;
    }
    // The program ends by itself once the job has, and leaves nothing behind it.
    QTest::newRow("the tool kills its keeper, the program ends") << "betray" << false << "kernel";
#endif
}

void TestProcessTree::the_whole_tree_ends_with_the_program() {
#ifndef Q_OS_LINUX
    QSKIP("Windows' job object ends with the program; here a stand-in program is killed");
#else
    QFETCH(QString, command);
    QFETCH(bool, program_killed);
    QFETCH(QString, hold);
    SKIP_UNLESS_THE_KERNEL_ALLOWS(hold)
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("left.pid"));
    QProcess program;  // runs the tool as this program does
    program.setProcessEnvironment(environment_for(hold));
    program.start(tool_, {QStringLiteral("hold"), command, pid_file});
    QVERIFY(program.waitForStarted());
    const QList<qint64> left = pids_in(pid_file);
    QCOMPARE(left.size(), 2);
    if (program_killed) {
        QCOMPARE(::kill(static_cast<pid_t>(left.first()), 0), 0);  // alive while the program lives
        program.kill();
    }
    // The wait for the pid file runs the event loop, where a program that ended by itself is already seen
    // as finished.
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(20000));
    QVERIFY2(all_end_soon(left), "a process of the tool outlived the program");
#endif
}

void TestProcessTree::a_silent_run_ends_after_one_silence_limit() {
    // The tool writes nothing and its files never grow: the first period of silence already counts.
    constexpr std::chrono::milliseconds LIMIT{2000};
    ChildProcess run(tool_, {QStringLiteral("sleep")}, QProcessEnvironment::systemEnvironment());
    run.set_silence_limit(LIMIT, [] { return qint64(1000); });
    QElapsedTimer waited;
    waited.start();
    QVERIFY2(run.start(), qPrintable(run.start_error()));
    QCOMPARE(run.finish([] { return false; }), ChildProcess::End::silent);
    // Two whole periods would mean the first one was not counted.
    QVERIFY2(waited.elapsed() < 2 * LIMIT.count(), qPrintable(QString::number(waited.elapsed())));
}

void TestProcessTree::no_tool_may_attach_to_the_program() {
#ifndef Q_OS_LINUX
    QSKIP("Linux's ptrace: a process of the same user attaches unless the program refuses");
#else
    // The kernel lets root attach to anything: the program runs as nobody when the test runs as root.
    // A process that refuses attaches has its /proc entries owned by root whatever its user.
    QStringList command{QStringLiteral(VOSTREL_PROGRAM)};
    constexpr uint NOBODY = 65534;
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        const QString setpriv = find_tool(QStringLiteral("setpriv"), QString());
        if (setpriv.isEmpty()) {
            QSKIP("no setpriv to run the program as another user");
        }
        command = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                  command;
    }
    QTemporaryDir home;
    const QString ran = home.filePath(QStringLiteral("ferramenta-rodou"));
    for (const QString& folder : {QStringLiteral("bin"), QStringLiteral("dados"), QStringLiteral("execucao")}) {
        QDir(home.path()).mkdir(folder);
    }
    // A tool the program runs right after its window shows (the start-up version read).
    const QString yt_dlp = home.filePath(QStringLiteral("bin/yt-dlp"));
    QFile script(yt_dlp);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch '" + QFile::encodeName(ran) + "'\necho 2025.01.01\n");
    script.close();
    QVERIFY(::chmod(QFile::encodeName(yt_dlp).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("execucao"))).constData(), 0700) == 0);
    if (as_root) {
        for (const QString& path : {home.path(), home.filePath(QStringLiteral("dados")),
                                    home.filePath(QStringLiteral("execucao")), home.filePath(QStringLiteral("bin"))}) {
            QVERIFY(::chown(QFile::encodeName(path).constData(), NOBODY, NOBODY) == 0);
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("dados")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("execucao")));
    environment.insert(QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(command.first(), command.mid(1));
    QVERIFY(program.waitForStarted());
    const bool tool_ran = QTest::qWaitFor([&] { return QFile::exists(ran); }, 30000);
    const QString proc = QStringLiteral("/proc/") + QString::number(program.processId());
    const QFileInfo environ_entry(proc + QStringLiteral("/environ"));
    const uint user = as_root ? NOBODY : ::geteuid();
    const uint environ_owner = environ_entry.ownerId();
    program.kill();
    program.waitForFinished();
    QVERIFY2(tool_ran, program.readAllStandardError().constData());
    QVERIFY(user != 0);
    QCOMPARE(environ_owner, 0u);
#endif
}

QTEST_GUILESS_MAIN(TestProcessTree)
#include "test_process_tree.moc"
