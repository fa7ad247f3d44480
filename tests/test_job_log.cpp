/*
 * Checks the log that download jobs leave behind: how it is bounded, what it masks, where it must
 * not write and what a job puts in it. The first tests use LogBound and FileJobLog directly,
 * appending lines and reading the raw bytes back with contents(). The last two run
 * download_content() with TalkingBackend objects and compare the log with what reached the
 * RecordingReporter. No log is shared between tests: those that write one put it in a temporary
 * folder of their own.
 */
#include "download/download_content.h"
#include "download/download_error.h"
#include "download/file_job_log.h"
#include "download/log_bound.h"
#include "download/log_redaction.h"
#include "support/recording_reporter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// A file that cannot be opened reads as empty, so a missing log shows up in the caller's
// comparison. Without QIODevice::Text no line ending is translated, which keeps byte comparisons
// exact on Windows too.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A back-end that tells the log what the site said and then fails, or saves a file.
class TalkingBackend final : public DownloadBackend {
public:
    TalkingBackend(QString name, QString saved) : name_(std::move(name)), saved_(std::move(saved)) {}
    QString display_name() const override { return name_; }
    QString install_instruction() const override { return {}; }
    // Both messages go out before the outcome is decided, so a failing run and a successful one
    // tell the same story. An empty saved_ then makes it throw; otherwise the path is handed back
    // as given, with no file created there.
    QString download(const DownloadRequest&, JobContext& context) override {
        context.log(QStringLiteral("o site disse: This video is private"));
        context.post_notice(QStringLiteral("Tentando de novo…"));
        if (saved_.isEmpty()) {
            throw DownloadError(QStringLiteral("Erro do ") + name_ + QStringLiteral(": o vídeo é privado"));
        }
        return saved_;
    }

private:
    QString name_;
    QString saved_;
};

}  // namespace

class TestJobLog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void the_oldest_lines_go_and_no_line_is_cut_data();
    void the_oldest_lines_go_and_no_line_is_cut();
    void a_full_log_keeps_its_newest_lines_within_the_bound();
    void a_huge_log_is_read_from_its_tail_only();
    void the_notice_names_the_log_from_a_start_a_person_can_type();
    void secrets_never_reach_the_log_data();
    void secrets_never_reach_the_log();
    void a_link_or_second_name_in_place_of_the_log_is_never_written_through_data();
    void a_link_or_second_name_in_place_of_the_log_is_never_written_through();
    void a_failed_job_tells_its_story_and_the_notice_says_where_it_is();
    void a_saved_job_logs_the_saved_file();
};

// The third column is what may remain of the first within the given number of bytes. In
// "aaa\nbbb\nc\n", 10 bytes long, a limit of 5 reaches back to "bb\nc\n"; that starts inside a
// line, so the piece goes and "c\n" stays. A limit of 6 reaches exactly the start of "bbb", which
// must then be kept whole. A single line over the limit leaves nothing.
void TestJobLog::the_oldest_lines_go_and_no_line_is_cut_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("kept");
    QTest::addColumn<QByteArray>("newest");
    QTest::newRow("fits") << QByteArray("a\nb\n") << qint64(4) << QByteArray("a\nb\n");
    QTest::newRow("one line goes") << QByteArray("aaa\nb\n") << qint64(4) << QByteArray("b\n");
    QTest::newRow("cut inside a line") << QByteArray("aaa\nbbb\nc\n") << qint64(5) << QByteArray("c\n");
    QTest::newRow("exactly the newest lines") << QByteArray("aaa\nbbb\nc\n") << qint64(6) << QByteArray("bbb\nc\n");
    QTest::newRow("one line longer than the bound") << QByteArray("aaaaaaaa\n") << qint64(4) << QByteArray();
}

void TestJobLog::the_oldest_lines_go_and_no_line_is_cut() {
    QFETCH(QByteArray, log);
    QFETCH(qint64, kept);
    QFETCH(QByteArray, newest);
    LogBound bound;
    bound.kept_bytes = kept;
    bound.max_bytes = kept;
    QCOMPARE(bound.newest_lines(log), newest);
}

