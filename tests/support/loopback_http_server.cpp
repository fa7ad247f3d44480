#include "loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <limits>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Largest piece cut from a file or a finite body at once, and also the unsent backlog above which
// feed() adds nothing, so a large file is never held whole in memory.
constexpr qint64 CHUNK = 256 * 1024;

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        default:
            return "Status";
    }
}

// One connection: reads one request, writes one answer, closes.
class Connection final : public QObject {
public:
    Connection(QTcpSocket* socket, LoopbackHttpServer::Handler handler, std::function<void(const HttpRequest&)> record,
               std::atomic<int>& under_way)
        : socket_(socket), handler_(std::move(handler)), record_(std::move(record)), under_way_(under_way) {
        // Owned by the connection, so deleteLater() on disconnect frees the socket too.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        // A client that hangs up in the middle of an answer must still leave the count of answers
        // under way.
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            sent_all();
            deleteLater();
        });
        // Each write that leaves the socket asks for the next piece; this keeps a long answer
        // going after the first feed().
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { feed(); });
    }

private:
    // Runs again for every arriving piece and starts over from the gathered buffer until head and
    // body are both complete.
    void read() {
        if (answered_) {
            return;
        }
        buffer_ += socket_->readAll();
        const qsizetype head_end = buffer_.indexOf("\r\n\r\n");
        if (head_end < 0) {
            return;
        }
        HttpRequest request;
        request.head = buffer_.left(head_end);
        const QList<QByteArray> lines = buffer_.left(head_end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                // Names are lowercased so the lookups of "content-length" and "range" work however
                // the client spells them.
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        const qsizetype body_length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's CRLF CRLF: with the head ending at 50 and a Content-Length of
        // 10, nothing is answered before 64 bytes are in.
        if (buffer_.size() - head_end - 4 < body_length) {
            return;
        }
        request.body = buffer_.mid(head_end + 4, body_length);
        answered_ = true;
        // Taken before this request is counted, so a request that comes alone sees 0.
        request.answers_under_way = under_way_;
        under_way_ += 1;
        counted_ = true;
        record_(request);
        answer(request, handler_(request));
    }

    void answer(const HttpRequest& request, const HttpResponse& response) {
        if (response.head_delay_ms > 0) {  // the connection waits; the others go on meanwhile
            HttpResponse now = response;
            // Cleared in the copy, or the second call would wait again and never answer.
            now.head_delay_ms = 0;
            QTimer::singleShot(response.head_delay_ms, this, [this, request, now] { answer(request, now); });
            return;
        }
        response_ = response;
        int status = response.status;
        QByteArray content_range;
        if (!response.file_path.isEmpty()) {
            file_.setFileName(response.file_path);
            if (!file_.open(QIODevice::ReadOnly)) {
                write_head(404, {}, 0, true);
                return finish();
            }
            const qint64 size = file_.size();
            start_ = 0;
            end_ = size;
            static const QRegularExpression range_pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
            const auto match = range_pattern.match(QString::fromLatin1(request.headers.value("range")));
            // Other forms, such as the suffix range "bytes=-500", do not match and get the whole
            // file with status 200, as does whole_file.
            if (match.hasMatch() && !response.whole_file) {
                start_ = match.captured(1).toLongLong();
                // The end is exclusive here but inclusive in HTTP. For a file of 1000 bytes,
                // "bytes=200-299" gives 200 and 300, so 100 bytes are sent; "bytes=900-" and
                // "bytes=900-5000" both end at 1000.
                end_ = match.captured(2).isEmpty() ? size : std::min(size, match.captured(2).toLongLong() + 1);
                if (start_ >= size || start_ >= end_) {
                    write_head(416, "bytes */" + QByteArray::number(size), 0, true);
                    return finish();
                }
                status = 206;
                content_range = "bytes " + QByteArray::number(start_) + '-' + QByteArray::number(end_ - 1) + '/' +
                                QByteArray::number(size);
            }
            file_.seek(start_);
            remaining_ = end_ - start_;
        } else {
            remaining_ = response.endless ? std::numeric_limits<qint64>::max() : response.body.size();
        }
        // The full length is announced before close_after shortens what is sent: 1000 bytes cut
        // after 300 still promise 1000, so the client can tell that the body broke off.
        write_head(status, content_range, remaining_, response.announce_length && !response.endless);
        if (response_.close_after) {
            remaining_ = std::min(remaining_, *response_.close_after);
        }
        // HEAD gets the same head as GET, length included, but no body.
        if (request.method == "HEAD") {
            remaining_ = 0;
        }
        feed();
    }

    void write_head(int status, const QByteArray& content_range, qint64 length, bool announce) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        for (const auto& [name, value] : response_.headers) {
            head += name + ": " + value + "\r\n";
        }
        if (!content_range.isEmpty()) {
            head += "Content-Range: " + content_range + "\r\n";
        }
        if (announce) {
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        // Without a Content-Length, the close is what tells the client that the body has ended.
        head += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
        socket_->write(head);
    }

    // Called by answer(), by each bytesWritten and by the drip timer. While a drip waits,
    // dripping_ turns the socket's calls away, or they would send the next piece before its delay
    // is over.
    void feed() {
        if (!answered_ || finished_ || socket_->bytesToWrite() > CHUNK || dripping_ || response_.silent_after_head) {
            return;
        }
        if (remaining_ <= 0) {
            return finish();
        }
        const qint64 size = std::min(drips() && response_.drip_bytes > 0 ? response_.drip_bytes : CHUNK, remaining_);
        QByteArray chunk;
        if (file_.isOpen()) {
            chunk = file_.read(size);
        } else if (response_.endless) {
            // The whole body is repeated on each round, whatever its size.
            chunk = response_.body;
        } else {
            chunk = response_.body.mid(sent_, size);
        }
        sent_ += chunk.size();
        remaining_ -= chunk.size();
        socket_->write(chunk);
        if (remaining_ <= 0) {
            sent_all();  // the client may have it all before the socket tells of the write
        }
        if (drips()) {
            dripping_ = true;
            QTimer::singleShot(response_.drip_delay_ms, this, [this] {
                dripping_ = false;
                feed();
            });
        }
    }

    bool drips() const { return response_.drip_delay_ms > 0; }

    void finish() {
        finished_ = true;
        sent_all();
        // Qt sends what is still buffered before it closes, so the last piece is not lost.
        socket_->disconnectFromHost();
    }

    // Reached from feed(), finish() and the disconnect, in varying order; counted_ makes sure the
    // answer is subtracted just once.
    void sent_all() {
        if (counted_) {
            counted_ = false;
            under_way_ -= 1;
        }
    }

    QTcpSocket* socket_;
    LoopbackHttpServer::Handler handler_;
    std::function<void(const HttpRequest&)> record_;
    QByteArray buffer_;
    HttpResponse response_;
    QFile file_;
    qint64 start_ = 0;
    // One past the last byte to send.
    qint64 end_ = 0;
    qint64 remaining_ = 0;
    qint64 sent_ = 0;
    bool answered_ = false;
    bool finished_ = false;
    bool dripping_ = false;
    std::atomic<int>& under_way_;
    bool counted_ = false;  // among the answers under way
};

}  // namespace

