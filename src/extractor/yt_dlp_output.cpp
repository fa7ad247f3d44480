#include "yt_dlp_output.h"

#include "yt_dlp_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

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

}  // namespace

YtDlpLine parse_yt_dlp_line(const QByteArray& line) {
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
