/*
 * Builds the failure lines of a tool's fetch from one shared lead, so their wording stays the
 * same.
 */
#include "tool_fetch_error.h"

QString fetch_failure(const QString& cause) { return fetch_failure(QStringLiteral("yt-dlp"), cause); }

QString fetch_failure(const QString& tool, const QString& cause) {
    return QStringLiteral("não foi possível baixar o ") + tool + QStringLiteral(": ") + cause;
}

// An empty cause leaves just the lead, "não foi possível baixar o Deno: " for "Deno".
Failure fetch_failure_of(const Failure& cause, const QString& tool) { return cause.led_by(fetch_failure(tool, {})); }

Failure fetch_failure_of(const QString& cause, const QString& detail, FailureKind kind) {
    return fetch_failure_of(Failure{kind, cause, {}, detail});
}
