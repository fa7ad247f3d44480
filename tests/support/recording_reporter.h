/*
 * Keeps what a job reports in public fields that a test reads afterwards: each status in order,
 * but only the latest saved path and error.
 */
#pragma once

#include "download/download_content.h"

#include <QStringList>

// The job's outcome, for a job run straight from a test.
class RecordingReporter final : public JobReporter {
public:
    explicit RecordingReporter(QString quality = QStringLiteral("128")) : quality_(std::move(quality)) {}

    void post_status(const QString& text) override { statuses.append(text); }
    QString audio_quality() override { return quality_; }
    // A job under this reporter is never told to stop, so it ends by itself.
    bool is_cancelled() const override { return false; }
    void post_progress(const TransferProgress&) override {}
    void post_success(const QString&, const QString& saved_file) override { saved = saved_file; }
    void post_error(const QString& error_msg) override { error = error_msg; }

    QStringList statuses;
    QString saved;
    QString error;

private:
    QString quality_;
};
