#include "blocking_http.h"

#include "base/system_failure.h"
#include "network_failure.h"
#include "stream_backend.h"
#include "stream_failure.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int CANCEL_POLL_MS = 100;                  // a closed window stops a transfer or a wait at once, to the eye
constexpr int MAX_REDIRECTS = 5;                     // the site moves a stream or picture once or twice; more is a loop
// Bounds what Qt holds in memory per reply, four replies a stream: with 1 MiB a 1 GiB stream peaked
// higher than a 100 MiB one and saved more slowly on a fast link.
constexpr qsizetype READ_BUFFER = qsizetype(256) * 1024;

// Failures after which the same request may well succeed: the connection dropped or stalled.
bool is_passing(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:  // a reset while connecting reads as a refusal
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:  // Qt's stall limit; our own aborts carry their own text
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return true;
        // A host that is not found or a failed TLS handshake lands here, for example: the same
        // request would probably fail again.
        default:
            return false;
    }
}

QString byte_count(qint64 bytes) {
    // 1024 reads "1 KiB" and 1500 reads "1500 bytes", so the number shown is exact.
    return bytes % 1024 == 0 ? QString::number(bytes / 1024) + QStringLiteral(" KiB")
                             : QString::number(bytes) + QStringLiteral(" bytes");
}
}  // namespace

QString slow_transfer_text(const TransferFloor& floor) {
    return QStringLiteral("a transferência ficou lenta demais: menos de ") + byte_count(floor.floor_bytes) +
           QStringLiteral(" em ") + QString::number(floor.floor_window_ms / 1000.0) + QStringLiteral(" s");
}

// A QNetworkAccessManager must be used from the thread it was made in, so build this object on the
// worker thread that will make the calls.
BlockingHttp::BlockingHttp(SiteConfig config, std::function<bool()> cancelled, TransferFloor floor)
    : config_(std::move(config)),
      cancelled_(std::move(cancelled)),
      floor_(floor),
      network_(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// whole type to delete it.
BlockingHttp::~BlockingHttp() = default;

QNetworkRequest BlockingHttp::request_for(const QUrl& url, const Headers& headers) const {
    QNetworkRequest request(url);
    // Qt aborts the reply itself when no byte moves for this long, which shows up as
    // OperationCanceledError with no refusal text.
    request.setTransferTimeout(floor_.stall_limit_ms);
    // Qt holds each redirect until the reply emits redirectAllowed, which wait_for does after
    // checking the target's host. A reply that did not go through wait_for would stay stuck at its
    // first redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);  // the HTTP/1.1 path is the tested one
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    return request;
}

void BlockingHttp::wait_for(QNetworkReply& reply_ref, const QStringList& hosts,
                            const std::function<void(QNetworkReply&)>& on_data, int deadline_ms, int head_deadline_ms) {
    QNetworkReply* reply = &reply_ref;
    reply->setReadBufferSize(READ_BUFFER);
    QEventLoop loop;
    std::optional<Failure> refusal;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    qint64 received = 0;            // bytes arrived so far, for the floor speed
    QElapsedTimer since_last_byte;  // from the request on, until a byte comes
    since_last_byte.start();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        received += reply->bytesAvailable();
        since_last_byte.restart();
        try {
            on_data(*reply);
        } catch (const StreamBackendError& failure) {
            refusal = failure.failure();
            reply->abort();
        }
    });
    int redirects = 0;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        ++redirects;
        if (is_allowed_url(target, hosts, config_.required_scheme)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            refusal =
                odd_answer_failure(QStringLiteral("redirecionamento para um endereço fora do site: ") + target.host());
            reply->abort();
        }
    });
    QTimer cancel_poll;
    QObject::connect(&cancel_poll, &QTimer::timeout, reply, [&] {
        if (cancelled_()) {
            refusal = closing_failure();
            reply->abort();
        }
    });
    cancel_poll.start(CANCEL_POLL_MS);
    qint64 received_before_window = 0;
    bool refusal_passing = false;
    QTimer floor_check;
    QObject::connect(&floor_check, &QTimer::timeout, reply, [&] {
        if (received - received_before_window < floor_.floor_bytes) {
            // Nothing for half the window (or the stall limit) is a stall, which a resume may mend,
            // whichever of this check and Qt's own stall limit comes first; a drip is a crawl, and final.
            refusal_passing = since_last_byte.hasExpired(std::min(floor_.stall_limit_ms, floor_.floor_window_ms / 2));
            refusal = refusal_passing ? failure_from_text(QStringLiteral("o servidor parou de enviar dados"))
                                      : slow_transfer_failure(slow_transfer_text(floor_));
            reply->abort();
        }
        received_before_window = received;
    });
    floor_check.start(floor_.floor_window_ms);
    QTimer head_deadline;
    head_deadline.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &head_deadline, &QTimer::stop);
    QObject::connect(&head_deadline, &QTimer::timeout, reply, [&] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            return;  // the head came
        }
        refusal = silent_server_failure(QStringLiteral("o servidor não respondeu"));
        refusal_passing = true;
        reply->abort();
    });
    // Making the connection and its TLS handshake take seconds on a busy machine: they get a bound of
    // their own, and the head's is counted from the moment the request is out.
    if (head_deadline_ms > 0) {
        head_deadline.start(std::max(head_deadline_ms, floor_.connect_deadline_ms));
        QObject::connect(reply, &QNetworkReply::requestSent, &head_deadline,
                         [&head_deadline, head_deadline_ms] { head_deadline.start(head_deadline_ms); });
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        refusal = silent_server_failure(QStringLiteral("o servidor demorou demais para responder"));
        reply->abort();
    });
    if (deadline_ms > 0) {
        deadline.start(deadline_ms);
    }
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (!refusal && reply->bytesAvailable() > 0 && reply->error() == QNetworkReply::NoError) {
        on_data(*reply);
    }
    if (refusal) {
        throw StreamBackendError(*refusal, 0, refusal_passing);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        throw StreamBackendError(
            http_status_failure(status, QStringLiteral("o servidor respondeu HTTP ") + QString::number(status)), status,
            status >= 500);
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw StreamBackendError(
            network_failure(reply->error(), reply->errorString()).told_as(QStringLiteral("falha de rede")), 0,
            is_passing(reply->error()));
    }
    if (status < 200 || status >= 300) {
        // A redirect loop ends without an error and without an answer (Qt 6.4 says 100), after a
        // number of redirects that varies as Qt resends on closed connections.
        throw StreamBackendError(
            redirects > 0
                ? network_failure(QNetworkReply::TooManyRedirectsError, QStringLiteral("redirecionamentos demais"))
                : odd_answer_failure(QStringLiteral("o servidor respondeu HTTP ") + QString::number(status) +
                                     QStringLiteral(" sem um conteúdo utilizável")));
    }
}

