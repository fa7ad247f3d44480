#pragma once

#include <QString>

// Texts that come from the site or a tool (titles, reasons, error output) can be of any size and shape;
// before one reaches a label or a notice it becomes one line of at most about `limit` characters,
// without marks that turn the direction of the text, cut at a character boundary and ended with "…"
// when shortened.
inline constexpr qsizetype OUTSIDE_TEXT_LIMIT = 300;

QString bounded_text(const QString& text, qsizetype limit = OUTSIDE_TEXT_LIMIT);
