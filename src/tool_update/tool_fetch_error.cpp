#include "tool_fetch_error.h"

QString fetch_failure(const QString& cause) { return QStringLiteral("não foi possível baixar o yt-dlp: ") + cause; }

Failure fetch_failure_of(const Failure& cause) { return cause.led_by(fetch_failure({})); }

Failure fetch_failure_of(const QString& cause, const QString& detail, FailureKind kind) {
    return fetch_failure_of(Failure{kind, cause, {}, detail});
}
