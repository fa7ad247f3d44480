/*
 * Drives the real window through whole downloads and presses its cancel button at chosen moments.
 * A test calls open_window for a fresh site, folder, job control and window, tells the site what
 * to offer, and only then calls press_download. It waits for a sign that the wanted phase has
 * begun, cancels, and checks the folder, the child processes, the status line and the notices. The
 * media files are made once in initTestCase, while cleanup takes down the window, the jobs and the
 * site after every row.
 */
#include "app/vostrel_tube.h"
#include "backends/backend_texts.h"
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "extractor/yt_dlp_backend.h"
#include "process/tool_locator.h"
#include "stream/site_stream_backend.h"
#include "support/fake_desktop.h"
#include "support/fake_site.h"
#include "support/process_end.h"
#include "support/signal_texts.h"
#include "support/test_media.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

constexpr int DRIP_BYTES = 4096;  // with DRIP_MS, a stream of some 100 KB takes far longer than any test
constexpr int DRIP_MS = 200;
constexpr int CANCEL_BOUND_MS = 5000;  // generous: the job ends within two seconds
const QString TITLE = QStringLiteral("Clipe a cancelar");

// Every file below `folder`, hidden ones and those in folders too, with its content.
QMap<QString, QByteArray> contents_of(const QString& folder) {
    // Keys are paths relative to the first folder, built up on the way back from the recursion:
    // file "a" in folder "w" becomes "w/a". The map sorts its keys, so two snapshots compare equal
    // whatever order the system lists the entries in.
    QMap<QString, QByteArray> found;
    const QDir root(folder);
    for (const QFileInfo& entry : root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            // The folder gets an entry of its own, "w/" with no content, so that an empty folder
            // left behind still makes two snapshots differ.
            found.insert(entry.fileName() + u'/', {});
            const QMap<QString, QByteArray> inside = contents_of(entry.filePath());
            for (auto it = inside.cbegin(); it != inside.cend(); ++it) {
                found.insert(entry.fileName() + u'/' + it.key(), it.value());
            }
            continue;
        }
        QFile file(entry.filePath());
        // A file that cannot be opened is recorded as "?", which keeps it apart from an empty one.
        found.insert(entry.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return found;
}

// Looks at a single snapshot and answers whether some entry in it has content. Entries for folders
// hold an empty value and so do not count, but an unreadable file does, through its "?".
bool any_file_grows_in(const QString& folder) {
    const QMap<QString, QByteArray> now = contents_of(folder);
    return std::any_of(now.cbegin(), now.cend(), [](const QByteArray& content) { return !content.isEmpty(); });
}

}  // namespace

// The real window and both real back-ends, cancelled by its button at each phase of a job: the
// built-in client against the fake site, yt-dlp against the same server, a hanging stand-in for ffmpeg
// where a real one would end too soon to be caught.
class TestCancel final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cancel_at_each_phase_leaves_the_folder_as_it_was_data();
    void cancel_at_each_phase_leaves_the_folder_as_it_was();
    void the_cancel_button_shows_only_while_a_job_runs();
    void a_cancel_once_the_file_is_in_place_ends_in_its_success_data();
    void a_cancel_once_the_file_is_in_place_ends_in_its_success();

private:
    void open_window(const QString& stream_ffmpeg);
    void press_download(const QString& format_button);
    // The site offers the built-in client nothing it can use; yt-dlp finds `media` in the page.
    void offer_to_yt_dlp_only(const QString& media, const HttpResponse& served);
    QPushButton* find_button(const char* name) const {
        return window_->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QTemporaryDir media_;
    QTemporaryDir scratch_;
    ExtractorTools tools_;
    // Path of tree_tool, handed to the built-in client in place of ffmpeg for the "join" and
    // "conversion" phases.
    QString hung_ffmpeg_;
    std::unique_ptr<FakeSite> site_;
    std::unique_ptr<QTemporaryDir> folder_;
    FakeDesktop desktop_;
    // Shared with the window. The test's own pointer lets cleanup wait for the jobs after the
    // window is gone.
    std::shared_ptr<JobControl> jobs_;
    // Declared last, so it is destroyed before the desktop, the folder and the site it works with.
    std::unique_ptr<VostrelTube> window_;
};

