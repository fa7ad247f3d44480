#pragma once

#include <QProcess>
#include <QString>

// Keeps a child and all it starts together so they can be found and ended as a whole, also when this
// program or the keeper is killed: on Linux the child runs under vostrel-keeper (beside the program),
// which holds every descendant, even one that called setsid and cleared its environment, in a PID
// namespace of its own that the kernel ends with it (a child subreaper where the kernel refuses one);
// on Windows a job object; elsewhere a process group.
class ProcessTree final {
public:
    ProcessTree();
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Call before QProcess::start (on Linux it makes the keeper the program to start). A text for the
    // user when the tree cannot be made, empty otherwise.
    QString prepare(QProcess& process);
    // Call once the process has started; on Windows it only runs from here on, inside the job. A text
    // for the user when the tree could not be made (the process is then ended), empty otherwise.
    QString adopt(QProcess& process);
    // Ends every process of the tree; on Linux the keeper does it and then ends, so wait for `process`.
    void end_all(const QProcess& process);

private:
    struct Handle;
    Handle* handle_;
};
