#include "stream_saver.h"

#include "base/file_naming.h"
#include "client_identity.h"

#include <QFile>
#include <QScopeGuard>

namespace {
// The site refuses open-ended ranges and, lately, ranges above about 4 MiB.
constexpr qint64 RANGE_SIZE = 2 * 1024 * 1024;
}  // namespace

QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title) {
    const QString target = free_file_path(folder, safe_file_base(title), stream.extension);
    QFile part(target + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw StreamBackendError(QStringLiteral("não foi possível criar o arquivo: ") + part.errorString());
    }
    auto remove_part = qScopeGuard([&part] { part.remove(); });

    const BlockingHttp::Headers headers{{"User-Agent", client_identity::USER_AGENT},
                                        {"Origin", client_identity::ORIGIN}};
    std::optional<qint64> total = stream.size;  // the server's Content-Range tells it when the site did not
    qint64 written = 0;
    while (!total || written < *total) {
        const qint64 first = written;
        const qint64 last = (total ? std::min(first + RANGE_SIZE, *total) : first + RANGE_SIZE) - 1;
        const BlockingHttp::RangeAnswer answer = http.get_range(QUrl(stream.url), first, last, headers, part);
        written += answer.bytes_written;
        if (answer.status == 200) {  // the whole file in one answer
            if (answer.content_length && *answer.content_length != answer.bytes_written) {
                throw StreamBackendError(QStringLiteral("a transferência terminou antes do fim do arquivo"));
            }
            if (total && *total != written) {
                throw StreamBackendError(QStringLiteral("o arquivo recebido não tem o tamanho anunciado"));
            }
            total = written;
            break;
        }
        if (answer.total) {
            if (total && *total != *answer.total) {
                throw StreamBackendError(QStringLiteral("o servidor informou outro tamanho de arquivo"));
            }
            total = answer.total;
        }
        const qint64 asked = (total ? std::min(last, *total - 1) : last) - first + 1;
        if (answer.bytes_written != asked) {
            if (!total && answer.bytes_written > 0) {
                total = written;  // size never told: a short range was the last one
                break;
            }
            throw StreamBackendError(QStringLiteral("a transferência terminou antes do fim do arquivo"));
        }
    }
    if (!part.flush()) {
        throw StreamBackendError(QStringLiteral("não foi possível gravar o arquivo: ") + part.errorString());
    }
    part.close();
    if (!part.rename(target)) {  // never replaces a file that appeared meanwhile
        throw StreamBackendError(QStringLiteral("não foi possível dar o nome final ao arquivo: ") + target);
    }
    remove_part.dismiss();
    return target;
}
