#include "backends/stream_adapter.h"
#include "download/download_error.h"
#include "stream/blocking_http.h"
#include "stream/player_conversation.h"
#include "stream/site_stream_backend.h"
#include "support/background_job.h"
#include "support/direction_marks.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/test_files.h"
#include "support/test_media.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

#include <algorithm>
#include <tuple>

Q_DECLARE_METATYPE(AdShape)
Q_DECLARE_METATYPE(AdTime)

namespace {

const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");
const QString TITLE = QStringLiteral("Aula de violão");
const QString CHANNEL = QStringLiteral("Canal do Zé");

// The media the site's streams are served from, by itag; 243 (VP9) is listed but never served.
const QMap<int, QString> LATE_MEDIA{{137, QStringLiteral("137.mp4")}, {136, QStringLiteral("136.mp4")},
                                    {134, QStringLiteral("134.mp4")}, {160, QStringLiteral("160.mp4")},
                                    {139, QStringLiteral("139.m4a")}, {140, QStringLiteral("140.m4a")},
                                    {251, QStringLiteral("251.webm")}};

QSet<QString> set_of(const QStringList& list) { return {list.cbegin(), list.cend()}; }

QByteArray noise_bytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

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
    void a_join_beyond_the_free_space_is_refused_before_its_first_byte();
    void mp3_is_made_from_the_good_audio();
    void mp3_shorter_than_its_source_is_refused();
    void refused_identity_gives_way_to_the_next_data();
    void refused_identity_gives_way_to_the_next();
    void every_identity_refused_is_told();
    void refusal_of_the_video_ends_at_once_data();
    void refusal_of_the_video_ends_at_once();
    void every_job_and_identity_asks_with_a_fresh_visitor_id();
    void bot_check_without_a_visitor_id_is_told_in_portuguese();
    void a_new_answer_comes_from_the_identity_that_listed_the_streams_data();
    void a_new_answer_comes_from_the_identity_that_listed_the_streams();
    void unkind_site_ends_with_the_whole_file_or_a_clear_text_data();
    void unkind_site_ends_with_the_whole_file_or_a_clear_text();
    void no_stream_is_asked_for_before_the_preroll_ads_end_data();
    void no_stream_is_asked_for_before_the_preroll_ads_end();
    void a_long_preroll_ad_is_waited_for_at_most_the_bound();
    void a_cancel_during_the_preroll_wait_ends_the_job_at_once();
    void video_and_audio_are_fetched_at_the_same_time();
    void without_ffmpeg_no_mp4_is_offered_and_nothing_fetched();
    void join_leaves_nothing_behind_data();
    void join_leaves_nothing_behind();
    void both_streams_of_a_join_count_towards_one_total();
    void the_joining_ffmpeg_is_told_and_ended_data();
    void the_joining_ffmpeg_is_told_and_ended();
    void files_carry_title_channel_and_cover_data();
    void files_carry_title_channel_and_cover();
    void closing_while_the_thumbnail_arrives_leaves_nothing();
    void tags_of_the_sites_stream_files_are_left_out_data();
    void tags_of_the_sites_stream_files_are_left_out();
    void hostile_tag_texts_reach_the_file_as_one_tamed_line_data();
    void hostile_tag_texts_reach_the_file_as_one_tamed_line();
    void a_cancel_just_before_the_final_name_leaves_nothing_data();
    void a_cancel_just_before_the_final_name_leaves_nothing();

private:
    QString attempt(StreamBackend& backend, const QString& key, const QString& quality = QStringLiteral("192"));
    QString attempt(const QString& key, const QString& quality = QStringLiteral("192")) {
        SiteStreamBackend backend(site_->config(), ffmpeg_);
        return attempt(backend, key, quality);
    }
    // How many requests for a stream asked for bytes from `first` on.
    qsizetype ranges_asked_from(qint64 first) const {
        const QList<HttpRequest> requests = site_->requests();
        const QByteArray range = "bytes=" + QByteArray::number(first) + '-';
        return std::count_if(requests.cbegin(), requests.cend(), [&](const HttpRequest& request) {
            return request.path.startsWith("/media/") && request.headers.value("range").startsWith(range);
        });
    }
    // Links that lead nowhere included.
    QStringList everything() const {
        return QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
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
    const qsizetype noise_size = qsizetype(9) * 1024 * 1024 + 4;  // two ranges, the second short
    write_file(media_.filePath(QStringLiteral("noise.bin")), noise_bytes(noise_size, 11));
    write_file(media_.filePath(QStringLiteral("other-noise.bin")), noise_bytes(noise_size, 12));  // its other version
    // Four ranges: more than the 20 MiB an address of the site may serve before it expires.
    write_file(media_.filePath(QStringLiteral("long-noise.bin")), noise_bytes(qsizetype(26) * 1024 * 1024 + 4, 13));
    test_media::make_picture(media_.filePath(QStringLiteral("small.jpg")), 120, 90);
    test_media::make_picture(media_.filePath(QStringLiteral("large.jpg")), 480, 360);
    test_media::make_picture(media_.filePath(QStringLiteral("wide.jpg")), 2049, 360);
    test_media::make_picture(media_.filePath(QStringLiteral("large.png")), 480, 360);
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
    QCOMPARE(context_->statuses(),
             QStringList({QStringLiteral("Baixando vídeo: ") + TITLE, QStringLiteral("Juntando vídeo e áudio…")}));
    if (name_taken) {
        QFile mine(folder_->filePath(TITLE + QStringLiteral(".mp4")));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("meu vídeo"));
    }
}

