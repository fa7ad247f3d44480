#include "stream/byte_tally.h"
#include "stream/identity_retries.h"
#include "stream/player_response.h"
#include "stream/preroll_wait.h"
#include "stream/site_link.h"
#include "stream/stream_backend.h"
#include "stream/stream_join.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// The pre-roll shapes of a player answer, as JSON text.
QByteArray ad(const QByteArray& fields) { return R"({"instreamVideoAdRenderer":{)" + fields + "}}"; }
QByteArray placement(const QByteArray& kind, const QByteArray& renderer) {
    return R"({"adPlacementRenderer":{"config":{"adPlacementConfig":{"kind":")" + kind + R"("}},"renderer":)" +
           renderer + "}}";
}
QByteArray slot(const QByteArray& trigger, const QByteArray& content) {
    return R"({"adSlotRenderer":{"adSlotMetadata":{"triggerEvent":")" + trigger +
           R"("},"fulfillmentContent":{"fulfilledLayout":{"playerBytesAdLayoutRenderer":{"renderingContent":)" +
           content + "}}}}}";
}
QByteArray start_placements(const QByteArray& renderer) {
    return R"({"adPlacements":[)" + placement("AD_PLACEMENT_KIND_START", renderer) + "]}";
}
// `content` wrapped `levels` times in objects of one field.
QByteArray nested(const QByteArray& content, int levels) {
    return QByteArray(R"({"a":)").repeated(levels) + content + QByteArray(levels, '}');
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
    void request_asks_for_the_video_with_the_client_identity_data();
    void request_asks_for_the_video_with_the_client_identity();
    void audio_is_listed_best_first_data();
    void audio_is_listed_best_first();
    void labels_are_the_sites_and_pieced_streams_are_left_out_data();
    void labels_are_the_sites_and_pieced_streams_are_left_out();
    void channel_and_largest_jpeg_thumbnail_are_read_data();
    void channel_and_largest_jpeg_thumbnail_are_read();
    void answers_decide_the_next_step_data();
    void answers_decide_the_next_step();
    void visitor_id_is_taken_only_in_its_own_characters_data();
    void visitor_id_is_taken_only_in_its_own_characters();
    void visitor_id_a_refusal_carried_is_decoded_and_checked_again_data();
    void visitor_id_a_refusal_carried_is_decoded_and_checked_again();
    void an_identity_asks_again_twice_after_growing_waits();
    void preroll_wait_is_the_longest_ad_before_the_video_data();
    void preroll_wait_is_the_longest_ad_before_the_video();
    void preroll_wait_is_bounded_data();
    void preroll_wait_is_bounded();
    void joined_mp4_is_listed_for_each_h264_height();
    void a_joined_size_is_known_only_when_both_streams_tell_theirs_data();
    void a_joined_size_is_known_only_when_both_streams_tell_theirs();
    void selection_filters_orders_and_takes_the_first();
    void only_links_of_the_site_name_a_video_data();
    void only_links_of_the_site_name_a_video();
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
    QTest::newRow("made for kids")
        << fixture("unplayable.json") << QStringLiteral("it3OtbTxQk0")
        << QStringLiteral(
               "o site não entrega vídeos feitos para crianças a este programa; tente outro vídeo: "
               "This video is not available");
    QTest::newRow("private, wrapped, reason in messages")
        << fixture("login_required.json") << QStringLiteral("abcdefghijk")
        << QStringLiteral(
               "o vídeo é privado; só quem publicou pode assistir: This is a private video. Please sign in to verify "
               "that you may see it.");
    QTest::newRow("outdated client")
        << fixture("api_error.json") << QStringLiteral("abcdefghijk")
        << QStringLiteral(
               "o site não aceita mais a versão deste programa; instale a última versão do Vostrel-Tube Downloader: "
               "Precondition check failed.");
    QTest::newRow("another video") << fixture("ok_mixed.json") << QStringLiteral("aaaaaaaaaaa")
                                   << QStringLiteral("o site respondeu com outro vídeo; tente de novo");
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

void TestStreamParsing::request_asks_for_the_video_with_the_client_identity_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("client");  // name, version, device make and model, OS name and version
    const auto fields = [](std::initializer_list<const char*> values) {
        QStringList list;
        for (const char* value : values) {
            list.append(QString::fromLatin1(value));
        }
        return list;
    };
    QTest::newRow("visionOS 1.04, first")
        << 0 << fields({"VISIONOS", "1.04", "Apple", "RealityDevice17,1", "visionOS", "26.6.0.23O770"});
    QTest::newRow("iOS producer, second")
        << 1 << fields({"IOS_PRODUCER", "0.147.945", "Apple", "iPhone16,2", "iPhone", "18.3.2.22D82"});
    QTest::newRow("visionOS 1.02, last") << 3
                                         << fields({"VISIONOS", "1.02", "Apple", "RealityDevice14,1", "visionOS",
                                                    "25.6.0.23O471"});
}

void TestStreamParsing::request_asks_for_the_video_with_the_client_identity() {
    QFETCH(int, index);
    QFETCH(QStringList, client);
    const client_identity::ClientIdentity& identity = client_identity::IDENTITIES.at(index);
    const QJsonObject body =
        QJsonDocument::fromJson(player_request_body(QStringLiteral("M4gD1WSo5mA"), identity, QStringLiteral("v1")))
            .object();
    QCOMPARE(body.value(QStringLiteral("videoId")).toString(), QStringLiteral("M4gD1WSo5mA"));
    QVERIFY(body.value(QStringLiteral("contentCheckOk")).toBool());
    const QJsonObject asked =
        body.value(QStringLiteral("context")).toObject().value(QStringLiteral("client")).toObject();
    QStringList said;
    for (const char* field : {"clientName", "clientVersion", "deviceMake", "deviceModel", "osName", "osVersion"}) {
        said.append(asked.value(QLatin1StringView(field)).toString());
    }
    QCOMPARE(said, client);
    QCOMPARE(asked.value(QStringLiteral("visitorData")).toString(), QStringLiteral("v1"));
    QCOMPARE(asked.value(QStringLiteral("hl")).toString(), QStringLiteral("en"));  // reasons are read by their words

    const QJsonObject visitor = QJsonDocument::fromJson(visitor_request_body(identity)).object();
    QJsonObject asked_without_id = asked;
    asked_without_id.remove(QStringLiteral("visitorData"));
    QCOMPARE(visitor.value(QStringLiteral("context")).toObject().value(QStringLiteral("client")).toObject(),
             asked_without_id);
    QVERIFY(!visitor.contains(QStringLiteral("videoId")));
}

namespace {

// `details` adds to the videoDetails.
QByteArray player_with(const QJsonArray& adaptive, QJsonObject details = {}) {
    details.insert(QStringLiteral("videoId"), QStringLiteral("M4gD1WSo5mA"));
    const QJsonObject root{
        {QStringLiteral("playabilityStatus"), QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}}},
        {QStringLiteral("streamingData"), QJsonObject{{QStringLiteral("adaptiveFormats"), adaptive}}},
        {QStringLiteral("videoDetails"), details}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A format in the site's shape; `extra` adds or replaces fields.
QJsonObject format(int itag, const char* mime, const QJsonObject& extra = {}) {
    QJsonObject object{{QStringLiteral("itag"), itag},
                       {QStringLiteral("url"), QString(QStringLiteral("https://rr1---sn-a.googlevideo.com/"
                                                                      "videoplayback?itag=") +
                                                       QString::number(itag))},
                       {QStringLiteral("mimeType"), QString::fromLatin1(mime)},
                       {QStringLiteral("bitrate"), 100000}};
    for (auto field = extra.begin(); field != extra.end(); ++field) {
        object.insert(field.key(), field.value());
    }
    return object;
}

QList<int> itags_of(const QList<StreamEntry>& streams) {
    QList<int> itags;
    for (const StreamEntry& stream : streams) {
        itags.append(stream.itag);
    }
    return itags;
}

constexpr char AAC[] = "audio/mp4; codecs=\"mp4a.40.2\"";
constexpr char HE_AAC[] = "audio/mp4; codecs=\"mp4a.40.5\"";
constexpr char OPUS[] = "audio/webm; codecs=\"opus\"";
constexpr char H264[] = "video/mp4; codecs=\"avc1.4d401f\"";

QJsonObject rate(int bitrate) { return {{QStringLiteral("bitrate"), bitrate}}; }

QJsonObject track(bool is_default, const char* name) {
    return {{QStringLiteral("bitrate"), 130000},
            {QStringLiteral("audioTrack"), QJsonObject{{QStringLiteral("audioIsDefault"), is_default},
                                                       {QStringLiteral("displayName"), QString::fromLatin1(name)}}}};
}

}  // namespace

void TestStreamParsing::audio_is_listed_best_first_data() {
    QTest::addColumn<QJsonArray>("adaptive");
    QTest::addColumn<QList<int>>("itags");
    QTest::newRow("the site's order: HE-AAC first")
        << QJsonArray{format(139, HE_AAC, rate(49000)), format(140, AAC, rate(130000)), format(251, OPUS, rate(140000))}
        << QList<int>{251, 140, 139};
    QTest::newRow("HE-AAC last whatever its rate")
        << QJsonArray{format(139, HE_AAC, rate(300000)), format(140, AAC, rate(130000))} << QList<int>{140, 139};
    QTest::newRow("average rate over peak rate")
        << QJsonArray{format(
                          251, OPUS,
                          QJsonObject{{QStringLiteral("bitrate"), 200000}, {QStringLiteral("averageBitrate"), 90000}}),
                      format(140, AAC, rate(130000))}
        << QList<int>{140, 251};
    QTest::newRow("compressed dynamics last")
        << QJsonArray{format(251, OPUS,
                             QJsonObject{{QStringLiteral("bitrate"), 150000}, {QStringLiteral("isDrc"), true}}),
                      format(140, AAC, rate(130000))}
        << QList<int>{140, 251};
    QTest::newRow("the original track before dubbed ones")
        << QJsonArray{format(251, OPUS, track(false, "English (dubbed)")), format(140, AAC, track(true, "Português")),
                      format(250, OPUS, track(false, "French original"))}
        << QList<int>{140, 250, 251};
    QTest::newRow("video streams keep the site's order before audio")
        << QJsonArray{format(140, AAC), format(136, H264), format(134, H264)} << QList<int>{136, 134, 140};
}

void TestStreamParsing::audio_is_listed_best_first() {
    QFETCH(QJsonArray, adaptive);
    QFETCH(QList<int>, itags);
    QCOMPARE(itags_of(parse_player_response(player_with(adaptive), QStringLiteral("M4gD1WSo5mA")).streams), itags);
}

void TestStreamParsing::labels_are_the_sites_and_pieced_streams_are_left_out_data() {
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("label");  // empty: not listed
    const auto video = [](int width, int height, const char* label) {
        QJsonObject object{{QStringLiteral("width"), width}, {QStringLiteral("height"), height}};
        if (label) {
            object.insert(QStringLiteral("qualityLabel"), QString::fromLatin1(label));
        }
        return object;
    };
    QTest::newRow("plain") << video(1280, 720, "720p") << QStringLiteral("720p");
    QTest::newRow("frame rate") << video(1280, 720, "720p60") << QStringLiteral("720p");
    QTest::newRow("HDR") << video(1920, 1080, "1080p HDR") << QStringLiteral("1080p");
    QTest::newRow("letterboxed 1080p") << video(1920, 640, "1080p") << QStringLiteral("1080p");
    QTest::newRow("letterboxed 720p") << video(1280, 536, "720p") << QStringLiteral("720p");
    QTest::newRow("vertical short") << video(720, 1280, "720p") << QStringLiteral("720p");
    QTest::newRow("no label: the height") << video(640, 360, nullptr) << QStringLiteral("360p");
    QJsonObject live = video(1280, 720, "720p");
    live.insert(QStringLiteral("targetDurationSec"), 5);
    QTest::newRow("live") << live << QString();
    QJsonObject segmented = video(1280, 720, "720p");
    segmented.insert(QStringLiteral("type"), QStringLiteral("FORMAT_STREAM_TYPE_OTF"));
    QTest::newRow("segmented") << segmented << QString();
}

void TestStreamParsing::labels_are_the_sites_and_pieced_streams_are_left_out() {
    QFETCH(QJsonObject, extra);
    QFETCH(QString, label);
    const QList<StreamEntry> streams =
        parse_player_response(player_with({format(136, H264, extra), format(140, AAC)}), QStringLiteral("M4gD1WSo5mA"))
            .streams;
    if (label.isEmpty()) {
        QCOMPARE(itags_of(streams), QList<int>{140});
    } else {
        QCOMPARE(itags_of(streams), QList<int>({136, 140}));
        QCOMPARE(streams[0].resolution, label);
    }
}

void TestStreamParsing::channel_and_largest_jpeg_thumbnail_are_read_data() {
    QTest::addColumn<QJsonArray>("thumbnails");
    QTest::addColumn<QString>("chosen");
    const auto thumbnail = [](const char* path, int width, int height) {
        QJsonObject object{
            {QStringLiteral("url"), QString(QStringLiteral("https://i.ytimg.com") + QString::fromLatin1(path))}};
        if (width > 0) {
            object.insert(QStringLiteral("width"), width);
            object.insert(QStringLiteral("height"), height);
        }
        return object;
    };
    const QString host = QStringLiteral("https://i.ytimg.com");
    QTest::newRow("the site's list, smallest first")
        << QJsonArray{thumbnail("/vi/M4gD1WSo5mA/default.jpg", 120, 90),
                      thumbnail(
                          "/vi/M4gD1WSo5mA/hqdefault.jpg?sqp=-oaymwEcCOADEI4CSFXyq4qpAw4IARUAAIhCGAFwAcABBg==&rs=A",
                          480, 360),
                      thumbnail("/vi/M4gD1WSo5mA/sddefault.jpg", 640, 480)}
        << host + QStringLiteral("/vi/M4gD1WSo5mA/sddefault.jpg");
    QTest::newRow("a larger WebP passed over")
        << QJsonArray{thumbnail("/vi_webp/M4gD1WSo5mA/maxresdefault.webp", 1280, 720),
                      thumbnail("/vi/M4gD1WSo5mA/hqdefault.jpg?sqp=x", 480, 360)}
        << host + QStringLiteral("/vi/M4gD1WSo5mA/hqdefault.jpg?sqp=x");
    QTest::newRow("largest listed first") << QJsonArray{thumbnail("/vi/M4gD1WSo5mA/maxresdefault.JPG", 1280, 720),
                                                        thumbnail("/vi/M4gD1WSo5mA/default.jpg", 120, 90)}
                                          << host + QStringLiteral("/vi/M4gD1WSo5mA/maxresdefault.JPG");
    QTest::newRow("no sizes given") << QJsonArray{thumbnail("/vi/M4gD1WSo5mA/0.jpg", 0, 0)}
                                    << host + QStringLiteral("/vi/M4gD1WSo5mA/0.jpg");
    QTest::newRow("WebP only") << QJsonArray{thumbnail("/vi_webp/M4gD1WSo5mA/default.webp", 120, 90)} << QString();
    QTest::newRow("none") << QJsonArray{} << QString();
}

void TestStreamParsing::channel_and_largest_jpeg_thumbnail_are_read() {
    QFETCH(QJsonArray, thumbnails);
    QFETCH(QString, chosen);
    const QJsonObject details{{QStringLiteral("author"), QStringLiteral("Canal do Zé")},
                              {QStringLiteral("thumbnail"), QJsonObject{{QStringLiteral("thumbnails"), thumbnails}}}};
    const PlayerResponse response =
        parse_player_response(player_with({format(140, AAC)}, details), QStringLiteral("M4gD1WSo5mA"));
    QCOMPARE(response.channel, QStringLiteral("Canal do Zé"));
    QCOMPARE(response.thumbnail_url, chosen);
}

void TestStreamParsing::answers_decide_the_next_step_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("text");
    const auto unplayable = [](const char* state, const char* reason, bool details = false) {
        QJsonObject root{
            {QStringLiteral("playabilityStatus"), QJsonObject{{QStringLiteral("status"), QString::fromLatin1(state)},
                                                              {QStringLiteral("reason"), QString::fromUtf8(reason)}}}};
        if (details) {
            root.insert(QStringLiteral("videoDetails"),
                        QJsonObject{{QStringLiteral("videoId"), QStringLiteral("M4gD1WSo5mA")}});
        }
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    };
    const int go_on = int(SiteVerdict::go_on);
    const int again = int(SiteVerdict::ask_again);
    const int visitor = int(SiteVerdict::new_visitor_id);
    const int next = int(SiteVerdict::next_identity);
    const int refused = int(SiteVerdict::refused);
    QTest::newRow("playable") << 200 << player_with({format(140, AAC)}) << go_on << QString();
    QTest::newRow("bot check")
        << 200 << unplayable("LOGIN_REQUIRED", "Sign in to confirm you’re not a bot") << visitor
        << QStringLiteral(
               "o site pediu para confirmar que você não é um robô (está bloqueando esta conexão); "
               "tente de novo daqui a meia hora ou em outra rede: Sign in to confirm you’re not a bot");
    QTest::newRow("captcha") << 200
                             << QByteArray(R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Verify",)"
                                           R"("errorScreen":{"playerCaptchaViewModel":{}}}})")
                             << visitor
                             << QStringLiteral(
                                    "o site pediu para confirmar que você não é um robô (está bloqueando "
                                    "esta conexão); tente de novo daqui a meia hora ou em outra rede: Verify");
    QTest::newRow("rate limit") << 200 << unplayable("UNPLAYABLE", "This content isn't available, try again later.")
                                << refused
                                << QStringLiteral(
                                       "o site limitou os pedidos desta conexão; tente de novo daqui a uma "
                                       "hora: This content isn't available, try again later.");
    QTest::newRow("too many requests") << 429 << QByteArray("slow down") << refused
                                       << QStringLiteral(
                                              "o site limitou os pedidos desta conexão; tente de novo "
                                              "daqui a uma hora: HTTP 429");
    QTest::newRow("reload")
        << 200 << unplayable("UNPLAYABLE", "The page needs to be reloaded.", true) << again
        << QStringLiteral("o site pediu para recarregar a página; tente de novo: The page needs to be reloaded.");
    // Refused to the visionOS client only: another one may be served it.
    QTest::newRow("made for kids")
        << 200 << unplayable("UNPLAYABLE", "This video is not available", true) << next
        << QStringLiteral(
               "o site não entrega vídeos feitos para crianças a este programa; tente outro vídeo: "
               "This video is not available");
    QTest::newRow("age") << 200 << unplayable("LOGIN_REQUIRED", "Sign in to confirm your age") << refused
                         << QStringLiteral(
                                "o vídeo tem restrição de idade e só abre com login no site; este programa não entra "
                                "na sua conta, tente outro vídeo: "
                                "Sign in to confirm your age");
    QTest::newRow("age, inappropriate") << 200
                                        << unplayable("AGE_CHECK_REQUIRED",
                                                      "This video may be inappropriate for some users.")
                                        << refused
                                        << QStringLiteral(
                                               "o vídeo tem restrição de idade e só abre com login no site; este "
                                               "programa não entra na sua conta, tente outro vídeo: "
                                               "This video may be inappropriate for some users.");
    QTest::newRow("private") << 200 << unplayable("LOGIN_REQUIRED", "This video is private") << refused
                             << QStringLiteral(
                                    "o vídeo é privado; só quem publicou pode assistir: This video is private");
    QTest::newRow("members")
        << 200
        << unplayable("UNPLAYABLE",
                      "This video is available to this channel's members on level: "
                      "Fã (or any higher level).")
        << refused
        << QStringLiteral(
               "o vídeo é exclusivo para membros do canal; só eles podem assistir: This video is available to "
               "this channel's members on level: Fã (or any higher level).");
    QTest::newRow("premium")
        << 200 << unplayable("UNPLAYABLE", "This video is only available to Music Premium members") << refused
        << QStringLiteral(
               "o vídeo é pago ou exclusivo para assinantes; só quem pagou pode assistir: This video is only "
               "available to Music Premium members");
    QTest::newRow("country")
        << 200 << unplayable("UNPLAYABLE", "The uploader has not made this video available in your country") << refused
        << QStringLiteral(
               "o vídeo não está disponível no seu país; tente outro vídeo: The uploader has not made "
               "this video available in your country");
    QTest::newRow("unavailable") << 200 << unplayable("ERROR", "Video unavailable") << refused
                                 << QStringLiteral(
                                        "o vídeo não está disponível (foi removido ou o link está errado); confira o "
                                        "link ou tente outro vídeo: Video unavailable");
    QTest::newRow("removed") << 200 << unplayable("ERROR", "This video has been removed by the uploader") << refused
                             << QStringLiteral(
                                    "o vídeo não está disponível (foi removido ou o link está errado); confira o link "
                                    "ou tente outro vídeo: This video has been removed by the uploader");
    QTest::newRow("identity retired")
        << 200 << unplayable("ERROR", "YouTube is no longer supported in this application or device.") << next
        << QStringLiteral(
               "o site não aceita mais a versão deste programa; instale a última versão do Vostrel-Tube Downloader: "
               "YouTube is no longer supported in this application or "
               "device.");
    QTest::newRow("app outdated") << 200 << unplayable("UNPLAYABLE", "Playback error (App is outdated?)") << next
                                  << QStringLiteral(
                                         "o site não aceita mais a versão deste programa; instale a última versão do "
                                         "Vostrel-Tube Downloader: Playback error (App is "
                                         "outdated?)");
    QTest::newRow("refused version")
        << 400 << fixture("api_error.json") << next
        << QStringLiteral(
               "o site não aceita mais a versão deste programa; instale a última versão do Vostrel-Tube Downloader: "
               "Precondition check failed.");
    QTest::newRow("refused client")
        << 403
        << QByteArray(
               R"({"error":{"code":403,"message":"The caller does not have permission","status":"PERMISSION_DENIED"}})")
        << next
        << QStringLiteral(
               "o site recusou este programa; tente de novo mais tarde ou instale a última versão do Vostrel-Tube "
               "Downloader: HTTP 403 (The caller does not have permission)");
    QTest::newRow("no plain address")
        << 200
        << player_with(
               {QJsonObject{{QStringLiteral("itag"), 140}, {QStringLiteral("mimeType"), QString::fromLatin1(AAC)}}})
        << next
        << QStringLiteral("o site não ofereceu nenhum arquivo que este programa consiga baixar; tente outro vídeo");
    QTest::newRow("server fault without JSON")
        << 500 << QByteArray("<html>oops</html>") << refused << QStringLiteral("o servidor respondeu HTTP 500");
}

