/*
 * Thins out progress reports and works out speed and time left from those it lets through. Each is
 * measured against the last one shown, so the bytes of dropped reports count in the next measure.
 * One mutex guards this state, which restart clears between steps.
 */
#include "progress_throttle.h"

#include <cmath>

namespace {
constexpr double SPEED_SMOOTHING = 0.3;  // weight of the newest measure: steady figures that still follow a change
}  // namespace

std::optional<TransferProgress> ProgressThrottle::pass(const TransferProgress& report, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const bool completes = report.total_bytes && report.done_bytes >= *report.total_bytes;
    // The first report of a known size fills the bar at once, however soon after the last one.
    const bool sized = report.total_bytes.has_value() && !shown_size_;
    if (last_shown_ && now - *last_shown_ < INTERVAL && !(completes && !completed_) && !sized && !interrupted_) {
        return std::nullopt;
    }
    if (!step_began_) {
        step_began_ = now;
    }
    TransferProgress shown = report;
    // A byte count below the last one gives no measure, so the measured speed never turns
    // negative.
    if (last_shown_ && report.done_bytes >= last_done_) {
        const double seconds = std::chrono::duration<double>(now - *last_shown_).count();
        if (seconds > 0) {
            const double measured = double(report.done_bytes - last_done_) / seconds;
            // After 10 MB/s, a measure of 20 gives 0.3 * 20 + 0.7 * 10 = 13.
            speed_ = speed_ ? SPEED_SMOOTHING * measured + (1 - SPEED_SMOOTHING) * *speed_ : measured;
        }
    }
    if (!shown.bytes_per_second && speed_ && report.share == std::nullopt) {
        shown.bytes_per_second = speed_;
    }
    const bool settled = now - *step_began_ >= SETTLING;
    if (!shown.seconds_left && settled && shown.total_bytes && shown.bytes_per_second &&
        *shown.bytes_per_second > 0) {
        const double left = double(std::max<qint64>(0, *shown.total_bytes - shown.done_bytes));
        shown.seconds_left = std::llround(left / *shown.bytes_per_second);
    }
    last_shown_ = now;
    last_done_ = report.done_bytes;
    // Stays set until restart, so repeated reports at the full total are throttled again.
    completed_ = completed_ || completes;
    shown_size_ = report.total_bytes.has_value();
    interrupted_ = false;
    return shown;
}

void ProgressThrottle::interrupt() {
    const std::lock_guard lock(mutex_);
    interrupted_ = true;
}

void ProgressThrottle::restart() {
    const std::lock_guard lock(mutex_);
    // Without a last report, the next one passes at once and is not measured.
    last_shown_.reset();
    step_began_.reset();
    last_done_ = 0;
    speed_.reset();
    completed_ = false;
    shown_size_ = false;
}
