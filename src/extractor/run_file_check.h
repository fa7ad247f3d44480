#pragma once

#include "base/failure.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Judges what a yt-dlp run reported as its result: whether it is a file of this run (inside the run's
// work folder, with no other name) and the whole of it (not empty nor cut, an MP3 as long as its
// source), and what a failure is due to (the tool's words, ffmpeg's, or a full disk).
class RunFileCheck final {
public:
    RunFileCheck(QString work_folder, QString ffprobe, QByteArray error_output, std::function<bool()> cancelled)
        : work_folder_(std::move(work_folder)),
          ffprobe_(std::move(ffprobe)),
          error_output_(std::move(error_output)),
          cancelled_(std::move(cancelled)) {}

    // `reported` (as yt-dlp printed it, relative to its working folder or absolute) when it names a
    // regular file, not a link, directly inside the work folder, and has no other name: a hard link made
    // in the folder is a file of someone else's, wherever its other name is.
    std::optional<QString> file_inside(const QString& reported) const;
    // The cause the failure itself, the tool's error output or a full disk names, `failure` its detail;
    // `failure` when none names one.
    Failure explained(const Failure& failure) const;
    // Throws ExtractorToolError when `file` is not the whole file: empty, cut off by a full disk, damaged,
    // or (`mp3`) shorter than the source yt-dlp named as its target (`reported_source`).
    void check_complete(const QString& file, bool mp3, const std::optional<QString>& reported_source) const;

private:
    void check_mp3_length(const QString& file, const Failure& damaged,
                          const std::optional<QString>& reported_source) const;
    // Fails the job when the MP3 is shorter than its source, beyond an encoder's rounding.
    void check_lengths(double length, double original_seconds) const;

    QString work_folder_;
    QString ffprobe_;
    QByteArray error_output_;
    std::function<bool()> cancelled_;
};
