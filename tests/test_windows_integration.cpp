#include "app/qt_desktop.h"
#include "app/running_mutex.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The path Explorer takes from the text after "/select,": up to the closing quote when quoted, otherwise
// up to the first comma (Explorer's own rule, which splits "Título,2024.mp4").
QString path_explorer_reads(const QString& command_line) {
    const QString prefix = QStringLiteral("/select,");
    if (!command_line.startsWith(prefix)) {
        return {};
    }
    const QString rest = command_line.mid(prefix.size()).trimmed();
    if (rest.startsWith(u'"')) {
        const qsizetype end = rest.indexOf(u'"', 1);
        return end < 0 ? QString() : rest.mid(1, end - 1);
    }
    return rest.section(u',', 0, 0);
}

#ifdef Q_OS_WIN
bool mutex_exists(const QString& name) {
    HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    if (handle == nullptr) {
        return false;
    }
    CloseHandle(handle);
    return true;
}
#endif

}  // namespace

// What the program shows Windows: the file Explorer is asked to select, and the mark the installer looks for.
class TestWindowsIntegration final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void explorer_selects_the_whole_file_name_data();
    void explorer_selects_the_whole_file_name();
    void the_installer_sees_the_program_only_while_it_runs();
};

void TestWindowsIntegration::explorer_selects_the_whole_file_name_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("a comma and no blank") << QStringLiteral("Título,2024.mp4");
    QTest::newRow("a comma and a blank") << QStringLiteral("Parte 1, Parte 2.mp3");
    QTest::newRow("a comma first") << QStringLiteral(",início.mp3");
    QTest::newRow("a plain name") << QStringLiteral("Canção.mp3");
}

void TestWindowsIntegration::explorer_selects_the_whole_file_name() {
    QFETCH(QString, name);
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(name);
    QCOMPARE(path_explorer_reads(explorer_select_command_line(file)), QDir::toNativeSeparators(file));
}

void TestWindowsIntegration::the_installer_sees_the_program_only_while_it_runs() {
#ifdef Q_OS_WIN
    // A name of this run's own, so a program running beside the tests changes nothing.
    const QString name = QStringLiteral("Local\\VostrelTubeTest-") + QUuid::createUuid().toString(QUuid::Id128);
    QVERIFY(!mutex_exists(name));
    {
        const RunningMutex running(name);
        QVERIFY(mutex_exists(name));
    }
    QVERIFY(!mutex_exists(name));
#else
    QSKIP("the mutex exists only on Windows");
#endif
}

QTEST_GUILESS_MAIN(TestWindowsIntegration)
#include "test_windows_integration.moc"
