#include "yt_dlp_keeper.h"

#include "check_stamp.h"
#include "checked_part.h"
#include "own_file_hash.h"
#include "release_client.h"
#include "release_sums.h"
#include "tool_fetch_error.h"
#include "tool_install.h"
#include "yt_dlp_build.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

const QString CHECK_STAMP_SUFFIX = QStringLiteral(".verificado");

ToolFetchError failure(const QString& cause, const QString& detail = {}) {
    return ToolFetchError(fetch_failure_of(cause, detail));
}

}  // namespace

QString YtDlpKeeper::own_copy() const {
    // Never a relative folder: that would be whatever the current folder happens to be.
    if (!QDir::isAbsolutePath(settings_.tools_folder)) {
        return {};
    }
    // Cleanly, as the probe names the copy it finds: the per-user data folder reads "…//vostrel-tube" when
    // XDG_DATA_HOME ends in "/", and the back-end tells its own copy from the user's by the name.
    return QDir::cleanPath(QDir(settings_.tools_folder).filePath(settings_.source.asset_name));
}

// Callers rule out an empty own_copy() first; otherwise this would be the bare suffix, a relative
// name.
QString YtDlpKeeper::check_stamp() const { return own_copy() + CHECK_STAMP_SUFFIX; }

QDateTime YtDlpKeeper::last_checked() const { return read_check_stamp(check_stamp()).checked; }

void YtDlpKeeper::stamp_checked(const QByteArray& sha256) const {
    // Without its record the copy counts as none: a later job records it once it reads the same sums.
    if (!write_check_stamp(check_stamp(), {QDateTime::currentDateTimeUtc(), sha256})) {
        throw failure(QStringLiteral("a verificação não pôde ser registrada na pasta das ferramentas"));
    }
}

std::optional<QByteArray> YtDlpKeeper::copy_hash(const std::function<bool()>& cancelled) const {
    return sha256_of_own_file(own_copy(), settings_.policy.max_asset_bytes, cancelled);
}

bool YtDlpKeeper::holds_checked_copy(const std::function<bool()>& cancelled) const {
    if (own_copy().isEmpty()) {
        return false;
    }
    const QByteArray recorded = read_check_stamp(check_stamp()).sha256;
    return !recorded.isEmpty() && copy_hash(cancelled) == recorded;
}

void YtDlpKeeper::tidy(const QDateTime& now) const {
    if (own_copy().isEmpty()) {
        return;
    }
    remove_set_aside(own_copy());
    const QFileInfo copy(own_copy());
    const QFileInfoList parts = copy.absoluteDir().entryInfoList({part_pattern(own_copy())}, QDir::Files);
    for (const QFileInfo& part : parts) {
        if (settings_.policy.part_abandoned(part.lastModified(), now)) {
            QFile::remove(part.filePath());  // on Windows a part still being written cannot go anyway
        }
    }
}

bool YtDlpKeeper::refresh_if_due(const JobHooks& hooks, const QDateTime& now) {
    if (own_copy().isEmpty()) {
        return false;
    }
    if (!settings_.policy.check_due(last_checked(), now)) {
        return false;
    }
    try {
        return fetch_latest(hooks, QDeadlineTimer(settings_.policy.in_hand_check_ms));
    } catch (const ToolFetchError&) {
        return false;
    }
}

bool YtDlpKeeper::fetch_latest(const JobHooks& hooks, QDeadlineTimer until) {
    if (own_copy().isEmpty()) {
        throw failure(QStringLiteral("o programa não tem uma pasta própria para as ferramentas"));
    }
    tidy();
    const auto stopped = [&] { return hooks.is_cancelled() || until.hasExpired(); };
    const QString asset = release_asset(hooks, stopped);
    ReleaseClient client(settings_.source, settings_.policy, hooks, until);
    const QByteArray sums = client.fetch(settings_.source.sums(), settings_.policy.max_sums_bytes);
    const std::optional<QByteArray> expected = sha256_in_sums(sums, asset);
    if (!expected) {
        throw failure(QStringLiteral("a lista de somas de verificação não traz o ") + asset);
    }
    if (copy_hash(hooks.cancelled) == expected) {
        stamp_checked(*expected);
        return false;
    }
    fetch_asset(client, asset, *expected, hooks);
    stamp_checked(*expected);
    return true;
}

QString YtDlpKeeper::release_asset(const JobHooks& hooks, const std::function<bool()>& stopped) const {
    if (!settings_.needs_python) {
        return settings_.source.asset_name;
    }
    const YtDlpBuild build =
        yt_dlp_build_for(zipapp_python(stopped), settings_.cpu_architecture, settings_.source.asset_name);
    if (!build.note.isEmpty()) {
        hooks.log(build.note);
    }
    return build.asset_name;
}

void YtDlpKeeper::fetch_asset(ReleaseClient& client, const QString& asset, const QByteArray& expected,
                              const JobHooks& hooks) const {
    hooks.begin(JobStep::fetching_tool);
    const FetchedPart part = fetch_checked_part(client, settings_.source.file(asset), settings_.policy.max_asset_bytes,
                                                expected, own_copy());
    make_runnable(part.path);
    if (!put_in_place(part.path, own_copy())) {
        // Another copy of the program may have put the same release there first, and be running it.
        const bool same_in_place = copy_hash(hooks.cancelled) == expected;
        discard(part);
        if (!same_in_place) {
            throw failure(QStringLiteral("o yt-dlp novo não pôde tomar o lugar do antigo"));
        }
    }
}
