/*
 * Turns one progress report into the short Portuguese text shown beside a running step. The share
 * is worked out first, since without it there is no text at all. A report measured in bytes then
 * gets sizes, and speed and time left where it carries them. Nothing is kept between calls.
 */
#include "progress_text.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double KB = 1024.0;
constexpr double MB = KB * 1024;
constexpr double GB = MB * 1024;

const QLocale& portuguese() {
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString one_decimal(double value) { return portuguese().toString(value, 'f', 1); }

QString clock_text(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    // Minutes are padded only after an hour figure: 12 seconds give "0:12", 3725 give "1:02:05".
    const QString minutes_seconds = QString::number(seconds / 60 % 60).rightJustified(hours > 0 ? 2 : 1, u'0') + u':' +
                                    QString::number(seconds % 60).rightJustified(2, u'0');
    return hours > 0 ? QString::number(hours) + u':' + minutes_seconds : minutes_seconds;
}

QString speed_text(double bytes_per_second) {
    // Below 1 MB/s a figure in MB would read "0,0" for a slow but moving transfer.
    if (bytes_per_second < MB) {
        return portuguese().toString(qlonglong(std::llround(bytes_per_second / KB))) + QStringLiteral(" KB/s");
    }
    return one_decimal(bytes_per_second / MB) + QStringLiteral(" MB/s");
}

}  // namespace

std::optional<double> progress_share(const TransferProgress& progress) {
    if (progress.share) {
        return std::clamp(*progress.share, 0.0, 1.0);
    }
    // A total of zero or less counts as unknown, which also keeps the division below from dividing
    // by zero.
    if (!progress.total_bytes || *progress.total_bytes <= 0) {
        return std::nullopt;
    }
    return std::clamp(double(progress.done_bytes) / double(*progress.total_bytes), 0.0, 1.0);
}

// The 1e-9 makes up for binary rounding: 0.29 * 100 comes out just under 29 and would otherwise
// read "28%".
QString progress_figures(const TransferProgress& progress) {
    const std::optional<double> share = progress_share(progress);
    if (!share) {
        return {};
    }
    // Rounded down: 100% only once the step is really done.
    const QString percent = QString::number(int(std::floor(*share * 100 + 1e-9))) + u'%';
    if (progress.share || !progress.total_bytes) {
        return percent;
    }
    // The total picks the unit for both sizes, so 512 MB of 2 GB reads "0,5 de 2,0 GB".
    const double unit = double(*progress.total_bytes) >= GB ? GB : MB;
    QStringList parts{one_decimal(double(progress.done_bytes) / unit) + QStringLiteral(" de ") +
                      one_decimal(double(*progress.total_bytes) / unit) +
                      (unit == GB ? QStringLiteral(" GB") : QStringLiteral(" MB"))};
    if (progress.bytes_per_second && *progress.bytes_per_second > 0) {
        parts.append(speed_text(*progress.bytes_per_second));
    }
    if (progress.seconds_left && *progress.seconds_left >= 0) {
        parts.append(QStringLiteral("faltam ") + clock_text(*progress.seconds_left));
    }
    return percent + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
}
