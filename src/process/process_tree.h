#pragma once

#include <QProcess>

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
    // Call once the process has started.
    void adopt(QProcess& process);
    void end_all();

private:
    struct Handle;
    Handle* handle_;
};
