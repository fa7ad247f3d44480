#include "byte_tally.h"

void ByteTally::expect(std::optional<qint64> size) {
    if (size) {
        total_ += *size;
    } else {
        ++unknown_sizes_;
    }
}

void ByteTally::learned(qint64 size) {
    total_ += size;
    --unknown_sizes_;
}

void ByteTally::add(qint64 bytes) {
    TransferProgress now;
    now.done_bytes = done_ += bytes;
    if (unknown_sizes_ == 0 && total_ > 0) {
        now.total_bytes = total_.load();
    }
    hooks_.report(now);
}