void TestStreamParsing::answers_decide_the_next_step() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, verdict);
    QFETCH(QString, text);
    const SiteAnswer answer = read_player_answer(status, body, QStringLiteral("M4gD1WSo5mA"));
    QCOMPARE(int(answer.verdict), verdict);
    QCOMPARE(answer.failure, text);
}

void TestStreamParsing::visitor_id_is_taken_only_in_its_own_characters_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("taken");
    QTest::newRow("URL-safe base64, percent-encoded") << QStringLiteral("CgtaQ3J2-_x%3D%3D==") << true;
    QTest::newRow("512 characters") << QString(512, u'A') << true;
    QTest::newRow("513 characters") << QString(513, u'A') << false;
    QTest::newRow("100 KB") << QString(100 * 1024, u'A') << false;
    // Each row holds one thing the check refuses: the line-break rows are of allowed characters otherwise.
    QTest::newRow("line break") << QStringLiteral("abc\r\ndef") << false;
    QTest::newRow("line feed at the end") << QStringLiteral("abc\n") << false;
    QTest::newRow("line feed alone") << QStringLiteral("\n") << false;
    QTest::newRow("space") << QStringLiteral("abc def") << false;
    QTest::newRow("plus and slash of plain base64") << QStringLiteral("ab+c/d") << false;
}

