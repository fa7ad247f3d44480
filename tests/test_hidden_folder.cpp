#include "base/hidden_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestHiddenFolder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void explorer_is_told_to_hide_the_folder();
};

void TestHiddenFolder::explorer_is_told_to_hide_the_folder() {
#ifndef Q_OS_WIN
    QSKIP("the work folder's leading dot hides it here");
#endif
    QTemporaryDir parent;
    // A name without the leading dot: wine itself reports dot names as hidden, Windows does not.
    const QString folder = parent.filePath(QStringLiteral("trabalho"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!QFileInfo(folder).isHidden());

    hide_folder(folder);

    QVERIFY(QFileInfo(folder).isHidden());
    QVERIFY(QDir(folder).removeRecursively());  // still removed as before
}

QTEST_GUILESS_MAIN(TestHiddenFolder)
#include "test_hidden_folder.moc"