class LoopbackHttpServer::Worker final : public QTcpServer {
public:
    explicit Worker(LoopbackHttpServer* owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        // Decided before a socket object takes the descriptor, because reset() closes the raw
        // descriptor itself.
        if (owner_->resets_next()) {
            reset(descriptor);
            return;
        }
        QTcpSocket* socket = nullptr;
        const std::pair<QSslCertificate, QSslKey> tls = owner_->tls();
        // No certificate means plain HTTP.
        if (tls.first.isNull()) {
            socket = new QTcpSocket;
            socket->setSocketDescriptor(descriptor);
        } else {
            auto* secure = new QSslSocket;
            secure->setSocketDescriptor(descriptor);
            // Certificate and key must be in place before the handshake starts.
            secure->setLocalCertificate(tls.first);
            secure->setPrivateKey(tls.second);
            secure->startServerEncryption();
            socket = secure;
        }
        // No pointer is kept: the connection deletes itself when its socket disconnects.
        new Connection(
            socket, owner_->handler_, [owner = owner_](const HttpRequest& request) { owner->record(request); },
            owner_->answers_under_way_);
    }

private:
    // Closed with no linger: the client sees a reset, as from a cache node that drops the handshake.
    static void reset(qintptr descriptor) {
        // Linger on with a time of zero makes the close send a reset instead of an orderly end.
        const linger abrupt{1, 0};
#ifdef Q_OS_WIN
        setsockopt(static_cast<SOCKET>(descriptor), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abrupt),
                   static_cast<int>(sizeof(abrupt)));
        closesocket(static_cast<SOCKET>(descriptor));
#else
        setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &abrupt, sizeof(abrupt));
        ::close(static_cast<int>(descriptor));
