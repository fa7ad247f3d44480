/*
 * Downloads a file to a randomly named neighbour of its target, hashing each piece as it is
 * written, and hands it over only when the hash matches. From then on the caller owns the part: it
 * uses it up itself or calls discard, which also takes away a folder made for it. Failures leave
 * as ToolFetchError, put together with the help of the ReleaseClient.
 */
#include "checked_part.h"

#include "base/system_failure.h"
#include "release_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {
const QString PART_SUFFIX = QStringLiteral(".part");
constexpr int PART_NAME_TRIES = 8;  // fresh random names until one is free

// A write in the tools folder that failed: the system's cause when it has a common one; the file's
// name and the system's words are for the log.
ToolFetchError write_failure_in_tools(const ReleaseClient& client, const QFile& part) {
    const QString detail = part.fileName() + QStringLiteral(": ") + part.errorString();
    if (std::optional<Failure> known = known_file_failure(last_system_error(), detail)) {
        known->kind = FailureKind::tool;  // the program's own folder, not the one the user chose
        return ToolFetchError(client.led(*known));
    }
    return client.failure(QStringLiteral("o arquivo não pôde ser gravado na pasta das ferramentas do programa"),
                          detail);
}
}  // namespace

bool open_part(QFile& part, const QString& target) {
    for (int attempt = 0; attempt < PART_NAME_TRIES; ++attempt) {
        part.setFileName(target + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(12) + PART_SUFFIX);
        // Unbuffered, so a write the disk refuses fails in write() itself and not at the later
        // close(), whose outcome is not looked at.
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            return true;
        }
    }
    return false;
}

QString part_pattern(const QString& target) {
    // The name without its folder, because a folder listing matches names alone: a target ending
    // in "yt-dlp" gives "yt-dlp.*.part".
    return QFileInfo(target).fileName() + QStringLiteral(".*") + PART_SUFFIX;
}

FetchedPart fetch_checked_part(ReleaseClient& client, const QUrl& address, qint64 limit, const QByteArray& expected,
                               const QString& target) {
    FetchedPart fetched;
    fetched.folder = QFileInfo(target).absolutePath();
    // Noted before mkpath, which also succeeds on a folder that exists: afterwards the two cases
    // could not be told apart.
    fetched.made_folder = !QDir(fetched.folder).exists();
    if (!QDir().mkpath(fetched.folder)) {
        throw client.failure(QStringLiteral("a pasta das ferramentas do programa não pôde ser criada"),
                             QStringLiteral("a pasta ") + QDir::toNativeSeparators(fetched.folder) +
                                 QStringLiteral(" não pôde ser criada: ") +
                                 QString::fromLocal8Bit(last_system_error().message()));
    }
    QFile part;
    // Whatever goes wrong from here, the folder is left as it was.
    const auto undo = [&] {
        // The handle goes first: Windows does not delete a file that is still open here.
        part.close();
        fetched.path = part.fileName();
        discard(fetched);
    };
    if (!open_part(part, target)) {
        // Built before undo(), whose close and remove could replace the system error it reports.
        const ToolFetchError refused = write_failure_in_tools(client, part);
        undo();
        throw refused;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    try {
        client.fetch_into(address, limit, [&](const QByteArray& piece) {
            if (part.write(piece) != piece.size()) {
                // Leaves through the client, which catches it, stops the transfer and throws the
                // same failure again after its event loop, so it reaches the catch below.
                throw write_failure_in_tools(client, part);
            }
            hash.addData(piece);
        });
    } catch (const ToolFetchError&) {
        undo();
        throw;
    }
    part.close();
    // toHex gives lower-case digits: an `expected` in upper case would never match.
    if (hash.result().toHex() != expected) {
        undo();
        throw client.failure(QStringLiteral("a soma de verificação não confere"));
    }
    fetched.path = part.fileName();
    return fetched;
}

// An empty path skips the file, so a caller whose part is already gone can still have the folder
// taken away, as fetch_deno does.
void discard(const FetchedPart& part) {
    if (!part.path.isEmpty()) {
        QFile::remove(part.path);
    }
    if (part.made_folder) {
        QDir().rmdir(part.folder);  // only while it is empty
    }
}

void make_runnable(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}
