#include "backends/stream_adapter.h"
#include "download/download_error.h"
#include "stream/site_stream_backend.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/test_files.h"
#include "support/test_media.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <tuple>

namespace {

const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");
const QString TITLE = QStringLiteral("Aula de violão");

// The media the site's streams are served from, by itag; 243 (VP9) is listed but never served.
const QMap<int, QString> LATE_MEDIA{{137, QStringLiteral("137.mp4")}, {136, QStringLiteral("136.mp4")},
                                    {134, QStringLiteral("134.mp4")}, {160, QStringLiteral("160.mp4")},
                                    {139, QStringLiteral("139.m4a")}, {140, QStringLiteral("140.m4a")},
                                    {251, QStringLiteral("251.webm")}};

QSet<QString> set_of(const QStringList& list) { return {list.cbegin(), list.cend()}; }

QString visitor_data_of(const HttpRequest& request) {
    return FakeSite::client_of(request).value(QStringLiteral("visitorData")).toString();
}

}  // namespace

// The built-in client against the site as it is since late 2026: separate streams only, a visitor id
// demanded, client versions refused, passing faults.
class TestSiteClient final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void mp4_is_joined_from_the_sites_separate_streams_data();
    void mp4_is_joined_from_the_sites_separate_streams();
    void mp3_is_made_from_the_good_audio();
    void refused_identity_gives_way_to_the_next_data();
    void refused_identity_gives_way_to_the_next();
    void every_identity_refused_is_told();
    void refusal_of_the_video_ends_at_once_data();
    void refusal_of_the_video_ends_at_once();
    void visitor_id_is_kept_for_the_run_and_renewed_after_the_bot_check();
    void bot_check_without_a_visitor_id_is_told_in_portuguese();
    void without_ffmpeg_no_mp4_is_offered_and_nothing_fetched();
    void join_leaves_nothing_behind_data();
    void join_leaves_nothing_behind();

private:
    QString attempt(StreamBackend& backend, const QString& key, const QString& quality = QStringLiteral("192"));
    QString attempt(const QString& key, const QString& quality = QStringLiteral("192")) {
        SiteStreamBackend backend(site_->config(), ffmpeg_);
        return attempt(backend, key, quality);
    }
    QStringList everything() const {
        return QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir media_;
    QString ffmpeg_;
    std::unique_ptr<FakeSite> site_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<FakeJobContext> context_;
};

void TestSiteClient::initTestCase() {
    SKIP_WITHOUT_TOOLS(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    ffmpeg_ = test_media::ffmpeg();
    for (const auto& [name, width, height] : {std::tuple{"137.mp4", 1920, 1080}, std::tuple{"136.mp4", 1280, 720},
                                              std::tuple{"134.mp4", 640, 360}, std::tuple{"160.mp4", 256, 144}}) {
        test_media::make_video_only(media_.filePath(QString::fromLatin1(name)), 1, width, height);
    }
    test_media::make_audio(media_.filePath(QStringLiteral("139.m4a")), 1, 22050);
    test_media::make_audio(media_.filePath(QStringLiteral("140.m4a")), 1);
    test_media::make_audio(media_.filePath(QStringLiteral("251.webm")), 1);
    QFile noise(media_.filePath(QStringLiteral("noise.bin")));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);  // more than one range
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    noise.write(bytes);
}

void TestSiteClient::init() {
    site_ = std::make_unique<FakeSite>();
    for (const QString& name : LATE_MEDIA) {
        site_->serve(name, media_.filePath(name));
    }
    site_->set_late_player(TITLE, LATE_MEDIA);
    folder_ = std::make_unique<QTemporaryDir>();
    context_ = std::make_unique<FakeJobContext>();
}

QString TestSiteClient::attempt(StreamBackend& backend, const QString& key, const QString& quality) {
    context_->set_quality(quality);
    // The adapter shares the back-end; the test keeps owning it.
    StreamAdapter adapter(std::shared_ptr<StreamBackend>(&backend, [](StreamBackend*) {}), ffmpeg_);
    return failure_of([&] { adapter.download_with_stream_backend(LINK, folder_->path(), key, *context_); });
}

