#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A job run on a thread of its own, as the window's worker runs it, while the test watches it and acts
// from its own thread. However the test ends, a failed check included, the job is stopped through
// `stop` and waited for, so that it never runs on against the test's folders.
class BackgroundJob final {
public:
    BackgroundJob(std::function<void()> work, std::function<void()> stop)
        : stop_(std::move(stop)), thread_([this, work = std::move(work)] {
              work();
              finished_ = true;
          }) {}
    ~BackgroundJob() {
        stop_();
        thread_.join();
    }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    bool finished() const { return finished_; }

private:
    std::function<void()> stop_;
    std::atomic<bool> finished_{false};
    std::thread thread_;  // last: it starts once the rest is ready
};
