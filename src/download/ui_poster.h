#pragma once

#include <QObject>

#include <functional>
#include <mutex>

// Hands closures from any thread to the UI thread's event loop, where they run in the order posted.
// Once closed (before its context object goes away) it drops whatever is posted, so a worker that
// outlives the window never reaches a destroyed object.
class UiPoster final {
public:
    explicit UiPoster(QObject* context) : context_(context) {}

    void post(std::function<void()> closure);
    void close();

private:
    std::mutex mutex_;
    QObject* context_;
    bool closed_ = false;
};
