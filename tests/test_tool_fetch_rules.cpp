#include "support/test_files.h"
#include "tool_update/release_source.h"
#include "tool_update/release_sums.h"
#include "tool_update/tool_fetch_policy.h"
#include "tool_update/zipapp_python.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {
// 64 characters is the length of a SHA-256 in hex, and both letters are hex digits, so these pass
// as well-formed hashes while staying easy to tell apart.
const QByteArray HASH_A = QByteArray(64, 'a');
const QByteArray HASH_B = QByteArray(64, 'b');
}  // namespace

// The rules the program's own yt-dlp is fetched and kept by, as functions of their inputs.
class TestToolFetchRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, then its partner
    // runs once for each row, reading the columns with QFETCH. Renaming one without the other
    // breaks the pair.
    void only_the_release_hosts_over_https_are_asked_data();
    void only_the_release_hosts_over_https_are_asked();
    void the_hash_is_the_line_for_exactly_that_name_data();
    void the_hash_is_the_line_for_exactly_that_name();
    void a_copy_is_checked_once_its_day_has_passed_data();
    void a_copy_is_checked_once_its_day_has_passed();
    void a_part_file_is_abandoned_once_long_untouched_data();
    void a_part_file_is_abandoned_once_long_untouched();
    void redirects_end_after_five();
    void the_zipapp_needs_python_3_11_data();
    void the_zipapp_needs_python_3_11();
    void a_python3_that_fails_or_hangs_is_told_broken_not_old_data();
    void a_python3_that_fails_or_hangs_is_told_broken_not_old();
};

void TestToolFetchRules::only_the_release_hosts_over_https_are_asked_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    const QString asset = QStringLiteral("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp");
    QTest::newRow("the release host") << QStringLiteral("https://github.com") + asset << true;
    QTest::newRow("an asset host") << QStringLiteral("https://objects.githubusercontent.com/x") << true;
    QTest::newRow("the other asset host") << QStringLiteral("https://release-assets.githubusercontent.com/x") << true;
    // 443 is the default port of https, so naming it leads to the same place as leaving it out;
    // the 8443 row below shows that other ports are refused.
    QTest::newRow("its usual port named") << QStringLiteral("https://github.com:443") + asset << true;
    QTest::newRow("plain HTTP") << QStringLiteral("http://github.com") + asset << false;
    QTest::newRow("another port") << QStringLiteral("https://github.com:8443") + asset << false;
    // The allowed name is only the beginning of this host, so a rule that compared prefixes would
    // let it through.
    QTest::newRow("a look-alike host") << QStringLiteral("https://github.com.example/x") << false;
    QTest::newRow("a subdomain") << QStringLiteral("https://evil.github.com/x") << false;
    QTest::newRow("a user name before the host") << QStringLiteral("https://github.com@127.0.0.1/x") << false;
    QTest::newRow("a user name on the host") << QStringLiteral("https://me@github.com/x") << false;
    QTest::newRow("an address") << QStringLiteral("https://140.82.121.4/x") << false;
}

void TestToolFetchRules::only_the_release_hosts_over_https_are_asked() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(shipped_yt_dlp_source().allows(QUrl(address)), allowed);
}

