#pragma once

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
// needs before it, joining and converting after it.
enum class JobStep { fetching_tool, joining, converting };

// What a back-end is handed for one job: whether to stop, and where to tell how far it has come.
// The reports may come from any thread and as often as bytes arrive; empty functions are never called.
// The adapters make them from the job's JobContext with context_hooks (backends/context_hooks.h).
struct JobHooks {
    std::function<bool()> cancelled;
    std::function<void(const TransferProgress&)> progress{};
    std::function<void(JobStep)> step{};

    bool is_cancelled() const { return cancelled && cancelled(); }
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
};
