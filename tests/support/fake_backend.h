#pragma once

#include "download/download_backend.h"
#include "download/download_error.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <mutex>

// A back-end whose behaviour each test chooses; it records what it was asked.
class FakeBackend final : public DownloadBackend {
public:
    using Behaviour = std::function<void(const DownloadRequest&, JobContext&)>;

    FakeBackend(QString name, Behaviour behaviour) : name_(std::move(name)), behaviour_(std::move(behaviour)) {}

    QString display_name() const override { return name_; }
    QString install_instruction() const override { return QStringLiteral("instale ") + name_; }
    // The saved file's path: `saved_file`, or the destination folder when that is empty.
    QString download(const DownloadRequest& request, JobContext& context) override {
        {
            const std::lock_guard lock(mutex_);
            last_request_ = request;
        }
        ++calls;
        behaviour_(request, context);
        return saved_file.isEmpty() ? request.save_path : saved_file;
    }

    DownloadRequest last_request() const {
        const std::lock_guard lock(mutex_);
        return last_request_;
    }

    std::atomic<int> calls{0};
    QString saved_file;  // set before the job starts

    static Behaviour succeeds() {
        return [](const DownloadRequest&, JobContext&) {};
    }
    static Behaviour fails(const QString& text) {
        return [text](const DownloadRequest&, JobContext&) { throw DownloadError(text); };
    }
    // Writes one small file named `file_name` into the destination folder.
    static Behaviour saves(const QString& file_name) {
        return [file_name](const DownloadRequest& request, JobContext&) {
            QFile file(QDir(request.save_path).filePath(file_name));
            if (!file.open(QIODevice::WriteOnly) || file.write("media") != 5) {
                throw DownloadError(QStringLiteral("não gravou ") + file_name);
            }
        };
    }
    // Waits until the test releases `gate` (10 s at most: a test that forgets it fails rather than hangs),
    // then succeeds; `work` runs first, on the worker.
    static Behaviour waits_for(QSemaphore& gate, std::function<void(JobContext&)> work = {}) {
        return [&gate, work](const DownloadRequest&, JobContext& context) {
            if (work) {
                work(context);
            }
            if (!gate.tryAcquire(1, 10000)) {
                throw DownloadError(QStringLiteral("the test never released the gate"));
            }
        };
    }

private:
    QString name_;
    Behaviour behaviour_;
    mutable std::mutex mutex_;
    DownloadRequest last_request_;
};