void TestJobLog::a_full_log_keeps_its_newest_lines_within_the_bound() {
    const QTemporaryDir folder;
    // A stamp and its space take 20 bytes, so "linha 499" costs 30 with its newline. The 500 lines
    // come to 14890 bytes, over three times the 4096 checked below, so early lines have to go.
    FileJobLog log(folder.path(), LogBound{4096, 3072});
    for (int line = 0; line < 500; ++line) {
        log.append(QStringLiteral("linha ") + QString::number(line));
    }
    const QByteArray kept = contents(log.file_path());
    QVERIFY2(kept.size() <= 4096, QByteArray::number(kept.size()).constData());
    QVERIFY(kept.endsWith(" linha 499\n"));
    QVERIFY(!kept.contains(" linha 0\n"));
    static const QRegularExpression stamped_line(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d linha \d+)")));
    // The final newline comes off first; otherwise split() would yield an empty last element,
    // which the pattern rejects.
    for (const QByteArray& line : kept.chopped(1).split('\n')) {
        QVERIFY2(stamped_line.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }
}

void TestJobLog::a_huge_log_is_read_from_its_tail_only() {
    // Swollen by something else (sparse, so it takes no room): far more than memory holds, read whole.
    const QTemporaryDir folder;
    FileJobLog log(folder.path());
    {
        QFile huge(log.file_path());
        QVERIFY(huge.open(QIODevice::WriteOnly));
        if (!huge.resize(qint64(1) << 40)) {
            QSKIP("this file system keeps no sparse files");
        }
        QVERIFY(huge.seek(huge.size()));
        // The leading newline ends the 1 TiB of zeros as one line. The old line after it is thus
        // the first whole line in the tail, and the zeros before it have to be dropped.
        huge.write("\n2027-01-04 10:00:00 linha antiga\n");
    }
    log.append(QStringLiteral("linha nova"));
    const QByteArray kept = contents(log.file_path());
    QVERIFY2(kept.size() <= LogBound{}.max_bytes, QByteArray::number(kept.size()).constData());
    QVERIFY(kept.startsWith("2027-01-04 10:00:00 linha antiga\n"));
    QVERIFY(kept.endsWith(" linha nova\n"));

    // A last line left unended (the program killed mid-line) is not joined to the next one.
    {
        QFile cut(log.file_path());
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.resize(qint64(2) << 20));
    }
    log.append(QStringLiteral("depois do corte"));
    const QList<QByteArray> lines = contents(log.file_path()).split('\n');
    // Two elements stand for one line: the new one and the empty text after its newline. A third
    // would mean that the unended run was kept as a line of its own.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().endsWith(" depois do corte"));
}

void TestJobLog::the_notice_names_the_log_from_a_start_a_person_can_type() {
    const QTemporaryDir folder;
#ifdef Q_OS_WIN
    const char* base = "LOCALAPPDATA";
    const QString start = QStringLiteral("%LOCALAPPDATA%");
#else
    const char* base = "HOME";
    const QString start = QStringLiteral("~");
#endif
    // location() has to be asked while the variable points at the temporary folder. The old value
    // goes back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the change to later tests.
    const QByteArray before = qgetenv(base);
    qputenv(base, QFile::encodeName(QDir::toNativeSeparators(folder.path())));
    const FileJobLog hidden(QDir(folder.path()).filePath(QStringLiteral(".local/share/vostrel-tube")));
    const FileJobLog elsewhere(QDir(QDir::tempPath()).filePath(QStringLiteral("vostrel-tube")));
    const QString hidden_named = hidden.location();
    const QString elsewhere_named = elsewhere.location();
    qputenv(base, before);
    QCOMPARE(hidden_named, QDir::toNativeSeparators(start + QStringLiteral("/.local/share/vostrel-tube/registro.txt")));
    QCOMPARE(elsewhere_named, QDir::toNativeSeparators(elsewhere.file_path()));
}

