#include "yt_dlp_output.h"

#include "base/site_refusal_texts.h"
#include "base/system_failure.h"
#include "yt_dlp_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr char16_t UNKNOWN_YT_DLP_FAILURE[] =
    u"o yt-dlp também não conseguiu baixar este vídeo; os detalhes estão no registro";
constexpr char16_t NEEDS_DENO[] =
    u"o yt-dlp precisa do Deno para este site: coloque deno ao lado do programa ou no PATH";
constexpr char16_t CHALLENGE_WITH_DENO[] =
    u"o yt-dlp não conseguiu resolver o desafio do site, mesmo com o Deno; quase sempre é um yt-dlp antigo demais "
    u"para o site";
constexpr char16_t FORMAT_NOT_AVAILABLE[] =
    u"o formato pedido não está disponível para este vídeo; escolha outro formato ou tente outro vídeo";
constexpr char16_t SIGN_IN[] =
    u"o vídeo só abre com login no site; este programa não entra na sua conta, tente outro vídeo";
constexpr char16_t FORBIDDEN[] = u"o site recusou o acesso ao vídeo; tente de novo mais tarde";
constexpr char16_t UNREADABLE_PAGE[] =
    u"o yt-dlp não reconheceu ou não conseguiu ler a página do vídeo; quase sempre é um yt-dlp antigo demais para o "
    u"site";

struct KnownCause {
    const char16_t* pattern;  // case-insensitive, in yt-dlp's English
    FailureKind kind;
    const char16_t* text;
    bool in_warnings;  // also named by a warning: yt-dlp warns of a missing runtime, then fails on formats
    const char16_t* text_with_deno = nullptr;  // in place of `text` when the run was handed Deno
};

// First match wins: a refusal about the video or the connection explains more than what followed from it.
constexpr std::array KNOWN_CAUSES{
    KnownCause{u"not a bot", FailureKind::site, SITE_BOT_CHECK_TEXT, false},
    KnownCause{u"confirm your age|age[- ]restricted|inappropriate for some users", FailureKind::video,
               SITE_AGE_RESTRICTED_TEXT, false},
    KnownCause{u"private video|video is private", FailureKind::video, SITE_PRIVATE_TEXT, false},
    KnownCause{u"video unavailable|video is (no longer )?unavailable|video is not available|has been removed",
               FailureKind::video, SITE_UNAVAILABLE_TEXT, false},
    KnownCause{u"sign in|login required|--cookies", FailureKind::video, SIGN_IN, false},
    KnownCause{u"javascript runtime|js runtime|challenge solv|signature solving failed|\\[jsc\\]", FailureKind::tool,
               NEEDS_DENO, true, CHALLENGE_WITH_DENO},
    KnownCause{u"http error 429|too many requests", FailureKind::site, SITE_RATE_LIMIT_TEXT, false},
    // Python's and the C library's words for a name that cannot be looked up or a network that is not there.
    KnownCause{u"name resolution|name or service not known|getaddrinfo failed|nodename nor servname|"
               u"no address associated with hostname|network is unreachable|failed to resolve",
               FailureKind::network, NO_NETWORK, false},
    KnownCause{u"http error 403", FailureKind::site, FORBIDDEN, false},
    KnownCause{u"requested format is not available", FailureKind::site, FORMAT_NOT_AVAILABLE, false},
    KnownCause{u"unsupported url|unable to extract|failed to extract|failed to parse json", FailureKind::tool,
               UNREADABLE_PAGE, false},
};

struct OutrunSign {
    const char16_t* pattern;  // case-insensitive, in yt-dlp's English
    // Counts only after a warning that a signature or challenge of the site's player could not be
    // solved: without one, the words are the site's own about a video it does not show.
    bool after_challenge_warning;
};

// What yt-dlp says when the site has changed under it and only a newer release keeps up.
constexpr std::array OUTRUN_SIGNS{
    OutrunSign{u"n challenge solving failed", false},
    OutrunSign{u"signature solving failed", false},
    OutrunSign{u"requested format is not available", false},
    OutrunSign{u"only images are available", false},
    OutrunSign{u"no longer supported in this application or device", false},
    OutrunSign{u"this video is not available", true},
};
// The warnings of older releases name the same trouble in other words ("nsig extraction failed").
constexpr char16_t CHALLENGE_WARNING[] = u"signature|challenge|nsig";

// The lines of yt-dlp's error output that begin with `label`, without it and without colour codes.
QStringList labelled_lines(const QByteArray& error_output, QStringView label) {
    static const QRegularExpression colour_codes(QStringLiteral("\x1b\\[[0-9;]*m"));
    QStringList lines;
    for (const QByteArray& raw : error_output.split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(colour_codes).trimmed();
        if (line.startsWith(label)) {
            lines.append(line.mid(label.size()));
        }
    }
    return lines;
}

