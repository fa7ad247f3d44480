#pragma once

#include "job_log.h"
#include "log_bound.h"

#include <QMutex>
#include <QString>

// The job log as one text file, "registro.txt", in `folder` (the program's data folder), each line
// after its date and time, without secrets, bounded by `bound`. It never writes through a link or into
// a file with a second name; a log it cannot write is left alone, and the job goes on. Growing past its
// bound it keeps its newest lines, and reads no more of itself than those.
class FileJobLog final : public JobLog {
public:
    explicit FileJobLog(QString folder, LogBound bound = {});

    void append(const QString& text) override;
    // The data folder is one that file managers hide (AppData on Windows, a dot folder elsewhere): the
    // notice names it from a start a person can type, "%LOCALAPPDATA%\…" or "~/…", which the file
    // manager's address bar and Windows' Run box take as they are.
    QString location() const override;
    QString file_path() const override { return path_; }

private:
    bool write(const QByteArray& entry);

    QString folder_;
    QString path_;
    LogBound bound_;
    QMutex mutex_;  // lines come from the worker and from the transfers' threads
};
