#pragma once

#include "file_version.h"
#include "site_config.h"
#include "transfer_floor.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The refusal of a transfer that brought fewer than the floor's bytes in its window.
QString slow_transfer_text(const TransferFloor& floor);

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// HTTP calls that block the calling (worker) thread until they end. Only addresses the site
// configuration allows for the kind of request are contacted, redirects included: the API host for the
// API, the image hosts for a picture, the stream hosts for stream bytes. Certificates are verified as Qt does by
// default. Every failure, cancellation, stall and crawl becomes a StreamBackendError.
class BlockingHttp final {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct RangeAnswer {
        int status = 0;
        std::optional<qint64> first_byte;  // from Content-Range
        std::optional<qint64> last_byte;   // from Content-Range
        std::optional<qint64> total;       // from Content-Range, when the server knows it
        std::optional<qint64> content_length;
        FileVersion version;  // of the file the answer's bytes are of
        // The server holds another version of the file than the request's: nothing was written.
        bool file_changed = false;
        qint64 bytes_written = 0;
    };

    // Bytes first..last (inclusive) of `url`.
    struct RangeRequest {
        QUrl url;
        qint64 first = 0;
        qint64 last = 0;
        Headers headers{};
        std::optional<qint64> known_total{};  // the file's size, when the caller knows it
        FileVersion version{};                // of the bytes the caller has; unknown: none yet
        // Hears the file's size (once the answer's head has told it), the version the answer's bytes are
        // of and the answer's status, before any byte is written; may refuse them by throwing.
        std::function<void(std::optional<qint64>, const FileVersion&, int status)> headed{};
        // Hears of every piece once it is in the sink, with the file's size once the head has told it.
        std::function<void(qint64, std::optional<qint64>)> written{};
    };

    BlockingHttp(SiteConfig config, std::function<bool()> cancelled, TransferFloor floor = {});
    ~BlockingHttp();
    BlockingHttp(const BlockingHttp&) = delete;
    BlockingHttp& operator=(const BlockingHttp&) = delete;

    struct PostAnswer {
        int status = 0;
        QByteArray body;
    };

    // The status and body of the answer to a POST, refusals (4xx, 5xx) included, so the caller can
    // read the server's reason; the body is refused when longer than `limit` bytes, and when it has not
    // all arrived within the floor's answer deadline.
    PostAnswer post(const QUrl& url, const Headers& headers, const QByteArray& body, qint64 limit);
    // The body of a GET of a picture on one of the site's image hosts, refused when longer than
    // `limit` bytes or when it has not all arrived within `deadline_ms`.
    QByteArray get_image(const QUrl& url, const Headers& headers, qint64 limit, int deadline_ms);
    // GETs the range and writes what arrives to `sink` as it arrives. The answer is refused as soon as
    // it would give more than it announced or than was asked, and when it ends short of that. A
    // server that ignores the range may answer 200 with the whole file, accepted only from byte 0 and
    // only when its size is known (from `known_total` or Content-Length). With a known version the
    // request carries If-Range, and an answer of another version (a 200 from a later byte, or a
    // validator that differs) comes back as file_changed, with nothing written.
    RangeAnswer get_range(const RangeRequest& request, QIODevice& sink);

    // Waits `ms` before a retry; ends early, with the closing text, when the program closes.
    void pause(int ms);
    const SiteConfig& config() const { return config_; }
    const TransferFloor& floor() const { return floor_; }
    bool is_cancelled() const { return cancelled_(); }

private:
    QNetworkRequest request_for(const QUrl& url, const Headers& headers) const;
    // Waits for `reply` to end, feeding `on_data` with what arrives; throws on any failure, on a redirect
    // to a host outside `hosts` (those of the request's kind), once `deadline_ms` (when not 0) have
    // passed, and, as a passing failure, when no head has come within `head_deadline_ms` (when not 0).
    void wait_for(QNetworkReply& reply, const QStringList& hosts, const std::function<void(QNetworkReply&)>& on_data,
                  int deadline_ms = 0, int head_deadline_ms = 0);

    SiteConfig config_;
    std::function<bool()> cancelled_;
    TransferFloor floor_;
    std::unique_ptr<QNetworkAccessManager> network_;
};
