#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Shared by the window, the threads it starts (the download workers, the TLS check, the yt-dlp version
// read) and main: counts those running and tells them when the program is closing. The window waits a
// bounded time for them as it goes away; main asks whether one still runs (it ignored the close) and
// then ends the process at once rather than tear down the libraries under it. The keeper, on Linux, and
// the job object, on Windows, end every tool's process tree when the program ends.
class JobControl final {
public:
    void job_started();
    void job_finished();

    void cancel_all();
    bool is_cancelled() const;

    // True when none of them is running any more, within `limit`.
    bool wait_until_idle(std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    bool cancelled_ = false;
};
