#pragma once

#include "failure.h"

#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A hidden private folder of one job's step inside the destination folder (".vostrel-XXXXXX"), with
// an owner mark: a lock file held for as long as the step has the folder. Every work folder of a job
// is one of these. The folder goes with this object; a folder whose owner was killed instead is found
// by a later job and removed then. In the destination, so a finished file is renamed into place on
// the same disk.
class WorkFolder final {
public:
    // Makes a fresh hidden folder in `parent`; check valid(), failure() says why not.
    explicit WorkFolder(const QString& parent);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool valid() const { return owner_ != nullptr; }
    QString error_text() const { return failure_.log_text(); }
    // Why it could not be made, for the notice and the log.
    const Failure& failure() const { return failure_; }
    QString path() const { return folder_.path(); }

    // Removes the work folders in `parent` whose owner is gone (a program killed mid-run), never one
    // that a running copy of the program holds, and nothing that is not such a folder.
    static void remove_abandoned(const QString& parent);

private:
    QTemporaryDir folder_;
    std::unique_ptr<QLockFile> owner_;
    Failure failure_;
};
