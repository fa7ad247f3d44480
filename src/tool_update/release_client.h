#pragma once

#include "base/job_hooks.h"
#include "release_source.h"
#include "tool_fetch_error.h"
#include "tool_fetch_policy.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// GETs that block the calling (worker) thread until they end, only to the hosts of one release source:
// verified TLS as Qt does by default, redirects followed by hand and only to those hosts, every body
// held to a size and to the policy's floor speed and bounds. Every failure is a ToolFetchError with its
// Portuguese line.
class ReleaseClient final {
public:
    // No fetch goes on past `until`, whatever its own bound.
    ReleaseClient(ReleaseSource source, ToolFetchPolicy policy, JobHooks hooks,
                  QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));
    ~ReleaseClient();
    ReleaseClient(const ReleaseClient&) = delete;
    ReleaseClient& operator=(const ReleaseClient&) = delete;

    // The whole body at `address` (a small file, within the policy's sums bound), refused when longer
    // than `limit` bytes.
    QByteArray fetch(const QUrl& address, qint64 limit);
    // Hands the body at `address` to `sink` piece by piece as it arrives, with the progress told to the
    // hooks, within the policy's asset bound; refused when longer than `limit` bytes. `sink` throws to
    // stop the transfer.
    void fetch_into(const QUrl& address, qint64 limit, const std::function<void(const QByteArray&)>& sink);
    // `cause` led by "não foi possível baixar o <this source's tool>: ".
    Failure led(const Failure& cause) const;
    // The failure of a fetch of this source's tool for `cause`, `detail` for the log.
    ToolFetchError failure(const QString& cause, const QString& detail = {}) const;

private:
    // Follows the redirects from `address` to the answer with the body, and hands its bytes to `sink`; all
    // of it within `bound_ms`.
    void get(const QUrl& address, qint64 limit, const std::function<void(const QByteArray&)>& sink, bool report,
             int bound_ms);
    // The address the answer sends on to; empty when it is the body itself.
    QUrl transfer(const QUrl& address, qint64 limit, const std::function<void(const QByteArray&)>& sink, bool report,
                  const QDeadlineTimer& until);

    ReleaseSource source_;
    ToolFetchPolicy policy_;
    JobHooks hooks_;
    QDeadlineTimer until_;
    std::unique_ptr<QNetworkAccessManager> network_;
};