void TestSiteClient::mp4_is_joined_from_the_sites_separate_streams_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<bool>("name_taken");
    QTest::newRow("720p") << QStringLiteral("mp4_720") << 720
                          << QStringList{QStringLiteral("136.mp4"), QStringLiteral("140.m4a")} << false;
    QTest::newRow("360p") << QStringLiteral("mp4_360") << 360
                          << QStringList{QStringLiteral("134.mp4"), QStringLiteral("140.m4a")} << false;
    QTest::newRow("720p, the name taken by a file of the user")
        << QStringLiteral("mp4_720") << 720 << QStringList{QStringLiteral("136.mp4"), QStringLiteral("140.m4a")}
        << true;
}

void TestSiteClient::mp4_is_joined_from_the_sites_separate_streams() {
    QFETCH(QString, key);
    QFETCH(int, height);
    QFETCH(QStringList, fetched);
    QFETCH(bool, name_taken);
    QString saved = TITLE + QStringLiteral(".mp4");
    QStringList expected_entries{saved};
    if (name_taken) {
        QFile mine(folder_->filePath(saved));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("meu vídeo");
        saved = TITLE + QStringLiteral(" (1).mp4");
        expected_entries.append(saved);
    }
    QCOMPARE(attempt(key), QString());

    QCOMPARE(set_of(everything()), set_of(expected_entries));  // the two streams and the work folder are gone
    const test_media::Probe probe = test_media::probe(folder_->filePath(saved));
    QCOMPARE(probe.codecs, QStringList({QStringLiteral("h264"), QStringLiteral("aac")}));
    QCOMPARE(probe.height, height);
    QVERIFY2(probe.container.contains(QStringLiteral("mp4")), qPrintable(probe.container));
    QCOMPARE(set_of(site_->media_requests()), set_of(fetched));
    QCOMPARE(context_->statuses(), QStringList{QStringLiteral("Baixando vídeo: ") + TITLE});
    if (name_taken) {
        QFile mine(folder_->filePath(TITLE + QStringLiteral(".mp4")));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("meu vídeo"));
    }
}

void TestSiteClient::mp3_is_made_from_the_good_audio() {
    QCOMPARE(attempt(QStringLiteral("mp3"), QStringLiteral("256")), QString());
    QCOMPARE(everything(), QStringList{TITLE + QStringLiteral(".mp3")});
    const test_media::Probe probe = test_media::probe(folder_->filePath(TITLE + QStringLiteral(".mp3")));
    QCOMPARE(probe.codec, QStringLiteral("mp3"));
    QCOMPARE(probe.bit_rate, qint64(256000));
    const QSet<QString> fetched = set_of(site_->media_requests());
    QCOMPARE(fetched.size(), 1);
    QVERIFY2(fetched.contains(QStringLiteral("140.m4a")) || fetched.contains(QStringLiteral("251.webm")),
             qPrintable(site_->media_requests().join(u' ')));  // never the 48 kbps HE-AAC of 139
}

void TestSiteClient::refused_identity_gives_way_to_the_next_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("calls");
    const QString visitor_new = QStringLiteral("visitor_id 1.04");
    const QString visitor_old = QStringLiteral("visitor_id 1.02");
    const QString player_new = QStringLiteral("player 1.04");
    const QString player_old = QStringLiteral("player 1.02");
    QTest::newRow("version refused") << QStringLiteral("400") << QStringList{visitor_new, visitor_old, player_old};
    QTest::newRow("client refused") << QStringLiteral("403") << QStringList{visitor_new, visitor_old, player_old};
    QTest::newRow("no plain address") << QStringLiteral("no url") << QStringList{visitor_new, player_new, player_old};
    QTest::newRow("first range refused") << QStringLiteral("streams")
                                         << QStringList{visitor_new, player_new, player_old};
    QTest::newRow("reload, once") << QStringLiteral("reload 1") << QStringList{visitor_new, player_new, player_new};
    QTest::newRow("reload, twice") << QStringLiteral("reload 2")
                                   << QStringList{visitor_new, player_new, player_new, player_old};
}