// The mark … replaces the secret part alone, so hosts, paths, key names and the words around it
// stay readable. In the first row everything from the question mark to the next space goes, and
// "recusado" remains. The last two rows must come through unchanged.
void TestJobLog::secrets_never_reach_the_log_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("stream address") << QStringLiteral(
                                           "GET https://rr3---sn-abc.googlevideo.com/videoplayback?expire=1&sig=XYZ&"
                                           "ip=1.2.3.4 recusado")
                                    << QStringLiteral(
                                           "GET https://rr3---sn-abc.googlevideo.com/videoplayback?… recusado");
    QTest::newRow("address with a fragment")
        << QStringLiteral("http://127.0.0.1:9/media/v.mp4#key") << QStringLiteral("http://127.0.0.1:9/media/v.mp4?…");
    QTest::newRow("visitor id in JSON") << QStringLiteral(R"({"visitorData":"CgtBQkNERUZHSElKSyiA"})")
                                        << QStringLiteral(R"({"visitorData":"…"})");
    QTest::newRow("visitor id header") << QStringLiteral("X-Goog-Visitor-Id: CgtBQkNERUZHSElKSyiA")
                                       << QStringLiteral("X-Goog-Visitor-Id: …");
    QTest::newRow("visitor id in escaped JSON")
        << QStringLiteral(R"({\"responseContext\":{\"visitorData\":\"CgtBQkNERUZHSElKSyiA\"}})")
        << QStringLiteral(R"({\"responseContext\":{\"visitorData\":\"…\"}})");
    // Quotes are written %22 here. The %253D at the end of the value belongs to the secret and
    // goes with it, while the %22%7D behind it closes the JSON and stays.
    QTest::newRow("visitor id URL-encoded") << QStringLiteral("ctx=%7B%22visitorData%22%3A%22CgtBQkNERUZHSElKSyiA%253D%22%7D")
                                            << QStringLiteral("ctx=%7B%22visitorData%22%3A%22…%22%7D");
    QTest::newRow("the site's visitor cookies")
        << QStringLiteral("Cookie: VISITOR_INFO1_LIVE=aBcD_eF-123; VISITOR_PRIVACY_METADATA=CgJCUhIEGgAgOA%3D%3D")
        << QStringLiteral("Cookie: VISITOR_INFO1_LIVE=…; VISITOR_PRIVACY_METADATA=…");
    QTest::newRow("site address without a scheme")
        << QStringLiteral("[youtube] Extracting URL: www.youtube.com/watch?v=abcdefghijk&pp=ygUEdGVzdA%3D%3D")
        << QStringLiteral("[youtube] Extracting URL: www.youtube.com/watch?…");
    QTest::newRow("bearer token") << QStringLiteral("Authorization: Bearer ya29.a0AfB_byC-xyz")
                                  << QStringLiteral("Authorization: Bearer …");
    QTest::newRow("plain words stay") << QStringLiteral("yt-dlp: ERROR: Private video. Sign in")
                                      << QStringLiteral("yt-dlp: ERROR: Private video. Sign in");
    // The text "2.0/v.mp3" has the dot and slash of an address without a scheme, yet it must not
    // be masked.
    QTest::newRow("file names and folders stay")
        << QStringLiteral("Salvo em /home/ana/Música/Clipe 2.0/v.mp3; ffmpeg 5.1 (user@host.com)")
        << QStringLiteral("Salvo em /home/ana/Música/Clipe 2.0/v.mp3; ffmpeg 5.1 (user@host.com)");
}

void TestJobLog::secrets_never_reach_the_log() {
    QFETCH(QString, text);
    QFETCH(QString, logged);
    // The masking function is checked by itself first. Then append() gets the raw text, which
    // shows that the log masks it without help from its caller.
    QCOMPARE(without_secrets(text), logged);
    const QTemporaryDir folder;
    FileJobLog log(folder.path());
    log.append(text);
    QVERIFY(QString::fromUtf8(contents(log.file_path())).endsWith(u' ' + logged + u'\n'));
}

void TestJobLog::a_link_or_second_name_in_place_of_the_log_is_never_written_through_data() {
    QTest::addColumn<bool>("symbolic");
    QTest::newRow("symbolic link") << true;
    QTest::newRow("hard link") << false;
}