void TestSiteClient::mp3_shorter_than_its_source_is_refused() {
    // A source whose header states twice the sound it holds, as a file spliced from two or cut short can:
    // ffmpeg converts what there is without an error.
    QByteArray bytes = file_bytes(media_.filePath(QStringLiteral("140.m4a")));
    const qsizetype header = bytes.indexOf("mdhd");
    QVERIFY(header > 0 && bytes.at(header + 4) == 0);       // version 0: 32-bit times
    const qsizetype duration = header + 4 + 4 + 4 + 4 + 4;  // after version and flags, two times, the time scale
    const quint32 stated = qFromBigEndian<quint32>(bytes.constData() + duration);
    qToBigEndian<quint32>(stated * 2, bytes.data() + duration);
    const QString doubled = media_.filePath(QStringLiteral("doubled.m4a"));
    write_file(doubled, bytes);
    site_->serve(QStringLiteral("doubled.m4a"), doubled);
    QMap<int, QString> media = LATE_MEDIA;
    for (const int itag : {139, 140, 251}) {  // whichever sound is chosen
        media[itag] = QStringLiteral("doubled.m4a");
    }
    site_->set_late_player(TITLE, media);
    QCOMPARE(attempt(QStringLiteral("mp3")),
             QStringLiteral("Erro do cliente embutido: o MP3 ficou incompleto (1 s de 2 s)"));
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::a_join_beyond_the_free_space_is_refused_before_its_first_byte() {
    // Each stream fits on the disk, the two together do not: the join would fill it.
    const qint64 each = QStorageInfo(folder_->path()).bytesAvailable() / 3 * 2;
    site_->set_player(TITLE, {},
                      {{136, QStringLiteral("136.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.4d401f\""), 720, each},
                       {140, QStringLiteral("140.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\""), 0, each}});
    QCOMPARE(attempt(QStringLiteral("mp4_720")),
             QStringLiteral("Erro do cliente embutido: o arquivo é maior que o espaço livre no disco; libere espaço no "
                            "disco ou escolha outra pasta"));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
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
    // visionOS 1.04 first, the iOS producer client next.
    const QString visitor_first = QStringLiteral("visitor_id 1.04");
    const QString visitor_next = QStringLiteral("visitor_id 0.147.945");
    const QString player_first = QStringLiteral("player 1.04");
    const QString player_next = QStringLiteral("player 0.147.945");
    QTest::newRow("version refused") << QStringLiteral("400") << QStringList{visitor_first, visitor_next, player_next};
    QTest::newRow("client refused") << QStringLiteral("403") << QStringList{visitor_first, visitor_next, player_next};
    QTest::newRow("no plain address") << QStringLiteral("no url")
                                      << QStringList{visitor_first, player_first, visitor_next, player_next};
    QTest::newRow("made for kids") << QStringLiteral("kids")
                                   << QStringList{visitor_first, player_first, visitor_next, player_next};
    // A refused stream is asked for again with two fresh visitor ids before the next identity.
    QStringList refused_streams;
    for (int ask = 0; ask < 3; ++ask) {
        refused_streams << visitor_first << player_first;
    }
    QTest::newRow("streams refused") << QStringLiteral("streams") << (refused_streams << visitor_next << player_next);
    // The bot check: once more with the id it carried, once with a fresh one, then the next identity.
    QTest::newRow("bot check") << QStringLiteral("bot check")
                               << QStringList{visitor_first, player_first, player_first, visitor_first,
                                              player_first,  visitor_next, player_next};
    QTest::newRow("reload, once") << QStringLiteral("reload 1")
                                  << QStringList{visitor_first, player_first, player_first};
    QTest::newRow("reload, twice") << QStringLiteral("reload 2")
                                   << QStringList{visitor_first, player_first, player_first, visitor_next, player_next};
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
    } else if (refusal == u"kids") {
        site_->refuse_made_for_kids_to_visionos();
    } else if (refusal == u"bot check") {
        site_->bot_check_every_visionos_call();
    } else {
        site_->ask_to_reload(refusal.section(u' ', 1).toInt());
    }
    QCOMPARE(attempt(QStringLiteral("mp4_720")), QString());
    QCOMPARE(site_->api_calls(), calls);
    if (refusal.startsWith(u"reload")) {
        QVERIFY(context_->statuses().contains(
            QStringLiteral("O site pediu para recarregar a página; perguntando de novo…")));
    }
    QCOMPARE(test_media::probe(folder_->filePath(TITLE + QStringLiteral(".mp4"))).height, 720);
    QCOMPARE(everything(), QStringList{TITLE + QStringLiteral(".mp4")});
}

void TestSiteClient::every_identity_refused_is_told() {
    site_->refuse_client_version(QStringLiteral("1.04"));
    site_->refuse_client_version(QStringLiteral("0.147.945"));
    site_->refuse_client_version(QStringLiteral("1.02"));  // the two older visionOS sets share it
    QCOMPARE(attempt(QStringLiteral("mp4_720")),
             QStringLiteral("Erro do cliente embutido: o site não aceita mais a versão deste programa; instale a "
                            "última versão do Vostrel-Tube Downloader"));
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("visitor_id 0.147.945"),
                                              QStringLiteral("visitor_id 1.02"), QStringLiteral("visitor_id 1.02")}));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::refusal_of_the_video_ends_at_once_data() {
    QTest::addColumn<QByteArray>("player");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // the site's own words, kept for the log
    QTest::newRow("private")
        << QByteArray(R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"This video is private"}})")
        << QStringLiteral("Erro do cliente embutido: o vídeo é privado; só quem publicou pode assistir")
        << QStringLiteral("This video is private");
    QTest::newRow("rate limit")
        << QByteArray(R"({"playabilityStatus":{"status":"UNPLAYABLE",)"
                      R"("reason":"This content isn't available, try again later."}})")
        << QStringLiteral(
               "Erro do cliente embutido: o site limitou os pedidos desta conexão; tente de novo daqui a "
               "uma hora")
        << QStringLiteral("This content isn't available, try again later.");
    QTest::newRow("not in the country")
        << QByteArray(R"({"playabilityStatus":{"status":"UNPLAYABLE",)"
                      R"("reason":"The uploader has not made this video available in your country"}})")
        << QStringLiteral("Erro do cliente embutido: o vídeo não está disponível no seu país; tente outro vídeo")
        << QStringLiteral("The uploader has not made this video available in your country");
}

void TestSiteClient::refusal_of_the_video_ends_at_once() {
    QFETCH(QByteArray, player);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    site_->set_player(player);
    QCOMPARE(attempt(QStringLiteral("mp3")), text);
    QVERIFY2(context_->logged().join(u'\n').contains(reason), qPrintable(context_->logged().join(u'\n')));
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("player 1.04")}));
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::every_job_and_identity_asks_with_a_fresh_visitor_id() {
    SiteStreamBackend backend(site_->config(), ffmpeg_);
    QCOMPARE(attempt(backend, QStringLiteral("mp4_360")), QString());
    site_->refuse_client_version(QStringLiteral("1.04"));  // the next job tries two identities
    QCOMPARE(attempt(backend, QStringLiteral("mp4_360")), QString());
    QCOMPARE(site_->api_calls(), QStringList({QStringLiteral("visitor_id 1.04"), QStringLiteral("player 1.04"),
                                              QStringLiteral("visitor_id 1.04"), QStringLiteral("visitor_id 0.147.945"),
                                              QStringLiteral("player 0.147.945")}));
    QList<HttpRequest> players;
    for (const HttpRequest& request : site_->requests()) {
        if (request.path == "/youtubei/v1/player") {
            players.append(request);
        }
    }
    // visitor-2 came with the first player answer and is not reused.
    QCOMPARE(visitor_data_of(players[0]), QStringLiteral("visitor-1"));
    QCOMPARE(visitor_data_of(players[1]), QStringLiteral("visitor-3"));
    QCOMPARE(players[1].headers.value("x-goog-visitor-id"), QByteArray("visitor-3"));
    // Headers in the name of the client that asks.
    QCOMPARE(players[1].headers.value("x-youtube-client-version"), QByteArray("0.147.945"));
    QCOMPARE(players[1].headers.value("x-youtube-client-name"), QByteArray("92"));
    QCOMPARE(players[1].headers.value("user-agent"),
             QByteArray("com.google.ios.youtubeproducer/0.147.945 (iPhone16,2; U; CPU iOS 18_3_2 like Mac OS X;)"));
    QCOMPARE(everything().size(), 2);
}

