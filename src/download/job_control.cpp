/*
 * Keeps the worker count and the cancel flag under one mutex, and wakes the waiter as workers end.
 */
#include "job_control.h"

void JobControl::job_started() {
    const std::lock_guard lock(mutex_);
    ++running_;
}

void JobControl::job_finished() {
    {
        const std::lock_guard lock(mutex_);
        --running_;
    }
    idle_.notify_all();
}

void JobControl::cancel_all() {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool JobControl::is_cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

bool JobControl::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The count is tested again on each wake-up and at the limit, so one finished job of two keeps
    // it waiting.
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}
