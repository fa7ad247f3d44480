#include "file_identity.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

bool still_names_open_file(const QFile& open, const QString& path) {
#ifdef Q_OS_WIN
    // Qt opens files without FILE_SHARE_DELETE: while `open` is open, nobody can rename, delete or
    // replace what its name leads to.
    return open.isOpen() && QFile::exists(path);
#else
    struct stat opened {};
    struct stat named {};
    return open.isOpen() && ::fstat(open.handle(), &opened) == 0 &&
           ::lstat(QFile::encodeName(path).constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
#endif
}
