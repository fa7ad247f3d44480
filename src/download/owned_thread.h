#pragma once

#include <QThread>

#include <functional>
#include <memory>

// A thread its owner lets go of only once it has stopped: the deleter asks it to end (its work sees
// QThread::isInterruptionRequested, and whatever else the owner cancelled before), waits for it and
// frees it. No thread of the program outlives what owns it.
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