void TestSiteClient::refused_identity_gives_way_to_the_next() {
    QFETCH(QString, refusal);
    QFETCH(QStringList, calls);
    if (refusal == u"400" || refusal == u"403") {
        site_->refuse_client_version(QStringLiteral("1.04"), refusal.toInt());
    } else if (refusal == u"no url") {  // only for the site's own streaming protocol
        site_->set_player_for(
            QStringLiteral("1.04"),
            R"({"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"M4gD1WSo5mA","title":"x"},)"
            R"("streamingData":{"adaptiveFormats":[{"itag":136,"mimeType":"video/mp4; codecs=\"avc1.4d401f\""}]}})");
    } else if (refusal == u"streams") {
        site_->refuse_streams_of(QStringLiteral("1.04"));
    } else {
        site_->ask_to_reload(refusal.section(u' ', 1).toInt());
    }
    QCOMPARE(attempt(QStringLiteral("mp4_720")), QString());
    QCOMPARE(site_->api_calls(), calls);
    QCOMPARE(test_media::probe(folder_->filePath(TITLE + QStringLiteral(".mp4"))).height, 720);
    QCOMPARE(everything(), QStringList{TITLE + QStringLiteral(".mp4")});
}

void TestSiteClient::every_identity_refused_is_told() {
    site_->refuse_client_version(QStringLiteral("1.04"));
    site_->refuse_client_version(QStringLiteral("1.02"));  // the two older sets share it
    QCOMPARE(attempt(QStringLiteral("mp4_720")),
             QStringLiteral("Erro do cliente embutido: o site não aceita mais a versão deste cliente: "
                            "Precondition check failed."));
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("visitor_id 1.02"),
                                              QStringLiteral("visitor_id 1.02")}));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::refusal_of_the_video_ends_at_once_data() {
    QTest::addColumn<QByteArray>("player");
    QTest::addColumn<QString>("text");
    QTest::newRow("made for kids")
        << QByteArray(R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This video is not available"},)"
                      R"("videoDetails":{"videoId":"M4gD1WSo5mA","title":"x"}})")
        << QStringLiteral(
               "Erro do cliente embutido: o site não entrega vídeos feitos para crianças a este cliente: "
               "This video is not available");
    QTest::newRow("rate limit")
        << QByteArray(R"({"playabilityStatus":{"status":"UNPLAYABLE",)"
                      R"("reason":"This content isn't available, try again later."}})")
        << QStringLiteral(
               "Erro do cliente embutido: o site limitou os pedidos desta conexão; tente de novo daqui a "
               "uma hora: This content isn't available, try again later.");
    QTest::newRow("not in the country")
        << QByteArray(R"({"playabilityStatus":{"status":"UNPLAYABLE",)"
                      R"("reason":"The uploader has not made this video available in your country"}})")
        << QStringLiteral(
               "Erro do cliente embutido: o vídeo não está disponível no seu país: The uploader has not "
               "made this video available in your country");
}

void TestSiteClient::refusal_of_the_video_ends_at_once() {
    QFETCH(QByteArray, player);
    QFETCH(QString, text);
    site_->set_player(player);
    QCOMPARE(attempt(QStringLiteral("mp3")), text);
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("player 1.04")}));
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::visitor_id_is_kept_for_the_run_and_renewed_after_the_bot_check() {
    SiteStreamBackend backend(site_->config(), ffmpeg_);
    QCOMPARE(attempt(backend, QStringLiteral("mp4_360")), QString());
    QCOMPARE(attempt(backend, QStringLiteral("mp4_360")), QString());
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("player 1.04"),
                                              QStringLiteral("player 1.04")}));
    QList<HttpRequest> players;
    for (const HttpRequest& request : site_->requests()) {
        if (request.path == "/youtubei/v1/player") {
            players.append(request);
        }
    }
    // The id of the visitor-id call, then the fresh one the first player answer brought.
    QCOMPARE(visitor_data_of(players[0]), QStringLiteral("visitor-1"));
    QCOMPARE(visitor_data_of(players[1]), QStringLiteral("visitor-2"));
    QCOMPARE(players[1].headers.value("x-goog-visitor-id"), QByteArray("visitor-2"));
    QCOMPARE(players[1].headers.value("x-youtube-client-version"), QByteArray("1.04"));

    site_->expire_visitor_ids();  // the bot check for the id kept: one new id, one more question
    QCOMPARE(attempt(backend, QStringLiteral("mp4_360")), QString());
    QCOMPARE(site_->api_calls().mid(3), QStringList({QStringLiteral("player 1.04"), QStringLiteral("visitor_id 1.04"),
                                                     QStringLiteral("player 1.04")}));
    QCOMPARE(everything().size(), 3);
}

