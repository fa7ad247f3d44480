#include "base/work_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestWorkFolder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_folder_held_by_a_job_of_this_program_survives_the_sweep();
};

// Two jobs of one program may share a destination: the sweep at the start of one never takes the
// other's folder, though both marks name the same live process.
void TestWorkFolder::a_folder_held_by_a_job_of_this_program_survives_the_sweep() {
    QTemporaryDir parent;
    std::optional<WorkFolder> running(std::in_place, parent.path());
    QVERIFY2(running->valid(), qPrintable(running->error_text()));
    const QString path = running->path();
    QVERIFY(QFileInfo(path).isHidden());  // Explorer is told too, not only the leading dot

    WorkFolder::remove_abandoned(parent.path());
    QVERIFY(QFileInfo(path).isDir());

    running.reset();
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestWorkFolder)
#include "test_work_folder.moc"