void TestToolFetchRules::the_hash_is_the_line_for_exactly_that_name_data() {
    QTest::addColumn<QByteArray>("sums");
    QTest::addColumn<QByteArray>("hash");  // empty: none
    // The neighbours carry HASH_B, so taking the line of yt-dlp.exe or yt-dlp_linux would show up
    // as a wrong hash and not pass by luck.
    QTest::newRow("its line among others")
        << QByteArray(HASH_B + "  yt-dlp.exe\n" + HASH_A + "  yt-dlp\n" + HASH_B + "  yt-dlp_linux\n") << HASH_A;
    QTest::newRow("binary-mode mark") << QByteArray(HASH_A + " *yt-dlp\n") << HASH_A;
    QTest::newRow("upper-case digits") << QByteArray(HASH_A.toUpper() + "  yt-dlp\n") << HASH_A;
    QTest::newRow("Windows line ends") << QByteArray(HASH_A + "  yt-dlp\r\n") << HASH_A;
    QTest::newRow("only a longer name") << QByteArray(HASH_A + "  yt-dlp_linux\n") << QByteArray();
    // The trailing space counts as part of the name, which makes it a different file; trimming the
    // line before comparing would break this row.
    QTest::newRow("a name with a space after it") << QByteArray(HASH_A + "  yt-dlp \n") << QByteArray();
    QTest::newRow("a short hash") << QByteArray(HASH_A.left(63) + "  yt-dlp\n") << QByteArray();
    QTest::newRow("not hex") << QByteArray(QByteArray(64, 'g') + "  yt-dlp\n") << QByteArray();
    // With two different hashes for one name neither is chosen, not even the first or the last.
    QTest::newRow("two lines that disagree")
        << QByteArray(HASH_A + "  yt-dlp\n" + HASH_B + "  yt-dlp\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestToolFetchRules::the_hash_is_the_line_for_exactly_that_name() {
    QFETCH(QByteArray, sums);
    QFETCH(QByteArray, hash);
    // A missing hash is folded into an empty array, which is how the table writes "none".
    QCOMPARE(sha256_in_sums(sums, QStringLiteral("yt-dlp")).value_or(QByteArray()), hash);
}

void TestToolFetchRules::a_copy_is_checked_once_its_day_has_passed_data() {
    QTest::addColumn<qint64>("seconds_ago");  // of the last check; < -1e9: never checked
    QTest::addColumn<bool>("due");
    QTest::newRow("never checked") << qint64(-2000000000) << true;
    QTest::newRow("an hour ago") << qint64(3600) << false;
    // Exactly 86400 seconds is still within the day and 86401 is past it, so the limit itself is
    // not yet due.
    QTest::newRow("just under a day") << qint64(24 * 3600) << false;
    QTest::newRow("just over a day") << qint64(24 * 3600 + 1) << true;
    // -60 puts the last check a minute ahead of now. It counts as due, since otherwise a clock set
    // far back would put off the next check until time caught up.
    QTest::newRow("in the future: a clock set back") << qint64(-60) << true;
}

void TestToolFetchRules::a_copy_is_checked_once_its_day_has_passed() {
    QFETCH(qint64, seconds_ago);
    QFETCH(bool, due);
    // The same instant serves as "now" and as the base for the earlier time, so the difference is
    // exact to the second however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Values under -1000000000 stand for a null QDateTime. The others are subtracted: 3600 gives
    // an hour before now, -60 a minute after it.
    const QDateTime checked = seconds_ago < -1000000000 ? QDateTime() : now.addSecs(-seconds_ago);
    QCOMPARE(ToolFetchPolicy{}.check_due(checked, now), due);
}

void TestToolFetchRules::a_part_file_is_abandoned_once_long_untouched_data() {
    QTest::addColumn<qint64>("seconds_ago");  // of the last write; < -1e9: no time known
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("written just now") << qint64(0) << false;
    QTest::newRow("silent past the stall limit: its transfer is ending") << qint64(60) << false;
    // Same edge as for the daily check: 600 seconds is still kept, 601 is abandoned.
    QTest::newRow("just under ten minutes") << qint64(600) << false;
    QTest::newRow("just over ten minutes") << qint64(601) << true;
    // Doubt is settled the other way round from check_due: a time in the future or an unknown one
    // leaves the part file alone, as it may still be in use.
    QTest::newRow("in the future: a clock set back") << qint64(-60) << false;
    QTest::newRow("no time known") << qint64(-2000000000) << false;
}

void TestToolFetchRules::a_part_file_is_abandoned_once_long_untouched() {
    QFETCH(qint64, seconds_ago);
    QFETCH(bool, abandoned);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime written = seconds_ago < -1000000000 ? QDateTime() : now.addSecs(-seconds_ago);
    QCOMPARE(ToolFetchPolicy{}.part_abandoned(written, now), abandoned);
}

void TestToolFetchRules::redirects_end_after_five() {
    const ToolFetchPolicy policy;
    // The argument counts redirects already followed: with 4 behind it the fifth may still go
    // ahead, with 5 the next is refused.
    QVERIFY(policy.may_follow(0));
    QVERIFY(policy.may_follow(4));
    QVERIFY(!policy.may_follow(5));
}

void TestToolFetchRules::the_zipapp_needs_python_3_11_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("verdict");  // "enough", "old" or "no version"
    const QString enough = QStringLiteral("enough");
    const QString old = QStringLiteral("old");
    const QString none = QStringLiteral("no version");
    QTest::newRow("3.11") << QByteArray("Python 3.11.2\n") << enough;
    QTest::newRow("3.13") << QByteArray("Python 3.13.0") << enough;
    QTest::newRow("a release candidate") << QByteArray("Python 3.14.0rc1") << enough;
    QTest::newRow("3.10") << QByteArray("Python 3.10.12") << old;
    // Versions must be compared number by number: read as text or as a decimal, 3.9 would rank
    // above 3.11.
    QTest::newRow("3.9") << QByteArray("Python 3.9.2") << old;
    QTest::newRow("Python 2") << QByteArray("Python 2.7.18") << old;
    QTest::newRow("something else") << QByteArray("command not found") << none;
    // The first line alone would be enough, but output with more after it is not taken as a
    // version at all.
    QTest::newRow("a second line") << QByteArray("Python 3.11.2\nPython 2.7") << none;
}

