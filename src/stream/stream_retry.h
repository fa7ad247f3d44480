#pragma once

#include <QtGlobal>

#include <optional>

// When one stream's transfer tries again after a failure, and when it gives up. A link may fail often
// and still bring the whole file, so progress (a range completed, or PROGRESS_BYTES received since the
// last failure) starts the count and the waits over. A dropped connection is tried again at once the
// first time: a cache node that resets most connections lets the next one through often enough. A
// server that says it is busy gets a wait from the first time on. The waits double from the first up to
// eight times it; the stream gives up after FAILURES_IN_A_ROW failures without progress, or once nothing
// has arrived for the silence limit.
class StreamRetry final {
public:
    static constexpr int FAILURES_IN_A_ROW = 8;
    static constexpr qint64 PROGRESS_BYTES = qint64(1024) * 1024;
    static constexpr int DOUBLINGS = 3;  // 0.5, 1, 2, 4 s with the shipped first wait, and no longer

    enum class Failure {
        connection,   // reset, closed, stalled, cut short: no answer or part of one
        server_busy,  // an answer of 5xx
    };

    StreamRetry(int first_wait_ms, int silence_limit_ms, qint64 now_ms);

    // `bytes` of the stream arrived at `now_ms`.
    void received(qint64 bytes, qint64 now_ms);
    void range_completed();
    // The wait in milliseconds before the next try after `failure` at `now_ms`; nothing: give up.
    std::optional<int> after(Failure failure, qint64 now_ms);
    // Since the last progress; after a failure, also the number of the try about to be made.
    int failures_in_a_row() const { return failures_; }

private:
    int first_wait_ms_;
    int silence_limit_ms_;
    qint64 last_arrival_ms_;
    qint64 since_failure_ = 0;  // bytes
    int failures_ = 0;          // in a row, without progress
};
