#include "process/child_process.h"
#include "process/process_tree.h"
#include "process/tool_locator.h"
#include "support/process_end.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {}  // namespace

// Child-process trees with a real program: the arguments it receives, and that all it starts ends with it.
class TestProcessTree final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void a_program_receives_every_argument_as_given();
    void a_program_runs_only_once_it_is_in_its_tree();
    void the_whole_tree_ends_with_the_run_data();
    void the_whole_tree_ends_with_the_run();
    void the_whole_tree_ends_when_the_program_is_killed();
    void a_silent_run_ends_after_one_silence_limit();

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
    QTest::addColumn<QStringList>("command");  // of tree_tool; it writes the pid of what it leaves running
    QTest::addColumn<QString>("end");          // "cancel", "destroy" or "finish" (the tool ends by itself)
    const QStringList child{QStringLiteral("spawn")};
    const QStringList escaping{QStringLiteral("escape")};
    const QStringList escaping_and_staying{QStringLiteral("escape"), QStringLiteral("stay")};
    QTest::newRow("cancelled while running") << child << "cancel";
    QTest::newRow("run object destroyed") << child << "destroy";
#ifdef Q_OS_LINUX
    // A process in a session of its own, without the environment it was given.
    QTest::newRow("escaped, the tool ends") << escaping << "finish";
    QTest::newRow("escaped, cancelled while running") << escaping_and_staying << "cancel";
    QTest::newRow("escaped, run object destroyed") << escaping_and_staying << "destroy";
#endif
}

void TestProcessTree::the_whole_tree_ends_with_the_run() {
    QFETCH(QStringList, command);
    QFETCH(QString, end);
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("left.pid"));
    auto run = std::make_unique<ChildProcess>(tool_, QStringList{command.first(), pid_file} + command.mid(1),
                                              QProcessEnvironment::systemEnvironment());
    QVERIFY2(run->start(), qPrintable(run->start_error()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file), 20000);
    QFile file(pid_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 left = file.readAll().toLongLong();
    QVERIFY(left > 0);

    if (end == u"cancel") {
        QVERIFY(!run->next_line([] { return true; }));
        QCOMPARE(run->finish([] { return true; }), ChildProcess::End::cancelled);
    } else if (end == u"finish") {
        QCOMPARE(run->finish([] { return false; }), ChildProcess::End::finished);
        QCOMPARE(run->exit_code(), 0);
    } else {
        run.reset();
    }
    QVERIFY2(ends_soon(left), "a process started by the tool outlived its run");
}

void TestProcessTree::the_whole_tree_ends_when_the_program_is_killed() {
#ifndef Q_OS_LINUX
    QSKIP("Windows' job object ends with the program; here a stand-in program is killed");
#else
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("left.pid"));
    QProcess program;  // runs the tool as this program does, and is killed, not closed
    program.start(tool_, {QStringLiteral("hold"), pid_file});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file), 20000);
    QFile file(pid_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 left = file.readAll().toLongLong();
    QVERIFY(left > 0);
    QCOMPARE(::kill(static_cast<pid_t>(left), 0), 0);  // alive while the program lives

    program.kill();
    QVERIFY(program.waitForFinished());
    QVERIFY2(ends_soon(left), "a process of the tool outlived the killed program");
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

QTEST_GUILESS_MAIN(TestProcessTree)
#include "test_process_tree.moc"
