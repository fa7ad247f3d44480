/*
 * Turns the build configuration's host names into the description of a release, and checks
 * addresses against it by scheme, port and host.
 */
#include "release_source.h"

#include "config/build_config.h"

namespace {
constexpr int HTTPS_PORT = 443;
}  // namespace

bool ReleaseSource::allows(const QUrl& address) const {
    if (!address.isValid() || address.scheme() != QStringLiteral("https") || !address.userInfo().isEmpty()) {
        return false;
    }
    // port() gives the 443 passed in when the address names no port, so ":443" and no port both
    // pass and ":8443" does not.
    if (address.port(HTTPS_PORT) != HTTPS_PORT) {
        return false;
    }
    // Whole names are compared: a subdomain of a listed host needs its own place in the list.
    return hosts.contains(address.host(), Qt::CaseInsensitive);
}

QString yt_dlp_asset_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("yt-dlp.exe");
#else
    return QStringLiteral("yt-dlp");
#endif
}

ReleaseSource github_release_source(const QString& folder_path, const QString& asset_name) {
    const QString release_host = QString::fromUtf16(build_config::YT_DLP_RELEASE_HOST);
    QUrl folder;
    folder.setScheme(QStringLiteral("https"));
    folder.setHost(release_host);
    folder.setPath(folder_path);
    return {folder,
            {release_host, QString::fromUtf16(build_config::YT_DLP_ASSET_HOST),
             QString::fromUtf16(build_config::YT_DLP_RELEASE_ASSET_HOST)},
            asset_name};
}

ReleaseSource shipped_yt_dlp_source() {
    return github_release_source(QString::fromUtf16(build_config::YT_DLP_RELEASE_PATH), yt_dlp_asset_name());
}
