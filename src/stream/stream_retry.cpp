/*
 * Keeps the count of failures and the time of the last arrival; it neither sleeps nor reads a
 * clock, so callers pass times from one clock.
 */
#include "stream_retry.h"

#include <algorithm>

StreamRetry::StreamRetry(int first_wait_ms, int silence_limit_ms, qint64 now_ms)
    : first_wait_ms_(first_wait_ms), silence_limit_ms_(silence_limit_ms), last_arrival_ms_(now_ms) {}

void StreamRetry::received(qint64 bytes, qint64 now_ms) {
    last_arrival_ms_ = now_ms;
    since_failure_ += bytes;
    if (since_failure_ >= PROGRESS_BYTES) {
        failures_ = 0;
    }
}

void StreamRetry::range_completed() {
    failures_ = 0;
    since_failure_ = 0;
}

std::optional<int> StreamRetry::after(Failure failure, qint64 now_ms) {
    ++failures_;
    since_failure_ = 0;
    if (failures_ >= FAILURES_IN_A_ROW || now_ms - last_arrival_ms_ >= silence_limit_ms_) {
        return std::nullopt;
    }
    // The number of this wait in the doubling series: a dropped connection's first try needs none.
    const int step = failure == Failure::connection ? failures_ - 2 : failures_ - 1;
    if (step < 0) {
        return 0;
    }
    // With a first wait of 500, connection failures in a row give 0, 500, 1000, 2000, 4000, 4000;
    // busy answers start at 500.
    return first_wait_ms_ << std::min(step, DOUBLINGS);
}
