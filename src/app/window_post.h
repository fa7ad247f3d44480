#pragma once

#include <QObject>

#include <functional>
#include <mutex>

// The way from any thread to the UI thread: closures posted run there, in the order posted, while
// `context` exists. Once closed (before the window goes away) it drops whatever is posted, so a
// worker that outlives the window never reaches it.
class WindowPost final {
public:
    explicit WindowPost(QObject* context) : context_(context) {}

    void post(std::function<void()> closure);
    void close();

private:
    std::mutex mutex_;
    QObject* context_;
    bool closed_ = false;
};
