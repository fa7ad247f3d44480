#pragma once

#include "download_backend.h"

// The worker's channel back to the window: status lines, progress, the audio quality and the outcome.
class JobReporter : public JobContext {
public:
    virtual void post_success(const QString& download_format, const QString& saved_file) = 0;
    virtual void post_error(const QString& error_msg) = 0;
};

// The body of one download worker: tries the available back-ends in order until one saves the
// file, then reports the outcome exactly once, or not at all when the job was cancelled (whoever
// cancelled it knows). Progress reaches the reporter about ten times a second at most. Never throws.
void download_content(const DownloadRequest& request, const Backends& backends, JobReporter& reporter);
