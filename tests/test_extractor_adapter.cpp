#include "download_error.h"
#include "extractor_adapter.h"
#include "support/fake_job_context.h"
#include "support/loopback_http_server.h"
#include "support/test_media.h"
#include "yt_dlp_backend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

namespace {

// The text an adapter failed with, or "" when it succeeded.
QString failure_of(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const DownloadError& failure) {
        return failure.text();
    }
    return {};
}

QStringList files_in(const QString& folder) { return QDir(folder).entryList(QDir::Files); }

QString write_script(const QString& path, const QByteArray& body) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body) < 0) {
        qFatal("cannot write %s", qPrintable(path));
    }
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The program names of the processes working inside `folder` (Linux): yt-dlp runs there, and so
// does every ffmpeg it starts.
QStringList processes_working_in(const QString& folder) {
    QStringList found;
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString proc = QStringLiteral("/proc/") + pid;
        if (pid.toInt() > 0 && QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget() == wanted) {
            QFile cmdline(proc + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> argv = cmdline.readAll().split('\0');
                // A script's interpreter comes first; name the script then.
                const bool interpreted = QFileInfo(QString::fromUtf8(argv.value(0))).fileName().startsWith(u"python");
                found.append(QFileInfo(QString::fromUtf8(argv.value(interpreted ? 1 : 0))).fileName());
            }
        }
    }
    return found;
}

// A scripted extractor: records what the adapter asked of it.
struct ScriptedExtractor final : ExtractorBackend {
    struct Downloader final : ExtractorDownloader {
        explicit Downloader(ScriptedExtractor& owner) : owner_(owner) {}
        ~Downloader() override { owner_.closed = true; }
        ExtractorInfo fetch_information(const QString& url) override {
            owner_.calls.append(QStringLiteral("info ") + url);
            return owner_.info;
        }
        void download(const QStringList& urls) override {
            owner_.calls.append(QStringLiteral("download ") + urls.join(u' '));
            if (owner_.fail_download) {
                owner_.fail_download();
            }
        }
        ScriptedExtractor& owner_;
    };
    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& given,
                                                         std::function<bool()>) override {
        options = given;
        return std::make_unique<Downloader>(*this);
    }

    ExtractorInfo info;
    std::function<void()> fail_download;
    ExtractorOptions options;
    QStringList calls;
    bool closed = false;
};

}  // namespace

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
    void failures_are_labelled_data();
    void failures_are_labelled();
    void hostile_folder_and_title_stay_literal_and_valid();
    void closing_during_a_download_leaves_no_process_behind();

private:
    ExtractorAdapter real_adapter() const { return ExtractorAdapter(std::make_shared<YtDlpBackend>(tools_)); }

    QTemporaryDir media_;
    std::unique_ptr<LoopbackHttpServer> server_;
    ExtractorTools tools_;
    QString clip_url_;
};

void TestExtractorAdapter::initTestCase() {
    SKIP_WITHOUT_TOOLS(QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    tools_ = YtDlpBackend::find_tools({});
    QVERIFY2(!tools_.yt_dlp.isEmpty() && !tools_.ffmpeg.isEmpty(), "yt-dlp and ffmpeg are needed");
    test_media::make_clip(media_.filePath(QStringLiteral("abcdefghijk.mp4")));
    test_media::make_hls_ladder(media_.filePath(QStringLiteral("ladder")), {144, 360, 480, 720, 1080});
    server_ = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::folder(media_.path()));
    clip_url_ = server_->url(QStringLiteral("/abcdefghijk.mp4"));
}

void TestExtractorAdapter::info_then_download_with_the_quality_of_the_moment() {
    auto extractor = std::make_shared<ScriptedExtractor>();
    extractor->info.title = QStringLiteral("Título");
    ExtractorAdapter adapter(extractor);
    FakeJobContext context;
    context.set_quality(QStringLiteral("128"));

    QVERIFY(adapter.download_with_extractor_backend(QStringLiteral("https://youtu.be/x"), QStringLiteral("/pasta"),
                                                    QStringLiteral("mp3"), context));
    QCOMPARE(extractor->options.mp3_audio_quality.value_or(QString()), QStringLiteral("128"));
    QCOMPARE(extractor->options.output_folder, QStringLiteral("/pasta"));
    QVERIFY(extractor->options.quiet);
    QCOMPARE(extractor->calls,
             QStringList({QStringLiteral("info https://youtu.be/x"), QStringLiteral("download https://youtu.be/x")}));
    QCOMPARE(context.statuses(), QStringList{QStringLiteral("Baixando: Título")});
    QVERIFY(extractor->closed);
}

void TestExtractorAdapter::missing_title_reads_video() {
    auto extractor = std::make_shared<ScriptedExtractor>();
    FakeJobContext context;
    QVERIFY(ExtractorAdapter(extractor).download_with_extractor_backend(QStringLiteral("u"), QStringLiteral("/p"),
                                                                        QStringLiteral("mp4_720"), context));
    QCOMPARE(context.statuses(), QStringList{QStringLiteral("Baixando: vídeo")});
    QVERIFY(!extractor->options.mp3_audio_quality);
}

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
    QCOMPARE(probe.bit_rate, quality.toLongLong() * 1000);
}

