#include "yt_dlp_output.h"

#include "yt_dlp_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

std::optional<QString> json_text(const QByteArray& encoded) {
    // A bare JSON value: wrap it in an array, which QJsonDocument accepts.
    const QJsonDocument document = QJsonDocument::fromJson('[' + encoded + ']');
    const QJsonValue value = document.isArray() ? document.array().at(0) : QJsonValue();
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

// A figure of the progress line: yt-dlp writes "NA" for one it does not know.
std::optional<double> figure(const QByteArray& word) {
    bool ok = false;
    const double value = word.toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 ? std::optional(value) : std::nullopt;
}

// "<status> <downloaded> <total> <estimate> <speed> <eta>", as PROGRESS_TEMPLATE writes it.
std::optional<YtDlpProgress> parse_progress(const QByteArray& fields) {
    const QList<QByteArray> words = fields.trimmed().split(' ');
    if (words.size() != 6 || (words[0] != "downloading" && words[0] != "finished")) {
        return std::nullopt;
    }
    const std::optional<double> done = figure(words[1]);
    if (!done) {
        return std::nullopt;
    }
    YtDlpProgress progress;
    progress.finished = words[0] == "finished";
    progress.transfer.done_bytes = qint64(*done);
    const std::optional<double> total = figure(words[2]) ? figure(words[2]) : figure(words[3]);
    if (total && *total >= 1) {
        // An estimate can fall short of what has come already.
        progress.transfer.total_bytes = std::max(qint64(*total), progress.transfer.done_bytes);
    }
    progress.transfer.bytes_per_second = figure(words[4]);
    if (const std::optional<double> eta = figure(words[5])) {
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
    static const QRegularExpression colour_codes(QStringLiteral("\x1b\\[[0-9;]*m"));
    static const QRegularExpression bug_report_advice(QStringLiteral(";\\s*please report this issue on .*$"));
    QStringList errors;
    for (const QByteArray& raw : error_output.split('\n')) {
        QString line = QString::fromUtf8(raw).remove(colour_codes).trimmed();
        if (line.startsWith(u"ERROR: ")) {
            errors.append(line.mid(7).remove(bug_report_advice).trimmed());
        }
    }
    return errors.join(u' ');
}
