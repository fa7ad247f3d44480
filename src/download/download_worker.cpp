/*
 * Runs one download job on its own thread, logging any set-up lines before the download begins.
 */
#include "download_worker.h"

OwnedThread start_download_worker(DownloadRequest request, Backends backends, std::shared_ptr<JobReporter> reporter,
                                  std::shared_ptr<JobControl> control) {
    // Counted before the thread starts, so a wait for idle cannot miss a worker about to run.
    control->job_started();
    return start_owned_thread([request = std::move(request), backends = std::move(backends),
                               reporter = std::move(reporter), control = std::move(control)] {
        if (backends.log && backends.setup_lines) {
            backends.log->append(backends.setup_lines().join(u'\n'));
        }
        download_content(request, backends, *reporter);
        control->job_finished();
    });
}
