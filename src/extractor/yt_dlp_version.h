#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// yt-dlp names its releases by their date ("2023.03.04"; a nightly build adds ".232901").
struct YtDlpVersion {
    QString name;  // as yt-dlp wrote it, only the part that makes a version
    QDate released;
};

// The version yt-dlp's `--version` printed; nothing when it is not one.
std::optional<YtDlpVersion> parse_yt_dlp_version(const QByteArray& output);

// Whether this yt-dlp takes `--js-runtimes` (an older one refuses the whole run over it).
bool takes_js_runtimes(const YtDlpVersion& version);

// Whether this yt-dlp is recent enough for the site: released at most 90 days before `today`.
bool is_current(const YtDlpVersion& version, const QDate& today);

// The line of advice for a failed download when this yt-dlp is too old for the site (its release more
// than 90 days before `today`); empty otherwise.
QString too_old_advice(const YtDlpVersion& version, const QDate& today);
