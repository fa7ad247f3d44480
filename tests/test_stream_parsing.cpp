#include "base/file_naming.h"
#include "stream/player_response.h"
#include "stream/site_link.h"
#include "stream/stream_backend.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(VOSTREL_FIXTURES "/player/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", name);
    }
    return file.readAll();
}

QString failure_of(const QByteArray& body, const QString& id) {
    try {
        parse_player_response(body, id);
    } catch (const StreamBackendError& failure) {
        return failure.text();
    }
    return {};
}

const QStringList HOSTS{QStringLiteral("youtu.be"), QStringLiteral("www.youtube.com"), QStringLiteral("youtube.com"),
                        QStringLiteral("m.youtube.com")};

}  // namespace

class TestStreamParsing final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streams_are_listed_in_site_order_with_plain_urls_only();
    void refusals_carry_the_sites_reason_data();
    void refusals_carry_the_sites_reason();
    void request_asks_for_the_video_with_the_client_identity();
    void selection_filters_orders_and_takes_the_first();
    void only_links_of_the_site_name_a_video_data();
    void only_links_of_the_site_name_a_video();
    void titles_become_safe_file_names_data();
    void titles_become_safe_file_names();
    void existing_files_are_never_reused();
};

void TestStreamParsing::streams_are_listed_in_site_order_with_plain_urls_only() {
    const PlayerResponse response = parse_player_response(fixture("ok_mixed.json"), QStringLiteral("M4gD1WSo5mA"));
    QCOMPARE(response.title, QStringLiteral("Aula 3: Direito \"autoral\" / coreografia"));

    QList<int> itags;
    for (const StreamEntry& stream : response.streams) {
        itags.append(stream.itag);
    }
    QCOMPARE(itags, QList<int>({18, 136, 140, 250}));  // cipher-only 251 and url-less 599 are left out

    const StreamEntry& progressive = response.streams[0];
    QCOMPARE(progressive.kind, StreamKind::progressive);
    QCOMPARE(progressive.extension, QStringLiteral("mp4"));
    QCOMPARE(progressive.resolution, QStringLiteral("360p"));
    QCOMPARE(progressive.codecs, QStringLiteral("avc1.42001E, mp4a.40.2"));
    QVERIFY(!progressive.size);  // often absent for single-file formats

    const StreamEntry& video = response.streams[1];
    QCOMPARE(video.kind, StreamKind::video_only);
    QCOMPARE(video.resolution, QStringLiteral("720p"));  // from the height, whatever the frame rate
    QCOMPARE(video.size.value_or(0), qint64(18005730));  // sizes arrive as strings

    QCOMPARE(response.streams[2].kind, StreamKind::audio_only);
    QCOMPARE(response.streams[2].extension, QStringLiteral("m4a"));
    QCOMPARE(response.streams[2].bitrate, qint64(130762));
    QCOMPARE(response.streams[3].extension, QStringLiteral("webm"));
    QCOMPARE(response.streams[3].size.value_or(0), qint64(12345));  // or as numbers
}

void TestStreamParsing::refusals_carry_the_sites_reason_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("unplayable") << fixture("unplayable.json") << QStringLiteral("it3OtbTxQk0")
                                << QStringLiteral("vídeo indisponível: This video is not available");
    QTest::newRow("private, wrapped, reason in messages")
        << fixture("login_required.json") << QStringLiteral("abcdefghijk")
        << QStringLiteral("vídeo indisponível: This is a private video. Please sign in to verify that you may see it.");
    QTest::newRow("outdated client") << fixture("api_error.json") << QStringLiteral("abcdefghijk")
                                     << QStringLiteral("o site recusou o pedido: Precondition check failed.");
    QTest::newRow("another video") << fixture("ok_mixed.json") << QStringLiteral("aaaaaaaaaaa")
                                   << QStringLiteral("o site respondeu com outro vídeo");
    QTest::newRow("malformed JSON") << QByteArray("{\"playabilityStatus\": {") << QStringLiteral("abcdefghijk")
                                    << QStringLiteral("resposta do site ilegível");
    QTest::newRow("not an object") << QByteArray("[1,2]") << QStringLiteral("abcdefghijk")
                                   << QStringLiteral("resposta do site ilegível");
    QTest::newRow("no status") << QByteArray("{\"videoDetails\":{}}") << QStringLiteral("abcdefghijk")
                               << QStringLiteral("resposta do site sem situação do vídeo");
}

void TestStreamParsing::refusals_carry_the_sites_reason() {
    QFETCH(QByteArray, body);
    QFETCH(QString, id);
    QFETCH(QString, text);
    QCOMPARE(failure_of(body, id), text);
}

void TestStreamParsing::request_asks_for_the_video_with_the_client_identity() {
    const QJsonObject body = QJsonDocument::fromJson(player_request_body(QStringLiteral("M4gD1WSo5mA"))).object();
    QCOMPARE(body.value(QStringLiteral("videoId")).toString(), QStringLiteral("M4gD1WSo5mA"));
    QVERIFY(body.value(QStringLiteral("contentCheckOk")).toBool());
    const QJsonObject client =
        body.value(QStringLiteral("context")).toObject().value(QStringLiteral("client")).toObject();
    QCOMPARE(client.value(QStringLiteral("clientName")).toString(), QStringLiteral("VISIONOS"));
    QVERIFY(!client.value(QStringLiteral("clientVersion")).toString().isEmpty());
}

