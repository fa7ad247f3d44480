#pragma once

#include <QString>

#include <algorithm>

// Every mark that turns the direction of the text after it: the embeddings and overrides, the
// isolates, and the three single marks.
inline const QString DIRECTION_MARKS =
    QStringLiteral("\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C");

// Other marks that show nothing: zero-width space, word joiner, byte-order mark, soft hyphen, combining
// grapheme joiner, Mongolian vowel separator, zero-width joiner, and two tag characters (U+E0041,
// U+E007F), each a pair of UTF-16 units.
inline const QString OTHER_INVISIBLE_MARKS =
    QStringLiteral("\u200B\u2060\uFEFF\u00AD\u034F\u180E\u200D\U000E0041\U000E007F");

inline bool holds_an_invisible_mark(const QString& text) {
    const QString all = DIRECTION_MARKS + OTHER_INVISIBLE_MARKS;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        if (all.contains(text.mid(i, pair ? 2 : 1))) {
            return true;
        }
    }
    return false;
}

inline bool holds_a_direction_mark(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return DIRECTION_MARKS.contains(c); });
}
