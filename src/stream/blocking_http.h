#pragma once

#include "site_config.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// HTTP calls that block the calling (worker) thread until they end. Only addresses the site
// configuration allows are contacted, redirects included; certificates are verified as Qt does by
// default. Every failure, cancellation and stall becomes a StreamBackendError.
class BlockingHttp final {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct RangeAnswer {
        int status = 0;
        std::optional<qint64> first_byte;  // from Content-Range
        std::optional<qint64> total;       // from Content-Range, when the server knows it
        std::optional<qint64> content_length;
        qint64 bytes_written = 0;
    };

    BlockingHttp(SiteConfig config, std::function<bool()> cancelled);
    ~BlockingHttp();
    BlockingHttp(const BlockingHttp&) = delete;
    BlockingHttp& operator=(const BlockingHttp&) = delete;

    struct PostAnswer {
        int status = 0;
        QByteArray body;
    };

    // The status and body of the answer to a POST, refusals (4xx, 5xx) included, so the caller can
    // read the server's reason; the body is refused when longer than `limit` bytes.
    PostAnswer post(const QUrl& url, const Headers& headers, const QByteArray& body, qint64 limit);
    // GETs bytes first..last (inclusive) of `url` and writes what arrives to `sink` as it arrives.
    // A server that ignores the range may answer 200 with the whole file, accepted only from byte 0.
    RangeAnswer get_range(const QUrl& url, qint64 first, qint64 last, const Headers& headers, QIODevice& sink);

private:
    QNetworkRequest request_for(const QUrl& url, const Headers& headers) const;
    // Waits for `reply` to end, feeding `on_data` with what arrives; throws on any failure.
    void wait_for(QNetworkReply& reply, const std::function<void(QNetworkReply&)>& on_data);

    SiteConfig config_;
    std::function<bool()> cancelled_;
    std::unique_ptr<QNetworkAccessManager> network_;
};