void TestStreamParsing::visitor_id_is_taken_only_in_its_own_characters() {
    QFETCH(QString, sent);
    QFETCH(bool, taken);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("responseContext"),
                                                       QJsonObject{{QStringLiteral("visitorData"), sent}}}})
                                .toJson(QJsonDocument::Compact);
    const SiteAnswer answer = read_visitor_answer(200, body);
    QCOMPARE(answer.verdict == SiteVerdict::go_on, taken);
    QCOMPARE(answer.visitor_data, taken ? sent : QString());
}

void TestStreamParsing::visitor_id_a_refusal_carried_is_decoded_and_checked_again_data() {
    QTest::addColumn<QString>("carried");
    QTest::addColumn<QString>("sent");  // empty: not taken
    QTest::newRow("percent-encoded padding") << QStringLiteral("CgtaQ3J2-_x%3D%3D") << QStringLiteral("CgtaQ3J2-_x==");
    QTest::newRow("nothing encoded") << QStringLiteral("CgtaQ3J2-_x") << QStringLiteral("CgtaQ3J2-_x");
    QTest::newRow("line break once decoded") << QStringLiteral("abc%0D%0AX-Injected:%201") << QString();
    QTest::newRow("percent sign once decoded") << QStringLiteral("abc%25") << QString();
    QTest::newRow("nothing carried") << QString() << QString();
}

