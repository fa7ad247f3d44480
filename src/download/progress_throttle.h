#pragma once

#include "base/job_hooks.h"

#include <chrono>
#include <mutex>
#include <optional>

// Lets about ten progress reports a second through, however often a back-end reports, and fills in
// the speed and the time left that a back-end does not know from the bytes between the reports it let
// through; the time left only once the step has run for SETTLING, as the first second's speed (a burst
// from a buffer, a slow start) says little of the rest. Safe to call from several threads at once (the
// streams of one job may arrive in parallel).
class ProgressThrottle final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds INTERVAL{100};
    static constexpr std::chrono::seconds SETTLING{3};

    // The report to show now, or nothing when one was shown less than INTERVAL ago. The report that
    // completes a transfer always passes, so a bar never stops short of its end, and so does the first
    // that knows the size, so the bar fills at once.
    std::optional<TransferProgress> pass(const TransferProgress& report, Clock::time_point now);
    // A new step begins: its bytes are not measured against the last step's.
    void restart();
    // A passing word took the status line: the next report brings the figures back at once.
    void interrupt();

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> last_shown_;
    std::optional<Clock::time_point> step_began_;  // the first report of this step
    qint64 last_done_ = 0;
    std::optional<double> speed_;  // smoothed, bytes per second
    bool completed_ = false;
    bool shown_size_ = false;  // the last report shown knew the size
    bool interrupted_ = false;
};
