#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system unless given) with a thread of its own, so a
// test may block while a child process or client talks to it. Every answer closes its connection.
struct HttpRequest {
    QByteArray method;
    QByteArray path;                       // without the query
    QByteArray query;                      // without the "?"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QByteArray head;            // as it came, up to the blank line, for a look at its line breaks
    int answers_under_way = 0;  // other answers whose bodies were still being sent when this came
};

struct HttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;    // served as is, unless file_path is set
    QString file_path;  // served with Range support (206 and Content-Range)
    bool announce_length = true;
    std::optional<qint64> close_after;  // close the connection after this many body bytes
    int drip_delay_ms = 0;              // pause between chunks of a file, for slow transfers
    qint64 drip_bytes = 0;              // bytes per chunk while dripping; 0: the usual 256 KiB
    bool endless = false;               // repeats `body` until the client hangs up (announces no length)
    bool whole_file = false;            // the whole file with 200 whatever range was asked (If-Range not met)
    int head_delay_ms = 0;              // the time the server takes before it answers, as over a long link
    bool silent_after_head = false;     // the head, then not a byte until the client hangs up

    static HttpResponse file(const QString& path, const QByteArray& content_type);
    static HttpResponse text(int status, const QByteArray& body, const QByteArray& content_type = "text/plain");
    static HttpResponse redirect(const QString& location);
};

class LoopbackHttpServer final {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpServer(Handler handler, quint16 port = 0);
    // Speaks HTTPS with this certificate from then on.
    void use_tls(const QSslCertificate& certificate, const QSslKey& key);
    // Asked for every new connection: true resets it at once, before a byte is read or written.
    void reset_connections(std::function<bool()> reset_next);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return port_; }
    QString url(const QString& path) const;
    QList<HttpRequest> requests() const;

    // Serves the files below `folder` by their relative path; anything else answers 404.
    static Handler folder(const QString& folder);

private:
    class Worker;
    friend class Worker;
    void record(const HttpRequest& request);
    std::pair<QSslCertificate, QSslKey> tls() const;
    bool resets_next() const;

    Handler handler_;
    QThread thread_;
    Worker* worker_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QList<HttpRequest> requests_;
    QSslCertificate certificate_;
    QSslKey key_;
    std::function<bool()> reset_next_;
    std::atomic<int> answers_under_way_{0};
};
