#include "byte_tally.h"

void ByteTally::expect(std::optional<qint64> size) {
    const std::lock_guard lock(mutex_);
    if (size) {
        total_ += *size;
    } else {
        ++unknown_sizes_;
    }
}

void ByteTally::learned(qint64 size) {
    const std::lock_guard lock(mutex_);
    total_ += size;
    --unknown_sizes_;
}

void ByteTally::add_to_total(qint64 bytes) {
    const std::lock_guard lock(mutex_);
    total_ += bytes;
}

void ByteTally::add(qint64 bytes) {
    // Counted and reported under one lock: a report of the other stream cannot overtake this one.
    const std::lock_guard lock(mutex_);
    TransferProgress now;
    now.done_bytes = done_ += bytes;
    if (unknown_sizes_ == 0 && total_ > 0) {
        now.total_bytes = total_;
    }
    hooks_.report(now);
}