void TestSiteClient::bot_check_without_a_visitor_id_is_told_in_portuguese() {
    site_->stop_handing_out_visitor_ids();
    QCOMPARE(attempt(QStringLiteral("mp4_720")),
             QStringLiteral("Erro do cliente embutido: o site pediu para confirmar que você não é um robô (está "
                            "bloqueando esta conexão); tente de novo daqui a meia hora ou em outra rede"));
    // Three visitor ids for each of the four identities.
    QStringList calls;
    for (const char* version : {"1.04", "0.147.945", "1.02", "1.02"}) {
        for (int ask = 0; ask < 3; ++ask) {
            calls << QStringLiteral("visitor_id ") + QLatin1StringView(version)
                  << QStringLiteral("player ") + QLatin1StringView(version);
        }
    }
    QCOMPARE(site_->api_calls(), calls);
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::a_new_answer_comes_from_the_identity_that_listed_the_streams_data() {
    QTest::addColumn<QString>("then");     // what the site does before the new answer
    QTest::addColumn<QString>("failure");  // empty: a new answer
    QTest::addColumn<QStringList>("calls");
    const QString visitor = QStringLiteral("visitor_id 0.147.945");
    const QString player = QStringLiteral("player 0.147.945");
    QTest::newRow("served") << QStringLiteral("nothing") << QString() << QStringList{visitor, player};
    QTest::newRow("bot check once") << QStringLiteral("bot check") << QString() << QStringList{visitor, player, player};
    QTest::newRow("that identity refused now")
        << QStringLiteral("refused")
        << QStringLiteral(
               "o site recusou este programa; tente de novo mais tarde ou instale a última versão do Vostrel-Tube "
               "Downloader: HTTP 403 (The caller does not "
               "have permission)")
        << QStringList{visitor};
}

// What a transfer asks on its own thread when a stream's address has expired.
void TestSiteClient::a_new_answer_comes_from_the_identity_that_listed_the_streams() {
    QFETCH(QString, then);
    QFETCH(QString, failure);
    QFETCH(QStringList, calls);
    site_->refuse_client_version(QStringLiteral("1.04"));
    // Deadlines of the test's own: a fault that hangs a call fails the case instead of waiting for CTest.
    BlockingHttp http(site_->config(), [deadline = QDeadlineTimer(30000)] { return deadline.hasExpired(); });
    PlayerConversation conversation(http, FakeSite::VIDEO_ID, {});
    const PlayerResult first = conversation.ask();
    QCOMPARE(first.identity, std::size_t(1));
    const qsizetype calls_before = site_->api_calls().size();
    if (then == u"bot check") {
        site_->challenge_visitor_ids(1);
    } else if (then == u"refused") {
        site_->refuse_client_version(QStringLiteral("0.147.945"), 403);
    }
    std::optional<PlayerResult> again;
    QString text;
    {
        const BackgroundJob transfer(
            [&] {
                // A thread's network access is its own.
                BlockingHttp own(site_->config(), [deadline = QDeadlineTimer(30000)] { return deadline.hasExpired(); });
                try {
                    again = conversation.ask_same_identity(own);
                } catch (const StreamBackendError& refused) {
                    text = refused.text();
                }
            },
            [] {});
        QTRY_VERIFY_WITH_TIMEOUT(transfer.finished(), 30000);  // the fake site answers on this thread
    }
    QCOMPARE(text, failure);
    QCOMPARE(site_->api_calls().mid(calls_before), calls);
    if (failure.isEmpty()) {
        QVERIFY(again);
        QCOMPARE(again->identity, first.identity);
        QCOMPARE(again->response.streams.size(), first.response.streams.size());
        for (qsizetype i = 0; i < first.response.streams.size(); ++i) {
            QCOMPARE(again->response.streams[i].itag, first.response.streams[i].itag);
            QCOMPARE(again->response.streams[i].size, first.response.streams[i].size);
            QVERIFY(again->response.streams[i].url != first.response.streams[i].url);
        }
    }
}

void TestSiteClient::unkind_site_ends_with_the_whole_file_or_a_clear_text_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("failure");  // empty: the file is saved
    // What the saved file is made of: "noise", byte for byte the visionOS client's single-file stream, or the
    // streams the iOS producer client listed (H.264 and AAC only); empty when nothing is saved.
    QTest::addColumn<QString>("made_from");
    QTest::addColumn<QString>("status");  // a status line shown on the way; empty: none looked for
    const QString none;
    const QString mp4 = QStringLiteral("mp4_360");
    const QString noise = QStringLiteral("noise");
    const QString producer_360 = QStringLiteral("134.mp4 140.m4a");
    const QString bot_check = QStringLiteral(
        "o site pediu para confirmar que você não é um robô (está bloqueando esta conexão); tente de novo daqui a "
        "meia hora ou em outra rede");
    const QString kids =
        QStringLiteral("o site não entrega vídeos feitos para crianças a este programa; tente outro vídeo");
    const QString bot_retry = QStringLiteral("O site pediu uma verificação; tentando de novo em 0,01 s…");
    QTest::newRow("bot check for two visitor ids")
        << QStringLiteral("challenge 2") << mp4 << none << noise << bot_retry;
    QTest::newRow("bot check for every visitor id")
        << QStringLiteral("challenge 100") << mp4 << bot_check << none << none;
    QTest::newRow("bot check that passes only the id it carried")
        << QStringLiteral("carried only") << mp4 << none << noise
        << QStringLiteral("O site pediu uma verificação; tentando de novo em 0,005 s…");
    QTest::newRow("bot check for every visionOS call")
        << QStringLiteral("bot check visionos") << mp4 << none << producer_360 << bot_retry;
    QTest::newRow("bot check for every visionOS call, MP3")
        << QStringLiteral("bot check visionos") << QStringLiteral("mp3") << none << QStringLiteral("140.m4a") << none;
    QTest::newRow("bot check for every visionOS call, MP4 720p")
        << QStringLiteral("bot check visionos") << QStringLiteral("mp4_720") << none
        << QStringLiteral("136.mp4 140.m4a") << none;
    QTest::newRow("bot check for every visionOS call, the iOS producer client retired")
        << QStringLiteral("bot check visionos, producer retired") << mp4 << bot_check << none
        << QStringLiteral("Tentando de outra maneira (4 de 4)…");
    QTest::newRow("made for kids refused to visionOS") << QStringLiteral("kids") << mp4 << none << producer_360
                                                       << QStringLiteral("Tentando de outra maneira (2 de 4)…");
    QTest::newRow("made for kids refused to every client") << QStringLiteral("kids everywhere") << mp4 << kids << none
                                                           << QStringLiteral("Tentando de outra maneira (4 de 4)…");
    QTest::newRow("reset in the middle of a range")
        << QStringLiteral("cut 1") << mp4 << none << noise << QStringLiteral("A conexão caiu; retomando…");
    QTest::newRow("resets without end")
        << QStringLiteral("cut 100") << mp4
        << QStringLiteral("a conexão com o site caiu várias vezes; verifique a conexão com a internet e tente de novo")
        << none << QStringLiteral("A conexão caiu; retomando…");
    QTest::newRow("503 once") << QStringLiteral("503") << mp4 << none << noise
                              << QStringLiteral("O servidor está ocupado; tentando de novo (1 de 7)…");
    QTest::newRow("ranges above 1 MiB refused")
        << QStringLiteral("ranges 1024") << mp4 << none << noise << QStringLiteral("Baixando em partes menores…");
    QTest::newRow("ranges above 128 KiB refused")
        << QStringLiteral("ranges 128, producer retired") << mp4
        << QStringLiteral("o site recusou a transferência do vídeo; tente de novo mais tarde") << none
        << QStringLiteral("Baixando em partes menores…");
    QTest::newRow("first identity retired") << QStringLiteral("retired 1.04") << mp4 << none << producer_360
                                            << QStringLiteral("Tentando de outra maneira (2 de 4)…");
    QTest::newRow("every identity retired")
        << QStringLiteral("retired") << mp4
        << QStringLiteral(
               "o site não aceita mais a versão deste programa; instale a última versão do Vostrel-Tube Downloader")
        << none << QStringLiteral("Tentando de outra maneira (4 de 4)…");
    QTest::newRow("streams bound to the listing identity's User-Agent")
        << QStringLiteral("user agent") << mp4 << none << producer_360
        << QStringLiteral("Tentando de outra maneira (2 de 4)…");
    QTest::newRow("streams of visionOS refused, MP3 from the Opus it listed")
        << QStringLiteral("streams of visionos") << QStringLiteral("mp3") << none << QStringLiteral("251.webm 140.m4a")
        << QStringLiteral("Tentando de outra maneira (2 de 4)…");
    QTest::newRow("streams of visionOS refused, MP4 360p from its single-file stream")
        << QStringLiteral("streams of visionos") << mp4 << none << QStringLiteral("noise.mp4 134.mp4 140.m4a")
        << QStringLiteral("Tentando de outra maneira (2 de 4)…");
    QTest::newRow("streams of the first visitor refused")
        << QStringLiteral("first visitor") << mp4 << none << noise
        << QStringLiteral("O site recusou a transferência; tentando de novo em 0,005 s…");
    QTest::newRow("stream host that resets most connections")
        << QStringLiteral("flaky") << mp4 << none << noise << none;
    QTest::newRow("address refused after its first 20 MiB")
        << QStringLiteral("expiring") << mp4 << none << noise
        << QStringLiteral("O link do vídeo expirou; pedindo outro ao site…");
    QTest::newRow("address refused after its first 20 MiB, renewed at another size")
        << QStringLiteral("expiring resized") << mp4
        << QStringLiteral("o site interrompeu ou trocou o arquivo durante a transferência; tente de novo") << noise
        << QStringLiteral("O link do vídeo expirou; pedindo outro ao site…");
    // The first identity's new answers list neither the stream nor another 360p: the next identity's is used.
    QTest::newRow("address refused after its first 20 MiB, the new answers without the stream")
        << QStringLiteral("expiring, then dropped") << mp4 << none << QStringLiteral("noise.mp4 134.mp4 140.m4a")
        << QStringLiteral("Tentando de outra maneira (2 de 4)…");
    QTest::newRow("file changed between cut and resume, If-Range honoured")
        << QStringLiteral("changed honoured") << mp4 << none << noise
        << QStringLiteral("O arquivo mudou no site; recomeçando do início…");
    QTest::newRow("file changed between cut and resume, If-Range ignored")
        << QStringLiteral("changed ignored") << mp4 << none << noise
        << QStringLiteral("O arquivo mudou no site; recomeçando do início…");
    QTest::newRow("size beyond the free space")
        << QStringLiteral("huge") << mp4
        << QStringLiteral(
               "o arquivo é maior que o espaço livre no disco; libere espaço no disco ou escolha outra pasta")
        << none << none;
    // Each of these ids is refused for its line break alone.
    QTest::newRow("visitor id with a line break")
        << QStringLiteral("visitor abc\r\ndef") << mp4 << none << noise << none;
    QTest::newRow("visitor id and a line feed") << QStringLiteral("visitor abc\n") << mp4 << none << noise << none;
    QTest::newRow("visitor id of a line feed alone") << QStringLiteral("visitor \n") << mp4 << none << noise << none;
    QTest::newRow("visitor id of 100 KB") << QStringLiteral("visitor long") << mp4 << none << noise << none;
}

