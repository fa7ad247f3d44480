#pragma once

#include <QString>

// Every code point Unicode makes invisible by default (Default_Ignorable_Code_Point): the marks that
// turn the direction of the text around them (U+202A-202E, U+2066-2069, U+200E, U+200F, U+061C; in a
// file name one makes "…\u202Eexe.mp4" read as another extension), zero-width spaces and joiners (U+200B-200D, U+2060, U+FEFF), the soft hyphen, the
// combining grapheme joiner, variation selectors, the tag characters U+E0000-E0FFF. A name made of them
// reads as empty or as another name; a text from outside loses them before it becomes a name, a tag or a
// line of a notice.
bool is_invisible_mark(char32_t code);

QString without_invisible_marks(const QString& text);
