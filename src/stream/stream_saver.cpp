#include "stream_saver.h"

#include "base/file_naming.h"
#include "base/system_failure.h"
#include "client_identity.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {
// The site refuses open-ended ranges and, lately, ranges above about 4 MiB.
constexpr qint64 RANGE_SIZE = qint64(2) * 1024 * 1024;
}  // namespace

QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title,
                    ByteTally& tally) {
    const QString base = safe_file_base(title);
    const QString target = free_file_path(folder, base, stream.extension);
    QFile part;
    if (const std::error_code failure = create_part_file(part, target)) {
        throw StreamBackendError(QStringLiteral("não foi possível criar o arquivo: ") +
                                 file_failure_text(failure, part.errorString()));
    }
    auto remove_part = qScopeGuard([&part] { part.remove(); });

    const BlockingHttp::Headers headers{{"User-Agent", client_identity::USER_AGENT},
                                        {"Origin", client_identity::ORIGIN}};
    // A file is complete only at a size told by the site or the server: without one, an answer cut
    // short would pass for the whole file.
    std::optional<qint64> total = stream.size;
    qint64 written = 0;
    while (!total || written < *total) {
        const qint64 first = written;
        const qint64 last = (total ? std::min(first + RANGE_SIZE, *total) : first + RANGE_SIZE) - 1;
        const BlockingHttp::RangeAnswer answer = http.get_range(QUrl(stream.url), first, last, headers, part, total,
                                                                [&tally](qint64 bytes) { tally.add(bytes); });
        written += answer.bytes_written;
        if (!total && (answer.total || answer.status == 200)) {
            tally.learned(answer.total.value_or(written));
        }
        if (answer.status == 200) {  // the whole file in one answer, of the size get_range held it to
            break;
        }
        if (!total && !answer.total) {
            throw StreamBackendError(QStringLiteral("o servidor não informou o tamanho do arquivo"));
        }
        total = total ? total : answer.total;  // get_range refused a total other than the one known
    }
    part.close();
    if (part.error() != QFileDevice::NoError) {
        const std::error_code cause = last_system_error();
        throw StreamBackendError(QStringLiteral("não foi possível gravar o arquivo: ") +
                                 file_failure_text(cause, part.errorString()));
    }
    // A name taken meanwhile is kept: the file goes to the next free one.
    const std::optional<QString> saved =
        move_part_to_final_name(part.fileName(), target, folder, base, stream.extension);
    if (!saved) {
        throw StreamBackendError(QStringLiteral("não foi possível dar o nome final ao arquivo: ") +
                                 QFileInfo(target).fileName());
    }
    remove_part.dismiss();
    return *saved;
}