// Runs once before the tests. The media files made here are only read afterwards, so all rows can
// share them.
void TestCancel::initTestCase() {
    SKIP_WITHOUT_TOOLS(QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"));
    tools_ = ExtractorTools{test_media::yt_dlp(), test_media::ffmpeg(), test_media::ffprobe(), {}};
    hung_ffmpeg_ = find_tool(QStringLiteral("tree_tool"), QCoreApplication::applicationDirPath());
    QVERIFY2(!hung_ffmpeg_.isEmpty(), "tree_tool is built beside the tests");
    test_media::make_clip(media_.filePath(QStringLiteral("v360.mp4")), 2, 640, 360);
    test_media::make_video_only(media_.filePath(QStringLiteral("136.mp4")), 1, 1280, 720);
    test_media::make_audio(media_.filePath(QStringLiteral("140.m4a")), 4);
    // Long enough that yt-dlp's ffmpeg is still converting it when the test looks.
    test_media::make_audio(media_.filePath(QStringLiteral("long.wav")), 900);
}

// The order matters: the jobs are told to stop, the window goes, and the site is taken down only
// once no job is left that could still be talking to it. The desktop outlives each window, so its
// notices are emptied by hand. The variable belongs to the whole process and would otherwise reach
// the children of the next row.
void TestCancel::cleanup() {
    jobs_->cancel_all();
    window_.reset();
    QVERIFY(jobs_->wait_until_idle(std::chrono::seconds(10)));
    site_.reset();
    desktop_.notices.clear();
    qunsetenv("TREE_TOOL_PID_FILE");
}

void TestCancel::open_window(const QString& stream_ffmpeg) {
    site_ = std::make_unique<FakeSite>();
    // Replacing the pointer deletes the previous row's folder, so each row starts with an empty
    // one.
    folder_ = std::make_unique<QTemporaryDir>();
    jobs_ = std::make_shared<JobControl>();
    Backends backends{std::make_shared<StreamAdapter>(std::make_shared<SiteStreamBackend>(
                                                          site_->config(QStringLiteral("127.0.0.1")), stream_ffmpeg),
                                                      stream_ffmpeg),
                      std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(tools_)),
                      {true, true},
                      QString::fromUtf16(UPGRADE_INSTRUCTION)};
    window_ = std::make_unique<VostrelTube>(backends, desktop_, jobs_);
    window_->show();
}

// The site's answers must be set before this call, because the job starts with the click. The
// click is handled before mouseClick returns, so a caller can check the buttons on its next line.
void TestCancel::press_download(const QString& format_button) {
    window_->findChild<QRadioButton*>(format_button)->click();
    window_->findChild<QLineEdit*>(QStringLiteral("url_entry"))
        ->setText(site_->url(QStringLiteral("/watch?v=") + FakeSite::VIDEO_ID));
    window_->findChild<QLineEdit*>(QStringLiteral("path_entry"))->setText(folder_->path());
    QTest::mouseClick(find_button("download_btn"), Qt::LeftButton);
}

// The player answer carries a title and two empty stream lists, which leaves the built-in client
// with nothing to download. The same link then serves yt-dlp a page whose video tag points to
// "/plain/" plus the media name, and `served` answers that second request. The caller decides
// through `served` whether the file comes at once or in drips.
void TestCancel::offer_to_yt_dlp_only(const QString& media, const HttpResponse& served) {
    site_->set_player(TITLE, {}, {});
    site_->set_page("/watch", HttpResponse::text(200,
                                                 "<html><head><title>Clipe pelo yt-dlp</title></head><body>"
                                                 "<video src=\"/plain/" +
                                                     media.toUtf8() + "\"></video></body></html>",
                                                 "text/html; charset=utf-8"));
    site_->set_page("/plain/" + media.toUtf8(), served);
}

// The phase is both the row's name and the value that picks a branch in the test. The first five
// stop the built-in client, the last two stop yt-dlp.
void TestCancel::cancel_at_each_phase_leaves_the_folder_as_it_was_data() {
    QTest::addColumn<QString>("phase");
    for (const char* phase : {"player call", "transfer", "second stream", "join", "conversion", "yt-dlp running",
                              "yt-dlp's ffmpeg running"}) {
        QTest::newRow(phase) << QString::fromLatin1(phase);
    }
}

