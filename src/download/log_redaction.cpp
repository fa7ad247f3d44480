#include "log_redaction.h"

#include <QRegularExpression>

#include <array>

namespace {

struct Secret {
    const char16_t* pattern;  // group 1 is what stays: the name, so a reader sees what was there
    const char16_t* kept;
};

// The value ends where a quote, a blank or the next field begins, also when the quotes come escaped
// (`\"`) or URL-encoded (`%22`).
#define VALUE R"((?:(?!%22|%26|%2C)[^\s"'&,;}\\])+)"
#define QUOTE R"((?:\\*["']|%22)?)"

// Every spelling in which the site's or a stream's secrets reach a log: what yt-dlp prints of a request,
// the site's answers (raw, escaped inside another JSON text, or URL-encoded), the headers sent.
constexpr std::array SECRETS{
    // The query and fragment of a web address, with its scheme or without one ("www.site/watch?v=…&pp=…").
    // A stream's address carries the signed keys of this connection.
    Secret{uR"((\b[a-z][a-z0-9+.-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)", u"\\1?…"},
    Secret{uR"(((?<![\w.@/-])(?:[a-z0-9-]+\.)+[a-z]{2,}(?::\d+)?/[^\s?#"'<>]*)[?#][^\s"'<>]*)", u"\\1?…"},
    // "visitorData": "…", {\"visitorData\":\"…\"}, visitorData%22%3A%22…, X-Goog-Visitor-Id: …, visitor_data=…
    Secret{uR"((visitor[-_ ]?(?:id|data))" QUOTE R"(\s*(?:[:=]|%3A|%3D)\s*)" QUOTE R"())" VALUE, u"\\1…"},
    // The site's visitor cookies: VISITOR_INFO1_LIVE=…; VISITOR_PRIVACY_METADATA=…
    Secret{uR"((\bVISITOR_[A-Z0-9_]+)" QUOTE R"(\s*(?:[:=]|%3D)\s*)" QUOTE R"())" VALUE, u"\\1…"},
    // Authorization: Bearer …, "authorization": "Basic …"
    Secret{uR"((\bauthorization)" QUOTE R"(\s*[:=]\s*)" QUOTE R"((?:(?:bearer|basic)\s+)?))" VALUE, u"\\1…"},
};

#undef VALUE
#undef QUOTE

}  // namespace

QString without_secrets(const QString& text) {
    static const std::array<QRegularExpression, SECRETS.size()> patterns = [] {
        std::array<QRegularExpression, SECRETS.size()> compiled;
        for (std::size_t i = 0; i < SECRETS.size(); ++i) {
            compiled[i] = QRegularExpression(QString::fromUtf16(SECRETS[i].pattern),
                                             QRegularExpression::CaseInsensitiveOption);
        }
        return compiled;
    }();
    QString safe = text;
    for (std::size_t i = 0; i < SECRETS.size(); ++i) {
        safe.replace(patterns[i], QString::fromUtf16(SECRETS[i].kept));
    }
    return safe;
}
