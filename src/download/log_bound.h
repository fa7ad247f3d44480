#pragma once

#include <QByteArray>
#include <QtGlobal>

// How big the job log may grow. Past `max_bytes` its oldest lines go, down to `kept_bytes`, so a full
// log is rewritten once in a while rather than for every line it gets.
struct LogBound {
    qint64 max_bytes = qint64(1024) * 1024;  // thousands of jobs' lines, and still small enough to mail
    qint64 kept_bytes = qint64(768) * 1024;

    bool exceeded_by(qint64 size) const { return size > max_bytes; }
    // The newest whole lines of `log` that together fit in `kept_bytes`.
    QByteArray newest_lines(const QByteArray& log) const;
};
