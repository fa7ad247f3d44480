#pragma once

#include <QProcess>

// Keeps a child and all it starts together so they can be ended at once: a process group on
// Unix, a job object on Windows (which also ends them if this program dies).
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