BlockingHttp::PostAnswer BlockingHttp::post(const QUrl& url, const Headers& headers, const QByteArray& body,
                                            qint64 limit) {
    const QStringList api_host{config_.player_endpoint.host()};
    if (!is_allowed_url(url, api_host, config_.required_scheme)) {
        throw StreamBackendError(odd_answer_failure(QStringLiteral("endereço fora do site recusado")));
    }
    PostAnswer answer;
    const std::unique_ptr<QNetworkReply> reply(network_->post(request_for(url, headers), body));
    const auto read = [&](QNetworkReply& arriving) {
        answer.body += arriving.readAll();
        if (answer.body.size() > limit) {
            throw StreamBackendError(odd_answer_failure(QStringLiteral("resposta do site grande demais")));
        }
    };
    try {
        wait_for(*reply, api_host, read, floor_.answer_deadline_ms);
    } catch (const StreamBackendError& failure) {
        if (failure.http_status() == 0) {
            throw;
        }
        read(*reply);  // what was left of the refusal's body
        answer.status = failure.http_status();
        return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return answer;
}

QByteArray BlockingHttp::get_image(const QUrl& url, const Headers& headers, qint64 limit, int deadline_ms) {
    if (!is_allowed_url(url, config_.image_hosts, config_.required_scheme)) {
        throw StreamBackendError(
            odd_answer_failure(QStringLiteral("endereço de imagem fora do site recusado: ") + url.host()));
    }
    QByteArray body;
    const std::unique_ptr<QNetworkReply> reply(network_->get(request_for(url, headers)));
    wait_for(
        *reply, config_.image_hosts,
        [&](QNetworkReply& arriving) {
            body += arriving.readAll();
            if (body.size() > limit) {
                throw StreamBackendError(odd_answer_failure(QStringLiteral("imagem grande demais")));
            }
        },
        deadline_ms);
    return body;
}

namespace {

// "bytes FIRST-LAST/TOTAL", TOTAL possibly "*".
void read_content_range(const QByteArray& header, BlockingHttp::RangeAnswer& answer) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(bytes\s+(\d+)-(\d+)/(\d+|\*))")));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch()) {
        throw StreamBackendError(changed_file_failure(QStringLiteral("o servidor respondeu sem um intervalo válido")));
    }
    bool numbers = true;
    const auto number = [&numbers](const QString& digits) {
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        numbers = numbers && ok;  // beyond 2^63-1 is no size of a real file
        return value;
    };
    answer.first_byte = number(match.captured(1));
    answer.last_byte = number(match.captured(2));
    if (match.captured(3) != u"*") {
        answer.total = number(match.captured(3));
    }
    if (!numbers) {
        throw StreamBackendError(changed_file_failure(QStringLiteral("o servidor respondeu sem um intervalo válido")));
    }
}

