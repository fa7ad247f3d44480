#include "player_response.h"

#include "base/site_refusal_texts.h"
#include "preroll_ads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <tuple>

namespace {

// What the user reads of the site's refusals; the site's own reason follows after ": ".
namespace texts {
const auto& BOT_CHECK = SITE_BOT_CHECK_TEXT;
const auto& RATE_LIMIT = SITE_RATE_LIMIT_TEXT;
const auto& MADE_FOR_KIDS = SITE_MADE_FOR_KIDS_TEXT;
const auto& AGE_RESTRICTED = SITE_AGE_RESTRICTED_TEXT;
const auto& PRIVATE = SITE_PRIVATE_TEXT;
const auto& MEMBERS_ONLY = SITE_MEMBERS_ONLY_TEXT;
const auto& PAID = SITE_PAID_TEXT;
const auto& COUNTRY = SITE_COUNTRY_TEXT;
const auto& UNAVAILABLE = SITE_UNAVAILABLE_TEXT;
const auto& RELOAD = SITE_RELOAD_TEXT;
const auto& CLIENT_VERSION_REFUSED = SITE_CLIENT_VERSION_REFUSED_TEXT;
const auto& CLIENT_REFUSED = SITE_CLIENT_REFUSED_TEXT;
const auto& NO_STREAM = SITE_NO_STREAM_TEXT;
const auto& OTHER_VIDEO = SITE_OTHER_VIDEO_TEXT;
const auto& NO_VISITOR_ID = SITE_ODD_ANSWER_TEXT;  // a missing visitor id is the site's fault, not the user's
}  // namespace texts

SiteAnswer refusal(SiteVerdict verdict, const char16_t* text, const QString& reason = {}) {
    SiteAnswer answer;
    answer.verdict = verdict;
    answer.failure = QString::fromUtf16(text);
    if (!reason.isEmpty()) {
        answer.failure += QStringLiteral(": ") + reason;
    }
    return answer;
}

// Sizes and durations arrive as strings, other numbers as numbers; either is accepted.
std::optional<qint64> number_of(const QJsonValue& value) {
    if (value.isDouble()) {
        return static_cast<qint64>(value.toDouble());
    }
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QString extension_for(const QString& mime) {
    if (mime == u"video/mp4") {
        return QStringLiteral("mp4");
    }
    if (mime == u"audio/mp4") {
        return QStringLiteral("m4a");
    }
    if (mime == u"video/webm" || mime == u"audio/webm") {
        return QStringLiteral("webm");
    }
    return mime.section(u'/', 1);
}

// The site's own name for the resolution, "720p" of "720p60" or "720p HDR": a letterboxed 1920x800
// is its "1080p" and a vertical 720x1280 its "720p", which the height alone would get wrong.
QString resolution_label(const QJsonObject& format, int height) {
    static const QRegularExpression leading(QStringLiteral(R"(^\s*(\d+)p)"));
    const QRegularExpressionMatch label = leading.match(format.value(QStringLiteral("qualityLabel")).toString());
    if (label.hasMatch()) {
        return label.captured(1) + u'p';
    }
    return height > 0 ? QString::number(height) + u'p' : QString();
}

// An audio stream's place in the listing: the video's own language first, then the full-quality
// codecs by bit rate; HE-AAC (made for slow links) and compressed-dynamics copies last.
struct AudioRank {
    bool other_track = false;
    bool reduced = false;
    qint64 bitrate = 0;

    bool operator<(const AudioRank& other) const {
        return std::tie(other_track, reduced, other.bitrate) < std::tie(other.other_track, other.reduced, bitrate);
    }
};

AudioRank audio_rank(const QJsonObject& format, const StreamEntry& stream) {
    AudioRank rank;
    const QJsonObject track = format.value(QStringLiteral("audioTrack")).toObject();
    if (!track.isEmpty()) {
        rank.other_track =
            !track.value(QStringLiteral("audioIsDefault")).toBool() &&
            !track.value(QStringLiteral("displayName")).toString().contains(u"original", Qt::CaseInsensitive);
    }
    rank.reduced = stream.codecs.contains(u"mp4a.40.5") || stream.codecs.contains(u"mp4a.40.29") ||
                   format.value(QStringLiteral("isDrc")).toBool();
    rank.bitrate = number_of(format.value(QStringLiteral("averageBitrate"))).value_or(stream.bitrate);
    return rank;
}

std::optional<StreamEntry> stream_from(const QJsonObject& format, bool single_file_list) {
    const QString url = format.value(QStringLiteral("url")).toString();
    if (url.isEmpty()) {
        return std::nullopt;  // behind a cipher, or only for the site's own streaming protocol
    }
    // Live and segmented streams are served in pieces: a ranged download of them is no file.
    if (format.contains(QStringLiteral("targetDurationSec")) ||
        format.value(QStringLiteral("type")).toString() == u"FORMAT_STREAM_TYPE_OTF") {
        return std::nullopt;
    }
    static const QRegularExpression mime_pattern(
        QStringLiteral(R"re(^\s*([^/;\s]+/[^;\s]+)\s*(?:;\s*codecs="([^"]*)")?)re"));
    const QRegularExpressionMatch mime = mime_pattern.match(format.value(QStringLiteral("mimeType")).toString());
    if (!mime.hasMatch()) {
        return std::nullopt;
    }
    StreamEntry stream;
    stream.itag = format.value(QStringLiteral("itag")).toInt();
    stream.url = url;
    stream.extension = extension_for(mime.captured(1));
    stream.codecs = mime.captured(2);
    stream.height = static_cast<int>(number_of(format.value(QStringLiteral("height"))).value_or(0));
    stream.bitrate = number_of(format.value(QStringLiteral("bitrate"))).value_or(0);
    stream.size = number_of(format.value(QStringLiteral("contentLength")));
    if (const std::optional<qint64> length_ms = number_of(format.value(QStringLiteral("approxDurationMs")));
        length_ms && *length_ms > 0) {
        stream.length_ms = length_ms;
    }
    if (stream.size && *stream.size <= 0) {
        stream.size.reset();
    }
    const bool audio_type = mime.captured(1).startsWith(u"audio/");
    const bool two_codecs = stream.codecs.contains(u',');
    if (single_file_list || two_codecs) {
        stream.kind = StreamKind::progressive;
    } else {
        stream.kind = audio_type ? StreamKind::audio_only : StreamKind::video_only;
    }
    if (stream.kind != StreamKind::audio_only) {
        stream.resolution = resolution_label(format, stream.height);
    }
    return stream;
}

QList<StreamEntry> streams_of(const QJsonObject& streaming) {
    QList<StreamEntry> single_file;
    QList<StreamEntry> video;
    QList<std::pair<AudioRank, StreamEntry>> audio;
    for (const auto& [list, single] :
         {std::pair{QStringLiteral("formats"), true}, std::pair{QStringLiteral("adaptiveFormats"), false}}) {
        for (const auto& value : streaming.value(list).toArray()) {
            const QJsonObject format = value.toObject();
            std::optional<StreamEntry> stream = stream_from(format, single);
            if (!stream) {
                continue;
            }
            switch (stream->kind) {
                case StreamKind::progressive:
                    single_file.append(std::move(*stream));
                    break;
                case StreamKind::video_only:
                    video.append(std::move(*stream));
                    break;
                case StreamKind::audio_only:
                    audio.append({audio_rank(format, *stream), std::move(*stream)});
                    break;
            }
        }
    }
    std::stable_sort(audio.begin(), audio.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<StreamEntry> streams = single_file + video;
    for (auto& [rank, stream] : audio) {
        streams.append(std::move(stream));
    }
    return streams;
}

// The site lists its thumbnails smallest first, some as WebP, which an MP3's cover should not be.
QString largest_jpeg_thumbnail(const QJsonObject& details) {
    QString chosen;
    qint64 chosen_area = -1;
    const QJsonArray thumbnails =
        details.value(QStringLiteral("thumbnail")).toObject().value(QStringLiteral("thumbnails")).toArray();
    for (const auto& value : thumbnails) {
        const QJsonObject thumbnail = value.toObject();
        const QString url = thumbnail.value(QStringLiteral("url")).toString();
        if (!QUrl(url).path().endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)) {
            continue;
        }
        const qint64 area = qint64(thumbnail.value(QStringLiteral("width")).toInt()) *
                            thumbnail.value(QStringLiteral("height")).toInt();
        if (area > chosen_area) {
            chosen = url;
            chosen_area = area;
        }
    }
    return chosen;
}

QString text_of(const QJsonValue& value) {  // {"simpleText": ...} or {"runs": [{"text": ...}, ...]}
    const QJsonObject object = value.toObject();
    QString text = object.value(QStringLiteral("simpleText")).toString();
    for (const auto& run : object.value(QStringLiteral("runs")).toArray()) {
        text += run.toObject().value(QStringLiteral("text")).toString();
    }
    return text;
}

QString reason_of(const QJsonObject& status) {
    QString reason = status.value(QStringLiteral("reason")).toString();
    if (!reason.isEmpty()) {
        return reason;
    }
    const QJsonArray messages = status.value(QStringLiteral("messages")).toArray();
    if (!messages.isEmpty()) {
        return messages.at(0).toString();
    }
    const QString screen = text_of(status.value(QStringLiteral("errorScreen"))
                                       .toObject()
                                       .value(QStringLiteral("playerErrorMessageRenderer"))
                                       .toObject()
                                       .value(QStringLiteral("reason")));
    return screen.isEmpty() ? status.value(QStringLiteral("status")).toString() : screen;
}

// The site's reasons are asked for in English, so these words are stable; the statuses alone do not
// tell a private video from the bot check.
SiteAnswer unplayable(const QJsonObject& status, bool details_present) {
    const QString state = status.value(QStringLiteral("status")).toString();
    const QString reason = reason_of(status);
    const auto says = [&reason](const char16_t* words) {
        return reason.contains(QString::fromUtf16(words), Qt::CaseInsensitive);
    };
    const bool captcha =
        status.value(QStringLiteral("errorScreen")).toObject().contains(QStringLiteral("playerCaptchaViewModel"));
    if (captcha || says(u"not a bot")) {
        return refusal(SiteVerdict::new_visitor_id, texts::BOT_CHECK, reason);
    }
    if (says(u"try again later")) {
        return refusal(SiteVerdict::refused, texts::RATE_LIMIT, reason);
    }
    if (says(u"needs to be reloaded")) {
        return refusal(SiteVerdict::ask_again, texts::RELOAD, reason);
    }
    if (state == u"AGE_CHECK_REQUIRED" || state == u"AGE_VERIFICATION_REQUIRED" || says(u"your age") ||
        says(u"age-restricted") || says(u"inappropriate")) {
        return refusal(SiteVerdict::refused, texts::AGE_RESTRICTED, reason);
    }
    if (says(u"private")) {
        return refusal(SiteVerdict::refused, texts::PRIVATE, reason);
    }
    if (says(u"premium") || says(u"payment") || says(u"purchase")) {
        return refusal(SiteVerdict::refused, texts::PAID, reason);
    }
    if (says(u"member")) {
        return refusal(SiteVerdict::refused, texts::MEMBERS_ONLY, reason);
    }
    if (says(u"country")) {
        return refusal(SiteVerdict::refused, texts::COUNTRY, reason);
    }
    // The visionOS client gets this bare sentence, with the video's details, for what the site made for
    // kids; another client may be served it.
    if (state == u"UNPLAYABLE" && details_present && reason.trimmed() == u"This video is not available") {
        return refusal(SiteVerdict::next_identity, texts::MADE_FOR_KIDS, reason);
    }
    // Any other refusal that does not speak of the video (a retired identity: "YouTube is no longer
    // supported in this application or device.", "App is outdated") is the identity's, not the video's.
    const bool about_the_video = says(u"video") || says(u"removed") || says(u"terminated") || says(u"copyright") ||
                                 says(u"account") || says(u"channel");
    if ((state == u"ERROR" || state == u"UNPLAYABLE") && !about_the_video) {
        return refusal(SiteVerdict::next_identity, texts::CLIENT_VERSION_REFUSED, reason);
    }
    return refusal(SiteVerdict::refused, texts::UNAVAILABLE, reason);
}

// An error of the API itself ({"error": {...}}), or a refusal by HTTP status; nothing when neither.
std::optional<SiteAnswer> api_refusal(int http_status, const QJsonObject& root) {
    const QJsonObject error = root.value(QStringLiteral("error")).toObject();
    if (error.isEmpty() && http_status < 400) {
        return std::nullopt;
    }
    const QString message = error.value(QStringLiteral("message")).toString();
    const int code = http_status >= 400 ? http_status : error.value(QStringLiteral("code")).toInt();
    if (error.value(QStringLiteral("status")).toString() == u"FAILED_PRECONDITION") {
        return refusal(SiteVerdict::next_identity, texts::CLIENT_VERSION_REFUSED, message);
    }
    const QString with_status = QStringLiteral("HTTP ") + QString::number(code) +
                                (message.isEmpty() ? QString() : QStringLiteral(" (") + message + u')');
    if (code == 403) {
        return refusal(SiteVerdict::next_identity, texts::CLIENT_REFUSED, with_status);
    }
    if (code == 429) {
        return refusal(SiteVerdict::refused, texts::RATE_LIMIT, with_status);
    }
    SiteAnswer answer;
    answer.failure = QStringLiteral("o servidor respondeu ") + with_status;
    return answer;
}

// The JSON object of an answer; an unreadable body of a refusal is only its HTTP status.
std::optional<QJsonObject> object_of(int http_status, const QByteArray& body) {
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error == QJsonParseError::NoError && document.isObject()) {
        return document.object();
    }
    if (http_status >= 400) {
        return QJsonObject{};
    }
    return std::nullopt;
}

constexpr qsizetype LONGEST_VISITOR_ID = 512;  // real ones are under 100 characters

// Visitor ids are URL-safe base64, percent-encoded; anything else (line breaks that would become
// request headers of their own, a huge value) is no id at all. Anchored whole: "$" alone would also
// match before a final line feed.
QString visitor_data_of(const QJsonObject& root) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_%=-]+")));
    const QString value =
        root.value(QStringLiteral("responseContext")).toObject().value(QStringLiteral("visitorData")).toString();
    return value.size() <= LONGEST_VISITOR_ID && shape.match(value).hasMatch() ? value : QString();
}

QJsonObject client_context(const client_identity::ClientIdentity& identity, const QString& visitor_data) {
    QJsonObject client{
        {QStringLiteral("clientName"), QString::fromLatin1(identity.client_name)},
        {QStringLiteral("clientVersion"), QString::fromLatin1(identity.client_version)},
        {QStringLiteral("deviceMake"), QString::fromLatin1(identity.device_make)},
        {QStringLiteral("deviceModel"), QString::fromLatin1(identity.device_model)},
        {QStringLiteral("osName"), QString::fromLatin1(identity.os_name)},
        {QStringLiteral("osVersion"), QString::fromLatin1(identity.os_version)},
        {QStringLiteral("platform"), QStringLiteral("MOBILE")},
        {QStringLiteral("hl"), QStringLiteral("en")},  // reasons in English: they are classified by their words
        {QStringLiteral("gl"), QStringLiteral("BR")},
        {QStringLiteral("timeZone"), QStringLiteral("UTC")},
        {QStringLiteral("utcOffsetMinutes"), 0},
    };
    if (!visitor_data.isEmpty()) {
        client.insert(QStringLiteral("visitorData"), visitor_data);
    }
    return QJsonObject{{QStringLiteral("client"), client}};
}

}  // namespace

