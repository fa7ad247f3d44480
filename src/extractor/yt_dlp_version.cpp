/*
 * Reads the version text yt-dlp prints into a release date; the other functions judge by that date
 * alone whether an option is supported and whether to advise an update.
 */
#include "yt_dlp_version.h"

#include <QRegularExpression>

namespace {
const QDate JS_RUNTIMES_SINCE(2025, 11, 12);  // the release that added --js-runtimes
constexpr qint64 CURRENT_FOR_DAYS = 90;       // the site changes faster than an older release keeps up
}  // namespace

std::optional<YtDlpVersion> parse_yt_dlp_version(const QByteArray& output) {
    static const QRegularExpression version(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{4})\\.(\\d{2})\\.(\\d{2})(\\.\\d{1,12})?")));
    const QRegularExpressionMatch match = version.match(QString::fromLatin1(output.trimmed()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The pattern only counts digits, so "2023.13.45" passes it; the date check is what refuses
    // such a month or day.
    const QDate released(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!released.isValid()) {
        return std::nullopt;
    }
    return YtDlpVersion{match.captured(0), released};
}

bool takes_js_runtimes(const YtDlpVersion& version) { return version.released >= JS_RUNTIMES_SINCE; }

// Day 90 still counts as current, day 91 does not. A release dated after `today` gives a negative
// count and is current too.
bool is_current(const YtDlpVersion& version, const QDate& today) {
    return version.released.daysTo(today) <= CURRENT_FOR_DAYS;
}

QString too_old_advice(const YtDlpVersion& version, const QDate& today) {
    if (is_current(version, today)) {
        return {};
    }
    return QStringLiteral("o yt-dlp instalado é da versão ") + version.name +
           QStringLiteral(", antiga demais para o site: atualize com yt-dlp -U ou baixe a versão atual");
}
