#pragma once

#include "extractor_backend.h"
#include "process/child_process.h"
#include "yt_dlp_command.h"

// One yt-dlp run serves both steps: it prints the title just before the transfer starts, so the
// information costs no second visit to the site. Destroying it ends the run and its ffmpeg.
class YtDlpDownloader final : public ExtractorDownloader {
public:
    YtDlpDownloader(ExtractorTools tools, ExtractorOptions options, std::function<bool()> cancelled)
        : tools_(std::move(tools)), options_(std::move(options)), cancelled_(std::move(cancelled)) {}

    ExtractorInfo fetch_information(const QString& url) override;
    void download(const QStringList& urls) override;

private:
    void start(const QString& url);
    // Reads output until the title line (when `until_title`) or the end; true when the title came.
    bool read_output(bool until_title);
    void check_outcome();
    // After a run was cut off: removes the half-written files it made, never a file that was
    // in the folder before it started.
    void remove_leftovers() const;

    ExtractorTools tools_;
    ExtractorOptions options_;
    std::function<bool()> cancelled_;
    std::unique_ptr<ChildProcess> run_;
    QString url_;
    ExtractorInfo info_;
    std::optional<QString> saved_file_;
    std::optional<QString> target_file_;
    QStringList files_before_;
    bool ended_ = false;
};