void TestJobLog::a_link_or_second_name_in_place_of_the_log_is_never_written_through() {
#ifdef Q_OS_WIN
    QSKIP("links of this kind need rights a Windows user rarely has");
#else
    QFETCH(bool, symbolic);
    const QTemporaryDir folder;
    const QString target = QDir(folder.path()).filePath(QStringLiteral("do usuário.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("meu texto\n");
    }
    const QString log_path = QDir(folder.path()).filePath(QStringLiteral("registro.txt"));
    if (symbolic) {
        QVERIFY(QFile::link(target, log_path));
    } else {
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(log_path).constData()), 0);
    }
    // The small bound brings two ways of writing into play. "uma linha" takes 30 bytes with stamp
    // and newline and would fit behind the 10 already in the target. The second line takes 85,
    // past the 64 allowed, and would call for a rewrite. Neither may reach the user's file.
    FileJobLog log(folder.path(), LogBound{64, 32});
    log.append(QStringLiteral("uma linha"));
    log.append(QStringLiteral("outra linha, que passaria do limite e faria reescrever o arquivo"));
    QCOMPARE(contents(target), QByteArray("meu texto\n"));
    QCOMPARE(QFileInfo(log_path).isSymLink(), symbolic);
#endif
}

void TestJobLog::a_failed_job_tells_its_story_and_the_notice_says_where_it_is() {
    const QTemporaryDir folder;
    // The folder "dados" is not created here, so finding the story in it also shows that the log
    // makes its own folder.
    auto log = std::make_shared<FileJobLog>(QDir(folder.path()).filePath(QStringLiteral("dados")));
    Backends backends{std::make_shared<TalkingBackend>(QStringLiteral("cliente embutido"), QString()),
                      std::make_shared<TalkingBackend>(QStringLiteral("yt-dlp"), QString()),
                      {true, true},
                      QStringLiteral("atualize")};
    backends.log = log;
    RecordingReporter reporter;
    download_content(
        {QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk&t=3"), folder.path(), QStringLiteral("mp3")},
        backends, reporter);
    const QStringList lines = reporter.error.split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("Todos os métodos falharam:"));
    QCOMPARE(lines.last(), QStringLiteral("Os detalhes para enviar a quem for ajudar estão em: ") + log->location());
    QCOMPARE(log->file_path(), QDir(folder.path()).filePath(QStringLiteral("dados/registro.txt")));
    QCOMPARE(lines.value(lines.size() - 2), QString());
    QVERIFY(!reporter.error.contains(u"This video"));
    const QString story = QString::fromUtf8(contents(log->file_path()));
    for (const QString& told :
         {QStringLiteral("Novo download: vídeo abcdefghijk, formato mp3"),
          QStringLiteral("Tentando com cliente embutido..."), QStringLiteral("o site disse: This video is private"),
          QStringLiteral("Tentando de novo…"), QStringLiteral("Tentando com yt-dlp..."),
          QStringLiteral("Todos os métodos falharam")}) {
        QVERIFY2(story.contains(told), qPrintable(told + QStringLiteral(" in ") + story));
    }
    // The link was given with &t=3. The log names the video by its id, so the rest of the query
    // must not show.
    QVERIFY2(!story.contains(u"&t=3"), qPrintable(story));
}

void TestJobLog::a_saved_job_logs_the_saved_file() {
    const QTemporaryDir folder;
    auto log = std::make_shared<FileJobLog>(folder.path());
    const QString saved = QDir(folder.path()).filePath(QStringLiteral("Vídeo.mp3"));
    // The second back-end is null, with false beside it in the pair. The first one succeeds, so
    // the run has to end without needing another.
    Backends backends{
        std::make_shared<TalkingBackend>(QStringLiteral("cliente embutido"), saved), nullptr, {true, false}, QString()};
    backends.log = log;
    RecordingReporter reporter;
    download_content({QStringLiteral("https://youtu.be/abcdefghijk"), folder.path(), QStringLiteral("mp3")}, backends,
                     reporter);
    QCOMPARE(reporter.saved, saved);
    QVERIFY(QString::fromUtf8(contents(log->file_path())).contains(QStringLiteral("Salvo em ") + saved));
}

QTEST_GUILESS_MAIN(TestJobLog)
#include "test_job_log.moc"
