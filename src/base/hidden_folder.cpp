/*
 * Sets the hidden attribute on a folder under Windows and does nothing on other systems.
 */
#include "hidden_folder.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QDir>

#include <windows.h>
#endif

void hide_folder([[maybe_unused]] const QString& path) {
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const auto* name = reinterpret_cast<const wchar_t*>(native.utf16());
    const DWORD attributes = ::GetFileAttributesW(name);
    // SetFileAttributesW replaces the whole set, so the flag is added to those just read.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        ::SetFileAttributesW(name, attributes | FILE_ATTRIBUTE_HIDDEN);
    }
#endif
}
