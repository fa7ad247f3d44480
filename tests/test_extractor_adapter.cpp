/*
 * Exercises the adapter between the download job and yt-dlp at three depths: with a scripted
 * extractor in memory that records what it was asked, with the real yt-dlp and ffmpeg against a
 * loopback web server, and with shell scripts standing in for yt-dlp to play out its bad endings.
 * The media is made once, before the cases, and the served folder, the tool paths and the server's
 * links are shared by them afterwards. A case normally gives the adapter a destination folder and
 * a fake job context of its own, then judges the run by the failure text, the statuses shown and
 * what lies in the folder. On Linux some cases also search /proc, since a run must leave no
 * process behind. Cases that need another tool change a copy of the shared paths, so the order of
 * the cases does not matter once the media exists.
 */
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "base/direction_controls.h"
#include "download/download_content.h"
#include "download/download_error.h"
#include "extractor/yt_dlp_backend.h"
#include "process/tool_locator.h"
#include "stream/site_stream_backend.h"
#include "support/background_job.h"
#include "support/direction_marks.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/loopback_http_server.h"
#include "support/recording_reporter.h"
#include "support/test_files.h"
#include "support/test_media.h"
#ifdef Q_OS_LINUX
#include "support/scratch_mount.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// Hidden entries and folders are left out, so an empty answer does not prove that a work folder
// with a leading dot is gone; cases that must prove it list with QDir::Hidden or use contents_of.
// The names come sorted, which lets a case compare the list directly.
QStringList files_in(const QString& folder) { return QDir(folder).entryList(QDir::Files); }

#ifdef Q_OS_LINUX  // the shell-script stand-ins run on Linux only
// A stand-in for yt-dlp that names a current version when asked, so that the one version read of a
// back-end does not run the body, and runs `body` for everything else.
QString write_yt_dlp(const QString& path, const QByteArray& body) {
    // The arguments are joined with a space at each end, so the pattern finds --version as a whole
    // argument wherever it stands: a lone --version becomes " --version ". The exit before `body`
    // matters, or a body that hangs or floods its output would do so during the version read
    // already.
    return write_script(path, "case \" $* \" in *' --version '*) echo 2026.12.01; exit 0;; esac\n" + body);
}
#endif

// The program names of the processes working in `folder` or below it (Linux): yt-dlp runs in its
// private folder there, and so does every ffmpeg it starts.
QStringList processes_working_in(const QString& folder) {
    // Looks at the working directory of each process rather than at its parent, so a process that
    // has detached itself from yt-dlp is still found as long as it stays in the folder.
    QStringList found;
    // The cwd links in /proc hold resolved paths, so a folder reached through a symbolic link must
    // be resolved before the comparison. The folder has to exist: for a missing one the canonical
    // path is empty and the prefix would shrink to "/".
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString proc = QStringLiteral("/proc/") + pid;
        // For a process whose working directory was deleted Linux adds a suffix to this target,
        // and the prefix test below still matches it. A process whose link may not be read gives
        // an empty target and is passed over.
        const QString cwd = QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget();
        // Entries of /proc that are not processes, such as "self" or "sys", convert to 0 and drop
        // out. The slash after the folder keeps a neighbour apart: "/tmp/pasta" must not match
        // "/tmp/pasta2".
        if (pid.toInt() > 0 && (cwd == wanted || cwd.startsWith(wanted + u'/'))) {
            QFile cmdline(proc + QStringLiteral("/cmdline"));
            // The process may end between the listing and this read; it is then simply not
            // counted.
            if (cmdline.open(QIODevice::ReadOnly)) {
                // The arguments in cmdline are separated by NUL bytes. With "python3",
                // "/usr/bin/yt-dlp" the second one is named, giving "yt-dlp"; an ffmpeg started by
                // its path gives "ffmpeg" from the first.
                const QList<QByteArray> argv = cmdline.readAll().split('\0');
                // A script's interpreter comes first; name the script then.
                const bool interpreted = QFileInfo(QString::fromUtf8(argv.value(0))).fileName().startsWith(u"python");
                found.append(QFileInfo(QString::fromUtf8(argv.value(interpreted ? 1 : 0))).fileName());
            }
        }
    }
    return found;
}

#ifdef Q_OS_LINUX  // what the Linux-only cases look at
// Every entry of a folder, hidden ones and folders included, with its bytes ("" for a folder).
QMap<QString, QByteArray> contents_of(const QString& folder) {
    // Keyed by name, so two snapshots compare equal only if the same entries are there with the
    // same bytes. It does not go down into folders: of a folder only its presence is recorded.
    QMap<QString, QByteArray> contents;
    // QDir::System brings in broken symbolic links and special files, which the other filters
    // would hide, so a leftover of that kind shows up in a comparison too.
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile file(entry.filePath());
        contents.insert(entry.fileName(),
                        entry.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return contents;
}

// The highest resident memory of this test process so far, in KiB (Linux; 0 elsewhere).
qint64 peak_memory_kib() {
    // The mark only rises during the life of the process. The difference of two readings therefore
    // shows growth past the earlier peak, not the memory taken by the work in between.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The line reads like "VmHWM:    12345 kB": after the six characters of the label and
            // the trimming, the part before the first space is the number, 12345.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// A process that has ended but was not yet collected by its parent still has an entry in /proc;
// its state Z counts as dead here, as does X.
bool process_alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray fields = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // state is looked for after the last one. In "1234 (sh) S 1" that parenthesis is at index 8,
    // and index 10 holds the S.
    const QByteArray state = fields.mid(fields.lastIndexOf(')') + 2, 1);
    return state != "Z" && state != "X";
}
#endif

// A scripted extractor: records what the adapter asked of it.
struct ScriptedExtractor final : ExtractorBackend {
    struct Downloader final : ExtractorDownloader {
        explicit Downloader(ScriptedExtractor& owner) : owner_(owner) {}
        // The adapter owns the downloader through a unique_ptr, so closing it means destroying it.
        // The flag is set on a normal return and on an exception alike, which is what the failure
        // case relies on.
        ~Downloader() override { owner_.closed = true; }
        ExtractorInfo fetch_information(const QString& url) override {
            owner_.calls.append(QStringLiteral("info ") + url);
            return owner_.info;
        }
        QString download(const QString& url) override {
            // Noted before the failure is raised, so the list of calls holds the download even
            // when it throws.
            owner_.calls.append(QStringLiteral("download ") + url);
            // An empty function means success; a set one is expected to throw, and its exception
            // then travels through the adapter as one of the real back-end would.
            if (owner_.fail_download) {
                owner_.fail_download();
            }
            return {};
        }
        // A plain reference: the extractor has to outlive the downloader it opened. The tests hold
        // the extractor in a shared_ptr of their own until their last check.
        ScriptedExtractor& owner_;
    };
    // Keeps the options of the latest call for the test to read and ignores the hooks, so this
    // back-end reports no progress. Neither `calls` nor `closed` is reset here, and both carry
    // over when one extractor serves several jobs.
    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& given, JobHooks) override {
        options = given;
        return std::make_unique<Downloader>(*this);
    }

    // What fetch_information hands out; a test fills it before the job. Left as it is, the title
    // is empty.
    ExtractorInfo info;
    std::function<void()> fail_download;
    ExtractorOptions options;
    QStringList calls;
    bool closed = false;
};

}  // namespace

// Qt Test runs initTestCase first and pairs a slot with the one of the same name ending in _data,
// which supplies its rows. Renaming one of a pair without the other leaves the case without its
// data.
class TestExtractorAdapter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void info_then_download_with_the_quality_of_the_moment();
    void missing_title_reads_video();
    void failures_keep_their_kind_and_close_the_downloader();

    void mp3_is_real_mp3_at_the_chosen_quality_data();
    void mp3_is_real_mp3_at_the_chosen_quality();
    void video_is_the_tallest_under_the_cap_data();
    void video_is_the_tallest_under_the_cap();
    void title_is_shown_before_the_transfer();
    void a_cancel_just_before_the_final_name_leaves_nothing_data();
    void a_cancel_just_before_the_final_name_leaves_nothing();
    void progress_and_the_step_after_the_transfer_reach_the_job_data();
    void progress_and_the_step_after_the_transfer_reach_the_job();
    void files_carry_title_uploader_and_cover_data();
    void files_carry_title_uploader_and_cover();
    void failures_are_labelled_data();
    void failures_are_labelled();
    void hostile_folder_and_title_stay_literal_and_valid();
    void closing_during_a_download_leaves_no_process_behind();
    void only_work_folders_of_a_killed_run_are_removed_data();
    void only_work_folders_of_a_killed_run_are_removed();
    void a_trickling_version_read_is_bounded_and_holds_no_cancelled_job();
    void deno_goes_only_to_a_yt_dlp_that_takes_it_data();
    void deno_goes_only_to_a_yt_dlp_that_takes_it();
    void user_files_survive_every_run_data();
    void user_files_survive_every_run();

