#include "download/file_job_log.h"
#include "download/job_control.h"
#include "qt_desktop.h"
#include "qt_translation.h"
#include "regexp_jit.h"
#include "running_mutex.h"
#include "shipped_backends.h"
#include "startup_probe.h"
#include "tool_update/tools_folder.h"
#include "vostrel_tube.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

int main(int argc, char* argv[]) {
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_DUMPABLE, 0);  // before any tool runs: none of them, as this user, may attach to the program
#endif
    switch_off_regexp_jit();
    const RunningMutex running;  // the installer waits while the program runs
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vostrel-tube.png")));
    install_qt_portuguese(QCoreApplication::applicationDirPath());
    const ProbeResult probe = probe_backends(QCoreApplication::applicationDirPath(), own_tools_folder());

    QtDesktop desktop;
    Backends backends = shipped_backends(probe, QCoreApplication::applicationDirPath());
    // Without a data folder of its own the program keeps no log rather than write one beside the user's files.
    if (const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); !data.isEmpty()) {
        backends.log = std::make_shared<FileJobLog>(data);
    }
    const auto jobs = std::make_shared<JobControl>();
    int code = 0;
    {
        // Going away, the window cancels its threads and waits a few seconds for them to end their child
        // processes, before the libraries are torn down.
        VostrelTube window(std::move(backends), desktop, jobs);
        window.show();
        code = QApplication::exec();
    }
    if (!jobs->wait_until_idle(std::chrono::milliseconds(0))) {
        // One ignored the cancel (a tool or a read stuck in the system): tearing the libraries down under
        // it could crash, and waiting would keep a closed program running. The process ends here; the
        // keeper (Linux) or the job object (Windows) ends every tool's tree with it.
        std::_Exit(code);
    }
    return code;
}
