/*
 * Drives the program as a user would: it fills in the window, clicks the button and judges the
 * status lines, the notices and the files on disk. Media clips are made once; each test then gets
 * its own fake site, target folder, job control and window. A test first tells the site what to
 * answer, calls press_download(), and waits for finished() while the event loop runs. Depending on
 * those answers the built-in client succeeds, hands over to yt-dlp, or both fail and are listed in
 * one notice.
 */
#include "app/qt_desktop.h"
#include "app/vostrel_tube.h"
#include "backends/backend_texts.h"
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "extractor/yt_dlp_backend.h"
#include "stream/site_stream_backend.h"
#include "support/fake_site.h"
#include "support/signal_texts.h"
#include "support/test_media.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Closes every real message box as soon as it shows, keeping its title and text.
class NoticeCloser final : public QObject {
public:
    // A modal box runs an event loop of its own, in which this timer still fires; without it the
    // box would wait for a user and the test would hang.
    NoticeCloser() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The cast gives null when no modal widget is open or it is of another kind, and the
            // tick does nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Noted before accept(), since the box may be gone once it is closed.
                seen.append({box->windowTitle(), box->text()});
                box->accept();
            }
        });
        timer_.start(20);
    }
    // Title and text of each box in the order they appeared; tests read the first with value(0),
    // which gives empty strings if there was none.
    QList<std::pair<QString, QString>> seen;

private:
    QTimer timer_;
};

}  // namespace

// The real window with both real back-ends: the built-in client talks to a fake site on 127.0.0.1,
// yt-dlp fetches from the same server, and the notices are Qt's own modal boxes.
class TestEndToEnd final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void stream_backend_saves_the_mp4();
    void stream_backend_joins_720p_from_the_sites_separate_streams();
    void yt_dlp_takes_over_when_the_site_offers_no_single_file_mp4();
    void both_failing_are_listed_stream_first();

private:
    // Chooses the format, fills the form and presses the real button.
    void press_download(const QString& format_button);
    QPushButton* button() const { return window_->findChild<QPushButton*>(QStringLiteral("download_btn")); }
    // Both halves are needed. The notice is noted just before its box closes, while the window is
    // still busy, and the button alone is also enabled before a download begins.
    bool finished() const { return !notices_->seen.isEmpty() && button()->isEnabled(); }

    QTemporaryDir media_;
    ExtractorTools tools_;
    std::unique_ptr<FakeSite> site_;
    std::unique_ptr<QTemporaryDir> folder_;
    // Declared before window_, which is given it, so it is destroyed after the window.
    QtDesktop desktop_;
    // Shared with the window and held here too, so cleanup() can still wait for the jobs when the
    // window is gone.
    std::shared_ptr<JobControl> jobs_;
    std::unique_ptr<VostrelTube> window_;
    std::unique_ptr<NoticeCloser> notices_;
    std::unique_ptr<QSignalSpy> statuses_;
};

void TestEndToEnd::initTestCase() {
    SKIP_WITHOUT_TOOLS(QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"));
    // Deno's place is left empty, so yt-dlp runs here without it.
    tools_ = ExtractorTools{test_media::yt_dlp(), test_media::ffmpeg(), test_media::ffprobe(), {}};
    QVERIFY(!tools_.yt_dlp.isEmpty());
    test_media::make_clip(media_.filePath(QStringLiteral("v360.mp4")), 1, 640, 360);
    // The two video-only clips differ in height, which lets a test see from the saved file which
    // one was taken.
    test_media::make_video_only(media_.filePath(QStringLiteral("136.mp4")), 1, 1280, 720);
    test_media::make_video_only(media_.filePath(QStringLiteral("134.mp4")), 1, 640, 360);
    test_media::make_audio(media_.filePath(QStringLiteral("140.m4a")), 1);
}

// Runs before each test, so neither answers set on the site nor saved files carry over to the next
// one.
void TestEndToEnd::init() {
    site_ = std::make_unique<FakeSite>();
    // Served under their own names, by which the tests refer to them in the player's answers.
    for (const QString& name : {QStringLiteral("v360.mp4"), QStringLiteral("136.mp4"), QStringLiteral("134.mp4"),
                                QStringLiteral("140.m4a")}) {
        site_->serve(name, media_.filePath(name));
    }
    folder_ = std::make_unique<QTemporaryDir>();
    jobs_ = std::make_shared<JobControl>();
    // The client accepts links of the fake site's host too, so one link serves both back-ends.
    Backends backends{std::make_shared<StreamAdapter>(std::make_shared<SiteStreamBackend>(
                                                          site_->config(QStringLiteral("127.0.0.1")), tools_.ffmpeg),
                                                      tools_.ffmpeg),
                      std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(tools_)),
                      {true, true},
                      QString::fromUtf16(UPGRADE_INSTRUCTION)};
    window_ = std::make_unique<VostrelTube>(backends, desktop_, jobs_);
    window_->show();
    notices_ = std::make_unique<NoticeCloser>();
}

