#include "running_mutex.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

RunningMutex::RunningMutex(const QString& name) {
#ifdef Q_OS_WIN
    // Not owned: only its existence counts, and a second copy of the program may open it too.
    handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
#else
    Q_UNUSED(name);
#endif
}

RunningMutex::~RunningMutex() {
#ifdef Q_OS_WIN
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
#endif
}
