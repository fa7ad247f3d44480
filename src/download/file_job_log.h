#pragma once

#include "job_log.h"
#include "log_bound.h"

#include <QMutex>
#include <QString>

// The job log as one text file, "registro.txt", in `folder` (the program's data folder), each line
// after its date and time, without secrets, bounded by `bound`. It never writes through a link or into
// a file with a second name; a log it cannot write is left alone, and the job goes on. A `heading` (the
// program and its version) is the first line of every file it starts, a trimmed one included.
class FileJobLog final : public JobLog {
public:
    explicit FileJobLog(QString folder, LogBound bound = {}, QString heading = {});

    void append(const QString& text) override;
    QString location() const override;

private:
    bool write(const QByteArray& entry);

    QString folder_;
    QString path_;
    LogBound bound_;
    QString heading_;
    QMutex mutex_;  // lines come from the worker and from the transfers' threads
};