// The jobs are told to stop before the window goes, and the wait comes last. After it no job is
// writing to folder_ or talking to site_, both of which the next init() replaces. A job that takes
// over ten seconds to stop fails the test.
void TestEndToEnd::cleanup() {
    notices_.reset();
    jobs_->cancel_all();
    window_.reset();
    QVERIFY(jobs_->wait_until_idle(std::chrono::seconds(10)));
}

void TestEndToEnd::press_download(const QString& format_button) {
    // The spy is in place before the click, so the very first status line is caught.
    statuses_ = std::make_unique<QSignalSpy>(window_.get(), &VostrelTube::status_changed);
    window_->findChild<QRadioButton*>(format_button)->click();
    // The full link to the fake site, which the built-in client and yt-dlp are both given.
    window_->findChild<QLineEdit*>(QStringLiteral("url_entry"))
        ->setText(site_->url(QStringLiteral("/watch?v=") + FakeSite::VIDEO_ID));
    window_->findChild<QLineEdit*>(QStringLiteral("path_entry"))->setText(folder_->path());
    QTest::mouseClick(button(), Qt::LeftButton);
}

void TestEndToEnd::stream_backend_saves_the_mp4() {
    // One file with picture and sound and no separate streams, so there is nothing to join.
    site_->set_player(QStringLiteral("Clipe de teste"),
                      {{18, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}},
                      {});
    press_download(QStringLiteral("format_mp4_360"));
    QVERIFY(!button()->isEnabled());  // busy until the notice is closed
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
    const QStringList statuses = signal_texts(*statuses_);

    QCOMPARE(statuses,
             QStringList({QStringLiteral("Iniciando download..."), QStringLiteral("Tentando com cliente embutido..."),
                          QStringLiteral("Baixando vídeo: Clipe de teste"), QStringLiteral("Download concluído!")}));
    // The notice names the folder by its last part, not by its whole path.
    const QString where = QStringLiteral("\nClipe de teste.mp4 em ") + QDir(folder_->path()).dirName();
    QCOMPARE(notices_->seen.value(0),
             std::pair(QStringLiteral("Sucesso"), QString(QStringLiteral("MP4_360 baixado com sucesso!") + where)));
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList{QStringLiteral("Clipe de teste.mp4")});
}

