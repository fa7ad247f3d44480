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
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;  // the name is taken, or the move is impossible
    }
    // A file system without that rename: a hard link, which never replaces a name either.
#endif
    if (::link(from.constData(), to.constData()) != 0) {
        return false;
    }
    ::unlink(from.constData());
    return true;
}

#endif