void TestToolFetchRules::the_zipapp_needs_python_3_11() {
    QFETCH(QByteArray, output);
    QFETCH(QString, verdict);
    const std::optional<bool> enough = python_runs_zipapp(output);
    // An empty optional means no version was read, while false means one was read and is too old.
    // Emptiness has to be tested first, before the value is looked at.
    QCOMPARE(!enough   ? QStringLiteral("no version")
             : *enough ? QStringLiteral("enough")
                       : QStringLiteral("old"),
             verdict);
}

void TestToolFetchRules::a_python3_that_fails_or_hangs_is_told_broken_not_old_data() {
    QTest::addColumn<QByteArray>("python3");  // the stand-in's script; empty: none on PATH
    QTest::addColumn<QString>("problem");     // empty: none
    const QString broken = QStringLiteral("o python3 deste computador não funciona: ");
    QTest::newRow("none") << QByteArray()
                          << QStringLiteral(
                                 "o yt-dlp precisa do Python 3.11 ou mais novo (python3), que não foi "
                                 "encontrado neste computador: instale o python3");
    QTest::newRow("fails") << QByteArray("echo 'Fatal Python error: init_fs_encoding' >&2\nexit 1\n")
                           << broken + QStringLiteral("falhou ao dizer a sua versão; reinstale o python3");
    // The exec replaces the shell with sleep, leaving a single process to end. The path is
    // absolute because PATH holds only the temporary folder by then.
    QTest::newRow("hangs") << QByteArray("exec /bin/sleep 60\n")
                           << broken + QStringLiteral("não disse a sua versão em 1 s; reinstale o python3");
    // The script ends successfully, so here the text is what gives it away and not the exit code
    // as in the "fails" row.
    QTest::newRow("answers something else")
        << QByteArray("echo 'Segmentation fault'\n")
        << broken + QStringLiteral("não respondeu com uma versão; reinstale o python3");
    QTest::newRow("old") << QByteArray("echo 'Python 3.9.2'\n")
                         << QStringLiteral(
                                "o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste "
                                "computador é o 3.9.2: atualize o python3");
    QTest::newRow("new enough") << QByteArray("echo 'Python 3.12.1'\n") << QString();
}

void TestToolFetchRules::a_python3_that_fails_or_hangs_is_told_broken_not_old() {
#ifdef Q_OS_WIN
    QSKIP("the Windows release needs no python3");
#else
    QFETCH(QByteArray, python3);
    QFETCH(QString, problem);
    const QTemporaryDir path;
    // With an empty script nothing is written, and PATH then names an empty folder: that is the
    // "none" row.
    if (!python3.isEmpty()) {
        write_script(QDir(path.path()).filePath(QStringLiteral("python3")), python3);
    }
    const QByteArray before = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(path.path()));
    // The one-second limit is the "1 s" in the message the "hangs" row expects; the two have to
    // change together.
    const ZipappPython found = zipapp_python([] { return false; }, std::chrono::seconds(1));
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed PATH behind.
    qputenv("PATH", before);
    QCOMPARE(found.problem, problem);
#endif
}

// The main made here creates a QCoreApplication, so no display is needed. The .moc include after
// it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestToolFetchRules)
#include "test_tool_fetch_rules.moc"