void TestEndToEnd::stream_backend_joins_720p_from_the_sites_separate_streams() {
    // Two heights are on offer and 720 is chosen, so the client has to pick 136 over 134 and add
    // the sound of 140.
    site_->set_late_player(
        QStringLiteral("Clipe em partes"),
        {{136, QStringLiteral("136.mp4")}, {134, QStringLiteral("134.mp4")}, {140, QStringLiteral("140.m4a")}});
    press_download(QStringLiteral("format_mp4_720"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);

    QCOMPARE(notices_->seen.value(0).first, QStringLiteral("Sucesso"));
    QCOMPARE(notices_->seen.value(0).second.section(u'\n', 0, 0), QStringLiteral("MP4_720 baixado com sucesso!"));
    // mid(1, 2) leaves out the opening line and those after the title; no status line of yt-dlp
    // stands between these two.
    QCOMPARE(signal_texts(*statuses_).mid(1, 2), QStringList({QStringLiteral("Tentando com cliente embutido..."),
                                                              QStringLiteral("Baixando vídeo: Clipe em partes")}));
    // Hidden entries count too, so a separate stream or part file left after the joining would
    // fail this.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Clipe em partes.mp4")});
    const test_media::Probe probe = test_media::probe(folder_->filePath(QStringLiteral("Clipe em partes.mp4")));
    QCOMPARE(probe.codecs, QStringList({QStringLiteral("h264"), QStringLiteral("aac")}));
    // 134 is 360 high, so 720 proves that the right stream was joined.
    QCOMPARE(probe.height, 720);
}

void TestEndToEnd::yt_dlp_takes_over_when_the_site_offers_no_single_file_mp4() {
    // A single video stream without sound and no whole file: the built-in client cannot make an
    // MP4 of it, and yt-dlp gets its turn.
    site_->set_player(QStringLiteral("Clipe de teste"), {},
                      {{134, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.4d401e\""), 360}});
    // The same link, fetched by yt-dlp, is a page with the video in it.
    site_->set_page("/watch", HttpResponse::text(200,
                                                 "<html><head><title>Clipe pelo yt-dlp</title></head><body>"
                                                 "<video src=\"/plain/v360.mp4\"></video></body></html>",
                                                 "text/html; charset=utf-8"));
    site_->set_page("/plain/v360.mp4", HttpResponse::file(media_.filePath(QStringLiteral("v360.mp4")), "video/mp4"));
    press_download(QStringLiteral("format_mp4_720"));
    QVERIFY(!button()->isEnabled());  // busy until the notice is closed
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
    const QStringList statuses = signal_texts(*statuses_);

    // yt-dlp names a video found in a page after the page's title, with its own decorations.
    QCOMPARE(statuses.size(), 5);
    QCOMPARE(statuses.mid(0, 3),
             QStringList({QStringLiteral("Iniciando download..."), QStringLiteral("Tentando com cliente embutido..."),
                          QStringLiteral("Tentando com yt-dlp...")}));
    // Only the start is compared, because yt-dlp adds to the title.
    QVERIFY2(statuses[3].startsWith(QStringLiteral("Baixando: Clipe pelo yt-dlp")), qPrintable(statuses[3]));
    QCOMPARE(statuses[4], QStringLiteral("Download concluído!"));
    QCOMPARE(notices_->seen.value(0).first, QStringLiteral("Sucesso"));
    QCOMPARE(notices_->seen.value(0).second.section(u'\n', 0, 0), QStringLiteral("MP4_720 baixado com sucesso!"));
    const QStringList files = QDir(folder_->path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].startsWith(QStringLiteral("Clipe pelo yt-dlp")) && files[0].endsWith(QStringLiteral(".mp4")),
             qPrintable(files[0]));
}

void TestEndToEnd::both_failing_are_listed_stream_first() {
    // The player's answer is given raw, since it is a refusal and has no streams to describe. The
    // site is given no page for the link either, so yt-dlp fails as well.
    site_->set_player(
        QByteArray(R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This video is not available"}})"));
    press_download(QStringLiteral("format_mp3"));
    QVERIFY(!button()->isEnabled());  // busy until the notice is closed
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
    const QStringList statuses = signal_texts(*statuses_);

    QCOMPARE(statuses.last(), QStringLiteral("Erro no download"));
    QCOMPARE(notices_->seen.value(0).first, QStringLiteral("Erro"));
    const QStringList lines = notices_->seen.value(0).second.split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("Todos os métodos falharam:"));
    QCOMPARE(lines.value(1),
             QStringLiteral("cliente embutido: Erro do cliente embutido: o vídeo não está disponível (foi removido ou "
                            "o link está errado); confira o link ou tente outro vídeo"));
    // A cause of yt-dlp's own, other than the first: its line stays, its English (a 404) goes to the log.
    QCOMPARE(lines.value(2), QStringLiteral("yt-dlp: Erro do yt-dlp: o yt-dlp também não conseguiu baixar este vídeo; "
                                            "os detalhes estão no registro"));
    // An empty line parts the causes from the advice; value() also gives an empty string past the
    // end, and the next check rules that out.
    QCOMPARE(lines.value(3), QString());
    QCOMPARE(lines.value(4), QStringLiteral("Tente:"));
    // The distribution's yt-dlp is years behind the site, and the advice says so with its version.
    QProcess version;
    version.start(tools_.yt_dlp, {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(30000));
    const QString installed = QString::fromUtf8(version.readAllStandardOutput().trimmed());
    // The first ten characters are the date, so a suffix after it does no harm. 91 days count as
    // too old and 90 do not. A version that is no date gives an invalid QDate, for which daysTo()
    // returns 0, so it passes as current.
    const bool too_old =
        QDate::fromString(installed.left(10), QStringLiteral("yyyy.MM.dd")).daysTo(QDate::currentDate()) > 90;
    // The advice on the old version is the ninth line, index 8; with a current yt-dlp the notice
    // ends one line earlier.
    QCOMPARE(lines.size(), too_old ? 9 : 8);
    if (too_old) {
        QCOMPARE(lines.value(8), QStringLiteral("o yt-dlp instalado é da versão ") + installed +
                                     QStringLiteral(", antiga demais para o site: atualize com yt-dlp -U ou baixe a "
                                                    "versão atual"));
    }
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Makes a QApplication, which the real window and the message boxes need.
QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
