#pragma once

#include "base/job_hooks.h"
#include "release_source.h"
#include "tool_fetch_policy.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QSysInfo>

#include <functional>
#include <optional>

class ReleaseClient;

// Where and how the program keeps its own yt-dlp.
struct KeeperSettings {
    QString tools_folder;  // the program's own folder for its tools, created when first needed
    ReleaseSource source;
    ToolFetchPolicy policy{};
    bool needs_python = false;  // the release runs on the system's python3 (the zipapp)
    // Where python3 cannot run the zipapp, the standalone build for this processor is fetched in its place,
    // under the same name.
    QString cpu_architecture = QSysInfo::currentCpuArchitecture();
};

// The program's own copy of yt-dlp, in its tools folder: fetched from the latest release, checked against
// that release's SHA2-256SUMS before it is kept or run, and looked at again once the policy's interval has
// passed. Its hash is recorded beside it when it is checked, and it runs only while it still has that
// hash. Nothing outside the tools folder is written; a failed fetch leaves the folder as it was.
class YtDlpKeeper final {
public:
    explicit YtDlpKeeper(KeeperSettings settings) : settings_(std::move(settings)) {}

    // Where the copy is (it may not be there yet).
    QString own_copy() const;
    // Whether the copy is there as this program checked it: a regular file of this user's, no link,
    // whose SHA-256 is the one recorded beside it. Anything else in its place counts as no copy. Reads
    // the whole copy: for a worker thread.
    bool holds_checked_copy(const std::function<bool()>& cancelled) const;
    // Makes the copy the latest release's: reads SHA2-256SUMS and fetches the release's file only when the
    // copy there is not that file, all of it before `until`. Tells the hooks the step and the transfer's
    // progress. True when a new file was put in place. Throws ToolFetchError.
    bool fetch_latest(const JobHooks& hooks, QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));
    // For a copy the site has outrun: fetch_latest at once, whatever the policy's interval says, with every
    // check fetch_latest makes. True when the release put a new file in place; false when the release is
    // the copy there already, which a second run would not mend. Throws ToolFetchError.
    bool replace_outrun_copy(const JobHooks& hooks) { return fetch_latest(hooks); }
    // Removes what an ended program left beside the copy: its part files and the copies it moved aside that
    // nothing runs any more. Cheap (a look at the folder): for every job that may use the copy.
    void tidy(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // For the copy about to be used: fetch_latest once the copy's last check is older than the policy's
    // interval, within the policy's bound for a copy in hand. A failed or unfinished check changes nothing
    // and is no error: the copy in hand is used. True when it was replaced.
    bool refresh_if_due(const JobHooks& hooks, const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    QString check_stamp() const;  // beside the copy: when it was last found to be the latest, and its hash
    QDateTime last_checked() const;
    void stamp_checked(const QByteArray& sha256) const;  // throws ToolFetchError when it cannot be written
    // The copy's SHA-256, read as sha256_of_own_file reads it.
    std::optional<QByteArray> copy_hash(const std::function<bool()>& cancelled) const;
    // The release's file for this machine (it may run python3, until `stopped`). Throws ToolFetchError
    // where none runs.
    QString release_asset(const JobHooks& hooks, const std::function<bool()>& stopped) const;
    // Fetches the release's file `asset` into a part file and puts it in place once its hash is `expected`.
    void fetch_asset(ReleaseClient& client, const QString& asset, const QByteArray& expected,
                     const JobHooks& hooks) const;

    KeeperSettings settings_;
};
