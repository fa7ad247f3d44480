/*
 * Puts the shared Portuguese opening before a cause.
 */
#include "tool_fetch_error.h"

QString fetch_failure(const QString& cause) { return QStringLiteral("não foi possível baixar o yt-dlp: ") + cause; }