private:
    // Whether `path` is the served clip (320x240 H.264 with sound), whole: tags may have been added to it.
    bool is_the_clip(const QString& path) const {
        // The size of the served file is the lower bound: a copy that lost its tail fails on it
        // even where the start of the file still gives the right height and codec.
        const test_media::Probe probe = test_media::probe(path);
        return probe.height == 240 && probe.video_codec == u"h264" && probe.audio_streams == 1 &&
               QFileInfo(path).size() >= QFileInfo(media_.filePath(QStringLiteral("abcdefghijk.mp4"))).size();
    }
    // Makes a new back-end at each call. A case about what is kept from one job to the next, such
    // as the version read, has to hold one adapter itself, as the Deno case does.
    ExtractorAdapter real_adapter() const { return ExtractorAdapter(std::make_shared<YtDlpBackend>(tools_)); }

    // The folder the server hands out. It is declared before the server and so destroyed after it,
    // which keeps the files there as long as something can ask for them.
    QTemporaryDir media_;
    std::unique_ptr<LoopbackHttpServer> server_;
    ExtractorTools tools_;
    QString clip_url_;
};

void TestExtractorAdapter::initTestCase() {
    SKIP_WITHOUT_TOOLS(QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    tools_ = ExtractorTools{test_media::yt_dlp(), test_media::ffmpeg(), test_media::ffprobe(), {}};
    // A failure in initTestCase makes Qt Test leave out the cases that follow, so they can use the
    // tools and the server without checking them again.
    QVERIFY2(!tools_.yt_dlp.isEmpty() && !tools_.ffmpeg.isEmpty(), "yt-dlp and ffmpeg are needed");
    // The name is part of the test: yt-dlp takes the stem of a bare media link as its title, hence
    // the "abcdefghijk.mp3" and "Baixando: abcdefghijk" that later cases expect.
    test_media::make_clip(media_.filePath(QStringLiteral("abcdefghijk.mp4")));
    // The heights lie on both sides of the caps under test. With a cap of 720, choosing the best
    // of all would give 1080 and choosing too carefully 480; with 360 the wrong picks would be 480
    // and 144.
    test_media::make_hls_ladder(media_.filePath(QStringLiteral("ladder")), {144, 360, 480, 720, 1080});
    test_media::make_dash_ladder(media_.filePath(QStringLiteral("dash")), {144, 360, 480, 720, 1080});
    // For the full disk: a video larger than the disk, and audio that fits where its MP3 does not.
    test_media::make_clip(media_.filePath(QStringLiteral("largeclip12.mp4")), 20, 640, 480);
    // The ten seconds come back in the failure texts of the MP3 rows, "3 s de 10 s", and the size
    // decides which of the small disks it fits on; a change of length has to be carried to both.
    test_media::make_audio(media_.filePath(QStringLiteral("audioonly12.wav")), 10);
    // The width of 480 is what the cover checks expect to find again in the finished files.
    test_media::make_picture(media_.filePath(QStringLiteral("thumb.jpg")), 480, 360);
    test_media::make_picture(media_.filePath(QStringLiteral("thumb.webp")), 480, 360);
    // Pages under the names of pictures: they are served without an error, so only their content
    // shows that they cannot become a cover.
    write_file(media_.filePath(QStringLiteral("page.jpg")), "<html>Erro</html>");
    write_file(media_.filePath(QStringLiteral("page.webp")), "<html>Erro</html>");
    // The folder is served as it stands when a request comes. Cases rely on this, for they add
    // files to it after the server has started.
    server_ = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::folder(media_.path()));
    clip_url_ = server_->url(QStringLiteral("/abcdefghijk.mp4"));
}

// The quality is set on the job's context, not handed over in the call, and must turn up in the
// options given to the extractor.
void TestExtractorAdapter::info_then_download_with_the_quality_of_the_moment() {
    auto extractor = std::make_shared<ScriptedExtractor>();
    extractor->info.title = QStringLiteral("Título");
    ExtractorAdapter adapter(extractor);
    FakeJobContext context;
    context.set_quality(QStringLiteral("128"));

    adapter.download_with_extractor_backend(QStringLiteral("https://youtu.be/x"), QStringLiteral("/pasta"),
                                            QStringLiteral("mp3"), context);
    QCOMPARE(extractor->options.mp3_audio_quality.value_or(QString()), QStringLiteral("128"));
    QCOMPARE(extractor->options.output_folder, QStringLiteral("/pasta"));
    // The order is the point: the information comes first, because the title in the status is
    // known only from it, and the transfer follows with the same link.
    QCOMPARE(extractor->calls,
             QStringList({QStringLiteral("info https://youtu.be/x"), QStringLiteral("download https://youtu.be/x")}));
    QCOMPARE(context.statuses(), QStringList{QStringLiteral("Baixando: Título")});
    QVERIFY(extractor->closed);
}

void TestExtractorAdapter::missing_title_reads_video() {
    // The extractor's information is left untouched, so its title is empty and the status has to
    // fall back on a word of its own.
    auto extractor = std::make_shared<ScriptedExtractor>();
    FakeJobContext context;
    ExtractorAdapter(extractor).download_with_extractor_backend(QStringLiteral("u"), QStringLiteral("/p"),
                                                                QStringLiteral("mp4_720"), context);
    QCOMPARE(context.statuses(), QStringList{QStringLiteral("Baixando: vídeo")});
    // The quality belongs to MP3 only; for a video format the option must stay unset, not merely
    // empty.
    QVERIFY(!extractor->options.mp3_audio_quality);
}

// Two kinds of failure get two openings: an ExtractorDownloadError reads "Erro do yt-dlp: ",
// another standard exception "Erro com yt-dlp: ". The text of the exception follows unchanged in
// both.
void TestExtractorAdapter::failures_keep_their_kind_and_close_the_downloader() {
    auto extractor = std::make_shared<ScriptedExtractor>();
    ExtractorAdapter adapter(extractor);
    FakeJobContext context;
    const auto attempt = [&] {
        adapter.download_with_extractor_backend(QStringLiteral("u"), QStringLiteral("/p"), QStringLiteral("mp3"),
                                                context);
    };

    extractor->fail_download = [] { throw ExtractorDownloadError(QStringLiteral("HTTP Error 403")); };
    QCOMPARE(failure_of(attempt), QStringLiteral("Erro do yt-dlp: HTTP Error 403"));
    QVERIFY(extractor->closed);

    // The first attempt left the flag true. Without this reset the last check would pass even if
    // the second failure left the downloader open.
    extractor->closed = false;
    extractor->fail_download = [] { throw std::runtime_error("disco cheio"); };
    QCOMPARE(failure_of(attempt), QStringLiteral("Erro com yt-dlp: disco cheio"));
    QVERIFY(extractor->closed);
}

void TestExtractorAdapter::mp3_is_real_mp3_at_the_chosen_quality_data() {
    QTest::addColumn<QString>("quality");
    QTest::newRow("128") << QStringLiteral("128");
    QTest::newRow("192") << QStringLiteral("192");
    QTest::newRow("256") << QStringLiteral("256");
}

void TestExtractorAdapter::mp3_is_real_mp3_at_the_chosen_quality() {
    QFETCH(QString, quality);
    QTemporaryDir folder;
    FakeJobContext context;
    context.set_quality(quality);
    QVERIFY(real_adapter().download_with_extractor_backend(clip_url_, folder.path(), QStringLiteral("mp3"), context));

    QCOMPARE(files_in(folder.path()), QStringList{QStringLiteral("abcdefghijk.mp3")});
    const test_media::Probe probe = test_media::probe(folder.filePath(QStringLiteral("abcdefghijk.mp3")));
    QCOMPARE(probe.codec, QStringLiteral("mp3"));
    // The probe gives bits per second, so "192" must read 192000. The comparison is exact, which
    // an MP3 of a variable rate would not meet.
    QCOMPARE(probe.bit_rate, quality.toLongLong() * 1000);
}

void TestExtractorAdapter::video_is_the_tallest_under_the_cap_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<int>("height");
    QTest::newRow("720p") << QStringLiteral("mp4_720") << QStringLiteral("/ladder/master.m3u8") << 720;
    QTest::newRow("360p") << QStringLiteral("mp4_360") << QStringLiteral("/ladder/master.m3u8") << 360;
    // As sites serve their taller videos: video and audio apart, joined by ffmpeg into one MP4.
    QTest::newRow("720p from separate video and audio")
        << QStringLiteral("mp4_720") << QStringLiteral("/dash/manifest.mpd") << 720;
    QTest::newRow("360p from separate video and audio")
        << QStringLiteral("mp4_360") << QStringLiteral("/dash/manifest.mpd") << 360;
}

