#pragma once

#include "support/loopback_http_server.h"
#include "tool_update/release_source.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// The release host and one of its asset hosts, under their real names (pointed at 127.0.0.1 by the test).
inline const QString RELEASE_HOST = QStringLiteral("github.com");
inline const QString ASSET_HOST = QStringLiteral("release-assets.githubusercontent.com");

// Makes the test CA the only root this process trusts, as a system's roots are the program's.
void trust_only_the_release_test_ca();

#ifdef Q_OS_LINUX
// Points the release and asset hosts' names at 127.0.0.1 (loopback_names): first in main, before any thread.
// Empty once they do; otherwise why not, for QSKIP.
QString point_release_hosts_at_loopback();
#endif

// A release as the fake hosts serve it, and how they misbehave.
struct FakeRelease {
    QByteArray asset;
    QByteArray sums;  // SHA2-256SUMS
    // Faults of the asset: too_large announces more than 64 MiB; unannounced sends its bytes without a
    // length; slow_asset drips 80 bytes a second, long_asset 20 KiB a second; stalled_asset sends half and
    // then nothing while the connection stays open; off_host sends every file but the checksums to another
    // host. slow_sums drips SHA2-256SUMS a byte every 5 s.
    enum class Fault { none, off_host, too_large, unannounced, cut, slow_asset, long_asset, stalled_asset, slow_sums };
    Fault fault = Fault::none;
    QMap<QString, QByteArray> files{};         // the release's other files, by name
    QString asset_name = yt_dlp_asset_name();  // the asset's own name
    std::function<void()> on_asset{};          // runs when the asset is asked for, before it is answered
};

// Those hosts on 127.0.0.1:443 with the test's certificate: a file of yt-dlp's latest release or of Deno's
// pinned one, asked at the release host, is answered with a 302 to the asset host, which serves its bytes.
class FakeReleaseHosts final {
public:
    FakeReleaseHosts();
    void set_release(FakeRelease release);
    // "host path" of every request so far.
    QStringList requests() const;
    bool listening() const { return server_.port() == 443; }

private:
    HttpResponse answer(const HttpRequest& request);

    mutable std::mutex mutex_;
    FakeRelease release_;
    LoopbackHttpServer server_;  // last: it stops before the state it reads goes away
};
