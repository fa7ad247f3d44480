#pragma once

#include "base/failure.h"

#include <QNetworkReply>
#include <QString>

// The site took longer than its deadline to answer.
inline constexpr char16_t SITE_SLOW_TEXT[] = u"o site demorou demais para responder; tente de novo daqui a pouco";

// Who was asked when a connection failed: the words for a person differ, the table is one.
enum class NetworkPeer {
    site,          // the video's site
    release_host,  // where the program fetches its own tools
};

// The failure a transfer ended with: the Portuguese cause and what to do for `peer`, Qt's own (English)
// `detail` for the log.
Failure network_failure(QNetworkReply::NetworkError error, const QString& detail, NetworkPeer peer = NetworkPeer::site);

// The site's failure as one text, "words (detail)", for the log.
QString network_failure_text(QNetworkReply::NetworkError error, const QString& detail);
