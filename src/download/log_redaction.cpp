/*
 * Masks address queries and visitor ids, keeping the text before them so a log line stays
 * readable.
 */
#include "log_redaction.h"

#include <QRegularExpression>

QString without_secrets(const QString& text) {
    static const QRegularExpression address_query(
        QStringLiteral(R"((\b[a-z][a-z0-9+.-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"),
        QRegularExpression::CaseInsensitiveOption);
    // "visitorData": "…", X-Goog-Visitor-Id: …, visitor_data=…
    static const QRegularExpression visitor_id(
        QStringLiteral(R"((visitor[-_ ]?(?:id|data)["']?\s*[:=]\s*["']?)[^\s"'&,;}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString safe = text;
    // A fragment goes like a query: whichever of ? and # comes first, "?…" replaces the rest.
    safe.replace(address_query, QStringLiteral("\\1?…"));
    // "visitor_data=abc&x=1" becomes "visitor_data=…&x=1".
    safe.replace(visitor_id, QStringLiteral("\\1…"));
    return safe;
}