SiteAnswer read_player_answer(int http_status, const QByteArray& body, const QString& requested_id) {
    const std::optional<QJsonObject> read = object_of(http_status, body);
    if (!read) {
        throw StreamBackendError(QStringLiteral("resposta do site ilegível"));
    }
    QJsonObject root = *read;
    if (std::optional<SiteAnswer> refused = api_refusal(http_status, root)) {
        return *refused;
    }
    if (root.contains(QStringLiteral("playerResponse"))) {  // some endpoints wrap it
        root = root.value(QStringLiteral("playerResponse")).toObject();
    }
    const QString visitor_data = visitor_data_of(root);
    const QJsonObject status = root.value(QStringLiteral("playabilityStatus")).toObject();
    if (status.isEmpty()) {
        throw StreamBackendError(QStringLiteral("resposta do site sem situação do vídeo"));
    }
    const QJsonObject details = root.value(QStringLiteral("videoDetails")).toObject();
    SiteAnswer answer;
    if (status.value(QStringLiteral("status")).toString() != u"OK") {
        answer = unplayable(status, !details.isEmpty());
    } else if (details.value(QStringLiteral("videoId")).toString() != requested_id) {
        answer = refusal(SiteVerdict::refused, texts::OTHER_VIDEO);
    } else {
        answer.response.title = details.value(QStringLiteral("title")).toString();
        answer.response.channel = details.value(QStringLiteral("author")).toString();
        answer.response.thumbnail_url = largest_jpeg_thumbnail(details);
        answer.response.streams = streams_of(root.value(QStringLiteral("streamingData")).toObject());
        answer.response.preroll_wait_ms = preroll_wait_ms(root);
        if (answer.response.streams.isEmpty()) {
            answer = refusal(SiteVerdict::next_identity, texts::NO_STREAM);
        } else {
            answer.verdict = SiteVerdict::go_on;
        }
    }
    answer.visitor_data = visitor_data;
    return answer;
}

