#include "window_job_reporter.h"

#include "vostrel_tube.h"

void WindowJobReporter::post_status(const QString& text) {
    poster_->post([window = window_, text] { window->set_status(text); });
}

void WindowJobReporter::post_success(const QString& download_format) {
    poster_->post([window = window_, download_format] { window->on_download_success(download_format); });
}

void WindowJobReporter::post_error(const QString& error_msg) {
    poster_->post([window = window_, error_msg] { window->on_download_error(error_msg); });
}
