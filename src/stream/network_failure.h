#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>

// Portuguese words for the common ways a transfer fails, each with what to do, and Qt's own (English)
// detail kept after them for the log: "o site recusou a conexão; … (Connection refused)". Other failures
// keep Qt's detail alone.
QString network_failure_text(QNetworkReply::NetworkError error, const QString& detail);

// The words above that `text` carries; nothing when none.
std::optional<QString> network_failure_named_in(const QString& text);
