#pragma once

#include <QDeadlineTimer>

#include <algorithm>

// When the streams of one player answer may be fetched: once the pre-roll ads it announced
// (preroll_wait_ms) would have played, counted from the answer's arrival, and never later than
// `longest_ms` after it (60 s as shipped): a longer ad is rare, a job that sits still for minutes looks
// hung, and a wait cut short costs at worst this answer's addresses, which the next answer replaces.
class PrerollWait final {
public:
    static constexpr int LONGEST_MS = 60000;

    PrerollWait() = default;  // nothing to wait for
    // Begun now, as the answer that asked for `asked_ms` has arrived.
    PrerollWait(qint64 asked_ms, int longest_ms)
        : until_(std::clamp<qint64>(asked_ms, 0, std::max(longest_ms, 0)), Qt::PreciseTimer) {}

    // 0 once the streams may be fetched.
    qint64 remaining_ms() const { return until_.remainingTime(); }

private:
    QDeadlineTimer until_{0, Qt::PreciseTimer};
};
