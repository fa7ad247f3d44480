#include "video_link.h"

#include "build_config.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// "v=" or "/" followed by eleven identifier characters, anywhere in the text.
const QRegularExpression ID_PATTERN(QStringLiteral(R"((?:v=|\/)([0-9A-Za-z_-]{11}).*)"));

QString decode_query_part(QString part) {
    part.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// The first non-empty value of `name` in a query string, read the way web forms encode it.
std::optional<QString> first_query_value(const QString& query, const QString& name) {
    for (const QString& pair : query.split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0) {
            continue;  // a name without a value counts as empty
        }
        const QString value = decode_query_part(pair.mid(equals + 1));
        if (!value.isEmpty() && decode_query_part(pair.left(equals)) == name) {
            return value;
        }
    }
    return std::nullopt;
}

bool is_web_host(const QString& host) {
    return host == QStringView(build_config::SITE_MAIN_HOST) || host == QStringView(build_config::SITE_BARE_DOMAIN) ||
           host == QStringView(build_config::SITE_MOBILE_HOST);
}

}  // namespace

std::optional<QString> extract_video_id(const QString& url) {
    const QRegularExpressionMatch match = ID_PATTERN.match(url);
    if (match.hasMatch()) {
        return match.captured(1);
    }

    // QUrl finds a host only where "//" introduces one, and gives it in lower case without user or port.
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString host = parsed.host();
    if (host == QStringView(build_config::SITE_SHORT_LINK_HOST)) {
        return parsed.path(QUrl::FullyEncoded).mid(1);
    }
    if (is_web_host(host) && parsed.path(QUrl::FullyEncoded) == u"/watch") {
        return first_query_value(parsed.query(QUrl::FullyEncoded), QStringLiteral("v"));
    }
    return std::nullopt;
}
