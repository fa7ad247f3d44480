#include "process/child_process.h"
#include "process/process_tree.h"
#include "process/tool_locator.h"
#include "support/process_end.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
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
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled while running") << true;
    QTest::newRow("run object destroyed") << false;
}

void TestProcessTree::the_whole_tree_ends_with_the_run() {
    QFETCH(bool, cancel);
    QTemporaryDir folder;
    const QString pid_file = folder.filePath(QStringLiteral("grandchild.pid"));
    auto run = std::make_unique<ChildProcess>(tool_, QStringList{QStringLiteral("spawn"), pid_file},
                                              QProcessEnvironment::systemEnvironment());
    QVERIFY2(run->start(), qPrintable(run->start_error()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file), 20000);
    QFile file(pid_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 grandchild = file.readAll().toLongLong();
    QVERIFY(grandchild > 0);

    if (cancel) {
        QVERIFY(!run->next_line([] { return true; }));
        QCOMPARE(run->finish([] { return true; }), ChildProcess::End::cancelled);
    } else {
        run.reset();
    }
    QVERIFY2(ends_soon(grandchild), "a process started by the tool outlived its run");
}

QTEST_GUILESS_MAIN(TestProcessTree)
#include "test_process_tree.moc"
