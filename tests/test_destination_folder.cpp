/*
 * Asks prepare_destination_folder for folders that cannot be created and checks that the reason it
 * returns names the cause. The rows and the setup differ by system: a missing drive and a refused
 * character on Windows, a read-only mount elsewhere.
 */
#include "download/destination_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include "support/scratch_mount.h"

#include <memory>
#endif

class TestDestinationFolder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void an_uncreatable_folder_is_explained_by_the_systems_own_cause_data();
    void an_uncreatable_folder_is_explained_by_the_systems_own_cause();
};

void TestDestinationFolder::an_uncreatable_folder_is_explained_by_the_systems_own_cause_data() {
    QTest::addColumn<QString>("folder");  // below a temporary folder; "?:" stands for a drive that is not there
    QTest::addColumn<QString>("cause");
#ifdef Q_OS_WIN
    QTest::newRow("missing drive") << QStringLiteral("?:/Pasta Nova")
                                   << QStringLiteral("a unidade da pasta escolhida não existe; escolha outra pasta (");
    QTest::newRow("character Windows refuses")
        << QStringLiteral("a<b/Pasta Nova")
        << QStringLiteral("o nome tem caracteres que o Windows não aceita; escolha outra pasta (");
#else
    QTest::newRow("read-only parent") << QStringLiteral("somente leitura/Pasta Nova/música")
                                      << QStringLiteral(
                                             "a pasta escolhida é somente leitura; escolha outra pasta, por exemplo "
                                             "Documentos ou Música (Read-only file system)");
#endif
}

void TestDestinationFolder::an_uncreatable_folder_is_explained_by_the_systems_own_cause() {
    QFETCH(QString, folder);
    QFETCH(QString, cause);
    QTemporaryDir temp;
    QString path = folder.startsWith(u'?') ? folder : temp.filePath(folder);
#ifdef Q_OS_WIN
    if (folder.startsWith(u'?')) {
        // Tries the letters from Q to Z and stops at the first without a root: with Q and R in use
        // it takes S, and "?:/Pasta Nova" becomes "S:/Pasta Nova". If all are taken, the letter
        // ends up past Z and the check below fails.
        QChar drive = u'Q';
        while (drive <= u'Z' && QFileInfo::exists(drive + QStringLiteral(":/"))) {
            drive = QChar(drive.unicode() + 1);
        }
        QVERIFY(drive <= u'Z');
        path = drive + folder.mid(1);
    }
#else
    if (const QString reason = scratch_mount::unavailable_reason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    const QString read_only_folder = temp.filePath(folder.section(u'/', 0, 0));
    QVERIFY(QDir().mkpath(read_only_folder));
    // The folder must exist before it is mounted. The object stays alive until the function ends,
    // so the mount covers the call under test, and it is destroyed before the temporary folder is.
    const scratch_mount::ReadOnlyFolder read_only(read_only_folder);
    QVERIFY(read_only.mounted());
#endif

    const std::optional<QString> reason = prepare_destination_folder(path);

    QVERIFY(reason.has_value());
    // Only the start is compared, as the Windows rows stop at the bracket that opens the system's
    // own words.
    QVERIFY2(reason->startsWith(cause), qPrintable(*reason));
    QVERIFY2(!reason->endsWith(QStringLiteral("()")), "the system's detail follows the words");
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestDestinationFolder)
#include "test_destination_folder.moc"
