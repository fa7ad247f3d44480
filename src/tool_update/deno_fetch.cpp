/*
 * Installs a zipped program in a fixed order: published hash, checked zip, unpacked entry, run
 * bit, final name. The zip and the unpacked program are both part files beside the target, so the
 * last step is a rename within one folder and a half-written program never bears the final name.
 * Until unpacking has succeeded, `undo` clears both files and a folder made for them.
 */
#include "deno_fetch.h"

#include "base/no_replace_rename.h"
#include "base/system_failure.h"
#include "checked_part.h"
#include "deno_release.h"
#include "release_client.h"
#include "release_sums.h"
#include "single_entry_zip.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {
const QString ENTRY = QStringLiteral("deno");  // the one file of Deno's zip
}  // namespace

void fetch_deno(const ReleaseSource& source, const ToolFetchPolicy& policy, qint64 max_unpacked_bytes,
                const QString& target, const JobHooks& hooks) {
    ReleaseClient client(source, policy, hooks);
    const QByteArray published = client.fetch(deno_sums(source), policy.max_sums_bytes);
    const std::optional<QByteArray> expected = sha256_in_sums(published, source.asset_name);
    if (!expected) {
        throw client.failure(QStringLiteral("a soma de verificação publicada com ele não pôde ser lida"));
    }
    hooks.begin(JobStep::fetching_deno);
    const FetchedPart zip = fetch_checked_part(client, source.asset(), policy.max_asset_bytes, *expected, target);
    QFile archive(zip.path);
    QFile unpacked;
    const auto undo = [&] {
        unpacked.close();
        // Still empty when the archive did not open, for then open_part never ran.
        if (!unpacked.fileName().isEmpty()) {
            QFile::remove(unpacked.fileName());
        }
        archive.close();
        discard(zip);
    };
    if (!archive.open(QIODevice::ReadOnly) || !open_part(unpacked, target)) {
        // Put into words before undo(), which could replace the system's last error. An open
        // archive means that the part file is what failed.
        const QString text =
            file_failure_text(last_system_error(), archive.isOpen() ? unpacked.errorString() : archive.errorString());
        undo();
        throw client.failure(text);
    }
    try {
        unpack_only_entry(archive, ENTRY, max_unpacked_bytes, unpacked, hooks.cancelled);
    } catch (const ZipError& refused) {
        undo();
        throw client.failure(refused.text());
    }
    // Linux does not start a program whose file is still open for writing, so it is closed before
    // it gets its final name.
    unpacked.close();
    archive.close();
    QFile::remove(zip.path);
    make_runnable(unpacked.fileName());
    if (!rename_without_replacing(unpacked.fileName(), target)) {
        // Another copy of the program may have put its own there meanwhile: that one is as good.
        const bool taken = QFileInfo(target).isFile();
        QFile::remove(unpacked.fileName());
        if (!taken) {
            // Both files are gone by now: the empty path leaves only the folder to remove, and
            // only if it was made here.
            discard({{}, zip.folder, zip.made_folder});
            throw client.failure(QStringLiteral("o Deno não pôde ser posto na pasta das ferramentas"));
        }
    }
}
