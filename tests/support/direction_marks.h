#pragma once

#include <QString>

#include <algorithm>

// Every mark that turns the direction of the text after it: the embeddings and overrides, the
// isolates, and the three single marks.
inline const QString DIRECTION_MARKS =
    QStringLiteral("\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C");

inline bool holds_a_direction_mark(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return DIRECTION_MARKS.contains(c); });
}
