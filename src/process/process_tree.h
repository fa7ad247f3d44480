#pragma once

#include <QProcess>
#include <QString>

// Keeps a child and all it starts together so they can be ended at once: a process group on
// Unix, a job object on Windows (which also ends them if this program dies). On Linux the tree also
// holds what left the group (setsid): every process with the tree's mark in its environment, and
// every descendant of one.
class ProcessTree final {
public:
    ProcessTree();
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Call before QProcess::start.
    void prepare(QProcess& process);
    // Call once the process has started; on Windows it only runs from here on, inside the job. A text
    // for the user when the tree could not be made (the process is then ended), empty otherwise.
    QString adopt(QProcess& process);
    void end_all();

private:
    struct Handle;
    Handle* handle_;
};
