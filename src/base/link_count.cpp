/*
 * Reads the hard link count from the file's metadata, through a handle on Windows and with lstat
 * elsewhere.
 */
#include "link_count.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#endif

int hard_link_count(const QString& path) {
#ifdef Q_OS_WIN
    // Access 0 asks for metadata only; FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(file, &information) != 0;
    // Closed before the result is used, so a failed read leaks no handle.
    CloseHandle(file);
    return read ? static_cast<int>(information.nNumberOfLinks) : 0;
#else
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return static_cast<int>(status.st_nlink);
#endif
}