void TestSiteClient::unkind_site_ends_with_the_whole_file_or_a_clear_text() {
    QFETCH(QString, condition);
    QFETCH(QString, key);
    QFETCH(QString, failure);
    QFETCH(QString, made_from);
    QFETCH(QString, status);
    const QString noise = media_.filePath(condition.startsWith(u"expiring") ? QStringLiteral("long-noise.bin")
                                                                            : QStringLiteral("noise.bin"));
    site_->serve(QStringLiteral("noise.mp4"), noise);
    site_->set_late_player(
        TITLE, LATE_MEDIA,
        {{18, QStringLiteral("noise.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""), 360,
          condition == u"huge" ? qint64(1e15) : QFileInfo(noise).size()}});
    const QByteArray retired(R"({"playabilityStatus":{"status":"ERROR",)"
                             R"("reason":"YouTube is no longer supported in this application or device."}})");
    const QString argument = condition.section(u' ', 1);
    const qint64 kib = 1024;
    if (condition.endsWith(u"producer retired")) {  // its streams are small enough for any range
        site_->set_player_for(QStringLiteral("0.147.945"), retired);
    }
    if (condition.startsWith(u"challenge")) {
        site_->challenge_visitor_ids(argument.toInt());
    } else if (condition == u"carried only") {
        site_->pass_only_ids_the_bot_check_carried();
    } else if (condition.startsWith(u"bot check visionos")) {
        site_->bot_check_every_visionos_call();
    } else if (condition == u"kids") {
        site_->refuse_made_for_kids_to_visionos();
    } else if (condition == u"kids everywhere") {
        site_->set_player(R"({"playabilityStatus":{"status":"UNPLAYABLE","reason":"This video is not available"},)"
                          R"("videoDetails":{"videoId":"M4gD1WSo5mA","title":"x"}})");
    } else if (condition.startsWith(u"cut")) {
        site_->cut_streams(argument.toInt(), 300 * kib);
    } else if (condition == u"503") {
        site_->fail_streams(1, 503);
    } else if (condition.startsWith(u"ranges")) {
        site_->limit_ranges(argument.section(u',', 0, 0).toLongLong() * kib);
    } else if (condition == u"retired 1.04") {
        site_->set_player_for(QStringLiteral("1.04"), retired);
    } else if (condition == u"retired") {
        site_->set_player(retired);
    } else if (condition == u"user agent") {
        site_->refuse_client_version(QStringLiteral("1.04"));  // the streams come from the second identity
        site_->bind_streams_to_user_agent();
    } else if (condition == u"streams of visionos") {
        for (const char* version : {"1.04", "1.02"}) {
            site_->refuse_streams_of(QString::fromLatin1(version));
        }
    } else if (condition == u"first visitor") {
        site_->refuse_streams_of_visitor(QStringLiteral("visitor-1"));
    } else if (condition == u"flaky") {
        site_->serve_streams_from_a_flaky_host(4, 5);
    } else if (condition.startsWith(u"expiring")) {
        site_->expire_addresses_after(20 * kib * kib);
        if (argument == u"resized") {
            site_->resize_streams_after_the_first_listing();
        }
        if (condition.endsWith(u"dropped")) {
            site_->list_only_in_the_first_answer(QStringLiteral("1.04"), {18, 134});
        }
    } else if (condition.startsWith(u"changed")) {
        site_->change_file_after_a_cut(QStringLiteral("noise.mp4"), media_.filePath(QStringLiteral("other-noise.bin")),
                                       300 * kib, argument == u"honoured");
    } else if (condition == u"huge") {
        // the listing tells a size no disk holds
    } else if (argument == u"long") {
        site_->hand_out_visitor_id(QString(100 * 1024, u'A'));
    } else {
        site_->hand_out_visitor_id(condition.mid(8));
    }
    QElapsedTimer ending;
    ending.start();
    const QString text = attempt(key);
    QVERIFY(ending.elapsed() < 60000);
    if (failure.isEmpty()) {
        QCOMPARE(text, QString());
        const bool mp3 = key == u"mp3";
        const QString saved = folder_->filePath(TITLE + (mp3 ? QStringLiteral(".mp3") : QStringLiteral(".mp4")));
        QCOMPARE(everything(), QStringList{QFileInfo(saved).fileName()});
        if (made_from == u"noise") {
            QVERIFY(file_bytes(saved) == file_bytes(noise));
        } else {
            QCOMPARE(set_of(site_->media_requests()), set_of(made_from.split(u' ')));
            const test_media::Probe probe = test_media::probe(saved);
            if (mp3) {
                QCOMPARE(probe.codec, QStringLiteral("mp3"));
            } else {
                QCOMPARE(probe.codecs, QStringList({QStringLiteral("h264"), QStringLiteral("aac")}));
                QCOMPARE(probe.height, key.section(u'_', 1).toInt());
            }
        }
    } else {
        QCOMPARE(text, QStringLiteral("Erro do cliente embutido: ") + failure);
        QCOMPARE(everything(), QStringList());
    }
    if (!status.isEmpty()) {
        QVERIFY2(context_->statuses().contains(status), qPrintable(context_->statuses().join(u'\n')));
    }
    // No id from the site reaches a request unchecked: every line of a head ends in CR LF, and no id
    // the client sends holds a line break.
    for (const HttpRequest& request : site_->requests()) {
        QCOMPARE(request.head.count('\n'), request.head.count("\r\n"));
        QVERIFY(!visitor_data_of(request).contains(u'\n'));
        QVERIFY(request.headers.value("x-goog-visitor-id").size() <= 512);
        QVERIFY(visitor_data_of(request).size() <= 512);
    }
    if (condition == u"expiring") {  // the transfer went on from the bytes it had, under new addresses
        QCOMPARE(site_->api_calls().count(QStringLiteral("player 1.04")), 2);
        QCOMPARE(ranges_asked_from(0), 1);
    }
    if (condition == u"expiring resized") {  // a stream of another size starts from its first byte, never joins
        QMap<QString, qint64> first_asked;
        for (const HttpRequest& request : site_->requests()) {
            const QString listing =
                QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("listing"));
            if (request.path.startsWith("/media/") && !first_asked.contains(listing)) {
                first_asked.insert(listing, request.headers.value("range").mid(6).split('-').value(0).toLongLong());
            }
        }
        QVERIFY(first_asked.size() >= 1);
        for (auto asked = first_asked.cbegin(); asked != first_asked.cend(); ++asked) {
            QVERIFY2(asked.value() == 0, qPrintable(asked.key()));
        }
    }
    if (condition.endsWith(u"dropped")) {  // the renewal, then the identity's two retries, then the next one
        QCOMPARE(site_->api_calls().count(QStringLiteral("player 1.04")), 4);
        QCOMPARE(site_->api_calls().count(QStringLiteral("player 0.147.945")), 1);
    }
    if (condition == u"huge") {
        QCOMPARE(site_->media_requests(), QStringList());
    }
    if (condition.startsWith(u"changed")) {  // the resume asked only for bytes of the version it had
        const QList<HttpRequest> requests = site_->requests();
        QVERIFY(std::any_of(requests.cbegin(), requests.cend(), [](const HttpRequest& request) {
            return request.headers.value("if-range") == "\"before\"";
        }));
    }
    if (condition == u"ranges 1024") {  // the smaller size that worked is kept: 8, 4 and 2 MiB refused only
        const QList<HttpRequest> requests = site_->requests();
        const auto larger = std::count_if(requests.cbegin(), requests.cend(), [](const HttpRequest& request) {
            const QList<QByteArray> range = request.headers.value("range").mid(6).split('-');
            return range.size() == 2 && range[1].toLongLong() - range[0].toLongLong() + 1 > 1024 * 1024;
        });
        QCOMPARE(larger, 3);
    }
}

