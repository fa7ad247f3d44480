#pragma once

#include <QString>

// Puts the checked file `part` at `target` in the same folder, in place of the copy there. A copy that a
// running job started keeps running from its own file: on Linux the name is moved onto the new file in one
// step, and never while a ToolHold holds it; on Windows, where a running program cannot be replaced, the
// old one is first moved aside (its name ending in ".antigo") and removed later. False when it could not
// be done: `target` is then as it was.
bool put_in_place(const QString& part, const QString& target);

// Held by a job for as long as it runs the copy at `copy`: python reads a zipapp's modules from its name
// while it runs, so another file under that name would break the run. On Linux a shared lock on the file,
// which put_in_place's exclusive one waits for no moment; holds nothing where the copy is not there, and
// on Windows, where put_in_place moves a copy aside whatever holds it.
class ToolHold final {
public:
    explicit ToolHold(const QString& copy);
    ~ToolHold();
    ToolHold(const ToolHold&) = delete;
    ToolHold& operator=(const ToolHold&) = delete;

private:
    int descriptor_ = -1;
};

// Removes the copies of `target` moved aside earlier that no running job holds any more.
void remove_set_aside(const QString& target);
