#pragma once

#include <QString>

// Puts the checked file `part` at `target` in the same folder, in place of the copy there. A copy that a
// running job started keeps running from its own file: on Linux the name is moved onto the new file in one
// step; on Windows, where a running program cannot be replaced, the old one is first moved aside (its
// name ending in ".antigo") and removed later. False when it could not be done: `target` is then as it was.
bool put_in_place(const QString& part, const QString& target);

// Removes the copies of `target` moved aside earlier that no running job holds any more.
void remove_set_aside(const QString& target);