void TestStreamParsing::visitor_id_a_refusal_carried_is_decoded_and_checked_again() {
    QFETCH(QString, carried);
    QFETCH(QString, sent);
    QCOMPARE(decoded_visitor_id(carried), sent);
}

void TestStreamParsing::an_identity_asks_again_twice_after_growing_waits() {
    IdentityRetries retries(1000);
    QCOMPARE(retries.next_wait(), std::optional(1000));
    QCOMPARE(retries.next_wait(), std::optional(2000));
    QCOMPARE(retries.next_wait(), std::nullopt);
    QCOMPARE(retries.next_wait(), std::nullopt);
}

void TestStreamParsing::preroll_wait_is_the_longest_ad_before_the_video_data() {
    QTest::addColumn<QByteArray>("ads");  // the answer's fields of ads, as a JSON object
    QTest::addColumn<qint64>("wait_ms");
    const QByteArray five = ad(R"("skipOffsetMilliseconds":5000)");
    QTest::newRow("no ad") << QByteArray("{}") << qint64(0);
    // Placement kinds: only the one that starts the video.
    QTest::newRow("placement at the start") << start_placements(five) << qint64(5000);
    for (const char* kind :
         {"AD_PLACEMENT_KIND_END", "AD_PLACEMENT_KIND_MILLISECONDS", "", "ad_placement_kind_start"}) {
        QTest::addRow("placement of kind \"%s\"", kind)
            << QByteArray(R"({"adPlacements":[)" + placement(kind, five) + "]}") << qint64(0);
    }
    QTest::newRow("placement without a config")
        << QByteArray(R"({"adPlacements":[{"adPlacementRenderer":{"renderer":)" + five + "}}]}") << qint64(0);
    // Slot triggers: only the one before the content.
    QTest::newRow("slot before the content")
        << QByteArray(R"({"adSlots":[)" + slot("SLOT_TRIGGER_EVENT_BEFORE_CONTENT", five) + "]}") << qint64(5000);
    for (const char* trigger : {"SLOT_TRIGGER_EVENT_LAYOUT_ID_ENTERED", "SLOT_TRIGGER_EVENT_AFTER_CONTENT", ""}) {
        QTest::addRow("slot triggered \"%s\"", trigger)
            << QByteArray(R"({"adSlots":[)" + slot(trigger, five) + "]}") << qint64(0);
    }
    // Depth: a sequence of layouts, any shape below the renderer, and a bound.
    QTest::newRow("slot with a sequence of layouts")
        << QByteArray(R"({"adSlots":[)" +
                      slot("SLOT_TRIGGER_EVENT_BEFORE_CONTENT",
                           R"({"playerBytesSequentialLayoutRenderer":{"sequentialLayouts":[)"
                           R"({"playerBytesAdLayoutRenderer":{"renderingContent":)" +
                               ad(R"("skipOffsetMilliseconds":2000)") +
                               R"(}},{"playerBytesAdLayoutRenderer":{"renderingContent":)" +
                               ad(R"("skipOffsetMilliseconds":7000)") + "}}]}}") +
                      "]}")
        << qint64(7000);
    QTest::newRow("placement with a linear sequence")
        << start_placements(R"({"linearAdSequenceRenderer":{"linearAds":[)" + five + "]}}") << qint64(5000);
    QTest::newRow("12 levels below the placement") << start_placements(nested(five, 12)) << qint64(5000);
    QTest::newRow("40 levels below the placement") << start_placements(nested(five, 40)) << qint64(0);
    QTest::newRow("an ad outside every slot") << QByteArray(R"({"playerAds":[)" + five + "]}") << qint64(0);
    // The longest counts, from both lists.
    QTest::newRow("longest of placements and slots")
        << QByteArray(
               R"({"adPlacements":[)" + placement("AD_PLACEMENT_KIND_START", ad(R"("skipOffsetMilliseconds":3000)")) +
               "," + placement("AD_PLACEMENT_KIND_START", ad(R"("skipOffsetMilliseconds":8000)")) + R"(],"adSlots":[)" +
               slot("SLOT_TRIGGER_EVENT_BEFORE_CONTENT", ad(R"("skipOffsetMilliseconds":6000)")) + "]}")
        << qint64(8000);
    const QJsonObject site = QJsonDocument::fromJson(fixture("preroll_ads.json")).object();
    QTest::newRow("both shapes as the site sends them")  // 5 s, 6.5 s and 4 s before the video, 30 s later on
        << QJsonDocument(QJsonObject{{QStringLiteral("adPlacements"), site.value(QStringLiteral("adPlacements"))},
                                     {QStringLiteral("adSlots"), site.value(QStringLiteral("adSlots"))}})
               .toJson()
        << qint64(6500);
    QTest::newRow("500 s, not bounded here")
        << start_placements(ad(R"("skipOffsetMilliseconds":500000)")) << qint64(500000);
    // The skip offset first, then the length among the player's settings.
    QTest::newRow("skip offset before the length")
        << start_placements(ad(R"("skipOffsetMilliseconds":5000,"playerVars":"length_seconds=30")")) << qint64(5000);
    QTest::newRow("length in playerVars")
        << start_placements(ad(R"("playerVars":"ad_type=video&length_seconds=15&video_id=a%3Db")")) << qint64(15000);
    QTest::newRow("length in playerVars, the last of two")
        << start_placements(ad(R"("playerVars":"length_seconds=1&length_seconds=4")")) << qint64(4000);
    QTest::newRow("length of a fraction of a second")
        << start_placements(ad(R"("playerVars":"length_seconds=2.5")")) << qint64(2500);
    QTest::newRow("skip offset as text") << start_placements(ad(R"("skipOffsetMilliseconds":"4000")")) << qint64(4000);
    QTest::newRow("skip offset that is no time, then the length")
        << start_placements(ad(R"("skipOffsetMilliseconds":-5000,"playerVars":"length_seconds=6")")) << qint64(6000);
    // Junk counts as no time.
    for (const char* junk : {"-5000", "-0.5", "\"-1\"", "\"NaN\"", "\"nan\"", "\"inf\"", "1e300", "90000000", "\"abc\"",
                             "\"\"", "true", "null", "{}", "[5000]"}) {
        QTest::addRow("skip offset %s", junk)
            << start_placements(ad(QByteArray("\"skipOffsetMilliseconds\":") + junk)) << qint64(0);
    }
    for (const char* junk : {"length_seconds=-3", "length_seconds=nan", "length_seconds=inf", "length_seconds=1e300",
                             "length_seconds=abc", "length_seconds=", "length_seconds", "seconds=5"}) {
        QTest::addRow("playerVars %s", junk)
            << start_placements(ad(QByteArray("\"playerVars\":\"") + junk + '"')) << qint64(0);
    }
    QTest::newRow("playerVars that is no text")
        << start_placements(ad(R"("playerVars":{"length_seconds":5})")) << qint64(0);
    QTest::newRow("an ad that is no object") << start_placements(R"({"instreamVideoAdRenderer":[5000]})") << qint64(0);
    QTest::newRow("lists that are no lists")
        << QByteArray(R"({"adPlacements":{"0":)" + placement("AD_PLACEMENT_KIND_START", five) + R"(},"adSlots":"x"})")
        << qint64(0);
}