void TestStreamParsing::selection_filters_orders_and_takes_the_first() {
    const auto entry = [](int itag, StreamKind kind, const char* extension, int height) {
        StreamEntry stream;
        stream.itag = itag;
        stream.kind = kind;
        stream.extension = QString::fromLatin1(extension);
        stream.height = height;
        stream.resolution = height > 0 ? QString::number(height) + u'p' : QString();
        return stream;
    };
    const QList<StreamEntry> streams{
        entry(1, StreamKind::progressive, "mp4", 360), entry(2, StreamKind::progressive, "webm", 720),
        entry(3, StreamKind::audio_only, "webm", 0), entry(4, StreamKind::progressive, "mp4", 480),
        entry(5, StreamKind::audio_only, "m4a", 0)};
    QCOMPARE(first_stream(filter_streams(streams, {.audio_only = true}))->itag, 3);  // listing order, not bit rate
    QVERIFY(!first_stream(filter_streams(
        streams, {.progressive = true, .extension = QStringLiteral("mp4"), .resolution = QStringLiteral("720p")})));
    const QList<StreamEntry> ordered = order_by_resolution_descending(
        filter_streams(streams, {.progressive = true, .extension = QStringLiteral("mp4")}));
    QCOMPARE(ordered.size(), 2);
    QCOMPARE(ordered[0].itag, 4);
    QVERIFY(!first_stream({}));
}

void TestStreamParsing::only_links_of_the_site_name_a_video_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("id");
    QTest::newRow("watch") << QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA&t=10")
                           << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("watch with a playlist")
        << QStringLiteral("https://youtube.com/watch?list=PL1&v=M4gD1WSo5mA") << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("mobile") << QStringLiteral("https://m.youtube.com/watch?v=M4gD1WSo5mA")
                            << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("short link") << QStringLiteral("https://youtu.be/M4gD1WSo5mA?si=abc")
                                << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("shorts") << QStringLiteral("https://www.youtube.com/shorts/M4gD1WSo5mA")
                            << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("embed") << QStringLiteral("https://www.youtube.com/embed/M4gD1WSo5mA")
                           << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("live") << QStringLiteral("https://www.youtube.com/live/M4gD1WSo5mA")
                          << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("upper-case host") << QStringLiteral("https://WWW.YouTube.com/watch?v=M4gD1WSo5mA")
                                     << QStringLiteral("M4gD1WSo5mA");
    QTest::newRow("other host") << QStringLiteral("http://127.0.0.1:8080/media/abcdefghijk.mp4") << QString();
    QTest::newRow("look-alike host") << QStringLiteral("https://www.youtube.com.evil.example/watch?v=M4gD1WSo5mA")
                                     << QString();
    QTest::newRow("user info") << QStringLiteral("https://www.youtube.com@evil.example/watch?v=M4gD1WSo5mA")
                               << QString();
    QTest::newRow("short id") << QStringLiteral("https://youtu.be/abc") << QString();
    QTest::newRow("other path") << QStringLiteral("https://www.youtube.com/results?v=M4gD1WSo5mA") << QString();
    QTest::newRow("not http") << QStringLiteral("ftp://www.youtube.com/watch?v=M4gD1WSo5mA") << QString();
}

void TestStreamParsing::only_links_of_the_site_name_a_video() {
    QFETCH(QString, link);
    QFETCH(QString, id);
    QCOMPARE(site_video_id(link, HOSTS).value_or(QString()), id);
}

void TestStreamParsing::titles_become_safe_file_names_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << QStringLiteral("Aula de violão") << QStringLiteral("Aula de violão");
    QTest::newRow("reserved characters") << QStringLiteral("a<b>c:d\"e/f\\g|h?i*j")
                                         << QStringLiteral("a_b_c_d_e_f_g_h_i_j");
    QTest::newRow("climbing out") << QStringLiteral("../../etc/passwd") << QStringLiteral("_.._etc_passwd");
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("vídeo");
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01") << QStringLiteral("a_b_c_");
    QTest::newRow("trailing dots and spaces") << QStringLiteral("fim. . ") << QStringLiteral("fim");
    QTest::newRow("device name") << QStringLiteral("con") << QStringLiteral("_con");
    QTest::newRow("device name with a dot") << QStringLiteral("LPT1.x") << QStringLiteral("_LPT1.x");
    QTest::newRow("empty") << QString() << QStringLiteral("vídeo");
    QTest::newRow("long") << QString(400, u'é') << QString(150, u'é');
}

void TestStreamParsing::titles_become_safe_file_names() {
    QFETCH(QString, title);
    QFETCH(QString, base);
    QCOMPARE(safe_file_base(title), base);
}

void TestStreamParsing::existing_files_are_never_reused() {
    QTemporaryDir folder;
    QCOMPARE(free_file_path(folder.path(), QStringLiteral("v"), QStringLiteral("mp4")),
             folder.filePath(QStringLiteral("v.mp4")));
    for (const char* name : {"v.mp4", "v (1).mp4.part"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(free_file_path(folder.path(), QStringLiteral("v"), QStringLiteral("mp4")),
             folder.filePath(QStringLiteral("v (2).mp4")));
}

QTEST_GUILESS_MAIN(TestStreamParsing)
#include "test_stream_parsing.moc"
