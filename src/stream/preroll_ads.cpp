#include "preroll_ads.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The site puts an ad 2 to 10 levels below its slot (a sequence of layouts is the deepest seen); the
// bound keeps a hostile answer's nesting from costing more than its size.
constexpr int DEEPEST_AD = 16;
constexpr double LONGEST_AD_MS = 24.0 * 60 * 60 * 1000;  // no ad lasts a day: a larger figure is no time

// `value` times `unit_ms` as whole ms, rounded up: a JSON number or a decimal text, finite and
// between 0 and a day.
std::optional<qint64> time_ms(const QJsonValue& value, double unit_ms) {
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    const double ms = number * unit_ms;
    if (!std::isfinite(ms) || ms < 0 || ms > LONGEST_AD_MS) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::ceil(ms));
}

// An ad's own time: its skip offset, else its length, told among its player's settings.
qint64 ad_time_ms(const QJsonObject& ad) {
    if (const std::optional<qint64> skip = time_ms(ad.value(QStringLiteral("skipOffsetMilliseconds")), 1)) {
        return *skip;
    }
    const QJsonValue vars = ad.value(QStringLiteral("playerVars"));
    if (!vars.isString()) {
        return 0;
    }
    const QStringList lengths =
        QUrlQuery(vars.toString()).allQueryItemValues(QStringLiteral("length_seconds"), QUrl::FullyDecoded);
    return lengths.isEmpty() ? 0 : time_ms(lengths.constLast(), 1000).value_or(0);
}

// The longest time of the ads at most `depth` levels below `value`.
qint64 longest_ad_below(const QJsonValue& value, int depth) {
    if (depth <= 0) {
        return 0;
    }
    qint64 longest = 0;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            longest = std::max(longest, longest_ad_below(item, depth - 1));
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto field = object.constBegin(); field != object.constEnd(); ++field) {
            const bool ad = field.key() == u"instreamVideoAdRenderer" && field.value().isObject();
            longest = std::max(longest,
                               ad ? ad_time_ms(field.value().toObject()) : longest_ad_below(field.value(), depth - 1));
        }
    }
    return longest;
}

// The longest ad below each `renderer` of `list` whose `path` names `wanted`.
qint64 longest_ad_of(const QJsonObject& root, const QString& list, const QString& renderer, const QStringList& path,
                     const QString& wanted) {
    qint64 longest = 0;
    for (const QJsonValue& entry : root.value(list).toArray()) {
        const QJsonObject object = entry.toObject().value(renderer).toObject();
        QJsonValue named = object;
        for (const QString& key : path) {
            named = named.toObject().value(key);
        }
        if (named.toString() == wanted) {
            longest = std::max(longest, longest_ad_below(object, DEEPEST_AD));
        }
    }
    return longest;
}

}  // namespace

qint64 preroll_wait_ms(const QJsonObject& player_response) {
    const qint64 placed =
        longest_ad_of(player_response, QStringLiteral("adPlacements"), QStringLiteral("adPlacementRenderer"),
                      {QStringLiteral("config"), QStringLiteral("adPlacementConfig"), QStringLiteral("kind")},
                      QStringLiteral("AD_PLACEMENT_KIND_START"));
    const qint64 slotted = longest_ad_of(player_response, QStringLiteral("adSlots"), QStringLiteral("adSlotRenderer"),
                                         {QStringLiteral("adSlotMetadata"), QStringLiteral("triggerEvent")},
                                         QStringLiteral("SLOT_TRIGGER_EVENT_BEFORE_CONTENT"));
    return std::max(placed, slotted);
}
