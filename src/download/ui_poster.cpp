/*
 * Queues closures for the context object's thread; the shared mutex keeps close() from falling
 * between the check and the queueing.
 */
#include "ui_poster.h"

#include <QMetaObject>

void UiPoster::post(std::function<void()> closure) {
    const std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    QMetaObject::invokeMethod(context_, std::move(closure), Qt::QueuedConnection);
}

void UiPoster::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}
