#include "destination_folder.h"

#include "base/system_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// Makes the one folder `path`, whose parent exists; the system's error of that call, or none.
std::error_code make_folder(const QString& path) {
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    if (::CreateDirectoryW(reinterpret_cast<const wchar_t*>(native.utf16()), nullptr)) {
        return {};
    }
    std::error_code error = last_system_error();
    // A drive root is never made: "path not found" there means the drive is not there.
    if (QDir(path).isRoot() && error.value() == ERROR_PATH_NOT_FOUND) {
        error = {ERROR_INVALID_DRIVE, std::system_category()};
    }
    return error;
#else
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
        return {};
    }
    return last_system_error();
#endif
}

}  // namespace

std::optional<QString> prepare_destination_folder(const QString& save_path) {
    const QFileInfo existing(save_path);
    if (existing.exists()) {
        if (existing.isDir()) {
            return std::nullopt;
        }
        // Every back-end would fail later with a far less clear text.
        return QStringLiteral("já existe um arquivo com esse nome");
    }

    // One folder at a time from the outermost missing one, so a failure is the system's own error of
    // the step that failed, in the words of the failure table.
    QStringList missing;
    for (QString folder = QDir::cleanPath(existing.absoluteFilePath()); !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    for (const QString& folder : missing) {
        const std::error_code error = make_folder(folder);
        if (error && !QFileInfo(folder).isDir()) {  // made meanwhile by someone else: as good
            return file_failure_text(error, QString::fromLocal8Bit(error.message()));
        }
    }
    return std::nullopt;
}
