#pragma once

#include "loopback_http_server.h"
#include "stream/site_config.h"

#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

// One entry of a player response, in the site's shape.
struct FakeFormat {
    int itag;
    QString media;  // a file served below /media/, or a full address
    QString mime;
    int height = 0;
    std::optional<qint64> announced_size{};  // contentLength, when the site gives it
};

// The video site played on 127.0.0.1: the player endpoint answers with the response set by the
// test, /media/ serves files with Range and refuses what the real site refuses (no range, open or
// too large ranges), and any other GET answers what set_page gave for its path, or 404.
class FakeSite final {
public:
    static inline const QString VIDEO_ID = QStringLiteral("M4gD1WSo5mA");

    FakeSite();

    void set_player(QByteArray body);
    void set_player(const QString& title, const QList<FakeFormat>& single_file, const QList<FakeFormat>& adaptive);
    void serve(const QString& name, const QString& path, std::optional<qint64> close_after = std::nullopt,
               int drip_delay_ms = 0);
    void set_page(const QByteArray& path, const HttpResponse& response);

    // The client's settings for this site: the site's own link hosts, plus `extra_link_host`.
    SiteConfig config(const QString& extra_link_host = {}) const;
    QString url(const QString& path) const { return server_.url(path); }
    QList<HttpRequest> requests() const { return server_.requests(); }
    void use_tls(const QSslCertificate& certificate, const QSslKey& key) { server_.use_tls(certificate, key); }
    QStringList media_requests() const;

private:
    struct Media {
        QString path;
        std::optional<qint64> close_after;
        int drip_delay_ms = 0;
    };

    HttpResponse answer(const HttpRequest& request);

    mutable std::mutex mutex_;
    QByteArray player_;
    QMap<QString, Media> media_;
    QMap<QByteArray, HttpResponse> pages_;
    LoopbackHttpServer server_;  // last: it stops before the state it reads goes away
};
