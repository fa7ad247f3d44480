/*
 * Queues closures on the context's thread; one mutex guards closed_, so none is queued after close
 * returns.
 */
#include "window_post.h"

#include <QMetaObject>

void WindowPost::post(std::function<void()> closure) {
    const std::lock_guard lock(mutex_);
    if (!closed_) {
        QMetaObject::invokeMethod(context_, std::move(closure), Qt::QueuedConnection);
    }
}

void WindowPost::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}