void TestStreamParsing::preroll_wait_is_the_longest_ad_before_the_video() {
    QFETCH(QByteArray, ads);
    QFETCH(qint64, wait_ms);
    QJsonParseError error{};
    const QJsonObject fields = QJsonDocument::fromJson(ads, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QJsonObject answer = QJsonDocument::fromJson(fixture("ok_mixed.json")).object();
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field) {
        answer.insert(field.key(), field.value());
    }
    const PlayerResponse response =
        parse_player_response(QJsonDocument(answer).toJson(QJsonDocument::Compact), QStringLiteral("M4gD1WSo5mA"));
    QCOMPARE(response.preroll_wait_ms, wait_ms);
    QCOMPARE(response.streams.size(), 4);  // the ads change nothing else
}

void TestStreamParsing::preroll_wait_is_bounded_data() {
    QTest::addColumn<qint64>("asked_ms");
    QTest::addColumn<int>("longest_ms");
    QTest::addColumn<qint64>("waited_ms");
    QTest::newRow("none") << qint64(0) << PrerollWait::LONGEST_MS << qint64(0);
    QTest::newRow("3 s") << qint64(3000) << PrerollWait::LONGEST_MS << qint64(3000);
    QTest::newRow("500 s, at most 60") << qint64(500000) << PrerollWait::LONGEST_MS << qint64(60000);
    QTest::newRow("below zero") << qint64(-1) << PrerollWait::LONGEST_MS << qint64(0);
    QTest::newRow("bound of nothing") << qint64(3000) << 0 << qint64(0);
    QTest::newRow("bound below zero") << qint64(3000) << -5 << qint64(0);
}

