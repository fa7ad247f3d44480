#include "bounded_text.h"

#include "direction_controls.h"

#include <QTextBoundaryFinder>

QString bounded_text(const QString& text, qsizetype limit) {
    // Look at no more than a little past the limit: a text of megabytes costs nothing more.
    QString line = without_invisible_marks(text.left(limit * 2)).simplified();
    if (line.size() <= limit && text.size() <= limit * 2) {
        return line;
    }
    // Cut where a character (a whole grapheme: an emoji with its modifiers, a letter with its accent) ends.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    graphemes.setPosition(std::min(limit, line.size()));
    if (!graphemes.isAtBoundary()) {
        graphemes.toPreviousBoundary();
    }
    line.truncate(std::max<qsizetype>(graphemes.position(), 0));
    return line.trimmed() + QStringLiteral("…");
}
