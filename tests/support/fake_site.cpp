#include "fake_site.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
constexpr qint64 SITE_RANGE_LIMIT = 4 * 1024 * 1024;  // the site refuses larger ranges
}  // namespace

FakeSite::FakeSite() : server_([this](const HttpRequest& request) { return answer(request); }) {}

void FakeSite::set_player(QByteArray body) {
    const std::lock_guard lock(mutex_);
    player_ = std::move(body);
}

void FakeSite::set_player(const QString& title, const QList<FakeFormat>& single_file,
                          const QList<FakeFormat>& adaptive) {
    const auto formats_json = [this](const QList<FakeFormat>& formats) {
        QJsonArray list;
        for (const FakeFormat& format : formats) {
            QJsonObject object{
                {QStringLiteral("itag"), format.itag},
                {QStringLiteral("url"),
                 format.media.contains(u':') ? format.media : url(QStringLiteral("/media/") + format.media)},
                {QStringLiteral("mimeType"), format.mime},
                {QStringLiteral("bitrate"), 100000},
                {QStringLiteral("approxDurationMs"), QStringLiteral("3000")}};
            if (format.height > 0) {
                object.insert(QStringLiteral("height"), format.height);
                object.insert(QStringLiteral("qualityLabel"), QString(QString::number(format.height) + u'p'));
            }
            if (format.announced_size) {
                object.insert(QStringLiteral("contentLength"), QString::number(*format.announced_size));
            }
            list.append(object);
        }
        return list;
    };
    const QJsonObject streaming{{QStringLiteral("expiresInSeconds"), QStringLiteral("21540")},
                                {QStringLiteral("formats"), formats_json(single_file)},
                                {QStringLiteral("adaptiveFormats"), formats_json(adaptive)}};
    const QJsonObject root{
        {QStringLiteral("playabilityStatus"), QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}}},
        {QStringLiteral("streamingData"), streaming},
        {QStringLiteral("videoDetails"), QJsonObject{{QStringLiteral("videoId"), VIDEO_ID},
                                                     {QStringLiteral("title"), title},
                                                     {QStringLiteral("lengthSeconds"), QStringLiteral("3")}}}};
    set_player(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void FakeSite::serve(const QString& name, const QString& path, std::optional<qint64> close_after, int drip_delay_ms) {
    const std::lock_guard lock(mutex_);
    media_[name] = {path, close_after, drip_delay_ms};
}

void FakeSite::set_page(const QByteArray& path, const HttpResponse& response) {
    const std::lock_guard lock(mutex_);
    pages_[path] = response;
}

SiteConfig FakeSite::config(const QString& extra_link_host) const {
    SiteConfig config{{QStringLiteral("youtu.be"), QStringLiteral("www.youtube.com"), QStringLiteral("youtube.com"),
                       QStringLiteral("m.youtube.com")},
                      QUrl(url(QStringLiteral("/youtubei/v1/player?prettyPrint=false"))),
                      {QStringLiteral("127.0.0.1")},
                      QStringLiteral("http")};
    if (!extra_link_host.isEmpty()) {
        config.link_hosts.append(extra_link_host);
    }
    return config;
}

QStringList FakeSite::media_requests() const {
    QStringList paths;
    for (const HttpRequest& request : server_.requests()) {
        if (request.path.startsWith("/media/")) {
            paths.append(QString::fromUtf8(request.path.mid(7)));
        }
    }
    return paths;
}

HttpResponse FakeSite::answer(const HttpRequest& request) {
    const std::lock_guard lock(mutex_);
    if (request.method == "POST" && request.path == "/youtubei/v1/player") {
        return HttpResponse::text(200, player_, "application/json; charset=UTF-8");
    }
    if (!request.path.startsWith("/media/")) {
        return pages_.value(request.path, HttpResponse::text(404, "not found"));
    }
    const auto media = media_.constFind(QString::fromUtf8(request.path.mid(7)));
    if (media == media_.cend()) {
        return HttpResponse::text(404, "not found");
    }
    static const QRegularExpression bounded(QStringLiteral(R"(^bytes=(\d+)-(\d+)$)"));
    const auto range = bounded.match(QString::fromLatin1(request.headers.value("range")));
    if (!range.hasMatch() || range.captured(2).toLongLong() - range.captured(1).toLongLong() + 1 > SITE_RANGE_LIMIT) {
        return HttpResponse::text(403, "forbidden");
    }
    HttpResponse response = HttpResponse::file(media->path, "application/octet-stream");
    response.close_after = media->close_after;
    response.drip_delay_ms = media->drip_delay_ms;
    return response;
}
