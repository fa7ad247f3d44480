#include "video_link.h"

#include "config/build_config.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// "v=" or "/" followed by eleven identifier characters, anywhere in the text.
const QRegularExpression ID_PATTERN(QStringLiteral(R"((?:v=|\/)([0-9A-Za-z_-]{11}).*)"));

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// As web forms decode: "+" is a blank, each valid "%XX" a byte, and a "%" that starts no valid
// escape stays as it is (Qt's own decoder would turn it into some other byte).
QString decode_query_part(const QString& part) {
    const QByteArray encoded = part.toUtf8();
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            decoded.append(' ');
            continue;
        }
        if (c == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 && hex_value(encoded[i + 2]) >= 0) {
            decoded.append(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
            i += 2;
            continue;
        }
        decoded.append(c);
    }
    return QString::fromUtf8(decoded);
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
        const QString path = parsed.path(QUrl::FullyEncoded).mid(1);
        return path.isEmpty() ? std::nullopt : std::optional(path);
    }
    if (is_web_host(host) && parsed.path(QUrl::FullyEncoded) == u"/watch") {
        // The query as typed: QUrl would re-escape every "%" of a query that has an invalid escape.
        const QString typed_query = url.section(u'?', 1).section(u'#', 0, 0);
        return first_query_value(typed_query, QStringLiteral("v"));
    }
    return std::nullopt;
}
