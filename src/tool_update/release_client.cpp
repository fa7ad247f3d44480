/*
 * Downloads release files on the calling thread, which waits in a local event loop while timers
 * watch for a cancel, a stall, a deadline and too low a speed. fetch and fetch_into both go
 * through get, which follows redirects itself and gives each hop to transfer. transfer passes the
 * body on in pieces; its callbacks note the first failure and abort the reply, and the code after
 * the loop turns that into a ToolFetchError.
 */
#include "release_client.h"

#include "network/network_failure.h"
#include "tool_fetch_error.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

constexpr int WATCH_INTERVAL_MS = 100;  // how soon a cancel or a stall is noticed

// Other 3xx answers, such as 304, are not followed and end as a refusal.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A server that refuses the fetch: what its status says is for the log.
Failure refused_with(int status, const QString& more = {}) {
    return Failure{FailureKind::tool, QStringLiteral("o servidor de downloads recusou o pedido"),
                   QStringLiteral("tente de novo mais tarde"),
                   QStringLiteral("o servidor respondeu HTTP ") + QString::number(status) + more};
}

Failure too_big() { return Failure{FailureKind::tool, QStringLiteral("o arquivo passa do tamanho máximo"), {}, {}}; }

Failure network_cause(const QString& cause) { return Failure{FailureKind::network, cause, {}, {}}; }

}  // namespace

ReleaseClient::ReleaseClient(ReleaseSource source, ToolFetchPolicy policy, JobHooks hooks, QDeadlineTimer until)
    : source_(std::move(source)),
      policy_(policy),
      hooks_(std::move(hooks)),
      until_(until),
      network_(std::make_unique<QNetworkAccessManager>()) {}

ReleaseClient::~ReleaseClient() = default;

Failure ReleaseClient::led(const Failure& cause) const { return fetch_failure_of(cause, source_.tool_name); }

ToolFetchError ReleaseClient::failure(const QString& cause, const QString& detail) const {
    return ToolFetchError(led(Failure{FailureKind::tool, cause, {}, detail}));
}

// The body is gathered in memory, so `limit` also bounds what this holds: a piece that would pass
// it is not appended.
QByteArray ReleaseClient::fetch(const QUrl& address, qint64 limit) {
    QByteArray body;
    get(
        address, limit, [&body](const QByteArray& piece) { body += piece; }, false, policy_.sums_deadline_ms);
    return body;
}

void ReleaseClient::fetch_into(const QUrl& address, qint64 limit, const std::function<void(const QByteArray&)>& sink) {
    get(address, limit, sink, true, policy_.asset_deadline_ms);
}

void ReleaseClient::get(const QUrl& address, qint64 limit, const std::function<void(const QByteArray&)>& sink,
                        bool report, int bound_ms) {
    // One deadline for all hops together, so a chain of redirects gains no fresh time at each. The
    // client's own `until_` cuts it shorter when it comes first.
    const QDeadlineTimer until = std::min(QDeadlineTimer(bound_ms), until_);
    QUrl next = address;
    for (int followed = 0;; ++followed) {
        // Checked before anything is sent, so an address elsewhere is never even asked.
        if (!source_.allows(next)) {
            throw failure(QStringLiteral("o endereço levou para fora do GitHub"));
        }
        // An empty address means the body was delivered; any other is the next hop and goes
        // through the allows check again.
        const QUrl further = transfer(next, limit, sink, report, until);
        if (further.isEmpty()) {
            return;
        }
        // `followed` counts the redirects taken before this one: it is 0 when the first is judged.
        if (!policy_.may_follow(followed)) {
            throw failure(QStringLiteral("o endereço levou a redirecionamentos demais"));
        }
        next = further;
    }
}

