#pragma once

#include <QtGlobal>

// A transfer that brings fewer than `floor_bytes` in any `floor_window_ms` is ended: a server that
// drips a byte now and then never trips the no-byte limit. One that brings no byte for
// `stall_limit_ms` (connecting included) is ended too, as a passing failure. An answer of the site's API
// must have arrived whole within `answer_deadline_ms`: one that drips just above the floor speed would
// otherwise hold the job for hours before reaching its size limit.
struct TransferFloor {
    qint64 floor_bytes = 1024;
    int floor_window_ms = 30000;
    int stall_limit_ms = 30000;
    int answer_deadline_ms = 60000;  // real answers, well under 1 MiB, take seconds on a slow line
    // A connection reset while it is made can leave a request with no answer and no error (Qt 6.4): a
    // range whose answer's head has not come within this is tried again, as a passing failure. A
    // stream server answers within a second; the API's answers have their own deadline.
    int head_deadline_ms = 5000;
};
