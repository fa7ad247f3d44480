#pragma once

#include "download/download_content.h"
#include "download/job_control.h"
#include "observable_text.h"

#include <functional>
#include <memory>
#include <mutex>

class VostrelTube;

// The path from a worker to the window: closures posted from any thread run on the UI thread, in the
// order posted; the audio quality is the one chosen in the form now. Once closed (before the window
// goes away) it drops whatever is posted, so a worker that outlives the window never reaches it.
class WindowJobReporter final : public JobReporter {
public:
    WindowJobReporter(VostrelTube* window, std::shared_ptr<ObservableText> quality, std::shared_ptr<JobControl> jobs)
        : window_(window), quality_(std::move(quality)), jobs_(std::move(jobs)) {}

    void post(std::function<void()> closure);
    void close();

    void post_status(const QString& text) override;
    QString audio_quality() override { return quality_->get(); }
    bool is_cancelled() const override { return jobs_->is_cancelled(); }
    void post_success(const QString& download_format) override;
    void post_error(const QString& error_msg) override;

private:
    std::mutex mutex_;
    VostrelTube* window_;  // reached only by closures that run on the UI thread while it exists
    bool closed_ = false;
    std::shared_ptr<ObservableText> quality_;
    std::shared_ptr<JobControl> jobs_;
};
