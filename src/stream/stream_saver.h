#pragma once

#include "blocking_http.h"
#include "byte_tally.h"
#include "stream_backend.h"

#include <atomic>

// The size of the ranges a job asks for. A connection the site has flagged is served only small
// ranges: once a smaller size was served after a refusal, the rest of the job keeps it. Shared by
// the job's transfers, which may run on two threads.
class RangeSize final {
public:
    static constexpr qint64 LARGEST = qint64(2) * 1024 * 1024;  // the site refuses open-ended ranges
    static constexpr qint64 SMALLEST = qint64(256) * 1024;

    qint64 current() const { return bytes_; }
    void served(qint64 smaller);

private:
    std::atomic<qint64> bytes_{LARGEST};
};

// How one job fetches its streams.
struct StreamTransfer {
    BlockingHttp::Headers headers;  // of the identity whose player answer listed the stream
    RangeSize* range = nullptr;     // the job's; none: a size of this transfer alone
    StatusLine status{};
    // The job's count of the bytes on disk, which the caller has told to expect this stream (the
    // saver tells it a size learned late); none: not counted.
    ByteTally* tally = nullptr;
    // The job's hooks when the saved file is the job's result: it is put in place only if the job was
    // not cancelled first. None: it is put in place at once, as the source of a later step.
    const JobHooks* result = nullptr;
};

// Saves `stream` into `folder` under a free name made from `title`: bounded ranged requests into a part
// file of its own, which gets its final name only once complete at the size the site or the server told.
// A transfer cut by a reset, a time-out or a 5xx goes on from the byte the part file holds, after growing
// waits, up to five times within the site configuration's budget; a refused range is asked again at half
// the size, down to RangeSize::SMALLEST. Memory stays constant whatever the size. Returns the full path
// of the saved file.
QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title,
                    const StreamTransfer& transfer = {});
