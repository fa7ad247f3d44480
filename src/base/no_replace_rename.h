#pragma once

#include <QString>

// Gives the file `source` the name `target` (on the same disk) only when nothing at all is there: not a
// file, a folder, nor a link, even one that leads nowhere. It never replaces what is there, never
// writes through a link at `target` and never copies. False when the name was taken or the move is
// impossible; `source` then stays where it was.
bool rename_without_replacing(const QString& source, const QString& target);

#ifndef Q_OS_WIN
// The move on a file system without a no-replace rename: `target` becomes a second name of the file
// (a hard link never replaces a name either), then `source` goes, by `unlink_name` (the system's
// `unlink` when null). When `source` cannot go, neither does the file: `target` is taken away again.
// Apart from the move so that its tests need no such file system.
using UnlinkName = int (*)(const char* path);
bool rename_by_hard_link(const QString& source, const QString& target, UnlinkName unlink_name = nullptr);
#endif