QUrl ReleaseClient::transfer(const QUrl& address, qint64 limit, const std::function<void(const QByteArray&)>& sink,
                             bool report, const QDeadlineTimer& until) {
    QNetworkRequest request(address);
    // Qt 6 follows redirects by default, which would send a request to the new address before
    // allows has seen it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vostrel-Tube-Downloader"));
    const std::unique_ptr<QNetworkReply> reply(network_->get(request));

    // Declared after the reply, so destroyed before it: the connections below have the loop as
    // their context and end with it, and a signal from the dying reply cannot reach locals that
    // are gone.
    QEventLoop loop;
    std::optional<Failure> stopped;  // the failure that ended the transfer early
    int status = 0;
    QUrl further;
    std::optional<qint64> total;
    qint64 received = 0;  // of the body
    qint64 arrived = 0;   // every byte of the answer, for the floor speed
    qint64 arrived_before_window = 0;
    QElapsedTimer since_bytes;
    // Started now and not at the first byte, so a connection that is never made counts as a stall
    // too.
    since_bytes.start();
    const auto stop = [&](const Failure& cause) {
        if (!stopped) {
            // Set before abort(), which emits finished while it runs. Later calls change nothing,
            // so the cause told is the one that came first.
            stopped = cause;
            reply->abort();
        }
    };
    const auto take = [&] {
        if (!reply->isOpen()) {
            return;  // aborted
        }
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty()) {
            return;
        }
        since_bytes.restart();
        arrived += piece.size();
        // The body of a redirect or a refusal is drained but not passed on; its bytes have already
        // counted for the stall and the floor speed.
        if (stopped || status != 200) {
            return;
        }
        received += piece.size();
        // Counted as it streams, since an answer may state no length. The piece that crosses the
        // limit never reaches the sink.
        if (received > limit) {
            stop(led(too_big()));
            return;
        }
        try {
            sink(piece);
        } catch (const ToolFetchError& refused) {
            // An exception must not cross Qt's event loop, so its failure is kept and thrown after
            // it. It is taken as it is: the sink in fetch_checked_part has already passed it
            // through led.
            stop(refused.failure());
            return;
        }
        if (report) {
            TransferProgress now;
            now.done_bytes = received;
            now.total_bytes = total;
            hooks_.report(now);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (is_redirect(status)) {
            const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
            if (!location.isValid() || location.isEmpty()) {
                stop(led(refused_with(status, QStringLiteral(" sem endereço"))));
                return;
            }
            // Location may be relative: "/b/c" is taken on the host of this hop's address.
            further = address.resolved(location);
        } else if (status == 200) {
            if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid()) {
                total = length.toLongLong();
                // A stated length over the limit ends the fetch before any of the body is passed
                // on.
                if (*total > limit) {
                    stop(led(too_big()));
                }
            }
        } else if (status != 0) {
            stop(led(refused_with(status)));
        }
    });
    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    watch.setInterval(WATCH_INTERVAL_MS);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (hooks_.is_cancelled()) {
            stop(led(Failure{FailureKind::tool, QStringLiteral("o download foi cancelado"), {}, {}}));
        } else if (since_bytes.elapsed() > policy_.floor.stall_limit_ms) {
            stop(led(network_cause(QStringLiteral("o servidor parou de responder"))));
        } else if (until.hasExpired()) {
            stop(led(network_cause(QStringLiteral("a transferência demorou demais"))));
        }
    });
    watch.start();
    QTimer floor_check;
    floor_check.setInterval(policy_.floor.floor_window_ms);
    QObject::connect(&floor_check, &QTimer::timeout, &loop, [&] {
        // Windows lie end to end and each is judged alone: with a floor of 1024 bytes, one that
        // brings 1000 ends the transfer even if the one before brought a megabyte.
        if (arrived - arrived_before_window < policy_.floor.floor_bytes) {
            stop(led(network_cause(QStringLiteral("a transferência ficou lenta demais"))));
        }
        arrived_before_window = arrived;
    });
    floor_check.start();
    // A quit() that comes before exec() is lost, so a reply already finished must not enter the
    // loop: nothing would end it.
    if (!reply->isFinished()) {
        loop.exec();
    }
    take();  // what came with the end
    // Asked before the reply's own error: after abort() that is only "operation canceled" and
    // would hide the real cause.
    if (stopped) {
        throw ToolFetchError(*stopped);
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw ToolFetchError(
            led(network_failure(reply->error(), reply->errorString(), NetworkPeer::release_host)));
    }
    if (is_redirect(status)) {
        return further;
    }
    if (status != 200) {
        throw ToolFetchError(led(refused_with(status)));
    }
    // A body shorter than stated was cut on its way. Where no length was stated this cannot tell,
    // and for an asset the hash in fetch_checked_part decides.
    if (total && received != *total) {
        throw ToolFetchError(
            led(network_cause(QStringLiteral("a transferência foi interrompida"))));
    }
    return {};
}