void TestExtractorAdapter::progress_and_the_step_after_the_transfer_reach_the_job_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    // The status that must follow the transfer; it depends on the work left to do, a conversion
    // for MP3 and a joining of two streams for MP4.
    QTest::addColumn<QString>("step");
    QTest::newRow("mp3") << QStringLiteral("mp3") << QStringLiteral("/largeclip12.mp4")
                         << QStringLiteral("Convertendo para MP3…");
    QTest::newRow("mp4 joined") << QStringLiteral("mp4_720") << QStringLiteral("/dash/manifest.mpd")
                                << QStringLiteral("Juntando vídeo e áudio…");
}

void TestExtractorAdapter::progress_and_the_step_after_the_transfer_reach_the_job() {
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(QString, step);
    QTemporaryDir folder;
    FakeJobContext context;
    // Calls the entry that returns the path of the saved file, so that the path can be checked
    // against the folder below.
    const QString saved = real_adapter().download({server_->url(path), folder.path(), key}, context);

    // The returned path must name the one file present and lie directly in the destination, not in
    // the work folder the file was made in.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(saved).fileName()});
    QCOMPARE(QFileInfo(saved).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    const QStringList statuses = context.statuses();
    // Exactly two statuses: the joined MP4 takes more than one transfer, and neither the title nor
    // the next step may be announced again for the second.
    QCOMPARE(statuses.size(), 2);
    QVERIFY2(statuses[0].startsWith(QStringLiteral("Baixando: ")), qPrintable(statuses[0]));
    QCOMPARE(statuses[1], step);  // once, after the last transfer
    const QList<TransferProgress> reports = context.progress();
    // Needed before the check of the reports, because all_of is true for an empty list.
    QVERIFY(!reports.isEmpty());
    QVERIFY(std::all_of(reports.cbegin(), reports.cend(), [](const TransferProgress& report) {
        return report.total_bytes && report.done_bytes <= *report.total_bytes;
    }));
    // Where the total is missing, -1 stands in for it and cannot equal a count of bytes, so an
    // unknown total fails here instead of passing.
    QCOMPARE(reports.constLast().done_bytes, reports.constLast().total_bytes.value_or(-1));
    if (key == u"mp3") {
        // The bytes counted are those of the source that was transferred, the whole video, and not
        // those of the MP3 made from it.
        QCOMPARE(reports.constLast().done_bytes, QFileInfo(media_.filePath(QStringLiteral("largeclip12.mp4"))).size());
    }
}

void TestExtractorAdapter::video_is_the_tallest_under_the_cap() {
    QFETCH(QString, key);
    QFETCH(QString, manifest);
    QFETCH(int, height);
    QTemporaryDir folder;
    FakeJobContext context;
    QVERIFY(real_adapter().download_with_extractor_backend(server_->url(manifest), folder.path(), key, context));
    // Hidden entries and folders are listed as well, so a work folder left behind makes the count
    // two and fails the case.
    const QStringList files = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(QStringLiteral(".mp4")), qPrintable(files[0]));
    const test_media::Probe probe = test_media::probe(folder.filePath(files[0]));
    QCOMPARE(probe.height, height);
    QCOMPARE(probe.video_codec, QStringLiteral("h264"));
    QCOMPARE(probe.audio_streams, 1);
    // The probe's name for this container can list several related formats at once, so the test
    // looks for mp4 within it.
    QVERIFY2(probe.container.contains(QStringLiteral("mp4")), qPrintable(probe.container));
}

void TestExtractorAdapter::title_is_shown_before_the_transfer() {
    QTemporaryDir folder;
    FakeJobContext context;
    // A value no listing gives: if the status were never shown, the callback would not replace it
    // and the comparison with an empty list would fail.
    QStringList files_when_shown{QStringLiteral("not shown")};
    // Runs inside the call that shows the status, so it sees the folder at that very moment.
    // Hidden entries are not listed, and a work folder already made does not disturb it.
    context.on_status = [&](const QString&) { files_when_shown = QDir(folder.path()).entryList(QDir::Files); };
    real_adapter().download_with_extractor_backend(clip_url_, folder.path(), QStringLiteral("mp4_360"), context);
    QCOMPARE(context.statuses(), QStringList{QStringLiteral("Baixando: abcdefghijk")});
    QCOMPARE(files_when_shown, QStringList());
    QCOMPARE(files_in(folder.path()), QStringList{QStringLiteral("abcdefghijk.mp4")});
    QVERIFY(is_the_clip(folder.filePath(QStringLiteral("abcdefghijk.mp4"))));
}

void TestExtractorAdapter::a_cancel_just_before_the_final_name_leaves_nothing_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("MP4") << QStringLiteral("mp4_360");
    QTest::newRow("MP3") << QStringLiteral("mp3");
}

// yt-dlp has ended well, and the cancel reaches the job as its file is about to leave the work folder.
void TestExtractorAdapter::a_cancel_just_before_the_final_name_leaves_nothing() {
    QFETCH(QString, key);
    QTemporaryDir folder;
    FakeJobContext context;
    // The context turns cancelled only when the adapter asks to place the finished file, the last
    // moment at which a cancel can still count.
    context.cancel_at_placing = true;
    // failure_of gives an empty text when nothing is thrown, so the job must end with a failure
    // and not report the cancelled file as saved.
    QVERIFY(!failure_of([&] {
                 real_adapter().download_with_extractor_backend(clip_url_, folder.path(), key, context);
             }).isEmpty());
    // Shows that the run got as far as the placing. Without it, a download that failed early would
    // leave the same empty folder and pass.
    QCOMPARE(context.placings_refused.load(), 1);
    // Lists hidden entries too: the work folder has to go along with the finished file in it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestExtractorAdapter::files_carry_title_uploader_and_cover_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("thumbnail");  // on the media server
    QTest::addColumn<int>("cover_width");    // 0: no cover
    const QString title = QStringLiteral("Aula de violão");
    QTest::newRow("MP3, JPEG thumbnail") << QStringLiteral("mp3") << title << QStringLiteral("thumb.jpg") << 480;
    QTest::newRow("MP3, WebP thumbnail made JPEG")
        << QStringLiteral("mp3") << title << QStringLiteral("thumb.webp") << 480;
    QTest::newRow("MP3, thumbnail missing (404)") << QStringLiteral("mp3") << title << QStringLiteral("gone.jpg") << 0;
    QTest::newRow("MP3, thumbnail .jpg not a picture")
        << QStringLiteral("mp3") << title << QStringLiteral("page.jpg") << 0;
    QTest::newRow("MP3, thumbnail .webp not a picture")
        << QStringLiteral("mp3") << title << QStringLiteral("page.webp") << 0;
    // The title opens with text that reads like ffmpeg arguments on lines of their own and goes on
    // with 10 × 1024 = 10,240 letters, far more than the 255 bytes common Linux file systems allow
    // in a name. It has to stay a title, and the file still needs a name that can be made.
    QTest::newRow("MP3, option-like lines and 10 KB in the title")
        << QStringLiteral("mp3") << QStringLiteral("-metadata title=Outro\n-y ") + QString(qsizetype(10) * 1024, u'x')
        << QStringLiteral("thumb.jpg") << 480;
    QTest::newRow("MP4 joined from separate video and audio")
        << QStringLiteral("mp4_720") << title << QStringLiteral("thumb.jpg") << 480;
    // "Aula<RLO>4pm.exe" would read as "Aulaexe.mp4".
    QTest::newRow("MP4, marks that turn the direction in the title")
        << QStringLiteral("mp4_720") << QStringLiteral("Aula\u202E4pm.exe\u2066 de\u200F violão\u2069")
        << QStringLiteral("thumb.jpg") << 480;
    // Other invisible marks go too; once they are gone nothing is left: the fallback name, never ".mp4".
    QTest::newRow("MP4, a title only of other invisible marks")
        << QStringLiteral("mp4_720") << QStringLiteral("\u200B\u2060\uFEFF\u00AD\U000E0041")
        << QStringLiteral("thumb.jpg") << 480;
}

