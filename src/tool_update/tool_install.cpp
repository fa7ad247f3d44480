#include "tool_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString SET_ASIDE_MARK = QStringLiteral(".antigo");
#ifndef Q_OS_WIN
// A new copy may take the name between the open and the lock: the hold then opens the new one.
constexpr int HOLD_TRIES = 4;

bool same_file(int descriptor, const QByteArray& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
#endif
}  // namespace

bool put_in_place(const QString& part, const QString& target) {
#ifdef Q_OS_WIN
    QString aside;
    if (QFileInfo::exists(target)) {
        aside = target + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(8) + SET_ASIDE_MARK;
        if (!QFile::rename(target, aside)) {  // renaming a running program is allowed, replacing it is not
            return false;
        }
    }
    if (!QFile::rename(part, target)) {
        if (!aside.isEmpty()) {
            QFile::rename(aside, target);
        }
        return false;
    }
    if (!aside.isEmpty()) {
        QFile::remove(aside);  // fails while a job runs it; remove_set_aside tries again later
    }
    return true;
#else
    // rename() swaps the name over in one step: a new job finds the new file. The lock, kept over the move,
    // waits for no job that holds the old one, and lets none start holding it meanwhile.
    const QByteArray target_path = QFile::encodeName(target);
    // Never through a link, and never waiting on a pipe laid at the name: either is only replaced.
    const int old_copy = ::open(target_path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Only a lock that is taken says a job runs it; a file system without locks holds nothing.
    if (old_copy >= 0 && ::flock(old_copy, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(old_copy);
        return false;
    }
    const bool moved = std::rename(QFile::encodeName(part).constData(), target_path.constData()) == 0;
    if (old_copy >= 0) {
        ::close(old_copy);
    }
    return moved;
#endif
}

#ifdef Q_OS_WIN
ToolHold::ToolHold(const QString& /*copy*/) {}

ToolHold::~ToolHold() = default;
#else
ToolHold::ToolHold(const QString& copy) {
    const QByteArray path = QFile::encodeName(copy);
    for (int attempt = 0; attempt < HOLD_TRIES; ++attempt) {
        descriptor_ = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor_ < 0) {
            return;
        }
        if (::flock(descriptor_, LOCK_SH) == 0 && same_file(descriptor_, path)) {
            return;
        }
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

ToolHold::~ToolHold() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}
#endif

void remove_set_aside(const QString& target) {
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QStringList aside = folder.entryList({info.fileName() + QStringLiteral(".*") + SET_ASIDE_MARK}, QDir::Files);
    for (const QString& name : aside) {
        QFile::remove(folder.filePath(name));
    }
}