void TestStreamParsing::preroll_wait_is_bounded() {
    QFETCH(qint64, asked_ms);
    QFETCH(int, longest_ms);
    QFETCH(qint64, waited_ms);
    QCOMPARE(PrerollWait::LONGEST_MS, 60000);
    QCOMPARE(PrerollWait().remaining_ms(), qint64(0));
    const PrerollWait wait(asked_ms, longest_ms);
    const qint64 remaining = wait.remaining_ms();
    QVERIFY2(remaining <= waited_ms && remaining >= waited_ms - 1000, qPrintable(QString::number(remaining)));
}

void TestStreamParsing::joined_mp4_is_listed_for_each_h264_height() {
    const QList<StreamEntry> site =
        parse_player_response(
            player_with({format(137, "video/mp4; codecs=\"avc1.640028\"",
                                QJsonObject{{QStringLiteral("height"), 1080},
                                            {QStringLiteral("qualityLabel"), QStringLiteral("1080p")}}),
                         format(136, H264,
                                QJsonObject{{QStringLiteral("height"), 720},
                                            {QStringLiteral("qualityLabel"), QStringLiteral("720p")},
                                            {QStringLiteral("contentLength"), QStringLiteral("1000")}}),
                         format(298, H264,
                                QJsonObject{{QStringLiteral("height"), 720},
                                            {QStringLiteral("qualityLabel"), QStringLiteral("720p60")},
                                            {QStringLiteral("bitrate"), 900000}}),
                         format(243, "video/webm; codecs=\"vp9\"",
                                QJsonObject{{QStringLiteral("height"), 480},
                                            {QStringLiteral("qualityLabel"), QStringLiteral("480p")}}),
                         format(139, HE_AAC, rate(49000)),
                         format(140, AAC,
                                QJsonObject{{QStringLiteral("bitrate"), 130000},
                                            {QStringLiteral("contentLength"), QStringLiteral("500")}}),
                         format(251, OPUS, rate(140000))}),
            QStringLiteral("M4gD1WSo5mA"))
            .streams;
    const QList<StreamEntry> listed = with_joined_mp4(site);
    QCOMPARE(listed.size(), site.size() + 2);  // 1080p and 720p; no H.264 at 480p
    QCOMPARE(listed[0].resolution, QStringLiteral("1080p"));
    QCOMPARE(listed[0].joined_itags, QList<int>({137, 140}));  // AAC for the MP4, never HE-AAC
    QCOMPARE(listed[1].resolution, QStringLiteral("720p"));
    QCOMPARE(listed[1].joined_itags, QList<int>({298, 140}));  // the better of the two 720p streams
    for (const StreamEntry& joined : listed.mid(0, 2)) {
        QCOMPARE(joined.kind, StreamKind::progressive);
        QCOMPARE(joined.extension, QStringLiteral("mp4"));
    }
    QCOMPARE(itags_of(listed.mid(2)), itags_of(site));
    QCOMPARE(site[4].itag, 251);
    QVERIFY(listed.last().joined_itags.isEmpty());

    const QList<StreamEntry> no_aac{site[0], site[1], site[4]};  // video and Opus only
    QCOMPARE(itags_of(with_joined_mp4(no_aac)), itags_of(no_aac));
}