void TestCancel::cancel_at_each_phase_leaves_the_folder_as_it_was() {
    QFETCH(QString, phase);
    const bool stand_in = phase == u"join" || phase == u"conversion";
    open_window(stand_in ? hung_ffmpeg_ : tools_.ffmpeg);
    // The hash turns the phase into a plain number for the file name. Each phase gets its own
    // file, so the one left by "join" cannot make "conversion" look as if it had started.
    const QString pid_file = scratch_.filePath(QStringLiteral("ffmpeg-%1.pid").arg(qHash(phase)));
    if (stand_in) {
        // Set before the download starts, because a child process gets its environment when it is
        // launched.
        qputenv("TREE_TOOL_PID_FILE", QFile::encodeName(pid_file));
    }
    // The user's own files, one of them under the name the download would take.
    for (const QString& name : QStringList{TITLE + QStringLiteral(".mp4"), TITLE + QStringLiteral(".mp4.part"),
                                           QStringLiteral("notas.txt")}) {
        QFile mine(folder_->filePath(name));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("do usuário: " + name.toUtf8());
    }
    // Taken after the user's three files are written and before the job starts, so it is exactly
    // the state that the folder must return to.
    const QMap<QString, QByteArray> before = contents_of(folder_->path());
    // Connected before the click, so the spy also records the first status.
    QSignalSpy statuses(window_.get(), &VostrelTube::status_changed);
    const QString single = QStringLiteral("v360.mp4");
    QString format = QStringLiteral("format_mp4_360");
    // Each branch sets this to a test for its phase having begun. It is polled after the click and
    // holds back the cancel until then.
    std::function<bool()> reached;

    if (phase == u"player call") {
        // The delay keeps the player's answer back, so the cancel can arrive while the client is
        // still waiting for it.
        site_->delay_player(3000);
        site_->set_player(TITLE, {{18, single, QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}}, {});
        reached = [this] { return site_->api_calls().contains(QStringLiteral("visitor_id 1.04")); };
    } else if (phase == u"transfer") {
        site_->serve_slowly(single, media_.filePath(single), DRIP_BYTES, DRIP_MS);
        site_->set_player(TITLE, {{18, single, QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}}, {});
        // The folder already holds the user's three files, so a fourth entry must come from the
        // job.
        reached = [this] { return contents_of(folder_->path()).size() > 3 && any_file_grows_in(folder_->path()); };
    } else if (phase == u"second stream" || phase == u"join") {
        site_->serve(QStringLiteral("136.mp4"), media_.filePath(QStringLiteral("136.mp4")));
        // The video stream is served at full speed and only the audio drips. A request for the
        // audio therefore shows that the second stream has begun, and the slow delivery keeps it
        // going.
        if (phase == u"second stream") {
            site_->serve_slowly(QStringLiteral("140.m4a"), media_.filePath(QStringLiteral("140.m4a")), DRIP_BYTES,
                                DRIP_MS);
            reached = [this] { return site_->media_requests().contains(QStringLiteral("140.m4a")); };
        } else {
            site_->serve(QStringLiteral("140.m4a"), media_.filePath(QStringLiteral("140.m4a")));
            reached = [pid_file] { return QFile::exists(pid_file); };
        }
        site_->set_late_player(TITLE, {{136, QStringLiteral("136.mp4")}, {140, QStringLiteral("140.m4a")}});
        format = QStringLiteral("format_mp4_720");
    } else if (phase == u"conversion") {
        site_->serve(QStringLiteral("140.m4a"), media_.filePath(QStringLiteral("140.m4a")));
        // Whichever audio stream the client takes, the stand-in never reads it.
        site_->set_late_player(
            TITLE,
            {{139, QStringLiteral("140.m4a")}, {140, QStringLiteral("140.m4a")}, {251, QStringLiteral("140.m4a")}});
        format = QStringLiteral("format_mp3");
        reached = [pid_file] { return QFile::exists(pid_file); };
    } else {
        // Both remaining phases belong to yt-dlp. For the conversion it fetches the long sound
        // file at full speed and its ffmpeg is kept busy; for the plain run the small video drips,
        // so the fetch itself is still going on.
        const bool converting = phase == u"yt-dlp's ffmpeg running";
        const QString media = converting ? QStringLiteral("long.wav") : single;
        HttpResponse served = HttpResponse::file(media_.filePath(media), converting ? "audio/wav" : "video/mp4");
        if (!converting) {
            served.drip_bytes = DRIP_BYTES;
            served.drip_delay_ms = DRIP_MS;
        } else {
            format = QStringLiteral("format_mp3");
        }
        offer_to_yt_dlp_only(media, served);
        if (converting) {
            // The spy is captured by reference, which holds because the predicate is called only
            // within this function, while the spy exists.
            reached = [&statuses] { return signal_texts(statuses).contains(QStringLiteral("Convertendo para MP3…")); };
        } else {
            // The built-in client was offered no stream, so a request for this path comes from
            // yt-dlp, which found it in the page.
            reached = [this] {
                const QList<HttpRequest> requests = site_->requests();
                return std::any_of(requests.cbegin(), requests.cend(),
                                   [](const HttpRequest& request) { return request.path == "/plain/v360.mp4"; });
            };
        }
    }

    press_download(format);
    // The macro runs the event loop between its checks, so the window can go on with the job. If
    // the phase is never reached, the failure shows the statuses so far and the first notice, if
    // there is one.
    QTRY_VERIFY2_WITH_TIMEOUT(reached(),
                              qPrintable(signal_texts(statuses).join(u'|') + u'|' +
                                         (desktop_.notices.isEmpty() ? QString() : desktop_.notices[0].text)),
                              30000);
    // Checked just before the click: had the job already ended, the cancel would prove nothing
    // about this phase.
    QVERIFY2(find_button("cancel_btn")->isVisible(), "the job still runs");
    QTest::mouseClick(find_button("cancel_btn"), Qt::LeftButton);

    // At once: the button is free, the line says so, and no notice comes.
    QVERIFY(find_button("download_btn")->isEnabled());
    // This and the checks beside it run without a wait, so the window itself must react to the
    // click rather than to the end of the job.
    QVERIFY(!find_button("cancel_btn")->isVisible());
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
             QStringLiteral("Download cancelado."));
    // Within the bound the job has removed everything it made, and only that.
    QTRY_COMPARE_WITH_TIMEOUT(contents_of(folder_->path()), before, CANCEL_BOUND_MS);
    // A process may name the folder, the link or the page's title, so all three are searched for.
    // The title is the one that offer_to_yt_dlp_only puts in its page.
    QTRY_VERIFY_WITH_TIMEOUT(processes_naming(folder_->path()).isEmpty(), CANCEL_BOUND_MS);
    QTRY_VERIFY_WITH_TIMEOUT(processes_naming(site_->url(QStringLiteral("/watch"))).isEmpty(), CANCEL_BOUND_MS);
    QTRY_VERIFY_WITH_TIMEOUT(processes_naming(QStringLiteral("Clipe pelo yt-dlp")).isEmpty(), CANCEL_BOUND_MS);
    if (stand_in) {
        QFile pids(pid_file);
        QVERIFY(pids.open(QIODevice::ReadOnly));
        for (const QByteArray& pid : pids.readAll().split(' ')) {
            QVERIFY2(ends_soon(pid.toLongLong()), pid.constData());
        }
    }
    QVERIFY(jobs_->wait_until_idle(std::chrono::milliseconds(CANCEL_BOUND_MS)));
    // Delivers whatever the job queued for the window before it ended. Without this a late notice
    // could still be waiting unseen when the next line finds none.
    QCoreApplication::processEvents();
    QVERIFY(desktop_.notices.isEmpty());
    QCOMPARE(signal_texts(statuses).constLast(), QStringLiteral("Download cancelado."));
    QVERIFY(find_button("download_btn")->isEnabled());
}