void TestExtractorAdapter::video_is_the_tallest_under_the_cap_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("height");
    QTest::newRow("720p") << QStringLiteral("mp4_720") << 720;
    QTest::newRow("360p") << QStringLiteral("mp4_360") << 360;
}

void TestExtractorAdapter::video_is_the_tallest_under_the_cap() {
    QFETCH(QString, key);
    QFETCH(int, height);
    QTemporaryDir folder;
    FakeJobContext context;
    QVERIFY(real_adapter().download_with_extractor_backend(server_->url(QStringLiteral("/ladder/master.m3u8")),
                                                           folder.path(), key, context));
    const QStringList files = files_in(folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(QStringLiteral(".mp4")), qPrintable(files[0]));
    QCOMPARE(test_media::probe(folder.filePath(files[0])).height, height);
}

void TestExtractorAdapter::title_is_shown_before_the_transfer() {
    QTemporaryDir folder;
    FakeJobContext context;
    QStringList files_when_shown{QStringLiteral("not shown")};
    context.on_status = [&](const QString&) { files_when_shown = QDir(folder.path()).entryList(QDir::Files); };
    QVERIFY(
        real_adapter().download_with_extractor_backend(clip_url_, folder.path(), QStringLiteral("mp4_360"), context));
    QCOMPARE(context.statuses(), QStringList{QStringLiteral("Baixando: abcdefghijk")});
    QCOMPARE(files_when_shown, QStringList());
    QCOMPARE(files_in(folder.path()), QStringList{QStringLiteral("abcdefghijk.mp4")});
}

void TestExtractorAdapter::failures_are_labelled_data() {
    QTest::addColumn<QString>("yt_dlp");  // "" for the real one
    QTest::addColumn<QString>("path");    // on the media server
    QTest::addColumn<QString>("expected_start");
    QTest::addColumn<QString>("expected_part");
    QTest::newRow("link answers 404") << QString() << QStringLiteral("/missing4567.mp4")
                                      << QStringLiteral("Erro do yt-dlp: ") << QStringLiteral("404");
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
    if (yt_dlp == u"broken") {
        tools.yt_dlp = write_script(scripts.filePath(QStringLiteral("yt-dlp")),
                                    "echo 'Traceback (most recent call last):' >&2\n"
                                    "echo \"ModuleNotFoundError: No module named 'yt_dlp'\" >&2\nexit 1\n");
    } else if (yt_dlp == u"silent") {
        tools.yt_dlp = write_script(scripts.filePath(QStringLiteral("yt-dlp")), "exit 0\n");
    } else if (!yt_dlp.isEmpty()) {
        tools.yt_dlp = yt_dlp;
    }
    const QString url = path.startsWith(u'-') ? path : server_->url(path);
    FakeJobContext context;
    const QString text = failure_of([&] {
        ExtractorAdapter(std::make_shared<YtDlpBackend>(tools))
            .download_with_extractor_backend(url, folder.path(), QStringLiteral("mp4_360"), context);
    });
    QVERIFY2(text.startsWith(expected_start), qPrintable(text));
    QVERIFY2(text.contains(expected_part), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("please report")));
    QCOMPARE(files_in(folder.path()), QStringList());
}

void TestExtractorAdapter::hostile_folder_and_title_stay_literal_and_valid() {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("pasta 100% \"aspas\" 'x' ação %(id)s"));
    QVERIFY(QDir().mkpath(folder));
    QFile::copy(media_.filePath(QStringLiteral("abcdefghijk.mp4")),
                media_.filePath(QStringLiteral("a<b>c:d|e?f*g\"ção.mp4")));
    const QString url = server_->url(QStringLiteral("/a%3Cb%3Ec%3Ad%7Ce%3Ff%2Ag%22%C3%A7%C3%A3o.mp4"));
    FakeJobContext context;
    QVERIFY(real_adapter().download_with_extractor_backend(url, folder, QStringLiteral("mp4_360"), context));

    const QStringList files = files_in(folder);
    QCOMPARE(files.size(), 1);
    for (const QChar illegal : QStringLiteral("<>:\"/\\|?*")) {
        QVERIFY2(!files[0].contains(illegal), qPrintable(files[0]));
    }
    QVERIFY2(files[0].contains(QStringLiteral("ção")), qPrintable(files[0]));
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
    QString text = QStringLiteral("not finished");
    std::thread attempt([&] {
        text = failure_of([&] {
            real_adapter().download_with_extractor_backend(server_->url(QStringLiteral("/longaudio12.wav")),
                                                           folder.path(), QStringLiteral("mp3"), context);
        });
    });
    const auto stop = [&] {
        context.cancelled = true;
        if (attempt.joinable()) {
            attempt.join();
        }
    };
    const auto stop_on_failure = qScopeGuard(stop);
    QTRY_VERIFY_WITH_TIMEOUT(processes_working_in(folder.path()).contains(QStringLiteral("ffmpeg")), 60000);
    QVERIFY(processes_working_in(folder.path()).size() >= 2);  // yt-dlp and its ffmpeg

    stop();
    QCOMPARE(text, QStringLiteral("Erro com yt-dlp: download interrompido porque o programa está sendo fechado"));
    QTRY_COMPARE(processes_working_in(folder.path()), QStringList());
    QCOMPARE(files_in(folder.path()), QStringList());  // no half-made MP3 under its final name
}

QTEST_GUILESS_MAIN(TestExtractorAdapter)
#include "test_extractor_adapter.moc"