void TestStreamParsing::a_joined_size_is_known_only_when_both_streams_tell_theirs_data() {
    QTest::addColumn<qint64>("video_size");  // -1: the listing tells none
    QTest::addColumn<qint64>("audio_size");
    QTest::addColumn<qint64>("learned");  // the size the first answer tells of the stream without one
    QTest::addColumn<qint64>("total");    // of the joined file
    QTest::newRow("both sizes listed") << qint64(1000) << qint64(500) << qint64(-1) << qint64(1500);
    QTest::newRow("only the video's size listed") << qint64(1000) << qint64(-1) << qint64(400) << qint64(1400);
    QTest::newRow("only the sound's size listed") << qint64(-1) << qint64(500) << qint64(900) << qint64(1400);
}

// The listing gives no total for the joined file, and the progress none until the transfer has told
// the missing size: half a total would show the bar at twice its share.
void TestStreamParsing::a_joined_size_is_known_only_when_both_streams_tell_theirs() {
    QFETCH(qint64, video_size);
    QFETCH(qint64, audio_size);
    QFETCH(qint64, learned);
    QFETCH(qint64, total);
    const auto size = [](qint64 bytes) { return bytes < 0 ? std::nullopt : std::optional<qint64>(bytes); };
    StreamEntry video;
    video.itag = 136;
    video.kind = StreamKind::video_only;
    video.extension = QStringLiteral("mp4");
    video.resolution = QStringLiteral("720p");
    video.height = 720;
    video.codecs = QStringLiteral("avc1.4d401f");
    video.size = size(video_size);
    StreamEntry audio;
    audio.itag = 140;
    audio.kind = StreamKind::audio_only;
    audio.extension = QStringLiteral("m4a");
    audio.codecs = QStringLiteral("mp4a.40.2");
    audio.size = size(audio_size);
    const QList<StreamEntry> listed = with_joined_mp4({video, audio});
    QCOMPARE(listed.first().joined_itags, QList<int>({136, 140}));
    QCOMPARE(listed.first().size, learned < 0 ? std::optional<qint64>(total) : std::nullopt);

    QList<TransferProgress> reports;
    const JobHooks hooks{{}, [&](const TransferProgress& now) { reports.append(now); }};
    ByteTally tally(hooks);
    tally.expect(video.size);
    tally.expect(audio.size);
    tally.add(100);
    if (learned >= 0) {
        QCOMPARE(reports.constLast().total_bytes, std::nullopt);
        tally.learned(learned);
        tally.add(100);
    }
    QCOMPARE(reports.constLast().done_bytes, qint64(learned < 0 ? 100 : 200));
    QCOMPARE(reports.constLast().total_bytes, std::optional<qint64>(total));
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
    QTest::newRow("id and a line feed") << QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA%0A")
                                        << QString();
    QTest::newRow("not http") << QStringLiteral("ftp://www.youtube.com/watch?v=M4gD1WSo5mA") << QString();
}

void TestStreamParsing::only_links_of_the_site_name_a_video() {
    QFETCH(QString, link);
    QFETCH(QString, id);
    QCOMPARE(site_video_id(link, HOSTS).value_or(QString()), id);
}

QTEST_GUILESS_MAIN(TestStreamParsing)
#include "test_stream_parsing.moc"
