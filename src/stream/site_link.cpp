#include "site_link.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The whole value: "$" alone would also match before a final line feed.
const QRegularExpression VIDEO_ID(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_-]{11}")));

std::optional<QString> checked(const QString& candidate) {
    if (VIDEO_ID.match(candidate).hasMatch()) {
        return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> site_video_id(const QString& link, const QStringList& link_hosts) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || !link_hosts.contains(url.host())) {
        return std::nullopt;
    }
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    if (url.host() == link_hosts.value(0)) {  // the short-link host comes first
        return segments.size() == 1 ? checked(segments[0]) : std::nullopt;
    }
    if (segments == QStringList{QStringLiteral("watch")}) {
        return checked(QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded));
    }
    static const QStringList shapes{QStringLiteral("shorts"), QStringLiteral("embed"), QStringLiteral("live"),
                                    QStringLiteral("v")};
    if (segments.size() == 2 && shapes.contains(segments[0])) {
        return checked(segments[1]);
    }
    return std::nullopt;
}
