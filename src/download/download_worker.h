#pragma once

#include "base/owned_thread.h"
#include "download_content.h"
#include "job_control.h"

#include <memory>

// Starts the thread that runs download_content and returns it to its owner, who cancels the job
// through `reporter` before letting go of it. Returns at once; `control` knows while the worker runs.
[[nodiscard]] OwnedThread start_download_worker(DownloadRequest request, Backends backends,
                                                std::shared_ptr<JobReporter> reporter,
                                                std::shared_ptr<JobControl> control);