void TestExtractorAdapter::files_carry_title_uploader_and_cover() {
    QFETCH(QString, key);
    QFETCH(QString, title);
    QFETCH(QString, thumbnail);
    QFETCH(int, cover_width);
    // Decides which media the page points to, a plain MP4 for the conversion or a manifest with
    // separate streams for the joining, and later which checks apply.
    const bool mp3 = key == u"mp3";
    // What yt-dlp's generic extractor reads of a page: a schema.org VideoObject.
    const QJsonObject video{
        {QStringLiteral("@context"), QStringLiteral("https://schema.org")},
        {QStringLiteral("@type"), QStringLiteral("VideoObject")},
        {QStringLiteral("name"), title},
        {QStringLiteral("author"), QJsonObject{{QStringLiteral("@type"), QStringLiteral("Person")},
                                               {QStringLiteral("name"), QStringLiteral("Canal do Zé")}}},
        {QStringLiteral("thumbnailUrl"), server_->url(QStringLiteral("/") + thumbnail)},
        {QStringLiteral("contentUrl"),
         server_->url(mp3 ? QStringLiteral("/abcdefghijk.mp4") : QStringLiteral("/dash/manifest.mpd"))},
        {QStringLiteral("encodingFormat"), mp3 ? QStringLiteral("video/mp4") : QStringLiteral("application/dash+xml")}};
    // Each row writes the page anew under the same name, so the rows depend on running one after
    // another. Line feeds and quotes in a title are escaped by the JSON writer, which keeps the
    // page readable for yt-dlp.
    write_file(media_.filePath(QStringLiteral("video.html")),
               "<html><head><title>Página</title><script type=\"application/ld+json\">" +
                   QJsonDocument(video).toJson(QJsonDocument::Compact) + "</script></head><body></body></html>");
    QTemporaryDir folder;
    FakeJobContext context;
    QVERIFY(real_adapter().download_with_extractor_backend(server_->url(QStringLiteral("/video.html")), folder.path(),
                                                           key, context));

    const QStringList files = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(mp3 ? QStringLiteral(".mp3") : QStringLiteral(".mp4")), qPrintable(files[0]));
    const test_media::Probe probe = test_media::probe(folder.filePath(files[0]));
    const QString shown = without_invisible_marks(title);  // as a name or a tag may hold it
    // Only the first 20 characters are compared, since a long title may be shortened. In the row
    // with option-like lines they are "-metadata title=Outr", all before the first line feed. A
    // title with nothing visible left must leave the tag empty.
    QVERIFY2(shown.isEmpty() ? probe.title.isEmpty() : probe.title.startsWith(shown.left(20)), qPrintable(probe.title));
    QVERIFY2(!holds_an_invisible_mark(files[0]) && !holds_an_invisible_mark(probe.title), qPrintable(files[0]));
    // The base name is what stands before the last dot, so a file called just ".mp4" has an empty
    // one and fails.
    QVERIFY2(!QFileInfo(files[0]).completeBaseName().isEmpty(), qPrintable(files[0]));
    QCOMPARE(probe.artist, QStringLiteral("Canal do Zé"));
    QCOMPARE(probe.cover_width, cover_width);
    // Rows with a width of 0 have no cover, and so no codec or kind to compare.
    if (cover_width > 0) {
        QCOMPARE(probe.cover_codec, QStringLiteral("mjpeg"));
    }
    if (mp3) {
        QCOMPARE(file_bytes(folder.filePath(files[0])).left(4), QByteArray("ID3\x03"));  // ID3v2.3
        QCOMPARE(probe.codec, QStringLiteral("mp3"));
        if (cover_width > 0) {
            QCOMPARE(probe.cover_kind, QStringLiteral("Cover (front)"));
        }
    } else {
        QCOMPARE(probe.height, 720);
        QCOMPARE(probe.video_codec, QStringLiteral("h264"));
        QCOMPARE(probe.audio_streams, 1);
    }
}

void TestExtractorAdapter::failures_are_labelled_data() {
    QTest::addColumn<QString>("yt_dlp");  // "" for the real one
    QTest::addColumn<QString>("path");    // on the media server
    QTest::addColumn<QString>("expected_start");
    QTest::addColumn<QString>("expected_part");
    // The server answers 404 itself, so the number has to come through yt-dlp's own message into
    // the failure text.
    QTest::newRow("link answers 404") << QString() << QStringLiteral("/missing4567.mp4")
                                      << QStringLiteral("Erro do yt-dlp: ") << QStringLiteral("404");
    // If the link were taken for an option, yt-dlp would print its version and end well. The
    // expected failure quoting "--version" shows that it arrived as a link.
    QTest::newRow("link that begins with a dash") << QString() << QStringLiteral("--version")
                                                  << QStringLiteral("Erro do yt-dlp: ") << QStringLiteral("--version");
    QTest::newRow("yt-dlp missing") << QStringLiteral("/nonexistent/yt-dlp") << QStringLiteral("/abcdefghijk.mp4")
                                    << QStringLiteral("Erro com yt-dlp: não foi possível iniciar o yt-dlp")
                                    << QString();
    QTest::newRow("yt-dlp broken") << QStringLiteral("broken") << QStringLiteral("/abcdefghijk.mp4")
                                   << QStringLiteral("Erro com yt-dlp: o yt-dlp terminou com o código 1")
                                   << QStringLiteral("ModuleNotFoundError");
    QTest::newRow("yt-dlp saves nothing")
        << QStringLiteral("silent") << QStringLiteral("/abcdefghijk.mp4")
        << QStringLiteral("Erro com yt-dlp: o yt-dlp terminou sem gerar nenhum arquivo") << QString();
}

void TestExtractorAdapter::failures_are_labelled() {
    QFETCH(QString, yt_dlp);
    QFETCH(QString, path);
    QFETCH(QString, expected_start);
    QFETCH(QString, expected_part);
    QTemporaryDir folder;
    QTemporaryDir scripts;
    ExtractorTools tools = tools_;
    // The words "broken" and "silent" stand for scripts written here. Another text that is not
    // empty is used as the path of the tool, and an empty one keeps the real yt-dlp.
    if (yt_dlp == u"broken") {
        tools.yt_dlp = write_script(scripts.filePath(QStringLiteral("yt-dlp")),
                                    "echo 'Traceback (most recent call last):' >&2\n"
                                    "echo \"ModuleNotFoundError: No module named 'yt_dlp'\" >&2\nexit 1\n");
    } else if (yt_dlp == u"silent") {
        // Ends with success at once for whatever it is asked, the version included, and prints
        // nothing.
        tools.yt_dlp = write_script(scripts.filePath(QStringLiteral("yt-dlp")), "exit 0\n");
    } else if (!yt_dlp.isEmpty()) {
        tools.yt_dlp = yt_dlp;
    }
    // The link with the dash has to reach the adapter bare; put behind the server's address it
    // would no longer begin with a dash.
    const QString url = path.startsWith(u'-') ? path : server_->url(path);
    FakeJobContext context;
    const QString text = failure_of([&] {
        ExtractorAdapter(std::make_shared<YtDlpBackend>(tools))
            .download_with_extractor_backend(url, folder.path(), QStringLiteral("mp4_360"), context);
    });
    QVERIFY2(text.startsWith(expected_start), qPrintable(text));
    // An empty expected part is contained in any text, so rows without one are judged by the
    // beginning alone.
    QVERIFY2(text.contains(expected_part), qPrintable(text));
    // yt-dlp adds a request to report the problem to some of its errors; that request has no place
    // in a message for the user.
    QVERIFY(!text.contains(QStringLiteral("please report")));
    QCOMPARE(files_in(folder.path()), QStringList());
}

