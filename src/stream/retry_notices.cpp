#include "retry_notices.h"

#include <algorithm>

void RetryNotices::Line::show(const QString& text) {
    if (notices_ != nullptr) {
        notices_->show(this, text);
        shown_ = true;
    }
}

void RetryNotices::Line::end() {
    if (notices_ != nullptr && shown_) {
        notices_->end(this);
        shown_ = false;
    }
}

void RetryNotices::show(const Line* line, const QString& text) {
    // Posted under the lock, so the lines reach the status line in the order they were decided.
    const std::lock_guard lock(mutex_);
    waiting_.removeIf([line](const auto& shown) { return shown.first == line; });
    waiting_.append({line, text});
    if (status_) {
        status_(text);
    }
}

void RetryNotices::end(const Line* line) {
    const std::lock_guard lock(mutex_);
    waiting_.removeIf([line](const auto& shown) { return shown.first == line; });
    if (status_) {
        status_(waiting_.isEmpty() ? QString() : waiting_.constLast().second);
    }
}
