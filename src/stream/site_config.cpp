#include "site_config.h"

#include "client_identity.h"
#include "config/build_config.h"

SiteConfig shipped_site_config() {
    SiteConfig config;
    config.link_hosts = {
        QString::fromUtf16(build_config::SITE_SHORT_LINK_HOST), QString::fromUtf16(build_config::SITE_MAIN_HOST),
        QString::fromUtf16(build_config::SITE_BARE_DOMAIN), QString::fromUtf16(build_config::SITE_MOBILE_HOST)};
    config.player_endpoint = QUrl(QStringLiteral("https://") + QString::fromUtf16(build_config::SITE_MAIN_HOST) +
                                  QString::fromUtf16(client_identity::PLAYER_PATH));
    config.media_host_suffixes = {QString::fromUtf16(build_config::SITE_MEDIA_DOMAIN)};
    config.image_hosts = {QString::fromUtf16(build_config::SITE_IMAGE_HOST)};
    config.required_scheme = QStringLiteral("https");
    return config;
}

bool is_allowed_url(const QUrl& url, const QStringList& suffixes, const QString& scheme) {
    if (!url.isValid() || url.scheme() != scheme || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString host = url.host();
    for (const QString& suffix : suffixes) {
        if (host == suffix || (suffix.startsWith(u'.') && host.endsWith(suffix) && host.size() > suffix.size())) {
            return true;
        }
    }
    return false;
}
