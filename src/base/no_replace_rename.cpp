#include "no_replace_rename.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QDir>

#include <windows.h>
#else
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

bool rename_without_replacing(const QString& source, const QString& target) {
    // Without MOVEFILE_REPLACE_EXISTING a name in use, a link included, makes the move fail; without
    // MOVEFILE_COPY_ALLOWED it never becomes a copy.
    const QString from = QDir::toNativeSeparators(source);
    const QString to = QDir::toNativeSeparators(target);
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                       0) != 0;
}

#else

bool rename_without_replacing(const QString& source, const QString& target) {
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                    RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;  // the name is taken, or the move is impossible
    }
    // A file system without that rename.
#endif
    return rename_by_hard_link(source, target);
}

bool rename_by_hard_link(const QString& source, const QString& target, UnlinkName unlink_name) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0) {
        return false;
    }
    if ((unlink_name != nullptr ? unlink_name : ::unlink)(from.constData()) == 0) {
        return true;
    }
    // A move leaves no second name behind: the file stays where it was, under its one name. The new
    // name goes only while it still is this file's.
    struct stat kept {};
    struct stat made {};
    if (::lstat(from.constData(), &kept) == 0 && ::lstat(to.constData(), &made) == 0 && kept.st_dev == made.st_dev &&
        kept.st_ino == made.st_ino) {
        ::unlink(to.constData());
    }
    return false;
}

#endif
