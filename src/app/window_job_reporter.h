#pragma once

#include "download_content.h"
#include "job_control.h"
#include "observable_text.h"
#include "ui_poster.h"

#include <memory>

class VostrelTube;

// Carries one worker's reports to the window, always through the UI thread's event loop.
class WindowJobReporter final : public JobReporter {
public:
    WindowJobReporter(VostrelTube* window, std::shared_ptr<UiPoster> poster, std::shared_ptr<ObservableText> quality,
                      std::shared_ptr<JobControl> jobs)
        : window_(window), poster_(std::move(poster)), quality_(std::move(quality)), jobs_(std::move(jobs)) {}

    void post_status(const QString& text) override;
    QString audio_quality() override { return quality_->get(); }
    bool is_cancelled() const override { return jobs_->is_cancelled(); }
    void post_success(const QString& download_format) override;
    void post_error(const QString& error_msg) override;

private:
    VostrelTube* window_;  // used only inside closures that run on the UI thread while it exists
    std::shared_ptr<UiPoster> poster_;
    std::shared_ptr<ObservableText> quality_;
    std::shared_ptr<JobControl> jobs_;
};
