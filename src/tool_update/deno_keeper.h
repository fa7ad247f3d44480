#pragma once

#include "base/job_hooks.h"
#include "deno_release.h"
#include "tool_fetch_policy.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

// Deno's zip is about 45 MB: the asset bound of yt-dlp's (64 MiB) leaves it too little room to grow.
inline constexpr qint64 DENO_MAX_ZIP_BYTES = qint64(128) * 1024 * 1024;
// yt-dlp.exe's 15 minutes hold its 18 MiB at 21 KiB/s; Deno's zip (about 45 MB) needs 18 KiB/s in this.
inline constexpr int DENO_ZIP_DEADLINE_MS = 40 * 60 * 1000;
// The program in it is about 100 to 150 MB unpacked; a zip that states or inflates to more than 2.5 times
// that is no Deno, and stops before it fills the disk.
inline constexpr qint64 DENO_MAX_UNPACKED_BYTES = qint64(384) * 1024 * 1024;

// How the program finds and keeps the Deno it hands to yt-dlp.
struct DenoSettings {
    QString tools_folder;    // where it keeps the Deno it fetches; empty: it fetches none (Windows ships one)
    QString program_folder;  // where a Deno that came with the program lies (deno.exe on Windows)
    ReleaseSource source = shipped_deno_source();  // no asset_name: none for this machine
    ToolFetchPolicy policy = deno_fetch_policy();
    qint64 max_unpacked_bytes = DENO_MAX_UNPACKED_BYTES;
    std::chrono::milliseconds version_limit{30000};  // a Deno that cannot name its version in this is broken

    static ToolFetchPolicy deno_fetch_policy() {
        ToolFetchPolicy policy;
        policy.max_asset_bytes = DENO_MAX_ZIP_BYTES;
        policy.asset_deadline_ms = DENO_ZIP_DEADLINE_MS;
        return policy;
    }
};

// What a job hands to yt-dlp for the site's JavaScript.
struct DenoForJob {
    QString path;     // empty: yt-dlp runs without Deno
    QString problem;  // why, in one Portuguese line naming the file and what to do; empty when nothing is wrong
};

// The Deno for the jobs that run yt-dlp: the one found beside the program or on PATH, else the program's own
// copy in its tools folder (on Linux), fetched from Deno's release by the first job that needs it. Each Deno
// is asked its version once (`deno --version`, bounded); one that does not start, or that is gone by the time
// a job needs it (an antivirus may remove it), is not handed over, and the job's yt-dlp runs without it.
// for_job is not for two threads at once (the yt-dlp back-end asks under its own lock); version_of is.
class DenoKeeper final {
public:
    explicit DenoKeeper(DenoSettings settings) : settings_(std::move(settings)) {}

    // Where the program's own copy is (it may not be there yet); empty where it keeps none.
    QString own_copy() const;
    // The Deno for a job about to run yt-dlp, given `found`, the one the start-up probe found (empty: none).
    // When `may_fetch`, it may fetch the own copy first, with its status line and progress told to the hooks.
    // Never throws: a failed fetch is the problem line, and yt-dlp runs without Deno.
    DenoForJob for_job(const QString& found, const JobHooks& hooks, bool may_fetch = true);
    // The first line `deno --version` gave, asked once a run for each Deno: "" when it named no version
    // (it does not start); nothing when cancelled before it answered. It runs Deno: not for the UI thread.
    std::optional<QString> version_of(const QString& deno, const std::function<bool()>& cancelled);

private:
    DenoForJob checked(const QString& deno, const JobHooks& hooks);
    bool asked(const QString& deno);  // whether this run has asked `deno` its version
    QString remedy(const QString& deno, bool gone) const;  // what the user can do about a Deno that failed
    // Removes what an ended program left in the tools folder: part files, and the copies of other versions.
    void tidy(const QDateTime& now) const;

    DenoSettings settings_;
    std::mutex versions_mutex_;
    QHash<QString, QString> versions_;  // each Deno asked this run: its version line, "" when it named none
};
