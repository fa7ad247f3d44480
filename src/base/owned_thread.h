#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <memory>

// A thread its owner lets go of once it has stopped: the deleter asks it to end (its work sees
// QThread::isInterruptionRequested, and whatever else the owner cancelled before), waits for it and
// frees it. A thread whose work ignores every cancel would hold its owner as long; an owner that must
// not wait that long (a window that closes) lets it go with let_go_within.
struct GracefulDeleter {
    void operator()(QThread* thread) const {
        if (thread == nullptr) {
            return;
        }
        thread->requestInterruption();
        thread->quit();
        thread->wait();
        delete thread;
    }
};

using OwnedThread = std::unique_ptr<QThread, GracefulDeleter>;

// Starts `work` on a thread of its own.
inline OwnedThread start_owned_thread(std::function<void()> work) {
    OwnedThread thread(QThread::create(std::move(work)));
    thread->start();
    return thread;
}

// Asks every thread of `threads` to end, waits for them together until `deadline` and frees those that
// ended. One still running then is let go: it frees itself when its work returns, if the program still
// runs, and otherwise ends with the process. Returns how many were let go; `threads` is left empty.
template <typename Threads>
int let_go_within(Threads& threads, QDeadlineTimer deadline) {
    for (const OwnedThread& thread : threads) {
        thread->requestInterruption();
        thread->quit();
    }
    int let_go = 0;
    for (OwnedThread& thread : threads) {
        if (!thread->wait(deadline)) {
            QThread* running = thread.release();
            QObject::connect(running, &QThread::finished, running, &QObject::deleteLater);
            ++let_go;
        }
    }
    threads.clear();
    return let_go;
}
