#pragma once

#include "base/job_hooks.h"

#include <QString>

// What a download job shows in the window; every call comes on the UI thread.
class JobView {
public:
    virtual ~JobView() = default;

    virtual void set_status(const QString& text) = 0;
    // Shows a passing word until the next figures, which follow the status text again.
    virtual void show_notice(const QString& text) = 0;
    // Adds the figures to the status line and fills the bar, once the size is known.
    virtual void show_progress(const TransferProgress& progress) = 0;
    virtual void on_download_success(const QString& download_format, const QString& saved_file) = 0;
    virtual void on_download_error(const QString& error_msg) = 0;
};