void TestSiteClient::no_stream_is_asked_for_before_the_preroll_ads_end_data() {
    QTest::addColumn<AdShape>("shape");
    QTest::addColumn<AdTime>("told");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("then");  // what else the site does
    QTest::addColumn<int>("answers");   // player answers, each waited for
    QTest::newRow("3 s placement, MP4 from two streams")
        << AdShape::placement << AdTime::skip_offset << 3 << QStringLiteral("mp4_720") << QString() << 1;
    QTest::newRow("3 s slot told in playerVars, MP3")
        << AdShape::slot << AdTime::length_seconds << 3 << QStringLiteral("mp3") << QString() << 1;
    // Each new answer (two more tries of the first identity, then the next identity) has its own wait.
    QTest::newRow("1 s placement, the first identity's streams refused")
        << AdShape::placement << AdTime::skip_offset << 1 << QStringLiteral("mp4_360") << QStringLiteral("refused")
        << 4;
    // The answer that renews an expired address has its own wait too, on the transfer's thread.
    QTest::newRow("1 s slot, an address expired mid-stream")
        << AdShape::slot << AdTime::skip_offset << 1 << QStringLiteral("mp4_360") << QStringLiteral("expiring") << 2;
}

void TestSiteClient::no_stream_is_asked_for_before_the_preroll_ads_end() {
    QFETCH(AdShape, shape);
    QFETCH(AdTime, told);
    QFETCH(int, seconds);
    QFETCH(QString, key);
    QFETCH(QString, then);
    QFETCH(int, answers);
    site_->show_preroll_ads(shape, seconds, told);
    if (then == u"refused") {
        site_->refuse_streams_of(QStringLiteral("1.04"));
    } else if (then == u"expiring") {
        const QString noise = media_.filePath(QStringLiteral("long-noise.bin"));
        site_->serve(QStringLiteral("noise.mp4"), noise);
        site_->set_late_player(
            TITLE, LATE_MEDIA,
            {{18, QStringLiteral("noise.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""), 360,
              QFileInfo(noise).size()}});
        site_->expire_addresses_after(20 * 1024 * 1024);
    }
    QElapsedTimer job;
    job.start();
    QCOMPARE(attempt(key), QString());
    QCOMPARE(everything().size(), 1);
    QVERIFY(job.elapsed() >= answers * seconds * 1000);
    const QStringList players = site_->api_calls().filter(QStringLiteral("player "));
    QCOMPARE(players.size(), answers);
    // No stream request came before its answer's ads would have played (the host would have refused its
    // addresses for good), and none waited for the ad that plays later in the video, ten times as long.
    const QList<qint64> leads = site_->stream_request_leads_ms();
    QVERIFY(!leads.isEmpty());
    for (const qint64 lead : leads) {
        QVERIFY2(lead >= seconds * 1000, qPrintable(QString::number(lead)));
    }
    QVERIFY2(leads.first() < seconds * 1000 + 5000, qPrintable(QString::number(leads.first())));
    // Counted down a second at a time, then the step's own line again.
    const QStringList statuses = context_->statuses();
    qsizetype at = 0;
    for (int left = seconds; left >= 1; --left) {
        at = statuses.indexOf(QStringLiteral("O site pede para esperar ") + QString::number(left) +
                                  QStringLiteral(" s antes do download…"),
                              at);
        QVERIFY2(at >= 0, qPrintable(statuses.join(u'\n')));
    }
}

void TestSiteClient::a_long_preroll_ad_is_waited_for_at_most_the_bound() {
    // An ad of 500 s, and a host that refuses an early address for the first 1.5 s; the bound here is
    // those 1.5 s (60 s as shipped).
    site_->show_preroll_ads(AdShape::slot, 500, AdTime::skip_offset, 1500);
    SiteConfig config = site_->config();
    config.longest_preroll_wait_ms = 1500;
    SiteStreamBackend backend(config, ffmpeg_);
    QElapsedTimer job;
    job.start();
    QCOMPARE(attempt(backend, QStringLiteral("mp3")), QString());
    QVERIFY(job.elapsed() < 30000);
    QCOMPARE(everything(), QStringList{TITLE + QStringLiteral(".mp3")});
    const QList<qint64> leads = site_->stream_request_leads_ms();
    QVERIFY(!leads.isEmpty());
    QVERIFY2(leads.first() >= 1500 && leads.first() < 10000, qPrintable(QString::number(leads.first())));
    QVERIFY(context_->statuses().contains(QStringLiteral("O site pede para esperar 2 s antes do download…")));
    QVERIFY(!context_->statuses().contains(QStringLiteral("O site pede para esperar 500 s antes do download…")));
}

void TestSiteClient::a_cancel_during_the_preroll_wait_ends_the_job_at_once() {
    site_->show_preroll_ads(AdShape::placement, 30);
    QString failure;
    const BackgroundJob job([&] { failure = attempt(QStringLiteral("mp4_720")); },
                            [this] { context_->cancelled = true; });
    const QString waiting = QStringLiteral("O site pede para esperar 30 s antes do download…");
    QTRY_VERIFY_WITH_TIMEOUT(context_->statuses().contains(waiting), 10000);
    QElapsedTimer cancelled;
    cancelled.start();
    context_->cancelled = true;
    QTRY_VERIFY_WITH_TIMEOUT(job.finished(), 5000);
    QVERIFY2(cancelled.elapsed() < 1000, qPrintable(QString::number(cancelled.elapsed())));
    QCOMPARE(failure, QStringLiteral("Erro do cliente embutido: transferência interrompida"));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::video_and_audio_are_fetched_at_the_same_time() {
    // A video of four ranges, each taking a while: the audio is asked for before the video's last range.
    site_->serve(QStringLiteral("slow.mp4"), media_.filePath(QStringLiteral("long-noise.bin")), std::nullopt, 20);
    QMap<int, QString> media = LATE_MEDIA;
    media[136] = QStringLiteral("slow.mp4");
    site_->set_late_player(TITLE, media);
    attempt(QStringLiteral("mp4_720"));  // noise: the join itself fails
    const QStringList fetched = site_->media_requests();
    QCOMPARE(fetched.count(QStringLiteral("slow.mp4")), 4);
    QVERIFY2(fetched.indexOf(QStringLiteral("140.m4a")) < fetched.lastIndexOf(QStringLiteral("slow.mp4")),
             qPrintable(fetched.join(u' ')));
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
        << QStringLiteral("missing")
        << QStringLiteral(
               "Erro do cliente embutido: o site não encontrou o arquivo do vídeo; tente de novo mais tarde");
    QTest::newRow("ffmpeg cannot join") << QStringLiteral("broken")
                                        << QStringLiteral(
                                               "Erro do cliente embutido: o ffmpeg não conseguiu juntar vídeo e "
                                               "áudio: ");
    QTest::newRow("audio refused while the video arrives")
        << QStringLiteral("refused mid-video")
        << QStringLiteral(
               "Erro do cliente embutido: o site não encontrou o arquivo do vídeo; tente de novo mais tarde");
    QTest::newRow("closing mid-transfer")
        << QStringLiteral("closing") << QStringLiteral("Erro do cliente embutido: transferência interrompida");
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
    } else if (how == u"refused mid-video") {  // the video alone would take over a minute
        site_->serve(QStringLiteral("slow.mp4"), media_.filePath(QStringLiteral("noise.bin")), std::nullopt, 3000);
        media[136] = QStringLiteral("slow.mp4");
        media[140] = QStringLiteral("gone.m4a");
    } else {  // both streams slow: closing must stop both transfers
        site_->serve(QStringLiteral("slow.mp4"), media_.filePath(QStringLiteral("noise.bin")), std::nullopt, 200);
        site_->serve(QStringLiteral("slow.m4a"), media_.filePath(QStringLiteral("noise.bin")), std::nullopt, 200);
        media[136] = QStringLiteral("slow.mp4");
        media[140] = QStringLiteral("slow.m4a");
    }
    site_->set_late_player(TITLE, media);
    QString failure;
    const BackgroundJob job([&] { failure = attempt(QStringLiteral("mp4_720")); },
                            [this] { context_->cancelled = true; });
    if (how == u"closing") {
        // Mid-transfer: a stream's part file in the work folder holds its first bytes.
        const auto bytes_written = [this] {
            QDirIterator found(folder_->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (found.hasNext()) {
                if (found.nextFileInfo().size() > 0) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(bytes_written());
        context_->cancelled = true;
    }
    QTRY_VERIFY_WITH_TIMEOUT(job.finished(), 30000);
    QVERIFY2(failure.startsWith(text), qPrintable(failure));
    QCOMPARE(everything(), QStringList());
}

void TestSiteClient::both_streams_of_a_join_count_towards_one_total() {
    // Each stream in eight pieces far enough apart to arrive apart even on a slow, busy machine.
    for (const QString& name : {QStringLiteral("136.mp4"), QStringLiteral("140.m4a")}) {
        site_->serve_slowly(name, media_.filePath(name), QFileInfo(media_.filePath(name)).size() / 8 + 1, 25);
    }
    QCOMPARE(attempt(QStringLiteral("mp4_720")), QString());
    const qint64 total = QFileInfo(media_.filePath(QStringLiteral("136.mp4"))).size() +
                         QFileInfo(media_.filePath(QStringLiteral("140.m4a"))).size();
    const QList<TransferProgress> reports = context_->progress();
    QVERIFY2(reports.size() > 4, qPrintable(QString::number(reports.size())));
    qint64 last_done = 0;
    for (const TransferProgress& report : reports) {
        QCOMPARE(report.total_bytes.value_or(-1), total);  // from the first byte on, both streams' size
        QVERIFY(report.done_bytes >= last_done);
        last_done = report.done_bytes;
    }
    QCOMPARE(last_done, total);
    QCOMPARE(context_->statuses().constLast(), QStringLiteral("Juntando vídeo e áudio…"));
}

void TestSiteClient::the_joining_ffmpeg_is_told_and_ended_data() {
    QTest::addColumn<QByteArray>("ffmpeg_script");  // a stand-in for ffmpeg
    QTest::addColumn<bool>("close_window");         // once the stand-in has started
    QTest::addColumn<QString>("text");
    QTest::newRow("ffmpeg fails for a full disk")
        << QByteArray("echo 'Error writing trailer: No space left on device' >&2\nexit 1\n") << false
        << QStringLiteral(
               "Erro do cliente embutido: o disco está cheio; libere espaço no disco ou escolha outra pasta");
    QTest::newRow("window closed during the join")
        << QByteArray("touch \"$(dirname \"$0\")/started\"\nsleep 600\n") << true
        << QStringLiteral("Erro do cliente embutido: junção interrompida");
}

void TestSiteClient::the_joining_ffmpeg_is_told_and_ended() {
#ifdef Q_OS_WIN
    QSKIP("the stand-in ffmpeg is a shell script");
#else
    QFETCH(QByteArray, ffmpeg_script);
    QFETCH(bool, close_window);
    QFETCH(QString, text);
    QTemporaryDir scripts;
    const QString ffmpeg = write_script(scripts.filePath(QStringLiteral("ffmpeg")), ffmpeg_script);
    QString failure;
    const BackgroundJob job(
        [&] {
            SiteStreamBackend backend(site_->config(), ffmpeg);
            failure = attempt(backend, QStringLiteral("mp4_720"));
        },
        [this] { context_->cancelled = true; });
    if (close_window) {
        QTRY_VERIFY(QFileInfo::exists(scripts.filePath(QStringLiteral("started"))));
        context_->cancelled = true;
    }
    QTRY_VERIFY_WITH_TIMEOUT(job.finished(), 30000);
    QCOMPARE(failure, text);
    QCOMPARE(everything(), QStringList());  // the streams and the work folder went
#endif
}

void TestSiteClient::files_carry_title_channel_and_cover_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("thumbnail");  // how the site offers it
    QTest::addColumn<int>("cover_width");    // 0: no cover
    QTest::newRow("MP3, the largest JPEG of the list") << QStringLiteral("mp3") << QStringLiteral("listed") << 480;
    QTest::newRow("MP3, no thumbnail listed") << QStringLiteral("mp3") << QStringLiteral("none") << 0;
    QTest::newRow("MP3, thumbnail missing (404)") << QStringLiteral("mp3") << QStringLiteral("missing") << 0;
    QTest::newRow("MP3, thumbnail above 2 MiB") << QStringLiteral("mp3") << QStringLiteral("huge") << 0;
    QTest::newRow("MP3, thumbnail not an image") << QStringLiteral("mp3") << QStringLiteral("page") << 0;
    QTest::newRow("MP3, thumbnail a broken JPEG") << QStringLiteral("mp3") << QStringLiteral("broken") << 0;
    QTest::newRow("MP3, thumbnail wider than 2048 pixels") << QStringLiteral("mp3") << QStringLiteral("wide") << 0;
    // ffmpeg reads a PNG well, yet the cover of an MP3 is a JPEG.
    QTest::newRow("MP3, thumbnail a PNG at a JPEG's address") << QStringLiteral("mp3") << QStringLiteral("png") << 0;
    QTest::newRow("MP3, thumbnail on a host outside the site")
        << QStringLiteral("mp3") << QStringLiteral("outside") << 0;
    QTest::newRow("MP3, thumbnail redirected outside the site")
        << QStringLiteral("mp3") << QStringLiteral("redirected") << 0;
    QTest::newRow("MP3, thumbnail endless") << QStringLiteral("mp3") << QStringLiteral("endless") << 0;
    QTest::newRow("joined MP4") << QStringLiteral("mp4_720") << QStringLiteral("listed") << 0;
}

void TestSiteClient::files_carry_title_channel_and_cover() {
    QFETCH(QString, key);
    QFETCH(QString, thumbnail);
    QFETCH(int, cover_width);
    const QByteArray large = file_bytes(media_.filePath(QStringLiteral("large.jpg")));
    const auto page = [](const QByteArray& body, const QByteArray& type) {
        return HttpResponse::text(200, body, type);
    };
    // Smallest first and a WebP among them, as the site lists them.
    QList<FakeThumbnail> thumbnails{{QStringLiteral("/vi/M4gD1WSo5mA/default.jpg"), 120, 90},
                                    {QStringLiteral("/vi_webp/M4gD1WSo5mA/maxresdefault.webp"), 1280, 720},
                                    {QStringLiteral("/vi/M4gD1WSo5mA/hqdefault.jpg?sqp=-oaymw"), 480, 360}};
    site_->set_page("/vi/M4gD1WSo5mA/default.jpg",
                    page(file_bytes(media_.filePath(QStringLiteral("small.jpg"))), "image/jpeg"));
    site_->set_page("/vi_webp/M4gD1WSo5mA/maxresdefault.webp", page(large, "image/webp"));
    if (thumbnail == u"listed") {
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg", page(large, "image/jpeg"));
    } else if (thumbnail == u"none") {
        thumbnails.clear();
    } else if (thumbnail == u"huge") {  // a good picture, but past the limit
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg",
                        page(large + QByteArray(StreamVideo::COVER_LIMIT, '\0'), "image/jpeg"));
    } else if (thumbnail == u"page") {
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg", page("<html>Erro</html>", "image/jpeg"));
    } else if (thumbnail == u"png") {
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg",
                        page(file_bytes(media_.filePath(QStringLiteral("large.png"))), "image/jpeg"));
    } else if (thumbnail == u"broken") {
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg", page(large.left(4) + QByteArray(4096, 'x'), "image/jpeg"));
    } else if (thumbnail == u"wide") {
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg",
                        page(file_bytes(media_.filePath(QStringLiteral("wide.jpg"))), "image/jpeg"));
    } else if (thumbnail == u"redirected") {
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg",
                        HttpResponse::redirect(QStringLiteral("http://127.0.0.2:9/vi/M4gD1WSo5mA/hqdefault.jpg")));
    } else if (thumbnail == u"endless") {
        HttpResponse endless = page(large, "image/jpeg");
        endless.endless = true;
        site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg", endless);
    } else if (thumbnail == u"outside") {
        thumbnails = {{QStringLiteral("http://127.0.0.2:9/vi/M4gD1WSo5mA/hqdefault.jpg"), 480, 360}};
    }
    site_->set_details(CHANNEL, thumbnails);
    site_->set_late_player(TITLE, LATE_MEDIA);

    QCOMPARE(attempt(key), QString());
    const bool mp3 = key == u"mp3";
    const QString saved = TITLE + (mp3 ? QStringLiteral(".mp3") : QStringLiteral(".mp4"));
    QCOMPARE(everything(), QStringList{saved});
    const test_media::Probe probe = test_media::probe(folder_->filePath(saved));
    QCOMPARE(probe.title, TITLE);
    QCOMPARE(probe.artist, CHANNEL);
    QCOMPARE(probe.cover_width, cover_width);
    if (mp3) {
        QCOMPARE(file_bytes(folder_->filePath(saved)).left(4), QByteArray("ID3\x03"));  // ID3v2.3
        QCOMPARE(probe.bit_rate, qint64(192000));
    }
    if (cover_width > 0) {
        QCOMPARE(probe.cover_codec, QStringLiteral("mjpeg"));
        QCOMPARE(probe.cover_kind, QStringLiteral("Cover (front)"));
    }
    QStringList pictures_asked;
    for (const HttpRequest& request : site_->requests()) {
        if (request.path.startsWith("/vi")) {
            pictures_asked.append(QString::fromUtf8(request.path));
        }
    }
    // One picture at most, and only for an MP3: never the WebP, never the smaller JPEG.
    const bool asked = mp3 && thumbnail != u"none" && thumbnail != u"outside";
    QCOMPARE(pictures_asked, asked ? QStringList{QStringLiteral("/vi/M4gD1WSo5mA/hqdefault.jpg")} : QStringList());
}

