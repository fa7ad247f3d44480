#pragma once

#include <QNetworkReply>
#include <QString>

// Portuguese words for the common ways a transfer fails, with Qt's own (English) detail kept after
// them: "o servidor recusou a conexão (Connection refused)". Other failures keep Qt's detail alone.
QString network_failure_text(QNetworkReply::NetworkError error, const QString& detail);
