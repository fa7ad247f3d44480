#pragma once

#include "base/work_folder.h"
#include "extractor_backend.h"
#include "process/child_process.h"
#include "yt_dlp_command.h"
#include "yt_dlp_output.h"

#include <chrono>

// A run that failed the way a yt-dlp the site has outrun fails (yt_dlp_outrun): a newer release may
// well manage it. Its text is the failure's as the job would report it.
class YtDlpOutrunError final : public ExtractorDownloadError {
public:
    using ExtractorDownloadError::ExtractorDownloadError;
};

// One yt-dlp run serves both steps: it prints the title just before the transfer starts, so the
// information costs no second visit to the site. Destroying it ends the run and its ffmpeg.
//
// yt-dlp works in a fresh private folder of the run inside the destination folder, so it never sees,
// reuses ("already downloaded"), converts or deletes a file of the user. Only a complete regular file
// that it made in that folder is moved out, to a free name; the folder goes on every way out.
class YtDlpDownloader final : public ExtractorDownloader {
public:
    YtDlpDownloader(ExtractorTools tools, ExtractorOptions options, JobHooks hooks,
                    std::chrono::milliseconds silence_limit)
        : tools_(std::move(tools)),
          options_(std::move(options)),
          hooks_(std::move(hooks)),
          cancelled_([this] { return hooks_.is_cancelled(); }),
          silence_limit_(silence_limit) {}
    ~YtDlpDownloader() override { end_run(); }
    YtDlpDownloader(const YtDlpDownloader&) = delete;
    YtDlpDownloader& operator=(const YtDlpDownloader&) = delete;

    ExtractorInfo fetch_information(const QString& url) override;
    QString download(const QString& url) override;

private:
    void start(const QString& url);
    // Reads output until the title line (when `until_title`) or the end; true when the title came.
    bool read_output(bool until_title);
    // A transfer of the run reported how far it has come; once the last one has finished, the step
    // after it (a join or the MP3 conversion) begins.
    void on_progress(const YtDlpProgress& progress);
    // Waits for the end of the run; the file it made, checked, or a failure that says why there is none.
    QString made_file();
    // Starts the run once more without a cover when the last one failed over its thumbnail; true then.
    bool restarted_without_cover();
    QString moved_to_destination(const QString& file) const;
    // Ends the run's process tree, then removes its private folder with everything in it.
    void end_run();

    ExtractorTools tools_;
    ExtractorOptions options_;
    JobHooks hooks_;
    std::function<bool()> cancelled_;
    std::chrono::milliseconds silence_limit_;
    std::unique_ptr<WorkFolder> work_folder_;
    std::unique_ptr<ChildProcess> run_;
    QString url_;
    ExtractorInfo info_;
    std::optional<QString> saved_file_;
    std::optional<QString> target_file_;
    int transfers_ = 1;  // how many files the run downloads: two when it joins video and audio
    int transfers_finished_ = 0;
    bool ended_ = false;
};
