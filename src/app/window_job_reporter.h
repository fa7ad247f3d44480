#pragma once

#include "base/finish_line.h"
#include "download/download_content.h"
#include "download/job_control.h"
#include "job_view.h"
#include "window_post.h"

#include <memory>
#include <mutex>

// The path from one job's worker to the window: what the worker posts is shown by `view` on the UI
// thread; the audio quality is the one chosen in the form now, which the window tells it. Once the
// job is cancelled nothing more of it is shown, even what was already on its way; a job whose file is
// already in place cannot be cancelled any more.
class WindowJobReporter final : public JobReporter, public std::enable_shared_from_this<WindowJobReporter> {
public:
    WindowJobReporter(std::shared_ptr<WindowPost> post, JobView* view, QString audio_quality,
                      std::shared_ptr<JobControl> jobs)
        : post_(std::move(post)),
          view_(view),
          quality_(std::move(audio_quality)),
          jobs_(std::move(jobs)),
          finish_([this] { return jobs_->is_cancelled(); }) {}

    // Called on the UI thread; the worker stops at its next look at is_cancelled. False when the job's
    // file is in place already: its success is on its way.
    bool cancel() { return finish_.cancel(); }
    // Called on the UI thread when the user chooses another quality while the job runs.
    void set_audio_quality(const QString& quality);

    void post_status(const QString& text) override;
    void post_notice(const QString& text) override;
    void post_progress(const TransferProgress& progress) override;
    QString audio_quality() override;
    bool is_cancelled() const override { return finish_.is_cancelled() || jobs_->is_cancelled(); }
    FinishLine* finish_line() override { return &finish_; }
    void post_success(const QString& download_format, const QString& saved_file) override;
    void post_error(const QString& error_msg) override;

private:
    void show(std::function<void(JobView&)> action);

    std::shared_ptr<WindowPost> post_;
    JobView* view_;  // reached only by closures that run on the UI thread while the window exists
    std::mutex quality_mutex_;
    QString quality_;
    std::shared_ptr<JobControl> jobs_;
    FinishLine finish_;
};
