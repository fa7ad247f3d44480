#include "window_job_reporter.h"

#include "vostrel_tube.h"

#include <QMetaObject>

void WindowJobReporter::post(std::function<void()> closure) {
    const std::lock_guard lock(mutex_);
    if (!closed_) {
        QMetaObject::invokeMethod(window_, std::move(closure), Qt::QueuedConnection);
    }
}

void WindowJobReporter::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

void WindowJobReporter::post_status(const QString& text) {
    post([window = window_, text] { window->set_status(text); });
}

void WindowJobReporter::post_success(const QString& download_format) {
    post([window = window_, download_format] { window->on_download_success(download_format); });
}

void WindowJobReporter::post_error(const QString& error_msg) {
    post([window = window_, error_msg] { window->on_download_error(error_msg); });
}
