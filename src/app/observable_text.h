#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

// A text value that tells its observers about every write, also when the value stays the same.
// Written on the UI thread only; get() may be called from any thread.
class ObservableText final {
public:
    using Observer = std::function<void(const QString&)>;

    explicit ObservableText(QString initial) : value_(std::move(initial)) {}

    QString get() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }

    void set(const QString& value) {
        {
            const std::lock_guard lock(mutex_);
            value_ = value;
        }
        for (const Observer& observer : observers_) {
            observer(value);
        }
    }

    void observe(Observer observer) { observers_.push_back(std::move(observer)); }

private:
    mutable std::mutex mutex_;
    QString value_;
    std::vector<Observer> observers_;
};
