#pragma once

#include "base/job_hooks.h"

#include <mutex>
#include <optional>

// The bytes on disk of every stream of one saved file, reported as one transfer: both streams of a
// joined MP4 count towards one total. Streams may be written from several threads at once; the
// reports still come in the order of the count, so the figures never run backwards.
class ByteTally final {
public:
    explicit ByteTally(const JobHooks& hooks) : hooks_(hooks) {}

    // A stream of the file, of `size` bytes when the listing tells it; otherwise learned() tells it later.
    void expect(std::optional<qint64> size);
    void learned(qint64 size);
    // A stream started over, or turned out of another size: `bytes` more (or fewer) to write in all.
    void add_to_total(qint64 bytes);
    // `bytes` more were written to disk.
    void add(qint64 bytes);

private:
    const JobHooks& hooks_;
    std::mutex mutex_;
    qint64 done_ = 0;
    qint64 total_ = 0;
    int unknown_sizes_ = 0;  // the total is known only once every stream's size is
};
