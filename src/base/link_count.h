#pragma once

#include <QString>

// How many names the file at `path` has on its disk (its hard links, itself included), without
// following a symbolic link; 0 when it cannot be read. A file with more than one is also reachable
// under a name elsewhere, possibly outside any folder of the program.
int hard_link_count(const QString& path);
