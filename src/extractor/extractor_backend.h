#pragma once

#include "base/job_hooks.h"
#include "base/text_error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the extractor adapter needs of the extractor back-end: a downloader driven by options.

// The option set: which format to take, what to do after the download, where to write it.
struct ExtractorOptions {
    QString format_selection;  // in the back-end's own selection language
    // Where the back-end can join streams: rather the best video no taller than max_height joined with
    // the best audio into one MP4, and format_selection only when no such pair exists.
    bool join_video_and_audio = false;
    int max_height = 0;
    std::optional<QString> mp3_audio_quality;  // set: extract the audio to MP3 at this bit rate (kbps)
    QString output_folder;                     // taken literally, never read as a template
    QString output_template;                   // the file name inside output_folder
    bool embed_cover = true;                   // the video's thumbnail as the file's cover, where it can be made
};

struct ExtractorInfo {
    std::optional<QString> title;
};

// The back-end ran and reported that the download failed.
class ExtractorDownloadError : public TextError {
public:
    using TextError::TextError;
};

// The back-end could not be run, or what it left is not a usable download of this run.
class ExtractorToolError final : public TextError {
public:
    using TextError::TextError;
};

// One downloader, applying its options to everything it does; destroying it releases it.
class ExtractorDownloader {
public:
    virtual ~ExtractorDownloader() = default;
    virtual ExtractorInfo fetch_information(const QString& url) = 0;
    // The path of the file saved.
    virtual QString download(const QString& url) = 0;
};

// Whose tool the back-end runs, which decides how the user gets a newer one.
enum class ToolOwner { none, program, user };

class ExtractorBackend {
public:
    virtual ~ExtractorBackend() = default;
    // `hooks` tell a long run that the job is cancelled and hear how far it has come.
    virtual std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& options, JobHooks hooks) = 0;
    // Learns what it must know of its tools before a download (it may run one, so not on the UI thread).
    virtual void prepare(const std::function<bool()>& /*cancelled*/) {}
    // One line of advice about the tools themselves for a failed download; empty when there is none.
    virtual QString failure_advice() const { return {}; }
    virtual ToolOwner tool_owner() const { return ToolOwner::user; }
};
