#include "stream_saver.h"

#include "base/file_identity.h"
#include "base/file_naming.h"
#include "base/system_failure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace {

constexpr int MAX_RESUMES = 5;
constexpr int RANGE_REFUSED = 403;

QString size_text(qint64 bytes) {
    return bytes >= 1024 * 1024 ? QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB")
                                : QString::number(bytes / 1024) + QStringLiteral(" KiB");
}

// What the user reads while the transfer waits to go on.
QString resume_text(const StreamBackendError& cause, int resume) {
    const QString count = QStringLiteral("; retomando (") + QString::number(resume) + QStringLiteral(" de ") +
                          QString::number(MAX_RESUMES) + QStringLiteral(")…");
    if (cause.http_status() >= 500) {
        return QStringLiteral("O servidor respondeu HTTP ") + QString::number(cause.http_status()) + count;
    }
    return QStringLiteral("Conexão interrompida") + count;
}

}  // namespace

void RangeSize::served(qint64 smaller) {
    qint64 known = bytes_;
    while (smaller < known && !bytes_.compare_exchange_weak(known, smaller)) {
    }
}

QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title,
                    const StreamTransfer& transfer) {
    const QString base = safe_file_base(title);
    const QString target = free_file_path(folder, base, stream.extension);
    QFile part;
    if (const std::error_code failure = create_part_file(part, target)) {
        throw StreamBackendError(QStringLiteral("não foi possível criar o arquivo: ") +
                                 file_failure_text(failure, part.errorString()));
    }
    auto remove_part = qScopeGuard([&part] { part.remove(); });

    const auto post = [&transfer](const QString& text) {
        if (transfer.status) {
            transfer.status(text);
        }
    };
    const BlockingHttp::Headers& headers = transfer.headers;
    qint64 range_size = transfer.range != nullptr ? transfer.range->current() : RangeSize::LARGEST;
    bool range_refused = false;
    int resumes = 0;
    QElapsedTimer since_first_cut;
    // A file is complete only at a size told by the site or the server: without one, an answer cut
    // short would pass for the whole file.
    std::optional<qint64> total = stream.size;
    qint64 written = 0;
    bool size_counted = stream.size.has_value();  // in the tally, by the caller or once learned here
    std::optional<qint64> told_total;             // by the answer whose bytes the part file holds, also one cut short
    const auto count = [&](qint64 bytes, std::optional<qint64> size) {
        told_total = size ? size : told_total;
        if (transfer.tally == nullptr) {
            return;
        }
        if (!size_counted && size) {
            transfer.tally->learned(*size);
            size_counted = true;
        }
        transfer.tally->add(bytes);
    };
    while (!total || written < *total) {
        if (transfer.range != nullptr && !range_refused) {
            range_size = std::min(range_size, transfer.range->current());  // the other transfer may have learnt it
        }
        const qint64 first = written;
        const qint64 last = (total ? std::min(first + range_size, *total) : first + range_size) - 1;
        BlockingHttp::RangeAnswer answer;
        try {
            answer = http.get_range(QUrl(stream.url), first, last, headers, part, total, count);
        } catch (const StreamBackendError& failure) {
            written = part.pos();  // what reached the part file stays, and the next request goes on from there
            // The bytes kept are of a file of that size: an answer that goes on with another is refused.
            total = total ? total : told_total;
            if (failure.http_status() == RANGE_REFUSED && range_size > RangeSize::SMALLEST) {
                range_size /= 2;
                range_refused = true;
                post(QStringLiteral("O servidor recusou o pedido; pedindo partes menores (") + size_text(range_size) +
                     QStringLiteral(")…"));
                continue;
            }
            if (!failure.passing()) {
                throw;
            }
            if (!since_first_cut.isValid()) {
                since_first_cut.start();
            }
            const int wait_ms = http.config().first_retry_wait_ms << resumes;
            if (resumes == MAX_RESUMES || since_first_cut.elapsed() + wait_ms > http.config().retry_budget_ms) {
                throw StreamBackendError(
                    QStringLiteral("a transferência caiu e não pôde ser retomada (") + QString::number(resumes) +
                    (resumes == 1 ? QStringLiteral(" tentativa): ") : QStringLiteral(" tentativas): ")) +
                    failure.text());
            }
            ++resumes;
            post(resume_text(failure, resumes));
            http.pause(wait_ms);
            continue;
        }
        if (range_refused && transfer.range != nullptr) {
            transfer.range->served(range_size);
            range_refused = false;
        }
        written += answer.bytes_written;
        if (answer.status == 200) {  // the whole file in one answer, of the size get_range held it to
            break;
        }
        if (!total && !answer.total) {
            throw StreamBackendError(QStringLiteral("o servidor não informou o tamanho do arquivo"));
        }
        total = total ? total : answer.total;  // get_range refused a total other than the one known
    }
    if (!still_names_open_file(part, part.fileName())) {
        // What is at the name now is not this job's: it stays, and the bytes written go with the handle.
        remove_part.dismiss();
        throw StreamBackendError(
            QStringLiteral("o arquivo parcial foi substituído durante a transferência; nada foi salvo"));
    }
    part.close();
    if (part.error() != QFileDevice::NoError) {
        const std::error_code cause = last_system_error();
        throw StreamBackendError(QStringLiteral("não foi possível gravar o arquivo: ") +
                                 file_failure_text(cause, part.errorString()));
    }
    // A name taken meanwhile is kept: the file goes to the next free one.
    std::optional<QString> saved;
    const auto move = [&] {
        saved = move_part_to_final_name(part.fileName(), target, folder, base, stream.extension);
        return saved.has_value();
    };
    if (transfer.result != nullptr) {
        transfer.result->place_file(move);
    } else {
        move();
    }
    if (!saved) {  // or the job was cancelled before: the part file goes
        throw StreamBackendError(QStringLiteral("não foi possível dar o nome final ao arquivo: ") +
                                 QFileInfo(target).fileName());
    }
    remove_part.dismiss();
    return *saved;
}