QString other_size_text() { return QStringLiteral("o servidor informou outro tamanho de arquivo"); }

// How many body bytes a 200 or 206 answer to bytes first..last must carry, from its head; throws when
// the head does not answer that request.
qint64 expected_body(BlockingHttp::RangeAnswer& answer, QNetworkReply& reply, qint64 first, qint64 last,
                     std::optional<qint64> known_total) {
    if (answer.status == 206) {
        read_content_range(reply.rawHeader("Content-Range"), answer);
        if (answer.first_byte != first || *answer.last_byte > last || *answer.last_byte < first) {
            throw StreamBackendError(
                changed_file_failure(QStringLiteral("o servidor enviou outro intervalo do arquivo")));
        }
        if (known_total && answer.total && *known_total != *answer.total) {
            throw StreamBackendError(changed_file_failure(other_size_text()));
        }
        const std::optional<qint64> total = answer.total ? answer.total : known_total;
        const qint64 span = *answer.last_byte - first + 1;
        if ((total && *answer.last_byte >= *total) || (answer.content_length && *answer.content_length != span)) {
            throw StreamBackendError(
                changed_file_failure(QStringLiteral("o servidor respondeu sem um intervalo válido")));
        }
        return span;
    }
    if (answer.status != 200) {
        throw StreamBackendError(http_status_failure(answer.status, QStringLiteral("o servidor respondeu HTTP ") +
                                                                        QString::number(answer.status) +
                                                                        QStringLiteral(" a um pedido de intervalo")));
    }
    // The whole file from byte 0: bounded by a size told before its bytes, so an endless answer ends.
    if (first != 0) {
        throw StreamBackendError(changed_file_failure(QStringLiteral("o servidor não atende pedidos de intervalo")));
    }
    if (known_total && answer.content_length && *known_total != *answer.content_length) {
        throw StreamBackendError(changed_file_failure(other_size_text()));
    }
    const std::optional<qint64> size = known_total ? known_total : answer.content_length;
    if (!size) {
        throw StreamBackendError(changed_file_failure(
            QStringLiteral("o servidor não atende pedidos de intervalo nem informa o tamanho do arquivo")));
    }
    return *size;
}

// Whether the answer's head shows a version other than the one the caller's bytes are of.
bool of_another_version(const BlockingHttp::RangeAnswer& answer, const BlockingHttp::RangeRequest& request) {
    if (!request.version.known()) {
        return false;
    }
    // A server that honours If-Range answers a changed file with all of it.
    const bool whole_instead = answer.status == 200 && request.first > 0 && !request.version.if_range().isEmpty();
    // With If-Range sent, a 200 to a request from byte 1000 means a changed file. Without it, the
    // same 200 only shows that ranges are ignored, which expected_body refuses. A 200 from byte 0
    // is not a change here, as it brings the file from its start.
    return whole_instead || (answer.status == 206 && !request.version.may_be(answer.version));
}

}  // namespace