void TestSiteClient::closing_while_the_thumbnail_arrives_leaves_nothing() {
    HttpResponse slow = HttpResponse::text(200, file_bytes(media_.filePath(QStringLiteral("large.jpg"))), "image/jpeg");
    slow.drip_bytes = 512;  // a minute for the whole picture
    slow.drip_delay_ms = 1000;
    site_->set_page("/vi/M4gD1WSo5mA/hqdefault.jpg", slow);
    site_->set_details(CHANNEL, {{QStringLiteral("/vi/M4gD1WSo5mA/hqdefault.jpg"), 480, 360}});
    site_->set_late_player(TITLE, LATE_MEDIA);
    QString failure;
    const BackgroundJob job([&] { failure = attempt(QStringLiteral("mp3")); }, [this] { context_->cancelled = true; });
    const auto picture_asked = [this] {
        const QList<HttpRequest> requests = site_->requests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [](const HttpRequest& request) { return request.path.startsWith("/vi/"); });
    };
    QTRY_VERIFY(picture_asked());
    context_->cancelled = true;
    QTRY_VERIFY_WITH_TIMEOUT(job.finished(), 5000);
    QCOMPARE(failure, QStringLiteral("Erro do cliente embutido: transferência interrompida"));
    QCOMPARE(everything(), QStringList());  // neither the saved stream nor an MP3
}

