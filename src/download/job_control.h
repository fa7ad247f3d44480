#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Shared by the window, its download workers and main: counts running workers and tells them when
// the program is closing, so main can let them end their child processes before the process exits.
class JobControl final {
public:
    void job_started();
    void job_finished();

    void cancel_all();
    bool is_cancelled() const;

    // True when no worker is running any more.
    bool wait_until_idle(std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    bool cancelled_ = false;
};