// Checks the button before the job, straight after the click and once the notice has come. The
// file is served at full speed here, since the job is meant to finish.
void TestCancel::the_cancel_button_shows_only_while_a_job_runs() {
    open_window(tools_.ffmpeg);
    const QString single = QStringLiteral("v360.mp4");
    site_->serve(single, media_.filePath(single));
    site_->set_player(TITLE, {{18, single, QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}}, {});
    QVERIFY(!find_button("cancel_btn")->isVisible());
    press_download(QStringLiteral("format_mp4_360"));
    QVERIFY(find_button("cancel_btn")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!desktop_.notices.isEmpty(), 30000);
    QVERIFY(!find_button("cancel_btn")->isVisible());
    // A notice can have several lines and only the first is compared. value(0) gives an empty
    // notice rather than reading past the end of an empty list.
    QCOMPARE(desktop_.notices.value(0).text.section(u'\n', 0, 0), QStringLiteral("MP4_360 baixado com sucesso!"));
}

// The rows reach the final file in three ways: a conversion and a join by the built-in client, and
// a download by yt-dlp. The notice is that of a success, although each row presses cancel.
void TestCancel::a_cancel_once_the_file_is_in_place_ends_in_its_success_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("notice");
    QTest::newRow("built-in client, MP3")
        << QStringLiteral("client") << QStringLiteral("format_mp3") << QStringLiteral("MP3 baixado com sucesso!");
    QTest::newRow("built-in client, joined MP4") << QStringLiteral("client") << QStringLiteral("format_mp4_720")
                                                 << QStringLiteral("MP4_720 baixado com sucesso!");
    QTest::newRow("yt-dlp, MP4") << QStringLiteral("yt-dlp") << QStringLiteral("format_mp4_360")
                                 << QStringLiteral("MP4_360 baixado com sucesso!");
}

