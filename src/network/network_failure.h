#pragma once

#include "base/failure.h"

#include <QNetworkReply>
#include <QString>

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