void TestExtractorAdapter::hostile_folder_and_title_stay_literal_and_valid() {
    QTemporaryDir root;
    // Besides quotes, blanks and accents, the name holds "%(id)s", a field of yt-dlp's output
    // templates. If the folder went into a template as it is, that part would be replaced and the
    // file would land elsewhere.
    const QString folder = root.filePath(QStringLiteral("pasta 100% \"aspas\" 'x' ação %(id)s"));
    QVERIFY(QDir().mkpath(folder));
    QFile::copy(media_.filePath(QStringLiteral("abcdefghijk.mp4")),
                media_.filePath(QStringLiteral("a<b>c:d|e?f*g\"ção.mp4")));
    // The same name as it has to stand in a link: %3C for "<", %7C for "|", and %C3%A7%C3%A3 for
    // the UTF-8 bytes of "çã".
    const QString url = server_->url(QStringLiteral("/a%3Cb%3Ec%3Ad%7Ce%3Ff%2Ag%22%C3%A7%C3%A3o.mp4"));
    FakeJobContext context;
    real_adapter().download_with_extractor_backend(url, folder, QStringLiteral("mp4_360"), context);

    const QStringList files = files_in(folder);
    QCOMPARE(files.size(), 1);
    QVERIFY(is_the_clip(QDir(folder).filePath(files[0])));
    // These are the characters Windows does not allow in a file name; the rule is checked on every
    // platform.
    for (const QChar illegal : QStringLiteral("<>:\"/\\|?*")) {
        QVERIFY2(!files[0].contains(illegal), qPrintable(files[0]));
    }
    // Only the forbidden characters may be replaced: the accented letters must come through as
    // they are.
    QVERIFY2(files[0].contains(QStringLiteral("ção")), qPrintable(files[0]));
    // Still one entry beside nothing else: no second folder grew from a part of the name that was
    // split or expanded.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

void TestExtractorAdapter::closing_during_a_download_leaves_no_process_behind() {
#ifndef Q_OS_LINUX
    QSKIP("looks for processes in /proc");
#endif
    // A long audio track keeps ffmpeg busy converting long enough to be caught at work.
    test_media::make_audio(media_.filePath(QStringLiteral("longaudio12.wav")), 900, 22050);
    QTemporaryDir folder;
    FakeJobContext context;
    // Written by the thread and read only after it has been joined, so it needs no lock. The
    // starting text shows a run that never reached its end.
    QString text = QStringLiteral("not finished");
    std::thread attempt([&] {
        text = failure_of([&] {
            real_adapter().download_with_extractor_backend(server_->url(QStringLiteral("/longaudio12.wav")),
                                                           folder.path(), QStringLiteral("mp3"), context);
        });
    });
    // Called once by the test and once more by the guard; the check for joinable makes the second
    // call do nothing but set the flag again.
    const auto stop = [&] {
        context.cancelled = true;
        if (attempt.joinable()) {
            attempt.join();
        }
    };
    // A failed check returns from the function at once, and destroying a thread that was not
    // joined would end the whole program. The guard is declared after the thread and the objects
    // it uses, so it runs while they all still exist.
    const auto stop_on_failure = qScopeGuard(stop);
    // The transfer comes before the conversion, so ffmpeg appears only after a while. Cancelling
    // earlier would test the stopping of yt-dlp alone.
    QTRY_VERIFY_WITH_TIMEOUT(processes_working_in(folder.path()).contains(QStringLiteral("ffmpeg")), 60000);
    QVERIFY(processes_working_in(folder.path()).size() >= 2);  // yt-dlp and its ffmpeg

    stop();
    QCOMPARE(text, QStringLiteral("Erro com yt-dlp: download interrompido"));
    // Tried repeatedly, because a process that was told to end may stay in /proc for a moment.
    QTRY_COMPARE(processes_working_in(folder.path()), QStringList());
    QCOMPARE(files_in(folder.path()), QStringList());  // no half-made MP3 under its final name
}

void TestExtractorAdapter::only_work_folders_of_a_killed_run_are_removed_data() {
    QTest::addColumn<QString>("backend");   // the one back-end the job has
    QTest::addColumn<QString>("key");       // the format chosen
    QTest::addColumn<QString>("name");      // of the folder found in the destination
    QTest::addColumn<QString>("leftover");  // the file a run left in it
    QTest::addColumn<QString>("owner");     // of its mark: "killed", "running" or "none" (no mark at all)
    QTest::addColumn<bool>("linked");       // the name is a link to a folder beside the destination
    QTest::addColumn<bool>("removed");
    const QString yt_dlp = QStringLiteral("yt-dlp");
    const QString client = QStringLiteral("cliente embutido");
    const QString mp4 = QStringLiteral("mp4_360");
    const QString mp3 = QStringLiteral("mp3");
    // The form the sweep goes by: the prefix and six letters or digits. The rows with a name of
    // another form have eight of them or a line feed at the end, and must be left alone although
    // their owner is dead.
    const QString name = QStringLiteral(".vostrel-a1B2c3");
    const QString part = QStringLiteral("x.mp4.part");      // yt-dlp's transfer, or the client's
    const QString converted = QStringLiteral("audio.mp3");  // the MP3 conversion's
    QTest::newRow("yt-dlp: its owner was killed") << yt_dlp << mp4 << name << part << "killed" << false << true;
    QTest::newRow("yt-dlp: another copy of the program runs in it")
        << yt_dlp << mp4 << name << part << "running" << false << false;
    QTest::newRow("yt-dlp: no owner mark") << yt_dlp << mp4 << name << part << "none" << false << false;
    // Here the name leads to a folder outside the destination. Both the link and what it leads to
    // must stay, even though the mark inside belongs to a dead owner.
    QTest::newRow("yt-dlp: a link of that name") << yt_dlp << mp4 << name << part << "killed" << true << false;
    QTest::newRow("yt-dlp: a name of another form")
        << yt_dlp << mp4 << QStringLiteral(".vostrel-a1B2c3d4") << part << "killed" << false << false;
    // In a regular expression "$" also matches just before a final line feed, so a pattern closed
    // that way would accept this name.
    QTest::newRow("yt-dlp: the name and a line feed")
        << yt_dlp << mp4 << QStringLiteral(".vostrel-a1B2c3\n") << part << "killed" << false << false;
    QTest::newRow("client: its owner was killed") << client << mp4 << name << part << "killed" << false << true;
    QTest::newRow("client: another copy of the program runs in it")
        << client << mp4 << name << part << "running" << false << false;
    QTest::newRow("client MP3: a conversion of a killed program")
        << client << mp3 << name << converted << "killed" << false << true;
    QTest::newRow("client MP3: a conversion another copy runs")
        << client << mp3 << name << converted << "running" << false << false;
}

// The sweep belongs to the job, so it runs before whichever back-end the job has.
void TestExtractorAdapter::only_work_folders_of_a_killed_run_are_removed() {
#ifndef Q_OS_LINUX
    QSKIP("the stand-in is a shell script");
#else
    QFETCH(QString, backend);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, leftover);
    QFETCH(QString, owner);
    QFETCH(bool, linked);
    QFETCH(bool, removed);
    const QString tree_tool = find_tool(QStringLiteral("tree_tool"), QCoreApplication::applicationDirPath());
    QVERIFY(!tree_tool.isEmpty());
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("pasta"));
    const QString found = QDir(folder).filePath(name);
    // `found` is the name in the destination and `held` the folder that really holds the file.
    // They are the same unless the row is about a link.
    const QString held = linked ? root.filePath(QStringLiteral("fora")) : found;
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(held));
    if (linked) {
        QVERIFY(QFile::link(held, found));
    }
    write_file(QDir(held).filePath(leftover), "half a file");
    QProcess holder;
    // Ends a lock holder still running at the end or after a failed check. When none was started,
    // or it was killed already, the two calls have nothing to do.
    const auto end_holder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    // Without an owner no lock file is made at all: a folder that cannot be shown to be abandoned
    // has to be kept.
    if (owner != u"none") {
        const QString ready = root.filePath(QStringLiteral("ready"));
        holder.start(tree_tool, {QStringLiteral("lock"), QDir(held).filePath(QStringLiteral(".owner.lock")), ready});
        // The job may start only once the holder reports itself ready; otherwise the folder could
        // still look like one without a mark.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 20000);
        // On Linux this is SIGKILL, which leaves the holder no chance to tidy up, so its lock file
        // remains. The wait makes sure that the process is gone before the sweep looks for it.
        if (owner == u"killed") {
            holder.kill();
            QVERIFY(holder.waitForFinished());
        }
    }
    QTemporaryDir scripts;
    ExtractorTools tools = tools_;
    // Plays a successful run: it gives the title, copies the clip into its working folder and
    // names it as the result. The lines with the two prefixes, each followed by a quoted text, are
    // what the back-end reads from yt-dlp's output.
    tools.yt_dlp = write_yt_dlp(scripts.filePath(QStringLiteral("yt-dlp")),
                                "printf 'vostrel-title:\"x\"\\n'\ncp '" + media_.path().toUtf8() +
                                    "/abcdefghijk.mp4' a.mp4\nprintf 'vostrel-file:\"a.mp4\"\\n'\n");
    FakeSite site;
    site.serve(QStringLiteral("clip.mp4"), media_.filePath(QStringLiteral("abcdefghijk.mp4")));
    // One format with picture and sound for the MP4 rows and one with sound only for the MP3 rows,
    // both served from the same clip.
    site.set_player(QStringLiteral("a"),
                    {{18, QStringLiteral("clip.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}},
                    {{140, QStringLiteral("clip.mp4"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
    const bool by_client = backend == u"cliente embutido";
    // The two flags are opposites, so one back-end is on in each row while both are built.
    const Backends backends{
        std::make_shared<StreamAdapter>(std::make_shared<SiteStreamBackend>(site.config()), tools_.ffmpeg),
        std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(tools)),
        {by_client, !by_client},
        QString()};
    const QString link =
        by_client ? QStringLiteral("https://www.youtube.com/watch?v=") + FakeSite::VIDEO_ID : clip_url_;
    RecordingReporter reporter;
    download_content({link, folder, key}, backends, reporter);

    // The job succeeds in every row: a folder found in the destination, kept or removed, must not
    // get in its way.
    QCOMPARE(reporter.error, QString());
    QCOMPARE(QFileInfo(reporter.saved).absolutePath(), folder);
    // exists() follows a link and is false for one whose target is gone, so the link itself is
    // asked for too. Otherwise a link left with its target deleted would pass for removed.
    QCOMPARE(QFileInfo::exists(found) || QFileInfo(found).isSymLink(), !removed);
    // Read through the real folder, which in the row with the link lies outside the destination. A
    // removed file reads as empty.
    QCOMPARE(file_bytes(QDir(held).filePath(leftover)), removed ? QByteArray() : QByteArray("half a file"));
#endif
}

void TestExtractorAdapter::a_trickling_version_read_is_bounded_and_holds_no_cancelled_job() {
#ifndef Q_OS_LINUX
    QSKIP("the stand-in is a shell script");
#else
    QTemporaryDir scripts;
    const QString count_file = scripts.filePath(QStringLiteral("count"));
    // One byte every 0.2 s and never a line end: no silence limit ends it; it gives up after 20 s.
    QByteArray body =
        "echo x >> '@COUNT@'\n"
        "i=0; while [ $i -lt 100 ]; do printf 2; sleep 0.2; i=$((i+1)); done\n";
    body.replace("@COUNT@", count_file.toUtf8());
    ExtractorTools tools = tools_;
    // Written without the usual answer to --version, since the version read itself is what has to
    // hang here.
    tools.yt_dlp = write_script(scripts.filePath(QStringLiteral("yt-dlp")), body);
    // The last argument bounds the version read to 2 s. The silence limit keeps its usual value,
    // to show that it is not what ends the read.
    YtDlpBackend backend(tools, TOOL_SILENCE_LIMIT, {}, std::chrono::seconds(2));

    // This job starts the read and is not cancelled; its cancel function does nothing.
    const BackgroundJob reader([&] { backend.prepare([] { return false; }); }, [] {});
    QTRY_VERIFY(QFileInfo::exists(count_file));  // the read runs
    // Set by the test and read by the job's thread, hence atomic. It is declared before the job
    // and so outlives it.
    std::atomic<bool> cancelled{false};
    const BackgroundJob waiting_job([&] { backend.prepare([&] { return cancelled.load(); }); },
                                    [&] { cancelled = true; });
    cancelled = true;  // "Cancelar" while the job waits for the version
    QTRY_VERIFY(waiting_job.finished());
    // The order of the two checks is the proof: the cancelled job has ended while the read still
    // runs. Had it waited for the read, both would be finished by now.
    QVERIFY2(!reader.finished(), "the cancelled job did not wait for the read to end");

    // The script alone would take 100 × 0.2 s = 20 s, so an end within these 10 s can only come
    // from the 2 s bound.
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), 10000);  // the read's own bound
    backend.prepare([] { return false; });               // the next job does not read it again
    // The script adds one line each time it runs. A single line means that a read without result
    // is remembered as well, instead of costing each job the same wait.
    QCOMPARE(file_bytes(count_file), QByteArray("x\n"));
    QCOMPARE(backend.failure_advice(), QString());  // no version known, no advice about it
#endif
}

void TestExtractorAdapter::deno_goes_only_to_a_yt_dlp_that_takes_it_data() {
    QTest::addColumn<QByteArray>("version");  // what the stand-in's --version prints
    QTest::addColumn<bool>("with_deno");
    QTest::addColumn<bool>("handed_over");
    QTest::newRow("the first release with the option") << QByteArray("2025.11.12") << true << true;
    QTest::newRow("a later release") << QByteArray("2026.10.26") << true << true;
    // A fourth part after the date must not keep the version from being read as 2025.11.12.
    QTest::newRow("a nightly build") << QByteArray("2025.11.12.232901") << true << true;
    QTest::newRow("the release before") << QByteArray("2025.11.11") << true << false;
    QTest::newRow("the distribution's") << QByteArray("2023.03.04") << true << false;
    // A text with no version in it counts as a yt-dlp without the option: leaving Deno out still
    // allows a download, while an unknown option would end the run.
    QTest::newRow("no version it names") << QByteArray("yt-dlp, unknown build") << true << false;
    QTest::newRow("no Deno found") << QByteArray("2026.10.26") << false << false;
}

void TestExtractorAdapter::deno_goes_only_to_a_yt_dlp_that_takes_it() {
#ifndef Q_OS_LINUX
    QSKIP("the stand-in is a shell script");
#else
    QFETCH(QByteArray, version);
    QFETCH(bool, with_deno);
    QFETCH(bool, handed_over);
    QTemporaryDir folder;
    QTemporaryDir scripts;
    // Like yt-dlp itself, a release before the option refuses the whole run over it.
    const bool knows_option = handed_over || !with_deno;
    // The version branch ends the script before the arguments are written down, so the file of
    // arguments holds those of a download only, one per line.
    QByteArray body =
        "case \" $* \" in *' --version '*) echo x >> '@COUNT@'; echo '@VERSION@'; exit 0;; esac\n"
        "printf '%s\\n' \"$@\" > '@ARGS@'\n";
    if (!knows_option) {
        body +=
            "for a in \"$@\"; do [ \"$a\" = --js-runtimes ] && { echo 'yt-dlp: error: no such option: "
            "--js-runtimes' >&2; exit 2; }; done\n";
    }
    body += "printf 'vostrel-title:\"x\"\\n'\ncp '@MEDIA@/abcdefghijk.mp4' a.mp4\nprintf 'vostrel-file:\"a.mp4\"\\n'\n";
    const QString count_file = scripts.filePath(QStringLiteral("count"));
    const QString args_file = scripts.filePath(QStringLiteral("args"));
    // Done after the last piece was added to the body, because that piece has a placeholder too.
    body.replace("@COUNT@", count_file.toUtf8())
        .replace("@ARGS@", args_file.toUtf8())
        .replace("@VERSION@", version)
        .replace("@MEDIA@", media_.path().toUtf8());
    ExtractorTools tools = tools_;
    tools.yt_dlp = write_script(scripts.filePath(QStringLiteral("yt-dlp")), body);
    tools.deno = with_deno ? write_script(scripts.filePath(QStringLiteral("deno")), "exit 0\n") : QString();
    // One adapter, and with it one back-end, serves both jobs below; the single version read can
    // only be shown this way.
    ExtractorAdapter adapter(std::make_shared<YtDlpBackend>(tools));

    for (int job = 0; job < 2; ++job) {
        FakeJobContext context;
        QCOMPARE(failure_of([&] {
                     adapter.download_with_extractor_backend(clip_url_, folder.path(), QStringLiteral("mp4_720"),
                                                             context);
                 }),
                 QString());
        // The script overwrites this file on each run, so it holds the arguments of the job just
        // done.
        const QStringList arguments = QString::fromUtf8(file_bytes(args_file)).split(u'\n');
        const qsizetype option = arguments.indexOf(QStringLiteral("--js-runtimes"));
        QCOMPARE(option >= 0, handed_over);
        if (handed_over) {
            // The value is the argument right after the option: the name of the runtime, a colon
            // and the path found for it.
            QCOMPARE(arguments.value(option + 1), QStringLiteral("deno:") + tools.deno);
        }
    }
    // Both jobs produce "a.mp4", and the second must step aside to a new name. The blank sorts
    // before the dot, so "a (1).mp4" comes first.
    QCOMPARE(files_in(folder.path()), QStringList({QStringLiteral("a (1).mp4"), QStringLiteral("a.mp4")}));
    QCOMPARE(file_bytes(count_file), QByteArray("x\n"));  // the version is read once, for every job
#endif
}

// Below zero, so it cannot be mistaken for a size: a test for "not 0" takes in both special disks,
// and one for "above 0" the small ones alone.
constexpr int READ_ONLY = -1;

void TestExtractorAdapter::user_files_survive_every_run_data() {
    // A fake yt-dlp is a shell script run in yt-dlp's working folder; @MEDIA@ is the media folder,
    // @OUTSIDE@ a folder beside the destination, @PID@ a file for the pid of a process it leaves behind.
    QTest::addColumn<QByteArray>("fake");  // empty: the real yt-dlp
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("media");         // on the media server, for the real yt-dlp
    // Also what must still be there afterwards, byte for byte; a new file may not take one of
    // these names.
    QTest::addColumn<QStringList>("existing");  // the user's files in the destination before the job
    QTest::addColumn<int>("disk_kib");          // the destination is a disk this small; 0: an ordinary one,
                                                // READ_ONLY: a read-only one
    QTest::addColumn<int>("silence_ms");        // the silence limit; 0: the program's own
    QTest::addColumn<QStringList>("made");      // the files the job adds to the destination
    QTest::addColumn<QString>("failure");       // part of the failure text; "" for success

    // The back-end expects the title as a quoted text after this prefix; the rows put the line
    // before the rest of what they play out.
    const QByteArray title = "printf 'vostrel-title:\"x\"\\n'\n";
    const QByteArray clip = "cp '@MEDIA@/abcdefghijk.mp4' 'a.mp4'\n";
    const QString outside_file = QStringLiteral("apontou como resultado um arquivo que não lhe foi pedido");
    const QStringList none;
    // With this file in place, "../x.mp3" seen from the work folder is a real file of the user, so
    // taking it as the result or clearing it away would show.
    const QStringList user_x{QStringLiteral("x.mp3")};

    // The script works in a folder directly below the destination: one step up is the destination
    // itself, and two steps up the folder around it, where another x.mp3 of the user lies. A good
    // clip is made as well, but the file named is what counts.
    QTest::newRow("final path relative, into the destination")
        << title + clip + "printf 'vostrel-file:\"../x.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << user_x << 0 << 0 << none << outside_file;
    QTest::newRow("final path relative, beside the destination")
        << title + clip + "printf 'vostrel-file:\"../../x.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << none << 0 << 0 << none << outside_file;
    // The path leads to a file that exists, so it is turned down for where it lies and not for
    // being missing.
    QTest::newRow("final path absolute") << title + clip + "printf 'vostrel-file:\"@OUTSIDE@/x.mp3\"\\n'\n"
                                         << QStringLiteral("mp3") << QString() << none << 0 << 0 << none
                                         << outside_file;
    QTest::newRow("final path a link to a file of the user")
        << title + "ln -s ../x.mp3 link.mp3\nprintf 'vostrel-file:\"link.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << user_x << 0 << 0 << none << outside_file;
    // A real video elsewhere on the same disk, taken in by a second name: it would pass every check.
    QTest::newRow("final path a hard link to a file elsewhere")
        << title + "ln '@MEDIA@/abcdefghijk.mp4' a.mp4\nprintf 'vostrel-file:\"a.mp4\"\\n'\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 0 << none << outside_file;
    // The targets named here are files of the user. After the crash, clearing up must take the
    // part file in the work folder and must not follow these names.
    QTest::newRow("names a target outside and crashes")
        << title +
               "printf 'vostrel-target:\"@OUTSIDE@/x.mp3\"\\nvostrel-target:\"../x.mp3\"\\n'\n"
               "head -c 1000 /dev/zero > x.mp3.part\nkill -SEGV $$\n"
        << QStringLiteral("mp3") << QString() << user_x << 0 << 0 << none
        << QStringLiteral("o yt-dlp terminou de forma inesperada");
    // The shell's ": >" makes a file of zero bytes and names it as a finished result.
    QTest::newRow("empty result") << title + ": > a.mp4\nprintf 'vostrel-file:\"a.mp4\"\\n'\n"
                                  << QStringLiteral("mp4_720") << QString() << none << 0 << 0 << none
                                  << QStringLiteral("o yt-dlp gerou um arquivo vazio");
    QTest::newRow("damaged result")
        << title + "head -c 3000 '@MEDIA@/abcdefghijk.mp4' > a.mp4\nprintf 'vostrel-file:\"a.mp4\"\\n'\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 0 << none
        << QStringLiteral("o arquivo gerado pelo yt-dlp está incompleto ou danificado");
    // yt-dlp ends with success over an MP3 that ffmpeg could not finish.
    QTest::newRow("MP3 shorter than its source")
        << title +
               "cp '@MEDIA@/audioonly12.wav' a.wav\n'@FFMPEG@' -v error -t 3 -i a.wav a.mp3\n"
               "printf 'vostrel-target:\"a.wav\"\\nvostrel-file:\"a.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << none << 0 << 0 << none
        << QStringLiteral("o MP3 ficou incompleto (3 s de 10 s)");
    // The same with sources that state their length themselves.
    QTest::newRow("MP3 shorter than its MP4 source")
        << title +
               "cp '@MEDIA@/largeclip12.mp4' a.mp4\n'@FFMPEG@' -v error -t 3 -i a.mp4 -vn a.mp3\n"
               "printf 'vostrel-target:\"a.mp4\"\\nvostrel-file:\"a.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << none << 0 << 0 << none
        << QStringLiteral("o MP3 ficou incompleto (3 s de 20 s)");
    // The source is first turned into a WebM, so its length of 10 s comes from that container, and
    // the MP3 is then cut off after 3 s.
    QTest::newRow("MP3 shorter than its WebM source")
        << title +
               "'@FFMPEG@' -v error -i '@MEDIA@/audioonly12.wav' -c:a libopus a.webm\n"
               "'@FFMPEG@' -v error -t 3 -i a.webm a.mp3\n"
               "printf 'vostrel-target:\"a.webm\"\\nvostrel-file:\"a.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << none << 0 << 0 << none
        << QStringLiteral("o MP3 ficou incompleto (3 s de 10 s)");
    // Its length is that of its source but for a fraction of a frame: the frames show the cut.
    QTest::newRow("MP3 cut in its last frame")
        << title +
               "cp '@MEDIA@/audioonly12.wav' a.wav\n'@FFMPEG@' -v error -i a.wav whole.mp3\n"
               "head -c -100 whole.mp3 > a.mp3\nrm whole.mp3\n"
               "printf 'vostrel-target:\"a.wav\"\\nvostrel-file:\"a.mp3\"\\n'\n"
        << QStringLiteral("mp3") << QString() << none << 0 << 0 << none
        << QStringLiteral("o arquivo gerado pelo yt-dlp está incompleto ou danificado");
    // "exec" puts the sleep in the place of the shell, so the process that must be ended is the
    // very one the back-end started. After the title nothing more comes, and the limit of 1000 ms
    // runs out.
    QTest::newRow("never ends") << title + "head -c 1000 /dev/zero > x.mp4.part\nexec sleep 600\n"
                                << QStringLiteral("mp4_720") << QString() << none << 0 << 1000 << none
                                << QStringLiteral("o yt-dlp parou de responder (nenhum sinal em 1 s) e foi encerrado");
    // Downloading or converting without a word is no silence while its files grow.
    QTest::newRow("works for a while without a word")
        << title + "for i in 1 2 3 4 5 6 7 8; do head -c 1000 /dev/zero >> a.mp4.part; sleep 0.4; done\n" + clip +
               "printf 'vostrel-file:\"a.mp4\"\\n'\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 1000 << QStringList{QStringLiteral("a.mp4")}
        << QString();
    // 200 million bytes come before the first line end, and the title only after them. The job
    // must still read the later lines and succeed; the memory check at the end of the case watches
    // over the rest.
    QTest::newRow("floods its output without a line end")
        << "head -c 200000000 /dev/zero | tr '\\000' x\necho\n" + title + clip + "printf 'vostrel-file:\"a.mp4\"\\n'\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 0 << QStringList{QStringLiteral("a.mp4")}
        << QString();
    // The grandchild writes its own pid as /proc names it: the tool's $! counts in the keeper's PID namespace.
    const auto leave_grandchild = [](const QByteArray& setsid, const QByteArray& then) -> QByteArray {
        // The pid file is passed as "$0" of the inner shell. With "exec" the sleep takes over the
        // pid just written. Output goes to /dev/null so that the tool's own pipes are not held
        // open, and the loop keeps the script from going on before the pid is on disk.
        return setsid + " sh -c 'read -r me _ < /proc/self/stat; echo $me > \"$0\"; " + then +
               " sleep 600' '@PID@' >/dev/null 2>&1 &\nwhile [ ! -s '@PID@' ]; do sleep 0.01; done\n";
    };
    // setsid moves the process into a session of its own, so ending yt-dlp's process group would
    // not reach it. The job succeeds and the process must be gone all the same.
    QTest::newRow("leaves a setsid grandchild and ends")
        << leave_grandchild("setsid", "exec") + title + clip + "printf 'vostrel-file:\"a.mp4\"\\n'\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 0 << QStringList{QStringLiteral("a.mp4")}
        << QString();
    // "env -i" empties the environment too, so the process cannot be recognised by a variable it
    // would have inherited.
    QTest::newRow("leaves a grandchild with its own session and no environment")
        << leave_grandchild("setsid env -i", "exec") + title + clip + "printf 'vostrel-file:\"a.mp4\"\\n'\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 0 << QStringList{QStringLiteral("a.mp4")}
        << QString();
    // The same when the tool is ended for its silence: the shorter way out must also reach the
    // detached process.
    QTest::newRow("leaves a setsid grandchild and hangs")
        << leave_grandchild("setsid", "") + title + "exec sleep 600\n"
        << QStringLiteral("mp4_720") << QString() << none << 0 << 1000 << none << QStringLiteral("parou de responder");

    // The real yt-dlp, beside files of the user that carry the title's name.
    const QString clip_path = QStringLiteral("/abcdefghijk.mp4");
    // The existing file is kept and the new one steps aside to a name with a number.
    QTest::newRow("MP4 over an MP4 of the title")
        << QByteArray() << QStringLiteral("mp4_360") << clip_path << QStringList{QStringLiteral("abcdefghijk.mp4")} << 0
        << 0 << QStringList{QStringLiteral("abcdefghijk (1).mp4")} << QString();
    // The suffix differs, so there is no clash and the plain name is used.
    QTest::newRow("MP3 beside an MP4 of the title")
        << QByteArray() << QStringLiteral("mp3") << clip_path << QStringList{QStringLiteral("abcdefghijk.mp4")} << 0
        << 0 << QStringList{QStringLiteral("abcdefghijk.mp3")} << QString();
    QTest::newRow("the same MP3 twice") << QByteArray() << QStringLiteral("mp3") << clip_path
                                        << QStringList{QStringLiteral("abcdefghijk.mp3")} << 0 << 0
                                        << QStringList{QStringLiteral("abcdefghijk (1).mp3")} << QString();
    // The name "abcdefghijk.mp3" itself is free, but the user's part file belongs to it, so the
    // whole name is avoided and the number added.
    QTest::newRow("a part file of the user under the MP3's name")
        << QByteArray() << QStringLiteral("mp3") << clip_path << QStringList{QStringLiteral("abcdefghijk.mp3.part")}
        << 0 << 0 << QStringList{QStringLiteral("abcdefghijk (1).mp3")} << QString();
    // The disk has 512 KiB, less than the video needs, so it fills during the transfer.
    QTest::newRow("full disk, MP4") << QByteArray() << QStringLiteral("mp4_360") << QStringLiteral("/largeclip12.mp4")
                                    << QStringList{QStringLiteral("a.txt")} << 512 << 0 << none
                                    << QStringLiteral(
                                           "o disco está cheio; libere espaço no disco ou escolha outra pasta");
    // On 1024 KiB the source of 861 KiB fits and leaves about 163, roughly half of what its MP3
    // needs.
    QTest::newRow("full disk, MP3") << QByteArray() << QStringLiteral("mp3") << QStringLiteral("/audioonly12.wav")
                                    << QStringList{QStringLiteral("a.txt")} << 1024 << 0 << none
                                    << QStringLiteral(
                                           "o disco está cheio; libere espaço no disco ou escolha outra pasta");
    // The source (861 KiB) fits and its MP3 (314 KiB) only in part: ffmpeg ends with success over a
    // cut MP3, shorter than its source by less than a second.
    QTest::newRow("full disk during the MP3 step")
        << QByteArray() << QStringLiteral("mp3") << QStringLiteral("/audioonly12.wav")
        << QStringList{QStringLiteral("a.txt")} << 1168 << 0 << none
        << QStringLiteral("o disco está cheio; libere espaço no disco ou escolha outra pasta");
    QTest::newRow("read-only folder")
        << QByteArray() << QStringLiteral("mp3") << QStringLiteral("/abcdefghijk.mp4")
        << QStringList{QStringLiteral("a.txt")} << READ_ONLY << 0 << none
        << QStringLiteral("a pasta escolhida é somente leitura; escolha outra pasta, por exemplo Documentos ou Música");
}

void TestExtractorAdapter::user_files_survive_every_run() {
#ifndef Q_OS_LINUX
    QSKIP("fake tools are shell scripts; processes are looked for in /proc");
#else
    QFETCH(QByteArray, fake);
    QFETCH(QString, key);
    QFETCH(QString, media);
    QFETCH(QStringList, existing);
    QFETCH(int, disk_kib);
    QFETCH(int, silence_ms);
    QFETCH(QStringList, made);
    QFETCH(QString, failure);

    QTemporaryDir root;
    QTemporaryDir scripts;
    const QString folder = root.filePath(QStringLiteral("pasta"));
    const QString outside = root.filePath(QStringLiteral("fora"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(outside));
    // Both special disks need a mount, which is not possible everywhere. Only the rows that ask
    // for one are skipped; the others go on.
    if (disk_kib != 0 && !scratch_mount::unavailable_reason().isEmpty()) {
        QSKIP(qPrintable(scratch_mount::unavailable_reason()));
    }
    // Declared after the temporary folder it is mounted in and so destroyed before it: the disk is
    // gone when the folder is removed.
    std::unique_ptr<scratch_mount::SmallDisk> disk;
    // Mounted before the user's files are written, since a disk mounted over them afterwards would
    // hide them.
    if (disk_kib > 0) {
        disk = std::make_unique<scratch_mount::SmallDisk>(folder, disk_kib);
        QVERIFY(disk->mounted());
    }
    // The user's files: in the destination, beside it and in a folder beside it, each with bytes of its own.
    int serial = 0;
    // A running number gives each file different bytes, so a file replaced by another one of the
    // user is noticed as well as one that was changed.
    const auto user_file = [&](const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("bytes of the user " + QByteArray::number(++serial) + '\n');
    };
    for (const QString& name : existing) {
        user_file(QDir(folder).filePath(name));
    }
    user_file(root.filePath(QStringLiteral("x.mp3")));
    user_file(QDir(outside).filePath(QStringLiteral("x.mp3")));
    std::unique_ptr<scratch_mount::ReadOnlyFolder> read_only;
    // Turned read-only after the user's files were written, because nothing can be added to it
    // from here on.
    if (disk_kib == READ_ONLY) {
        read_only = std::make_unique<scratch_mount::ReadOnlyFolder>(folder);
        QVERIFY(read_only->mounted());
    }
    // Taken when the disks and the files are in place and before the job starts, so every
    // difference found later comes from the job.
    const QMap<QString, QByteArray> folder_before = contents_of(folder);
    const QMap<QString, QByteArray> outside_before = contents_of(outside);
    const QByteArray beside_before = contents_of(root.path()).value(QStringLiteral("x.mp3"));

    ExtractorTools tools = tools_;
    const QString pid_file = scripts.filePath(QStringLiteral("grandchild.pid"));
    if (!fake.isEmpty()) {
        // The placeholders are filled in here because these paths exist only once the case runs;
        // the rows are made before that.
        fake.replace("@MEDIA@", media_.path().toUtf8())
            .replace("@OUTSIDE@", outside.toUtf8())
            .replace("@PID@", pid_file.toUtf8())
            .replace("@FFMPEG@", test_media::ffmpeg().toUtf8());
        tools.yt_dlp = write_yt_dlp(scripts.filePath(QStringLiteral("yt-dlp")), fake);
    }
    // Without a limit in the row the shorter constructor is used, which leaves the program's own
    // limit in force.
    const auto backend = silence_ms > 0 ? std::make_shared<YtDlpBackend>(tools, std::chrono::milliseconds(silence_ms))
                                        : std::make_shared<YtDlpBackend>(tools);
    FakeJobContext context;
    // The disk rows count on this rate. Ten seconds at 256 kbit/s are 320,000 bytes, about 313
    // KiB; with the source of 861 KiB that is some 7 KiB too much for the 1168 KiB disk, or around
    // 0.2 s of sound. A lower quality would fit and the row would lose its meaning.
    context.set_quality(QStringLiteral("256"));
    const qint64 memory_before = peak_memory_kib();
    const QString text = failure_of([&] {
        ExtractorAdapter(backend).download_with_extractor_backend(media.isEmpty() ? QString() : server_->url(media),
                                                                  folder, key, context);
    });

    if (failure.isEmpty()) {
        QVERIFY2(text.isEmpty(), qPrintable(text));
    } else {
        // Either opening will do: the rows are about the reason, which is looked for in the text
        // after it.
        QVERIFY2(
            text.startsWith(QStringLiteral("Erro com yt-dlp: ")) || text.startsWith(QStringLiteral("Erro do yt-dlp: ")),
            qPrintable(text));
        QVERIFY2(text.contains(failure), qPrintable(text));
    }
    // Nothing of the user changed; nothing is left but the new files: no part file, no private folder.
    QMap<QString, QByteArray> folder_after = contents_of(folder);
    for (const QString& name : made) {
        QVERIFY2(folder_after.contains(name), qPrintable(folder_after.keys().join(u',')));
        // Takes each expected file out of the snapshot and checks that it is not empty. What
        // remains has to equal the state before the job, so an extra file, a hidden folder or a
        // lost file fails the next comparison.
        QVERIFY(!folder_after.take(name).isEmpty());
    }
    QCOMPARE(folder_after, folder_before);
    QCOMPARE(contents_of(outside), outside_before);
    QCOMPARE(contents_of(root.path()).value(QStringLiteral("x.mp3")), beside_before);
    // Asked once, without waiting: when the job returns, the processes in its folder must have
    // ended already.
    QVERIFY(processes_working_in(folder).isEmpty());
    // The pid file exists only in the rows that leave a grandchild; in the others it cannot be
    // opened and this part is passed over.
    if (QFile pid(pid_file); pid.open(QIODevice::ReadOnly)) {
        const qint64 grandchild = pid.readAll().trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        // Looked up by pid, apart from the search by folder above, so a process that has changed
        // its working directory would still be noticed.
        QTRY_VERIFY(!process_alive(grandchild));
    }
    // A line without end is cut, not kept whole (it was 200 MB).
    constexpr qint64 MEMORY_GROWTH_LIMIT_KIB = 64 * 1024;
    // The flood is about 195,000 KiB and the limit 65,536, so keeping the line whole would go well
    // past it. The check runs for every row, though only the flood puts out that much.
    QVERIFY2(peak_memory_kib() - memory_before < MEMORY_GROWTH_LIMIT_KIB,
             qPrintable(QString::number(peak_memory_kib() - memory_before)));
#endif
}

// Starts the cases under a QCoreApplication, so no display is needed. The moc file included after
// it is required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestExtractorAdapter)
#include "test_extractor_adapter.moc"
