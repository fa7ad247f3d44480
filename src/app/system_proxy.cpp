/*
 * Lets Qt use the system's proxy settings for the program's own connections, and turns the same
 * settings into address text for a given link. The first entry in the system's list that can be
 * expressed decides the answer.
 */
#include "system_proxy.h"

#include <QNetworkProxyFactory>
#include <QUrl>

void use_system_proxy() { QNetworkProxyFactory::setUseSystemConfiguration(true); }

QString system_proxy_for(const QString& url) {
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url)));
    for (const QNetworkProxy& proxy : proxies) {
        QUrl address;
        switch (proxy.type()) {
        case QNetworkProxy::HttpProxy:
            address.setScheme(QStringLiteral("http"));
            break;
        case QNetworkProxy::Socks5Proxy:
            address.setScheme(QStringLiteral("socks5"));
            break;
        // A direct connection ends the search, even if proxies follow it, because the list is in
        // order of preference.
        case QNetworkProxy::NoProxy:
            return {};
        default:
            continue;  // one yt-dlp cannot use: the next the system names
        }
        address.setHost(proxy.hostName());
        address.setPort(proxy.port());
        return address.toString(QUrl::FullyEncoded);
    }
    return {};
}
