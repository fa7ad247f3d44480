#include "tool_fetch_error.h"

QString fetch_failure(const QString& cause) { return fetch_failure(QStringLiteral("yt-dlp"), cause); }

QString fetch_failure(const QString& tool, const QString& cause) {
    return QStringLiteral("não foi possível baixar o ") + tool + QStringLiteral(": ") + cause;
}
