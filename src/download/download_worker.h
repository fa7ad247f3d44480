#pragma once

#include "download_content.h"
#include "job_control.h"

#include <memory>

// Starts one background thread that runs download_content and does not keep the process alive.
// Returns at once; `control` knows while the worker runs.
void start_download_worker(DownloadRequest request, Backends backends, std::shared_ptr<JobReporter> reporter,
                           std::shared_ptr<JobControl> control);
