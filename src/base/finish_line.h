#pragma once

#include <functional>
#include <mutex>

// The line between a cancelled job and a finished one: the move that puts the job's file in place
// (a rename) runs only if no cancel came first, and a cancel that comes once the file is in place is
// refused, so the job reports its success. A cancel that comes during the move waits for it. Made where
// the job starts; the back-ends reach it through their JobHooks, the one way a file is put in place.
class FinishLine final {
public:
    // `closing` is asked right before the move too: a cancel from outside the job (the program closing).
    explicit FinishLine(std::function<bool()> closing = {}) : closing_(std::move(closing)) {}

    // Runs `move`, which says whether it put the file in place, unless the job is cancelled; true
    // once the file is in place.
    bool place(const std::function<bool()>& move);
    // Cancels the job unless its file is in place; true when the job is cancelled.
    bool cancel();
    bool is_cancelled() const;

private:
    std::function<bool()> closing_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool placed_ = false;
};
