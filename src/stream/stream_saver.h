#pragma once

#include "blocking_http.h"
#include "byte_tally.h"
#include "retry_notices.h"
#include "stream_backend.h"

#include <atomic>
#include <mutex>

// The size of the ranges a job asks for: below the size the site paces to twice real time, which a
// real link fills at full speed. A connection the site has flagged is served only small ranges: once a
// smaller size was served after a refusal, the rest of the job keeps it. Shared by the job's transfers,
// which may run on two threads.
class RangeSize final {
public:
    static constexpr qint64 LARGEST = qint64(8) * 1024 * 1024;
    static constexpr qint64 SMALLEST = qint64(256) * 1024;

    qint64 current() const { return bytes_; }
    void served(qint64 smaller);

private:
    std::atomic<qint64> bytes_{LARGEST};
};

// The job's streams that went back to one connection: the site refused or reset the connections
// added for them. Shared by the job's transfers, which may run on two threads.
class OneConnectionStreams final {
public:
    bool contains(const StreamEntry& stream) const;
    void add(const StreamEntry& stream);

private:
    mutable std::mutex mutex_;
    QList<std::pair<int, StreamKind>> streams_;
};

// A stream as a newer answer of the site lists it, with the headers to fetch it under.
struct ListedStream {
    StreamEntry stream;
    BlockingHttp::Headers headers;
};

// How one job fetches its streams.
struct StreamTransfer {
    BlockingHttp::Headers headers;    // of the identity whose player answer listed the stream
    RangeSize* range = nullptr;       // the job's; none: a size of this transfer alone
    RetryNotices* notices = nullptr;  // where waits and retries are told; none: not told
    // The job's count of the bytes on disk, which the caller has told to expect this stream (the
    // saver tells it a size learned late); none: not counted.
    ByteTally* tally = nullptr;
    // Asked, over the connection of the calling thread, when the site refuses an address that has
    // served the stream: the same stream (same itag and size) as a new answer of the site lists it,
    // none when there is no such answer (the refusal then ends the transfer). Empty: likewise.
    std::function<std::optional<ListedStream>(BlockingHttp&, const StreamEntry&, const QString& refusal)> renew{};
    // The job's hooks when the saved file is the job's result: it is put in place only if the job was
    // not cancelled first. None: it is put in place at once, as the source of a later step.
    const JobHooks* result = nullptr;
    OneConnectionStreams* one_connection = nullptr;  // the job's; none: known to this transfer alone
};

// Refuses, with the no-room text, `bytes` that do not fit in the free space of `folder`'s disk.
void require_room(const QString& folder, qint64 bytes);

// Saves `stream` into `folder` under a free name made from `title`: bounded ranged requests into a part
// file inside a work folder of the job's own, which is moved out under its final name only once complete
// at the size the site or the server told. Once the size is known, up to four ranges are fetched at once,
// each over its own connection and written at its place in the part file. A transfer cut by a reset, a time-out or a
// 5xx goes on from the byte the part file holds, as StreamRetry decides; a refused range is asked again at half the
// size, down to RangeSize::SMALLEST, and a refused address is renewed through `transfer.renew`. The bytes kept are
// always of one version of one file: a file that changed on the server starts over. A size told beyond the disk's free
// space is refused before the first byte. Memory stays constant whatever the size. Returns the full path of the saved
// file.
QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title,
                    const StreamTransfer& transfer = {});
