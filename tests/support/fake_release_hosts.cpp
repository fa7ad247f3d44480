/*
 * Plays a release host and its asset host on one loopback HTTPS server, telling them apart by the
 * Host header. A request to the release host under one of the two shipped folders is redirected to
 * the asset host, whose /assets/ paths are answered from the current FakeRelease with its fault
 * worked in. The release is stored and read under one mutex, held for a whole answer, so it
 * changes between answers and not within one. The test CA has to be trusted and the names pointed
 * at loopback before a client connects.
 */
#include "fake_release_hosts.h"

#include "support/test_files.h"
#include "tool_update/deno_release.h"

#include <QSslConfiguration>

#ifdef Q_OS_LINUX
#include "support/loopback_names.h"
#endif

namespace {

// The folders of the release host whose files the fake serves.
QList<QByteArray> release_folders() {
    return {shipped_yt_dlp_source().folder.path().toLatin1(), shipped_deno_source().folder.path().toLatin1()};
}

bool is_checksum_file(const QString& name) {
    return name == u"SHA2-256SUMS" || name.endsWith(QStringLiteral(".sha256sum"));
}

void drip(HttpResponse& response, qint64 bytes, int every_ms) {
    response.drip_bytes = bytes;
    response.drip_delay_ms = every_ms;
}

}  // namespace

void trust_only_the_release_test_ca() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // setCaCertificates replaces the list instead of adding to it, so the system's roots drop out
    // of the default configuration.
    tls.setCaCertificates(QSslCertificate::fromPath(QStringLiteral(VOSTREL_FIXTURES "/tls/releases-ca.pem")));
    QSslConfiguration::setDefaultConfiguration(tls);
}

#ifdef Q_OS_LINUX
QString point_release_hosts_at_loopback() {
    return loopback_names::point_at_loopback(
        {RELEASE_HOST, QStringLiteral("objects.githubusercontent.com"), ASSET_HOST});
}
#endif

// The redirects name no port, so the server has to sit on 443; listening() tells whether it does.
FakeReleaseHosts::FakeReleaseHosts() : server_([this](const HttpRequest& request) { return answer(request); }, 443) {
    const QString tls = QStringLiteral(VOSTREL_FIXTURES "/tls/");
    server_.use_tls(QSslCertificate(file_bytes(tls + QStringLiteral("releases.pem"))),
                    QSslKey(file_bytes(tls + QStringLiteral("releases.key")), QSsl::Rsa));
}

void FakeReleaseHosts::set_release(FakeRelease release) {
    const std::lock_guard lock(mutex_);
    release_ = std::move(release);
}

QStringList FakeReleaseHosts::requests() const {
    QStringList seen;
    for (const HttpRequest& request : server_.requests()) {
        seen.append(QString::fromLatin1(request.headers.value("host") + ' ' + request.path));
    }
    return seen;
}

HttpResponse FakeReleaseHosts::answer(const HttpRequest& request) {
    const std::lock_guard lock(mutex_);
    const QByteArray host = request.headers.value("host");
    for (const QByteArray& folder : release_folders()) {
        if (host == RELEASE_HOST.toLatin1() && request.path.startsWith(folder)) {
            const QString name = QString::fromLatin1(request.path.mid(folder.size()));
            // The foreign name begins with a real host's full name and differs only at its end, so
            // a client that compares beginnings would take it for that host.
            const QString to = release_.fault == FakeRelease::Fault::off_host && !is_checksum_file(name)
                                   ? QStringLiteral("https://objects.githubusercontent.com.example/")
                                   : QStringLiteral("https://") + ASSET_HOST + QStringLiteral("/assets/");
            return HttpResponse::redirect(to + name);
        }
    }
    const QByteArray assets = "/assets/";
    if (host != ASSET_HOST.toLatin1() || !request.path.startsWith(assets)) {
        return HttpResponse::text(404, "not here");
    }
    const QString name = QString::fromLatin1(request.path.mid(assets.size()));
    if (name == u"SHA2-256SUMS") {
        HttpResponse response = HttpResponse::text(200, release_.sums);
        if (release_.fault == FakeRelease::Fault::slow_sums) {
            drip(response, 1, 5000);
        }
        return response;
    }
    // Looked up before the asset: an entry here under the asset's own name is served without
    // on_asset and without the asset's faults.
    if (release_.files.contains(name)) {
        return HttpResponse::text(200, release_.files.value(name), "application/octet-stream");
    }
    if (name != release_.asset_name) {
        return HttpResponse::text(404, "not here");
    }
    // Runs with mutex_ held, so the callback must not call set_release, which would lock the same
    // mutex again.
    if (release_.on_asset) {
        release_.on_asset();
    }
    HttpResponse response = HttpResponse::text(200, release_.asset, "application/octet-stream");
    if (release_.fault == FakeRelease::Fault::slow_asset) {
        drip(response, 16, 200);
    } else if (release_.fault == FakeRelease::Fault::long_asset) {
        drip(response, 2048, 100);
    } else if (release_.fault == FakeRelease::Fault::stalled_asset) {
        drip(response, release_.asset.size() / 2, 600000);
    }
    // 65 * 1024 * 1024 is 68157440 bytes, one MiB past 64 MiB. The server's own length is switched
    // off so that the false one stands alone.
    if (release_.fault == FakeRelease::Fault::too_large) {
        response.announce_length = false;
        response.headers.append({"Content-Length", QByteArray::number(qint64(65) * 1024 * 1024)});
    }
    // The &= can only clear the flag; a plain assignment would switch the length back on for
    // too_large.
    response.announce_length &= release_.fault != FakeRelease::Fault::unannounced;
    if (release_.fault == FakeRelease::Fault::cut) {
        response.close_after = release_.asset.size() / 2;
    }
    return response;
}
