#include "config/build_config.h"
#include "download/file_job_log.h"
#include "download/job_control.h"
#include "qt_desktop.h"
#include "qt_translation.h"
#include "regexp_jit.h"
#include "running_mutex.h"
#include "shipped_backends.h"
#include "startup_probe.h"
#include "system_proxy.h"
#include "tool_update/tools_folder.h"
#include "vostrel_tube.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

#include <memory>

int main(int argc, char* argv[]) {
    switch_off_regexp_jit();
    const RunningMutex running;  // the installer waits while the program runs
    QApplication application(argc, argv);
    use_system_proxy();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vostrel-tube.png")));
    install_qt_portuguese(QCoreApplication::applicationDirPath());
    const ProbeResult probe = probe_backends(QCoreApplication::applicationDirPath(), own_tools_folder());

    QtDesktop desktop;
    Backends backends = shipped_backends(probe);
    // Without a data folder of its own the program keeps no log rather than write one beside the user's files.
    if (const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); !data.isEmpty()) {
        const QString program = QStringLiteral("Vostrel-Tube Downloader ") + QString::fromUtf16(build_config::PROGRAM_VERSION);
        backends.log = std::make_shared<FileJobLog>(data, LogBound{}, QStringLiteral("Registro do ") + program);
        backends.log->append(program + QStringLiteral(" aberto"));
    }
    // The window cancels its threads when it goes away and waits until they have ended their child
    // processes, before the libraries are torn down.
    VostrelTube window(std::move(backends), desktop, std::make_shared<JobControl>());
    window.show();
    return QApplication::exec();
}
