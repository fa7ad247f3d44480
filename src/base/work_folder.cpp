#include "work_folder.h"

#include "hidden_folder.h"
#include "system_failure.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace {

constexpr char16_t NAME_PATTERN[] = u".vostrel-XXXXXX";  // QTemporaryDir puts six letters or digits for the Xs
constexpr char16_t OWNER_MARK[] = u".owner.lock";
#ifdef Q_OS_WIN
constexpr int REMOVAL_RETRIES = 10;
constexpr unsigned long REMOVAL_PAUSE_MS = 50;
#endif

QString owner_mark_in(const QString& folder) { return QDir(folder).filePath(QString::fromUtf16(OWNER_MARK)); }

}  // namespace

WorkFolder::WorkFolder(const QString& parent) : folder_(QDir(parent).filePath(QString::fromUtf16(NAME_PATTERN))) {
    if (!folder_.isValid()) {
        const std::error_code cause = last_system_error();  // before any other call can change it
        failure_ = write_failure(cause, parent + QStringLiteral(": ") + folder_.errorString());
        return;
    }
    hide_folder(folder_.path());
    auto owner = std::make_unique<QLockFile>(owner_mark_in(folder_.path()));
    owner->setStaleLockTime(0);  // held for as long as the run lasts, however long that is
    if (!owner->tryLock(0)) {
        failure_ = failure_from_words(
            FailureKind::destination, WRITE_FAILED,
            QStringLiteral("não foi possível marcar a pasta de trabalho como desta execução: ") + folder_.path());
        folder_.remove();
        return;
    }
    owner_ = std::move(owner);
}

WorkFolder::~WorkFolder() {
    owner_.reset();  // unlocked first, so the mark goes with the folder
#ifdef Q_OS_WIN
    // Windows keeps a file open a moment after the tool that wrote it has ended, and a virus scanner
    // holds a new file as briefly: the folder is tried again before it is left to the next job's sweep.
    for (int retry = 0; !folder_.remove() && retry < REMOVAL_RETRIES; ++retry) {
        QThread::msleep(REMOVAL_PAUSE_MS);
    }
#else
    folder_.remove();
#endif
}

void WorkFolder::remove_abandoned(const QString& parent) {
    if (parent.isEmpty()) {
        return;  // QDir would read it as the current folder
    }
    static const QRegularExpression work_folder_name(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.vostrel-[A-Za-z0-9]{6}")));
    const QFileInfoList candidates =
        QDir(parent).entryInfoList({QStringLiteral(".vostrel-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& candidate : candidates) {
        // Only a real folder of that form, with an owner mark: a link, or a folder of the user's, stays.
        if (candidate.isSymLink() || !work_folder_name.match(candidate.fileName()).hasMatch() ||
            !QFileInfo(owner_mark_in(candidate.filePath())).isFile()) {
            continue;
        }
        QLockFile owner(owner_mark_in(candidate.filePath()));
        owner.setStaleLockTime(0);  // a mark is stale only when the process that holds it is gone
        if (owner.tryLock(0)) {
            owner.unlock();
            QDir(candidate.filePath()).removeRecursively();
        }
    }
}
