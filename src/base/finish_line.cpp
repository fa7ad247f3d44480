/*
 * Settles under one mutex whether a job ends placed or cancelled.
 */
#include "finish_line.h"

bool FinishLine::place(const std::function<bool()>& move) {
    const std::lock_guard lock(mutex_);
    if (cancelled_ || (closing_ && closing_())) {
        return false;
    }
    // The mutex is not recursive, so `move` must not call this object's methods.
    placed_ = move();
    return placed_;
}

bool FinishLine::cancel() {
    const std::lock_guard lock(mutex_);
    if (!placed_) {
        cancelled_ = true;
    }
    return cancelled_;
}

bool FinishLine::is_cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}
