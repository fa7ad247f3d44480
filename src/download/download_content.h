#pragma once

#include "download_backend.h"

// The worker's channel back to the window: status lines, the audio quality and the outcome.
class JobReporter : public JobContext {
public:
    virtual void post_success(const QString& download_format) = 0;
    virtual void post_error(const QString& error_msg) = 0;
};

// The body of one download worker: tries the available back-ends in order until one saves the
// file, then reports the outcome exactly once. Never throws.
void download_content(const DownloadRequest& request, const Backends& backends, JobReporter& reporter);
