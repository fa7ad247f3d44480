#pragma once

#include "base/job_hooks.h"
#include "base/text_error.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the stream adapter needs of the stream back-end: a video opened from its link, its streams,
// and a way to save one of them.

enum class StreamKind { audio_only, video_only, progressive };  // progressive: audio and video in one file

struct StreamEntry {
    int itag = 0;
    StreamKind kind = StreamKind::progressive;
    QString extension;   // "mp4", "m4a", "webm"
    QString resolution;  // "720p"; empty for audio
    int height = 0;
    qint64 bitrate = 0;
    std::optional<qint64> size;
    std::optional<qint64> length_ms;  // the playing time, as the site tells it
    QString codecs;
    QString url;
    QList<int> joined_itags;  // a file the back-end makes by joining these streams of the site; empty for its own
};

// The back-end's own failure; `http_status` when a server refused with one. A passing failure (a
// connection reset, a time-out, a 5xx) is worth resuming the transfer after a wait.
class StreamBackendError final : public TextError {
public:
    explicit StreamBackendError(QString text, int http_status = 0, bool passing = false)
        : TextError(std::move(text)), http_status_(http_status), passing_(passing) {}
    explicit StreamBackendError(const Failure& failure, int http_status = 0, bool passing = false)
        : TextError(failure), http_status_(http_status), passing_(passing) {}

    int http_status() const noexcept { return http_status_; }
    bool passing() const noexcept { return passing_; }

private:
    int http_status_;
    bool passing_;
};

// Where the back-end tells the user what it waits for or tries again, in Portuguese; called from the
// job's threads. May be empty.
using StatusLine = std::function<void(const QString&)>;

class StreamVideo {
public:
    virtual ~StreamVideo() = default;
    virtual QString title() const = 0;
    virtual QString channel() const = 0;  // the name of the channel that published the video
    // In the back-end's listing order.
    virtual QList<StreamEntry> streams() const = 0;
    // What a saved file is to the job: its result, put in place only if the job was not cancelled
    // first (JobHooks::place_file), or the source of a later step.
    enum class Saved { as_result, as_source };
    // Writes the stream as one file into `folder`; returns the full path of that file.
    virtual QString save(const StreamEntry& stream, const QString& folder, Saved role) = 0;
    // The video's thumbnail, a JPEG of at most COVER_LIMIT bytes; empty when the site offers none or it
    // cannot be had, which is never a failure of the download.
    virtual QByteArray cover() = 0;

    static constexpr qint64 COVER_LIMIT = qint64(2) * 1024 * 1024;  // thumbnails are tens of KiB
};

class StreamBackend {
public:
    virtual ~StreamBackend() = default;
    // `hooks` tell a long transfer that the job is cancelled and hear how far the saves have come;
    // `status` shows waits and retries.
    virtual std::unique_ptr<StreamVideo> open_video(const QString& link, JobHooks hooks, StatusLine status = {}) = 0;
};

// Choosing among streams; each keeps the order it is given.
struct StreamFilter {
    bool audio_only = false;
    bool progressive = false;
    QString extension{};                  // empty: any
    std::optional<QString> resolution{};  // exact label, such as "720p"
};
QList<StreamEntry> filter_streams(const QList<StreamEntry>& streams, const StreamFilter& filter);
QList<StreamEntry> order_by_resolution_descending(QList<StreamEntry> streams);
std::optional<StreamEntry> first_stream(const QList<StreamEntry>& streams);
