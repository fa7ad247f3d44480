#pragma once

#include <QString>

// Gives the file `source` the name `target` (on the same disk) only when nothing at all is there: not a
// file, a folder, nor a link, even one that leads nowhere. It never replaces what is there, never
// writes through a link at `target` and never copies. False when the name was taken or the move is
// impossible; `source` then stays where it was.
bool rename_without_replacing(const QString& source, const QString& target);