void TestSiteClient::bot_check_without_a_visitor_id_is_told_in_portuguese() {
    site_->stop_handing_out_visitor_ids();
    QCOMPARE(attempt(QStringLiteral("mp4_720")),
             QStringLiteral("Erro do cliente embutido: o site pediu para confirmar que você não é um robô (está "
                            "bloqueando esta conexão); tente mais tarde ou em outra rede: Sign in to confirm you’re "
                            "not a bot"));
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("player 1.04"),
                                              QStringLiteral("visitor_id 1.04"), QStringLiteral("player 1.04")}));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::without_ffmpeg_no_mp4_is_offered_and_nothing_fetched() {
    SiteStreamBackend backend(site_->config());
    QCOMPARE(attempt(backend, QStringLiteral("mp4_720")),
             QStringLiteral("Erro com cliente embutido: Nenhum stream de vídeo MP4 disponível"));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::join_leaves_nothing_behind_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::newRow("audio stream missing")
        << QStringLiteral("missing") << QStringLiteral("Erro do cliente embutido: o servidor respondeu HTTP 404");
    QTest::newRow("ffmpeg cannot join") << QStringLiteral("broken")
                                        << QStringLiteral(
                                               "Erro do cliente embutido: o ffmpeg não conseguiu juntar vídeo e "
                                               "áudio: ");
    QTest::newRow("closing mid-transfer")
        << QStringLiteral("closing")
        << QStringLiteral("Erro do cliente embutido: transferência interrompida porque o programa está sendo fechado");
}

void TestSiteClient::join_leaves_nothing_behind() {
    QFETCH(QString, how);
    QFETCH(QString, text);
    QMap<int, QString> media = LATE_MEDIA;
    if (how == u"missing") {
        media[140] = QStringLiteral("gone.m4a");
    } else if (how == u"broken") {
        site_->serve(QStringLiteral("noise.mp4"), media_.filePath(QStringLiteral("noise.bin")));
        media[136] = QStringLiteral("noise.mp4");
    } else {
        site_->serve(QStringLiteral("slow.mp4"), media_.filePath(QStringLiteral("noise.bin")), std::nullopt, 200);
        media[136] = QStringLiteral("slow.mp4");
    }
    site_->set_late_player(TITLE, media);
    QString failure;
    std::atomic<bool> finished{false};
    std::thread job([&] {
        failure = attempt(QStringLiteral("mp4_720"));
        finished = true;
    });
    const auto join = qScopeGuard([&] {
        context_->cancelled = true;
        job.join();
    });
    if (how == u"closing") {
        QTRY_VERIFY(!site_->media_requests().isEmpty());
        QTest::qWait(300);  // mid-transfer, the stream's part file written in the work folder
        QVERIFY(!everything().isEmpty());
        context_->cancelled = true;
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QVERIFY2(failure.startsWith(text), qPrintable(failure));
    QCOMPARE(everything(), QStringList());
}

QTEST_GUILESS_MAIN(TestSiteClient)
#include "test_site_client.moc"
