/*
 * Carries a job's messages from its worker to the window. Each post method copies its arguments
 * into a closure and gives it to show, which queues it through WindowPost and drops it if the job
 * was cancelled before its turn. The audio quality is shared between threads, so it is written and
 * read under its own mutex.
 */
#include "window_job_reporter.h"

void WindowJobReporter::show(std::function<void(JobView&)> action) {
    // The closure shares ownership of the reporter, so finish_ and view_ still exist when it runs.
    // The reporter must therefore already be held by a shared_ptr.
    post_->post([self = shared_from_this(), action = std::move(action)] {
        if (!self->finish_.is_cancelled()) {  // asked again on the UI thread, where cancel is pressed
            action(*self->view_);
        }
    });
}

void WindowJobReporter::post_status(const QString& text) {
    show([text](JobView& view) { view.set_status(text); });
}

void WindowJobReporter::post_notice(const QString& text) {
    show([text](JobView& view) { view.show_notice(text); });
}

void WindowJobReporter::post_progress(const TransferProgress& progress) {
    show([progress](JobView& view) { view.show_progress(progress); });
}

void WindowJobReporter::post_success(const QString& download_format, const QString& saved_file) {
    show([download_format, saved_file](JobView& view) { view.on_download_success(download_format, saved_file); });
}

void WindowJobReporter::post_error(const QString& error_msg) {
    show([error_msg](JobView& view) { view.on_download_error(error_msg); });
}

void WindowJobReporter::set_audio_quality(const QString& quality) {
    const std::lock_guard lock(quality_mutex_);
    quality_ = quality;
}

QString WindowJobReporter::audio_quality() {
    const std::lock_guard lock(quality_mutex_);
    return quality_;
}
