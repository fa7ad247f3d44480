#pragma once

#include <QtGlobal>

// The floor speed of one stream as a whole. Each request has a floor of its own, but a server that
// answers every request at once with a byte or two passes each one's: counted across the stream's
// requests, fewer than `floor_bytes` in a window of `window_ms` end the transfer. A window in which a
// request failed is the retries' to judge (StreamRetry): a stall brings nothing and is tried again.
class StreamFloor final {
public:
    StreamFloor(qint64 floor_bytes, int window_ms, qint64 now_ms)
        : floor_bytes_(floor_bytes), window_ms_(window_ms), window_start_ms_(now_ms) {}

    // `bytes` arrived at `now_ms`; false when they end a window that brought fewer than the floor.
    bool received(qint64 bytes, qint64 now_ms) {
        window_bytes_ += bytes;
        if (now_ms - window_start_ms_ < window_ms_) {
            return true;
        }
        const bool enough = window_bytes_ >= floor_bytes_;
        failed(now_ms);
        return enough;
    }
    // A request failed at `now_ms`: a new window starts.
    void failed(qint64 now_ms) {
        window_start_ms_ = now_ms;
        window_bytes_ = 0;
    }

private:
    qint64 floor_bytes_;
    int window_ms_;
    qint64 window_start_ms_;
    qint64 window_bytes_ = 0;
};
