/*
 * Builds the yt-dlp release source from the build configuration and decides which addresses may be
 * requested. ReleaseClient applies that decision to the first address and to each redirect.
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
    // port() gives the default when the address names none: a missing port and an explicit 443
    // pass, 8443 does not.
    if (address.port(HTTPS_PORT) != HTTPS_PORT) {
        return false;
    }
    // Whole host names are compared, so a subdomain of a listed host is refused unless listed
    // itself.
    return hosts.contains(address.host(), Qt::CaseInsensitive);
}

QString yt_dlp_asset_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("yt-dlp.exe");
#else
    return QStringLiteral("yt-dlp");
#endif
}

ReleaseSource shipped_yt_dlp_source() {
    const QString release_host = QString::fromUtf16(build_config::YT_DLP_RELEASE_HOST);
    QUrl folder;
    folder.setScheme(QStringLiteral("https"));
    folder.setHost(release_host);
    folder.setPath(QString::fromUtf16(build_config::YT_DLP_RELEASE_PATH));
    return {folder,
            {release_host, QString::fromUtf16(build_config::YT_DLP_ASSET_HOST),
             QString::fromUtf16(build_config::YT_DLP_RELEASE_ASSET_HOST)},
            yt_dlp_asset_name()};
}
