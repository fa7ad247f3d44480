#pragma once

#include <QString>
#include <QtGlobal>

// The name the installer and the uninstaller look for (scripts/windows_installer.nsi reads it from here):
// per session, as the program is installed per user.
inline constexpr char16_t PROGRAM_RUNNING_MUTEX[] = u"Local\\VostrelTubeDownloader";

// While it lives, a named mutex on Windows says that the program is running: the installer and the
// uninstaller wait for it to go before they replace or remove files that Windows keeps locked. Windows
// drops the mutex with the process however it ends. Elsewhere it does nothing.
class RunningMutex final {
public:
    explicit RunningMutex(const QString& name = QString::fromUtf16(PROGRAM_RUNNING_MUTEX));
    ~RunningMutex();
    Q_DISABLE_COPY_MOVE(RunningMutex)

private:
    void* handle_ = nullptr;
};
