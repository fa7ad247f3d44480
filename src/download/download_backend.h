#pragma once

#include "base/job_hooks.h"
#include "download_request.h"
#include "job_log.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What an adapter may do while it runs on the worker thread.
class JobContext {
public:
    virtual ~JobContext() = default;

    // Shows a status line; the text reaches the UI thread in the order posted.
    virtual void post_status(const QString& text) = 0;
    // Shows a passing word (a wait, a retry) in place of the status line, the figures that follow
    // after it; an empty text ends it, and the status line of the running step comes back.
    virtual void post_notice(const QString& text) { post_status(text); }
    // The audio quality chosen in the form now ("128", "192" or "256"), read safely from the worker.
    virtual QString audio_quality() = 0;
    // True once the user cancelled this job or the program is closing: a long transfer or child
    // process should stop.
    virtual bool is_cancelled() const = 0;
    // How far the running step has come; may be called from any thread, as often as bytes arrive.
    virtual void post_progress(const TransferProgress& progress) = 0;
    // Adds what happened to the job's log, which a user can send: the site's and the tools' own words,
    // retries, the saved file. May be called from any thread; it never waits for the window.
    virtual void log(const QString& text) { Q_UNUSED(text); }
    // Runs `move`, the rename that puts the job's finished file in place, unless the job was cancelled
    // first; true once the file is in place. A cancel that comes later is refused: the job has its file.
    virtual bool place_file(const std::function<bool()>& move) { return !is_cancelled() && move(); }
};

// One download back-end behind its adapter.
class DownloadBackend {
public:
    virtual ~DownloadBackend() = default;

    virtual QString display_name() const = 0;
    virtual QString install_instruction() const = 0;
    // Returns the saved file's path once it is saved; a failed attempt is thrown as DownloadError with a
    // labelled text.
    virtual QString download(const DownloadRequest& request, JobContext& context) = 0;
    // One line for the advice of a failed download about this back-end's own tools; empty when none.
    virtual QString failure_advice() const { return {}; }
    // How the user gets a newer version of this back-end's tools, when that depends on whose tools they
    // are; empty: the shared upgrade instruction says it.
    virtual QString upgrade_instruction() const { return {}; }
};

// Decided by the start-up probe before the window is built.
struct BackendAvailability {
    bool STREAM_BACKEND_AVAILABLE = false;
    bool EXTRACTOR_BACKEND_AVAILABLE = false;
};

// The back-ends in their fixed order of trial, whether each can be used, and the advice they share.
struct Backends {
    std::shared_ptr<DownloadBackend> stream;
    std::shared_ptr<DownloadBackend> extractor;
    BackendAvailability availability;
    QString upgrade_instruction;
    // The part of the stream back-end's availability too slow to decide before the window shows
    // (loading the TLS library); run once on a worker after it shows. Empty: nothing to confirm.
    std::function<bool()> confirm_stream_available{};
    // What the extractor back-end must learn of its tool (its version), too slow for before the window
    // shows; run once on a worker after it shows, told when the program closes. Empty: nothing to learn.
    std::function<void(const std::function<bool()>& cancelled)> prepare_extractor{};
    // Where each job writes what happened; none: nothing is written.
    std::shared_ptr<JobLog> log{};
    // What each job's log begins with: the versions of the program, the system and the tools, and where
    // each tool was found. May be called from any thread. Empty: nothing.
    std::function<QStringList()> setup_lines{};
};
