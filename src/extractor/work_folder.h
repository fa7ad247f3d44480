#pragma once

#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A hidden private folder of one run inside the destination folder (".vostrel-XXXXXX"), with an
// owner mark: a lock file held for as long as the run has the folder. The folder goes with this
// object; a folder whose owner was killed instead is found by a later run and removed then.
class WorkFolder final {
public:
    // Makes a fresh folder in `parent`; check valid().
    explicit WorkFolder(const QString& parent);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool valid() const { return owner_ != nullptr; }
    QString error_text() const { return error_; }
    QString path() const { return folder_.path(); }

    // Removes the work folders in `parent` whose owner is gone (a program killed mid-run), never one
    // that a running copy of the program holds, and nothing that is not such a folder.
    static void remove_abandoned(const QString& parent);

private:
    QTemporaryDir folder_;
    std::unique_ptr<QLockFile> owner_;
    QString error_;
};
