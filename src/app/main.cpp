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
#include <QWidget>

#include <chrono>
#include <cstdlib>

namespace {
// How long a closing program lets a running download stop its transfer and child processes.
constexpr std::chrono::milliseconds WORKER_STOP_LIMIT{3000};
}  // namespace

int main(int argc, char* argv[]) {
    switch_off_regexp_jit();
    const RunningMutex running;  // the installer waits while the program runs
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vostrel-tube.png")));
    install_qt_portuguese(QCoreApplication::applicationDirPath());
    const ProbeResult probe = probe_backends(QCoreApplication::applicationDirPath(), own_tools_folder());

    QtDesktop desktop;
    auto jobs = std::make_shared<JobControl>();
    int exit_code = 0;
    {
        QWidget root;
        VostrelTube window(&root, shipped_backends(probe), desktop, jobs);
        root.show();
        exit_code = QApplication::exec();
        jobs->cancel_all();
    }
    if (!jobs->wait_until_idle(WORKER_STOP_LIMIT)) {
        // A worker still inside a back-end call must not meet the libraries being torn down;
        // _Exit leaves without running any destructor (and exists on every compiler).
        std::_Exit(exit_code);
    }
    return exit_code;
}