void TestSiteClient::tags_of_the_sites_stream_files_are_left_out_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("MP3") << QStringLiteral("mp3");
    QTest::newRow("joined MP4") << QStringLiteral("mp4_720");
}

void TestSiteClient::tags_of_the_sites_stream_files_are_left_out() {
    QFETCH(QString, key);
    // Streams that say things of themselves, past the checks the site's texts go through.
    QTemporaryDir tagged;
    QMap<int, QString> media = LATE_MEDIA;
    for (const auto& [itag, name] :
         {std::pair{136, QStringLiteral("136.mp4")}, std::pair{140, QStringLiteral("140.m4a")},
          std::pair{251, QStringLiteral("251.webm")}}) {
        const QString path = tagged.filePath(name);
        test_media::make_with_ffmpeg({QStringLiteral("-i"), media_.filePath(name), QStringLiteral("-c"),
                                      QStringLiteral("copy"), QStringLiteral("-metadata"),
                                      QStringLiteral("album=Álbum\ndo site"), QStringLiteral("-metadata"),
                                      QStringLiteral("comment=-y"), path});
        site_->serve(QStringLiteral("tagged-") + name, path);
        media[itag] = QStringLiteral("tagged-") + name;
    }
    site_->set_details(CHANNEL, {});
    site_->set_late_player(TITLE, media);
    QCOMPARE(attempt(key), QString());
    const QStringList saved = everything();
    QCOMPARE(saved.size(), 1);
    const test_media::Probe probe = test_media::probe(folder_->filePath(saved.first()));
    QCOMPARE(probe.title, TITLE);
    QCOMPARE(probe.artist, CHANNEL);
    QVERIFY2(!probe.tag_names.contains(QStringLiteral("album"), Qt::CaseInsensitive) &&
                 !probe.tag_names.contains(QStringLiteral("comment"), Qt::CaseInsensitive),
             qPrintable(probe.tag_names.join(u' ')));
}