SiteAnswer read_visitor_answer(int http_status, const QByteArray& body) {
    const QJsonObject root = object_of(http_status, body).value_or(QJsonObject{});
    if (std::optional<SiteAnswer> refused = api_refusal(http_status, root)) {
        return *refused;
    }
    SiteAnswer answer;
    answer.visitor_data = visitor_data_of(root);
    if (answer.visitor_data.isEmpty()) {
        return refusal(SiteVerdict::refused, texts::NO_VISITOR_ID);
    }
    answer.verdict = SiteVerdict::go_on;
    return answer;
}

QString decoded_visitor_id(const QString& visitor_data) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_=-]+")));
    const QString decoded = QUrl::fromPercentEncoding(visitor_data.toLatin1());
    return decoded.size() <= LONGEST_VISITOR_ID && shape.match(decoded).hasMatch() ? decoded : QString();
}

PlayerResponse parse_player_response(const QByteArray& body, const QString& requested_id) {
    SiteAnswer answer = read_player_answer(200, body, requested_id);
    if (answer.verdict != SiteVerdict::go_on) {
        throw StreamBackendError(answer.failure);
    }
    return std::move(answer.response);
}

QByteArray player_request_body(const QString& video_id, const client_identity::ClientIdentity& identity,
                               const QString& visitor_data) {
    const QJsonObject request{
        {QStringLiteral("context"), client_context(identity, visitor_data)},
        {QStringLiteral("videoId"), video_id},
        {QStringLiteral("contentCheckOk"), true},
        {QStringLiteral("racyCheckOk"), true},
        {QStringLiteral("playbackContext"),
         QJsonObject{{QStringLiteral("contentPlaybackContext"),
                      QJsonObject{{QStringLiteral("html5Preference"), QStringLiteral("HTML5_PREF_WANTS")}}}}},
    };
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

QByteArray visitor_request_body(const client_identity::ClientIdentity& identity) {
    return QJsonDocument(QJsonObject{{QStringLiteral("context"), client_context(identity, {})}})
        .toJson(QJsonDocument::Compact);
}
