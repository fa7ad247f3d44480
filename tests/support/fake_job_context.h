/*
 * Lets a test steer an adapter and read back what it reported. The adapter's calls append to lists
 * under one mutex, and the test takes copies of them under the same lock, so it may look while the
 * job runs. Cancellation goes through atomics outside that lock.
 */
#pragma once

#include "download/download_backend.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

// A job context for adapters run straight from a test: records status lines, answers a set quality.
class FakeJobContext final : public JobContext {
public:
    void post_status(const QString& text) override {
        const std::lock_guard lock(mutex_);
        statuses_.append(text);
        // Called with mutex_ held: a callback may set `cancelled`, but calling statuses(), log()
        // or set_quality() from it would lock the same mutex twice.
        if (on_status) {
            on_status(text);
        }
    }
    QString audio_quality() override {
        const std::lock_guard lock(mutex_);
        return quality_;
    }
    bool is_cancelled() const override { return cancelled; }
    // With `cancel_at_placing`, the job is cancelled just before its file would be put in place.
    bool place_file(const std::function<bool()>& move) override {
        // `move` is not run here, and `cancelled` is set before the refusal returns, so an adapter
        // that then asks is_cancelled() sees why.
        if (cancel_at_placing) {
            cancelled = true;
            ++placings_refused;
            return false;
        }
        return JobContext::place_file(move);
    }
    void post_progress(const TransferProgress& progress) override {
        const std::lock_guard lock(mutex_);
        progress_.append(progress);
        // Under the lock too, with the same limits as on_status.
        if (on_progress) {
            on_progress(progress);
        }
    }
    void log(const QString& text) override {
        const std::lock_guard lock(mutex_);
        logged_.append(text);
    }
    QStringList logged() const {
        const std::lock_guard lock(mutex_);
        return logged_;
    }
    QList<TransferProgress> progress() const {
        const std::lock_guard lock(mutex_);
        return progress_;
    }

    void set_quality(const QString& quality) {
        const std::lock_guard lock(mutex_);
        quality_ = quality;
    }
    QStringList statuses() const {
        const std::lock_guard lock(mutex_);
        return statuses_;
    }

    std::atomic<bool> cancelled{false};
    std::atomic<bool> cancel_at_placing{false};
    std::atomic<int> placings_refused{0};
    // Neither callback is guarded by the mutex when assigned: set both before the adapter starts.
    std::function<void(const QString&)> on_status;             // runs on the adapter's thread
    std::function<void(const TransferProgress&)> on_progress;  // likewise

private:
    mutable std::mutex mutex_;
    QString quality_ = QStringLiteral("192");
    QStringList statuses_;
    QStringList logged_;
    QList<TransferProgress> progress_;
};
