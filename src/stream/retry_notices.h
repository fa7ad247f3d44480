#pragma once

#include "stream_backend.h"

#include <QList>
#include <QString>

#include <mutex>

// The retry lines of one job's transfers, which may wait at the same time on two threads. A line stays
// on the status line until its transfer goes on (the figures of the other stream may follow it, never
// replace it); the step's own line comes back, as an empty notice, only once no transfer waits.
class RetryNotices final {
public:
    explicit RetryNotices(StatusLine status) : status_(std::move(status)) {}

    // The line of one transfer: shown until end() or until it goes.
    class Line final {
    public:
        explicit Line(RetryNotices* notices) : notices_(notices) {}
        ~Line() { end(); }
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;

        void show(const QString& text);
        void end();

    private:
        RetryNotices* notices_;
        bool shown_ = false;
    };

private:
    void show(const Line* line, const QString& text);
    void end(const Line* line);

    StatusLine status_;
    std::mutex mutex_;
    QList<std::pair<const Line*, QString>> waiting_;  // oldest first
};