// "Cancelar" pressed after the file got its final name, before the window heard of it: the window's
// loop is held until the file is there, as a busy window would be for a moment. The job has its file,
// so it ends in its success.
void TestCancel::a_cancel_once_the_file_is_in_place_ends_in_its_success() {
    QFETCH(QString, backend);
    QFETCH(QString, format);
    QFETCH(QString, notice);
    open_window(tools_.ffmpeg);
    if (backend == u"client") {
        site_->serve(QStringLiteral("136.mp4"), media_.filePath(QStringLiteral("136.mp4")));
        site_->serve(QStringLiteral("140.m4a"), media_.filePath(QStringLiteral("140.m4a")));
        // Whichever audio stream the client takes for the MP3.
        site_->set_late_player(TITLE, {{136, QStringLiteral("136.mp4")},
                                       {139, QStringLiteral("140.m4a")},
                                       {140, QStringLiteral("140.m4a")},
                                       {251, QStringLiteral("140.m4a")}});
    } else {
        offer_to_yt_dlp_only(QStringLiteral("v360.mp4"),
                             HttpResponse::file(media_.filePath(QStringLiteral("v360.mp4")), "video/mp4"));
    }
    press_download(format);
    // The first name in the folder itself, neither a work folder nor a part file, is the final one.
    const auto final_names = [this] {
        // QDir::Files leaves out folders and hidden entries, and the next step drops the part
        // files. With a work folder, "x.mp4.part" and "x.mp4" present, the list is just "x.mp4".
        QStringList names = QDir(folder_->path()).entryList(QDir::Files);
        names.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".part")); });
        return names;
    };
    // Ends the loop if the job fails and no file ever comes; the size check below then reports it.
    QDeadlineTimer limit(60000);
    while (final_names().isEmpty() && !limit.hasExpired()) {
        QThread::msleep(1);  // no event of the window runs meanwhile
    }
    const QStringList saved = final_names();
    QCOMPARE(saved.size(), 1);
    // Shows that the news of the finished file has not reached the window yet, which is the moment
    // this test is about.
    QVERIFY(desktop_.notices.isEmpty());
    QTest::mouseClick(find_button("cancel_btn"), Qt::LeftButton);

    // The event loop runs again from here, so the window now learns how the job ended.
    QTRY_COMPARE_WITH_TIMEOUT(desktop_.notices.size(), 1, 10000);
    QCOMPARE(desktop_.notices[0].text.section(u'\n', 0, 0), notice);  // its first line
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
             QStringLiteral("Download concluído!"));
    QVERIFY(jobs_->wait_until_idle(std::chrono::milliseconds(CANCEL_BOUND_MS)));
    // Lists hidden entries and folders too, so a work folder or part file left beside the saved
    // file would fail here.
    QCOMPARE(contents_of(folder_->path()).keys(), saved);
    QVERIFY(find_button("download_btn")->isEnabled());
}

QTEST_MAIN(TestCancel)
#include "test_cancel.moc"
