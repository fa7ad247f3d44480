#pragma once

#include "base/failure.h"
#include "base/job_hooks.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One progress line of a transfer of yt-dlp.
struct YtDlpProgress {
    TransferProgress transfer;  // the total is yt-dlp's estimate when it knows no exact one
    bool finished = false;      // this file's transfer is complete
};

// What one line of yt-dlp's standard output says for this program.
struct YtDlpLine {
    enum class Kind { title, target, file, formats, progress, other };
    Kind kind = Kind::other;
    std::optional<QString> value;             // the title, a path or the format ids; nothing when yt-dlp had none
    std::optional<YtDlpProgress> progress{};  // a progress line whose figures make sense
};

YtDlpLine parse_yt_dlp_line(const QByteArray& line);

// yt-dlp's own error report in its error output, without the "ERROR: " labels, colour codes and
// the advice to report bugs; empty when it reported none.
QString yt_dlp_error_text(const QByteArray& error_output);

// The cause of a failed run, read from yt-dlp's error output (its ERROR lines, and its WARNING lines
// for what it found missing on the way), its error report the detail; nothing when no known cause is named.
// `had_deno`: the run was handed Deno, so a challenge it could not solve is no missing Deno.
std::optional<Failure> yt_dlp_failure(const QByteArray& error_output, bool had_deno = false);

// The words of that cause.
std::optional<QString> yt_dlp_failure_cause(const QByteArray& error_output, bool had_deno = false);

// A failed run that names no known cause: its English (`detail`) is for the log only.
Failure unknown_yt_dlp_failure(const QString& detail);

// Whether a failed run's error output shows the signs of a yt-dlp that the site has outrun (its ERROR and
// WARNING lines): a newer release is what mends such a run.
bool yt_dlp_outrun(const QByteArray& error_output);