BlockingHttp::RangeAnswer BlockingHttp::get_range(const RangeRequest& request, QIODevice& sink) {
    if (!is_allowed_url(request.url, config_.media_host_suffixes, config_.required_scheme)) {
        throw StreamBackendError(
            odd_answer_failure(QStringLiteral("endereço de stream fora do site recusado: ") + request.url.host()));
    }
    Headers headers = request.headers;
    headers.append({"Range", "bytes=" + QByteArray::number(request.first) + '-' + QByteArray::number(request.last)});
    if (const QByteArray if_range = request.version.if_range(); !if_range.isEmpty()) {
        headers.append({"If-Range", if_range});
    }
    RangeAnswer answer;
    const std::unique_ptr<QNetworkReply> reply(network_->get(request_for(request.url, headers)));
    std::optional<qint64> expected;  // body bytes, once the head is read
    QByteArray chunk(READ_BUFFER, Qt::Uninitialized);
    const auto check_head = [&](QNetworkReply& arriving) {
        answer.status = arriving.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool known = false;
        const qint64 length = arriving.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known) {
            answer.content_length = length;
        }
        answer.version = FileVersion::of(arriving);
        if (answer.status < 300 && of_another_version(answer, request)) {
            answer.file_changed = true;
            expected = 0;
            return;
        }
        expected = answer.status >= 300
                       ? 0
                       : expected_body(answer, arriving, request.first, request.last, request.known_total);
        if (request.headed && answer.status < 300) {
            request.headed(answer.total           ? answer.total
                           : answer.status == 200 ? expected
                                                  : request.known_total,
                           answer.version, answer.status);
        }
    };
    const Failure cut_short = cut_short_failure(QStringLiteral("a transferência terminou antes do fim do arquivo"));
    try {
        wait_for(
            *reply, config_.media_host_suffixes,
            [&](QNetworkReply& arriving) {
                if (!expected) {
                    check_head(arriving);
                }
                if (answer.status >= 400 || answer.file_changed) {
                    // The status says it all. An error body left unread would hold the reply, once past
                    // what Qt buffers, until the stall limit.
                    arriving.abort();
                    return;
                }
                if (answer.status >= 300) {
                    return;  // an error body; wait_for reports the status
                }
                // Through one buffer of the reply's own: a fresh allocation for each arrival, on every
                // connection's thread, would leave each thread's heap holding its own share.
                while (arriving.bytesAvailable() > 0) {
                    const qint64 size = arriving.read(chunk.data(), chunk.size());
                    if (size <= 0) {
                        break;
                    }
                    if (answer.bytes_written + size > *expected) {
                        throw StreamBackendError(
                            changed_file_failure(QStringLiteral("o servidor enviou mais dados do que os pedidos")));
                    }
                    if (sink.write(chunk.constData(), size) != size) {
                        const std::error_code cause = last_system_error();
                        // A short write, as when the disk fills, leaves Qt's error unset: the system tells why.
                        const auto* file = qobject_cast<QFileDevice*>(&sink);
                        const QString detail = file != nullptr && file->error() == QFileDevice::NoError
                                                   ? QString::fromLocal8Bit(cause.message())
                                                   : sink.errorString();
                        throw StreamBackendError(
                            write_failure(cause, detail).told_as(QStringLiteral("não foi possível gravar o arquivo")));
                    }
                    answer.bytes_written += size;
                    if (request.written) {
                        request.written(size, answer.total           ? answer.total
                                              : answer.status == 200 ? expected
                                                                     : std::nullopt);
                    }
                }
            },
            0, floor_.head_deadline_ms);
    } catch (const StreamBackendError&) {
        if (answer.file_changed) {
            return answer;
        }
        // Qt tells a body that ends before its announced length as a closed connection, or not at all.
        if (reply->error() == QNetworkReply::RemoteHostClosedError && expected && answer.bytes_written < *expected) {
            throw StreamBackendError(cut_short, 0, true);
        }
        throw;
    }
    if (!expected) {
        check_head(*reply);
    }
    if (answer.file_changed) {
        return answer;
    }
    if (answer.bytes_written != *expected) {
        throw StreamBackendError(cut_short, 0, true);
    }
    return answer;
}

void BlockingHttp::pause(int ms) {
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        if (cancelled_()) {
            throw StreamBackendError(closing_failure());
        }
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(until.remainingTime(), 1, CANCEL_POLL_MS)));
    }
    if (cancelled_()) {
        throw StreamBackendError(closing_failure());
    }
}
