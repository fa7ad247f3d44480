#include "player_response.h"

#include "client_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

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

std::optional<StreamEntry> stream_from(const QJsonObject& format, bool single_file_list) {
    const QString url = format.value(QStringLiteral("url")).toString();
    if (url.isEmpty()) {
        return std::nullopt;  // behind a cipher, or only for the site's own streaming protocol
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
    if (stream.kind != StreamKind::audio_only && stream.height > 0) {
        stream.resolution = QString::number(stream.height) + u'p';
    }
    return stream;
}

QString reason_of(const QJsonObject& status) {
    const QString reason = status.value(QStringLiteral("reason")).toString();
    if (!reason.isEmpty()) {
        return reason;
    }
    const QJsonArray messages = status.value(QStringLiteral("messages")).toArray();
    return messages.isEmpty() ? status.value(QStringLiteral("status")).toString() : messages.at(0).toString();
}

}  // namespace

PlayerResponse parse_player_response(const QByteArray& body, const QString& requested_id) {
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
        throw StreamBackendError(QStringLiteral("resposta do site ilegível"));
    }
    QJsonObject root = document.object();
    if (root.contains(QStringLiteral("playerResponse"))) {  // some endpoints wrap it
        root = root.value(QStringLiteral("playerResponse")).toObject();
    }
    const QJsonObject error = root.value(QStringLiteral("error")).toObject();
    if (!error.isEmpty()) {
        throw StreamBackendError(QStringLiteral("o site recusou o pedido: ") +
                                 error.value(QStringLiteral("message")).toString());
    }
    const QJsonObject status = root.value(QStringLiteral("playabilityStatus")).toObject();
    if (status.isEmpty()) {
        throw StreamBackendError(QStringLiteral("resposta do site sem situação do vídeo"));
    }
    if (status.value(QStringLiteral("status")).toString() != u"OK") {
        throw StreamBackendError(QStringLiteral("vídeo indisponível: ") + reason_of(status));
    }
    const QJsonObject details = root.value(QStringLiteral("videoDetails")).toObject();
    if (details.value(QStringLiteral("videoId")).toString() != requested_id) {
        throw StreamBackendError(QStringLiteral("o site respondeu com outro vídeo"));
    }

    PlayerResponse response;
    response.title = details.value(QStringLiteral("title")).toString();
    const QJsonObject streaming = root.value(QStringLiteral("streamingData")).toObject();
    for (const auto& [list, single_file] :
         {std::pair{QStringLiteral("formats"), true}, std::pair{QStringLiteral("adaptiveFormats"), false}}) {
        for (const auto& format : streaming.value(list).toArray()) {
            if (std::optional<StreamEntry> stream = stream_from(format.toObject(), single_file)) {
                response.streams.append(std::move(*stream));
            }
        }
    }
    return response;
}

QByteArray player_request_body(const QString& video_id) {
    using namespace client_identity;
    const QJsonObject client{
        {QStringLiteral("clientName"), QString::fromLatin1(CLIENT_NAME)},
        {QStringLiteral("clientVersion"), QString::fromLatin1(CLIENT_VERSION)},
        {QStringLiteral("deviceMake"), QString::fromLatin1(DEVICE_MAKE)},
        {QStringLiteral("deviceModel"), QString::fromLatin1(DEVICE_MODEL)},
        {QStringLiteral("osName"), QString::fromLatin1(OS_NAME)},
        {QStringLiteral("osVersion"), QString::fromLatin1(OS_VERSION)},
        {QStringLiteral("hl"), QStringLiteral("pt")},
        {QStringLiteral("gl"), QStringLiteral("BR")},
        {QStringLiteral("timeZone"), QStringLiteral("UTC")},
        {QStringLiteral("utcOffsetMinutes"), 0},
    };
    const QJsonObject request{
        {QStringLiteral("context"), QJsonObject{{QStringLiteral("client"), client}}},
        {QStringLiteral("videoId"), video_id},
        {QStringLiteral("contentCheckOk"), true},
        {QStringLiteral("racyCheckOk"), true},
        {QStringLiteral("playbackContext"),
         QJsonObject{{QStringLiteral("contentPlaybackContext"),
                      QJsonObject{{QStringLiteral("html5Preference"), QStringLiteral("HTML5_PREF_WANTS")}}}}},
    };
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}
