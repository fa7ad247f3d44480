#include "yt_dlp_keeper.h"

#include "base/system_failure.h"
#include "check_stamp.h"
#include "own_file_hash.h"
#include "release_client.h"
#include "release_sums.h"
#include "tool_fetch_error.h"
#include "tool_install.h"
#include "zipapp_python.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <optional>

namespace {

const QString CHECK_STAMP_SUFFIX = QStringLiteral(".verificado");
const QString PART_SUFFIX = QStringLiteral(".part");
constexpr int PART_NAME_TRIES = 8;  // fresh random names until one is free

ToolFetchError failure(const QString& cause, const QString& detail = {}) {
    return ToolFetchError(fetch_failure_of(cause, detail));
}

// A write in the tools folder that failed: the system's cause when it has a common one.
ToolFetchError write_failure_in_tools(const QFile& part) {
    const QString detail = part.fileName() + QStringLiteral(": ") + part.errorString();
    if (std::optional<Failure> known = known_file_failure(last_system_error(), detail)) {
        known->kind = FailureKind::tool;  // the program's own folder, not the one the user chose
        return ToolFetchError(fetch_failure_of(*known));
    }
    return failure(QStringLiteral("o yt-dlp não pôde ser gravado na pasta das ferramentas do programa"), detail);
}

// A part file of its own beside `target`, opened with NewOnly so nothing already there is ever written.
bool open_part(QFile& part, const QString& target) {
    for (int attempt = 0; attempt < PART_NAME_TRIES; ++attempt) {
        part.setFileName(target + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(12) + PART_SUFFIX);
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            return true;
        }
    }
    return false;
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
    const QFileInfoList parts =
        copy.absoluteDir().entryInfoList({copy.fileName() + QStringLiteral(".*") + PART_SUFFIX}, QDir::Files);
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
    if (settings_.needs_python) {
        const auto stopped = [&] { return hooks.is_cancelled() || until.hasExpired(); };
        if (const std::optional<QString> problem = zipapp_python_problem(stopped)) {
            throw ToolFetchError(failure_from_words(FailureKind::tool, *problem));
        }
    }
    ReleaseClient client(settings_.source, settings_.policy, hooks, until);
    const QByteArray sums = client.fetch(settings_.source.sums(), settings_.policy.max_sums_bytes);
    const std::optional<QByteArray> expected = sha256_in_sums(sums, settings_.source.asset_name);
    if (!expected) {
        throw failure(QStringLiteral("a lista de somas de verificação não traz o ") + settings_.source.asset_name);
    }
    if (copy_hash(hooks.cancelled) == expected) {
        stamp_checked(*expected);
        return false;
    }
    fetch_asset(client, *expected, hooks);
    stamp_checked(*expected);
    return true;
}

void YtDlpKeeper::fetch_asset(ReleaseClient& client, const QByteArray& expected, const JobHooks& hooks) const {
    hooks.begin(JobStep::fetching_tool);
    const bool folder_was_there = QDir(settings_.tools_folder).exists();
    if (!QDir().mkpath(settings_.tools_folder)) {
        throw failure(QStringLiteral("a pasta das ferramentas do programa não pôde ser criada"),
                      QStringLiteral("a pasta ") + QDir::toNativeSeparators(settings_.tools_folder) +
                          QStringLiteral(" não pôde ser criada: ") +
                          QString::fromLocal8Bit(last_system_error().message()));
    }
    QFile part;
    // Whatever goes wrong from here, the folder is left as it was.
    const auto undo = [&] {
        part.close();
        if (!part.fileName().isEmpty()) {
            part.remove();
        }
        if (!folder_was_there) {
            QDir().rmdir(settings_.tools_folder);
        }
    };
    if (!open_part(part, own_copy())) {
        const ToolFetchError refused = write_failure_in_tools(part);
        undo();
        throw refused;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    try {
        client.fetch_into(settings_.source.asset(), settings_.policy.max_asset_bytes, [&](const QByteArray& piece) {
            if (part.write(piece) != piece.size()) {
                throw write_failure_in_tools(part);
            }
            hash.addData(piece);
        });
    } catch (const ToolFetchError&) {
        undo();
        throw;
    }
    part.close();
    if (hash.result().toHex() != expected) {
        undo();
        throw failure(QStringLiteral("a soma de verificação não confere"));
    }
    part.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                        QFile::ReadOther | QFile::ExeOther);
    if (!put_in_place(part.fileName(), own_copy())) {
        // Another copy of the program may have put the same release there first, and be running it.
        const bool same_in_place = copy_hash(hooks.cancelled) == expected;
        undo();
        if (!same_in_place) {
            throw failure(QStringLiteral("o yt-dlp novo não pôde tomar o lugar do antigo"));
        }
    }
}
