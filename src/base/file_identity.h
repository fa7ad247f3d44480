#pragma once

#include <QString>

class QFile;

// True when `path` still names the file `open` has open, not a link or another file laid there
// since: what was written through `open` is then what a move of `path` moves.
bool still_names_open_file(const QFile& open, const QString& path);
