/*
 * Finds one file's hash in a sums list by matching each line as a whole and skipping lines of
 * another shape.
 */
#include "release_sums.h"

#include <QRegularExpression>

std::optional<QByteArray> sha256_in_sums(const QByteArray& sums, const QString& name) {
    // sha256sum marks a file read in binary mode with "*" in place of the second space.
    static const QRegularExpression line_shape(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9A-Fa-f]{64}) [ *](.+)")));
    std::optional<QByteArray> found;
    for (QByteArray line : sums.split('\n')) {
        // With CRLF line ends, the leftover CR would keep the last field from equalling `name`.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const QRegularExpressionMatch match = line_shape.match(QString::fromUtf8(line));
        if (!match.hasMatch() || match.captured(2) != name) {
            continue;
        }
        // Lower case, because the keeper compares these bytes with the output of toHex().
        const QByteArray hash = match.captured(1).toLatin1().toLower();
        if (found && *found != hash) {
            return std::nullopt;
        }
        found = hash;
    }
    return found;
}
