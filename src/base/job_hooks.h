#pragma once

#include "finish_line.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// How far a transfer has come, as a back-end knows it; every figure it does not know stays empty.
struct TransferProgress {
    qint64 done_bytes = 0;
    std::optional<qint64> total_bytes;  // the size, or the back-end's estimate of it
    std::optional<double> bytes_per_second;
    std::optional<qint64> seconds_left;
    std::optional<double> share;  // 0..1, for a step measured in something other than bytes (a conversion)
};

// The steps of a job besides its transfer, each with a status line of its own: fetching a tool the job
// needs before it (yt-dlp or Deno for it, or a newer yt-dlp in place of one the site has outrun), joining and
// converting after it.
enum class JobStep { fetching_tool, fetching_deno, replacing_outrun_tool, joining, converting };

// What a back-end is handed for one job: whether to stop, where to tell how far it has come, its log,
// and the job's finish line, which puts its finished file in place. The reports may come from any thread
// and as often as bytes arrive; empty functions are never called. The adapters make them from the job's
// JobContext with context_hooks (backends/context_hooks.h).
struct JobHooks {
    std::function<bool()> cancelled;
    std::function<void(const TransferProgress&)> progress{};
    std::function<void(JobStep)> step{};
    std::function<void(const QString&)> log_line{};  // the job's log, for the tools' own words
    FinishLine* finish_line = nullptr;               // the job's; none: a cancel is looked at before the move

    bool is_cancelled() const { return cancelled && cancelled(); }
    // True once `move` has put the job's file in place; false when it could not, or did not run
    // because the job was cancelled first.
    // Once the file is in place a cancel is refused and the job reports its success.
    bool place_file(const std::function<bool()>& move) const {
        return finish_line != nullptr ? finish_line->place(move) : !is_cancelled() && move();
    }
    void report(const TransferProgress& now) const {
        if (progress) {
            progress(now);
        }
    }
    void begin(JobStep next) const {
        if (step) {
            step(next);
        }
    }
    void log(const QString& text) const {
        if (log_line) {
            log_line(text);
        }
    }
};