std::optional<QString> json_text(const QByteArray& encoded) {
    // A bare JSON value: wrap it in an array, which QJsonDocument accepts.
    const QJsonDocument document = QJsonDocument::fromJson('[' + encoded + ']');
    const QJsonValue value = document.isArray() ? document.array().at(0) : QJsonValue();
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

// The largest figures a progress line may give; one beyond is dropped before it becomes a whole number
// (converting a double of 2^63 or more to qint64 is undefined) or reaches the status line.
constexpr double MOST_BYTES = 1125899906842624.0;          // 1 PiB (2^50): no video comes near it
constexpr double MOST_BYTES_PER_SECOND = 1099511627776.0;  // 1 TiB/s (2^40): beyond any link
constexpr double MOST_SECONDS_LEFT = 30.0 * 24 * 3600;     // 30 days: a longer estimate tells nothing

// A figure of the progress line, up to `most`: yt-dlp writes "NA" for one it does not know.
std::optional<double> figure(const QByteArray& word, double most) {
    bool ok = false;
    const double value = word.toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 && value <= most ? std::optional(value) : std::nullopt;
}

// "<status> <downloaded> <total> <estimate> <speed> <eta>", as PROGRESS_TEMPLATE writes it.
std::optional<YtDlpProgress> parse_progress(const QByteArray& fields) {
    const QList<QByteArray> words = fields.trimmed().split(' ');
    if (words.size() != 6 || (words[0] != "downloading" && words[0] != "finished")) {
        return std::nullopt;
    }
    const std::optional<double> done = figure(words[1], MOST_BYTES);
    if (!done) {
        return std::nullopt;
    }
    YtDlpProgress progress;
    progress.finished = words[0] == "finished";
    progress.transfer.done_bytes = qint64(*done);
    std::optional<double> total = figure(words[2], MOST_BYTES);
    if (!total) {
        total = figure(words[3], MOST_BYTES);  // yt-dlp's estimate
    }
    if (total && *total >= 1) {
        // An estimate can fall short of what has come already.
        progress.transfer.total_bytes = std::max(qint64(*total), progress.transfer.done_bytes);
    }
    progress.transfer.bytes_per_second = figure(words[4], MOST_BYTES_PER_SECOND);
    if (const std::optional<double> eta = figure(words[5], MOST_SECONDS_LEFT)) {
        progress.transfer.seconds_left = std::llround(*eta);
    }
    return progress;
}

}  // namespace

YtDlpLine parse_yt_dlp_line(const QByteArray& line) {
    if (line.startsWith(PROGRESS_MARKER)) {
        const std::optional<YtDlpProgress> progress = parse_progress(line.mid(qsizetype(sizeof(PROGRESS_MARKER)) - 1));
        return {progress ? YtDlpLine::Kind::progress : YtDlpLine::Kind::other, std::nullopt, progress};
    }
    if (line.startsWith(FORMATS_MARKER)) {
        return {YtDlpLine::Kind::formats, json_text(line.mid(qsizetype(sizeof(FORMATS_MARKER)) - 1))};
    }
    if (line.startsWith(TITLE_MARKER)) {
        return {YtDlpLine::Kind::title, json_text(line.mid(qsizetype(sizeof(TITLE_MARKER)) - 1))};
    }
    if (line.startsWith(TARGET_MARKER)) {
        return {YtDlpLine::Kind::target, json_text(line.mid(qsizetype(sizeof(TARGET_MARKER)) - 1))};
    }
    if (line.startsWith(FILE_MARKER)) {
        return {YtDlpLine::Kind::file, json_text(line.mid(qsizetype(sizeof(FILE_MARKER)) - 1))};
    }
    return {};
}

QString yt_dlp_error_text(const QByteArray& error_output) {
    static const QRegularExpression bug_report_advice(QStringLiteral(";\\s*please report this issue on .*$"));
    QStringList errors;
    for (QString& line : labelled_lines(error_output, u"ERROR: ")) {
        errors.append(line.remove(bug_report_advice).trimmed());
    }
    return errors.join(u' ');
}

std::optional<Failure> yt_dlp_failure(const QByteArray& error_output, bool had_deno) {
    const QString errors = labelled_lines(error_output, u"ERROR: ").join(u'\n');
    const QString warnings = labelled_lines(error_output, u"WARNING: ").join(u'\n');
    for (const KnownCause& cause : KNOWN_CAUSES) {
        const QRegularExpression pattern(QString::fromUtf16(cause.pattern), QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(errors).hasMatch() || (cause.in_warnings && pattern.match(warnings).hasMatch())) {
            const char16_t* text = had_deno && cause.text_with_deno != nullptr ? cause.text_with_deno : cause.text;
            return failure_from_words(cause.kind, text, yt_dlp_error_text(error_output));
        }
    }
    return std::nullopt;
}

std::optional<QString> yt_dlp_failure_cause(const QByteArray& error_output, bool had_deno) {
    const std::optional<Failure> known = yt_dlp_failure(error_output, had_deno);
    return known ? std::optional(known->words()) : std::nullopt;
}

Failure unknown_yt_dlp_failure(const QString& detail) {
    return failure_from_words(FailureKind::tool, UNKNOWN_YT_DLP_FAILURE, detail);
}

bool yt_dlp_outrun(const QByteArray& error_output) {
    const QString warnings = labelled_lines(error_output, u"WARNING: ").join(u'\n');
    const QString said = labelled_lines(error_output, u"ERROR: ").join(u'\n') + u'\n' + warnings;
    const bool challenge_warned =
        QRegularExpression(QString::fromUtf16(CHALLENGE_WARNING), QRegularExpression::CaseInsensitiveOption)
            .match(warnings)
            .hasMatch();
    return std::any_of(OUTRUN_SIGNS.cbegin(), OUTRUN_SIGNS.cend(), [&](const OutrunSign& sign) {
        return (challenge_warned || !sign.after_challenge_warning) &&
               said.contains(QString::fromUtf16(sign.pattern), Qt::CaseInsensitive);
    });
}