#endif
    }

    LoopbackHttpServer* owner_;
};

// The function is asked once per incoming connection, on the server's thread and with mutex_ held,
// so it can count connections but must stay out of the methods that take this lock. An empty
// function turns resets off.
void LoopbackHttpServer::reset_connections(std::function<bool()> reset_next) {
    const std::lock_guard lock(mutex_);
    reset_next_ = std::move(reset_next);
}

bool LoopbackHttpServer::resets_next() const {
    const std::lock_guard lock(mutex_);
    return reset_next_ && reset_next_();
}

// Only the path is kept; the file is opened when the answer is sent, and one that cannot be opened
// then gives 404.
HttpResponse HttpResponse::file(const QString& path, const QByteArray& content_type) {
    HttpResponse response;
    response.file_path = path;
    response.headers.append({"Content-Type", content_type});
    return response;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& content_type) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append({"Content-Type", content_type});
    return response;
}

HttpResponse HttpResponse::redirect(const QString& location) {
    HttpResponse response = text(302, "moved");
    response.headers.append({"Location", location.toUtf8()});
    return response;
}

// The worker moves to the server's thread because its sockets need that thread's event loop. The
// blocking call returns once port_ is set, so url() works right after construction; port 0 lets
// the system choose.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, quint16 port) : handler_(std::move(handler)) {
    thread_.start();
    worker_ = new Worker(this);
    worker_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        worker_,
        [this, port] {
            worker_->listen(QHostAddress::LocalHost, port);
            port_ = worker_->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// The worker is deleted on its own thread while the event loop still runs to carry out the call.
// After wait() no handler is running.
LoopbackHttpServer::~LoopbackHttpServer() {
    QMetaObject::invokeMethod(
        worker_, [this] { delete worker_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QString LoopbackHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + path;
}

// A copy taken under the lock, so the caller can go through it while requests keep arriving.
QList<HttpRequest> LoopbackHttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// Read at each new connection: those already accepted stay as they were.
void LoopbackHttpServer::use_tls(const QSslCertificate& certificate, const QSslKey& key) {
    const std::lock_guard lock(mutex_);
    certificate_ = certificate;
    key_ = key;
}

std::pair<QSslCertificate, QSslKey> LoopbackHttpServer::tls() const {
    const std::lock_guard lock(mutex_);
    return {certificate_, key_};
}

void LoopbackHttpServer::record(const HttpRequest& request) {
    const std::lock_guard lock(mutex_);
    requests_.append(request);
}

LoopbackHttpServer::Handler LoopbackHttpServer::folder(const QString& folder) {
    return [folder](const HttpRequest& request) {
        const QString relative = QUrl::fromPercentEncoding(request.path).mid(1);
        const QString path = QDir(folder).filePath(relative);
        // Checked after percent-decoding, so "%2e%2e" is refused like "..". The test is for the
        // two dots anywhere, so a name like "a..b" gets 404 too, as does a folder.
        if (relative.contains(QStringLiteral("..")) || !QFileInfo(path).isFile()) {
            return HttpResponse::text(404, "not found");
        }
        return HttpResponse::file(path, QMimeDatabase().mimeTypeForFile(path).name().toUtf8());
    };
}