void TestSiteClient::hostile_tag_texts_reach_the_file_as_one_tamed_line_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("tagged_title");
    QTest::addColumn<QString>("tagged_artist");
    const QString options = QStringLiteral("-metadata\ntitle=Outro\r\n-y");
    const QString controls = QStringLiteral("Nome") + QChar(0) + QStringLiteral("cortado\x1b[31m\x7f fim");
    for (const QString& key : {QStringLiteral("mp3"), QStringLiteral("mp4_720")}) {
        QTest::newRow(qPrintable(key + QStringLiteral(", option-like lines")))
            << key << options << QStringLiteral("-y") << QStringLiteral("-metadata title=Outro -y")
            << QStringLiteral("-y");
        QTest::newRow(qPrintable(key + QStringLiteral(", control characters")))
            << key << controls << QStringLiteral("artist=Outro\tcanal") << QStringLiteral("Nome cortado [31m fim")
            << QStringLiteral("artist=Outro canal");
        QTest::newRow(qPrintable(key + QStringLiteral(", text beyond Latin-1")))
            << key << QStringLiteral("日本語 🎸 ação") << QStringLiteral("Канал") << QStringLiteral("日本語 🎸 ação")
            << QStringLiteral("Канал");
        // What ffmpeg's metadata files and filter graphs give a meaning: plain letters in a tag.
        QTest::newRow(qPrintable(key + QStringLiteral(", metadata syntax")))
            << key << QStringLiteral("a=b;c#d\\e\\\n[f]:'g'") << QStringLiteral(";FFMETADATA1\n#x=y\\")
            << QStringLiteral("a=b;c#d\\e\\ [f]:'g'") << QStringLiteral(";FFMETADATA1 #x=y\\");
        // Marks that turn the text's direction: "Aula<RLO>4pm.exe" would read as "Aulaexe.mp4".
        QTest::newRow(qPrintable(key + QStringLiteral(", direction marks")))
            << key << QStringLiteral("Aula\u202E4pm.exe\u2066 de\u200F violão\u2069")
            << QStringLiteral("Canal\u061C do\u202A Zé\u202C\u200E") << QStringLiteral("Aula4pm.exe de violão")
            << QStringLiteral("Canal do Zé");
        QTest::newRow(qPrintable(key + QStringLiteral(", other invisible marks")))
            << key << QStringLiteral("Aula\u200B de\u2060 violão\uFEFF\U000E0041")
            << QStringLiteral("Canal\u00AD do\u200D Zé\u034F") << QStringLiteral("Aula de violão")
            << QStringLiteral("Canal do Zé");
        QTest::newRow(qPrintable(key + QStringLiteral(", 10 KB texts")))
            << key << QString(qsizetype(10) * 1024, u'á') << QString(qsizetype(10) * 1024, u'z')
            << QString(300, u'á') + u'…' << QString(300, u'z') + u'…';
    }
}

void TestSiteClient::hostile_tag_texts_reach_the_file_as_one_tamed_line() {
    QFETCH(QString, key);
    QFETCH(QString, title);
    QFETCH(QString, channel);
    QFETCH(QString, tagged_title);
    QFETCH(QString, tagged_artist);
    site_->set_details(channel, {});
    site_->set_late_player(title, LATE_MEDIA);
    QCOMPARE(attempt(key), QString());
    const QStringList saved = everything();
    QCOMPARE(saved.size(), 1);
    const test_media::Probe probe = test_media::probe(folder_->filePath(saved.first()));
    QCOMPARE(probe.title, tagged_title);
    QCOMPARE(probe.artist, tagged_artist);
    QVERIFY2(!holds_an_invisible_mark(saved.first()), qPrintable(saved.first()));
}

// The cancel reaches the job after the last step's own look at it, as the file is about to get its
// final name: the job is cancelled and leaves nothing, stream, part file or work folder.
void TestSiteClient::a_cancel_just_before_the_final_name_leaves_nothing_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("single_file");  // the site lists a 360p MP4 of its own (no join)
    QTest::newRow("MP3 made from the audio stream") << QStringLiteral("mp3") << false;
    QTest::newRow("MP4 joined from two streams") << QStringLiteral("mp4_720") << false;
    QTest::newRow("MP4 the site serves whole") << QStringLiteral("mp4_360") << true;
}

void TestSiteClient::a_cancel_just_before_the_final_name_leaves_nothing() {
    QFETCH(QString, key);
    QFETCH(bool, single_file);
    if (single_file) {
        const QString whole = media_.filePath(QStringLiteral("noise.bin"));
        site_->serve(QStringLiteral("noise.mp4"), whole);
        site_->set_player(
            TITLE,
            {{18, QStringLiteral("noise.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""), 360,
              QFileInfo(whole).size()}},
            {});
    } else {
        site_->set_late_player(TITLE, LATE_MEDIA);
    }
    context_->cancel_at_placing = true;
    QVERIFY(!attempt(key).isEmpty());
    QCOMPARE(context_->placings_refused.load(), 1);
    QCOMPARE(everything(), QStringList());
}

QTEST_GUILESS_MAIN(TestSiteClient)
#include "test_site_client.moc"
