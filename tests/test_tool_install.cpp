/*
 * Puts new copies of a tool over old ones in a temporary folder and checks what the folder holds
 * afterwards: with the old copy running, with the new file absent, and during and after a
 * ToolHold. The result of put_in_place tells whether the name now leads to the new bytes.
 * remove_set_aside comes last, once the old copy's process has ended, and clears what the
 * replacement moved aside.
 */
#include "process/tool_locator.h"
#include "support/test_files.h"
#include "tool_update/tool_install.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A new copy of a tool put in place of one a job is running: the job keeps its file, the name leads to the
// new one, and what was moved aside goes once nothing runs it.
class TestToolInstall final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_running_copy_is_not_replaced_under_it();
    void a_failed_move_leaves_the_copy_as_it_was();
    void a_held_copy_keeps_its_name_until_the_hold_ends();
};

void TestToolInstall::a_running_copy_is_not_replaced_under_it() {
    const QString tool = find_tool(QStringLiteral("tree_tool"), QCoreApplication::applicationDirPath());
    QVERIFY(!tool.isEmpty());
    QTemporaryDir folder;
    const QString target = folder.filePath(QFileInfo(tool).fileName());
    QVERIFY(QFile::copy(tool, target));
    QProcess running;  // a real program: Windows refuses to replace one that runs
    running.start(target, {QStringLiteral("sleep")});
    // Without this wait the copy might be replaced before it runs, and the test would show nothing
    // about a file in use.
    QVERIFY(running.waitForStarted());

    const QString part = target + QStringLiteral(".1234.part");
    write_file(part, "the new release");
    QVERIFY(put_in_place(part, target));
    QCOMPARE(file_bytes(target), QByteArray("the new release"));
    QCOMPARE(running.state(), QProcess::Running);

    running.kill();
    QVERIFY(running.waitForFinished());
    // The process has to be over first, as Windows does not delete the file of a running program.
    remove_set_aside(target);
    // Hidden files are listed too, so an old copy left under any other name makes this fail.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(target).fileName()});
}

void TestToolInstall::a_failed_move_leaves_the_copy_as_it_was() {
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("yt-dlp"));
    write_file(target, "the copy in hand");
    // Nothing was written under this name, so the move has no source and must fail before the old
    // copy is lost.
    QVERIFY(!put_in_place(folder.filePath(QStringLiteral("missing.part")), target));
    QCOMPARE(file_bytes(target), QByteArray("the copy in hand"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("yt-dlp")});
}

void TestToolInstall::a_held_copy_keeps_its_name_until_the_hold_ends() {
#ifdef Q_OS_WIN
    QSKIP("Windows moves a copy aside whatever holds it");
#else
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("yt-dlp"));
    write_file(target, "the copy a job runs");
    const QString part = target + QStringLiteral(".1234.part");
    write_file(part, "the new release");
    {
        // The hold lasts as long as this object; the call that fails inside the block succeeds
        // right after it.
        const ToolHold hold(target);
        QVERIFY(!put_in_place(part, target));
        QCOMPARE(file_bytes(target), QByteArray("the copy a job runs"));
        // The refused file stays where it is, ready for the second attempt below.
        QCOMPARE(file_bytes(part), QByteArray("the new release"));
    }
    QVERIFY(put_in_place(part, target));
    QCOMPARE(file_bytes(target), QByteArray("the new release"));
    // The new file is moved, not copied, so its part name is gone.
    QVERIFY(!QFileInfo::exists(part));
#endif
}

QTEST_GUILESS_MAIN(TestToolInstall)
#include "test_tool_install.moc"
