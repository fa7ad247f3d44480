#include "stream_saver.h"

#include "base/file_identity.h"
#include "base/file_naming.h"
#include "base/system_failure.h"
#include "base/work_folder.h"
#include "stream_floor.h"
#include "stream_retry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>

#include <algorithm>

namespace {

constexpr int RANGE_REFUSED = 403;
constexpr int MOST_START_OVERS = 2;  // a file that keeps changing under the transfer is not chased

QString no_room_text() {
    return QStringLiteral(
        "o arquivo é maior que o espaço livre no disco; libere espaço no disco ou escolha outra "
        "pasta");
}

QString no_size_text() { return QStringLiteral("o servidor não informou o tamanho do arquivo"); }

// One stream's transfer into its part file. What it fetches may change on the way: a renewed address,
// a smaller range, a file started over.
class StreamSave final {
public:
    StreamSave(BlockingHttp& http, const StreamEntry& stream, const StreamTransfer& transfer, QFile& part)
        : http_(http),
          stream_(stream),
          headers_(transfer.headers),
          transfer_(transfer),
          part_(part),
          line_(transfer.notices),
          retry_(http.config().first_resume_wait_ms, http.config().silence_limit_ms, 0),
          floor_(http.floor().floor_bytes, http.floor().floor_window_ms, 0),
          total_(stream.size),
          counted_size_(stream.size) {
        clock_.start();
        range_size_ = job_range_size();
    }

    void run() {
        if (total_) {
            check_room(*total_);
        }
        while (!total_ || written_ < *total_) {
            if (!range_refused_) {
                range_size_ = std::min(range_size_, job_range_size());  // the other transfer may have learnt it
            }
            const qint64 first = written_;
            // Without a size only the first range is fetched, resumes within it included: a server that
            // never tells one and cuts every answer after some progress would be followed without end.
            unsized_last_ = unsized_last_ ? unsized_last_ : first + range_size_ - 1;
            if (!total_ && first > *unsized_last_) {
                throw StreamBackendError(no_size_text());
            }
            const qint64 last =
                total_ ? std::min(first + range_size_, *total_) - 1 : std::min(first + range_size_ - 1, *unsized_last_);
            BlockingHttp::RangeAnswer answer;
            try {
                answer = http_.get_range(request(first, last), part_);
            } catch (const StreamBackendError& failure) {
                written_ = part_.pos();  // what reached the part file stays, and the next request goes on from there
                floor_.failed(clock_.elapsed());
                // The bytes kept are of a file of that size: an answer that goes on with another is refused.
                total_ = total_ ? total_ : told_total_;
                if (failure.http_status() == RANGE_REFUSED) {
                    after_refusal(failure);
                } else if (failure.passing()) {
                    wait_after(failure);
                } else {
                    throw;
                }
                continue;
            }
            if (answer.file_changed) {
                start_over(QStringLiteral("O arquivo mudou no site; recomeçando do início…"), stream_.size);
                continue;
            }
            if (answer.bytes_written > 0) {
                // A shorter answer than asked is progress, not a served range: a server that answers every
                // range with a byte would otherwise start the tries over with each.
                served(answer.status == 200 || answer.last_byte == last, last - first + 1);
            }
            written_ += answer.bytes_written;
            if (answer.status == 200) {  // the whole file in one answer, of the size get_range held it to
                break;
            }
            if (!total_ && !answer.total) {
                throw StreamBackendError(no_size_text());
            }
            total_ = total_ ? total_ : answer.total;  // get_range refused a total other than the one known
        }
        if (written_ == 0) {  // a 200 of no bytes: no stream the site lists is empty
            throw StreamBackendError(QStringLiteral("o servidor enviou um arquivo vazio"));
        }
        line_.end();
    }

private:
    qint64 job_range_size() const {
        return transfer_.range != nullptr ? transfer_.range->current() : RangeSize::LARGEST;
    }

    BlockingHttp::RangeRequest request(qint64 first, qint64 last) {
        return {QUrl(stream_.url),
                first,
                last,
                headers_,
                total_,
                version_,
                [this](std::optional<qint64> size, const FileVersion& version, int) { headed(size, version); },
                [this](qint64 bytes, std::optional<qint64> size) { count(bytes, size); }};
    }

    void count(qint64 bytes, std::optional<qint64> size) {
        told_total_ = size ? size : told_total_;
        retry_.received(bytes, clock_.elapsed());
        if (!floor_.received(bytes, clock_.elapsed())) {
            throw StreamBackendError(slow_transfer_text(http_.floor()));
        }
        line_.end();  // the transfer goes on: the step's own line comes back
        if (transfer_.tally == nullptr) {
            return;
        }
        if (!counted_size_ && size) {
            transfer_.tally->learned(*size);
            counted_size_ = size;
        }
        transfer_.tally->add(bytes);
    }

    // Before the first byte of an answer: what is still to come must fit on the disk, and the bytes
    // that follow in the part file are of this version.
    void headed(std::optional<qint64> size, const FileVersion& version) {
        if (size) {
            check_room(*size);
        }
        version_ = version_.known() ? version_ : version;
    }

    // The file's size told before its first byte: what is still to come must fit on the disk.
    void check_room(qint64 size) const { require_room(QFileInfo(part_.fileName()).path(), size - written_); }

    // An answer to a range of `asked` bytes brought bytes; `whole`: all that was asked.
    void served(bool whole, qint64 asked) {
        served_since_renewal_ = true;
        if (!whole) {
            return;
        }
        retry_.range_completed();
        if (range_refused_ && transfer_.range != nullptr) {
            transfer_.range->served(range_size_);
        }
        range_refused_ = false;
        size_served_here_ = size_served_here_ || asked == range_size_;
    }

    // A refused range: asked again smaller, unless this size was served from this address already;
    // then the address itself is refused (expired, or bound to a verdict on its visitor) and is renewed.
    void after_refusal(const StreamBackendError& failure) {
        if (range_size_ > RangeSize::SMALLEST && !size_served_here_) {
            range_size_ /= 2;
            range_refused_ = true;
            line_.show(QStringLiteral("Baixando em partes menores…"));
            return;
        }
        // Only an address that has served this transfer is renewed here, once for each time it did: one
        // refused from its first byte is the caller's to answer (another identity, another stream).
        if (!transfer_.renew || !served_since_renewal_) {
            throw failure;
        }
        line_.show(QStringLiteral("O link do vídeo expirou; pedindo outro ao site…"));
        const std::optional<ListedStream> renewed = transfer_.renew(http_, stream_, failure.text());
        if (!renewed) {
            throw failure;
        }
        stream_ = renewed->stream;
        headers_ = renewed->headers;
        range_size_ = job_range_size();
        range_refused_ = false;
        size_served_here_ = false;
        served_since_renewal_ = false;
    }

    void wait_after(const StreamBackendError& failure) {
        const bool busy = failure.http_status() >= 500;
        const std::optional<int> wait_ms =
            retry_.after(busy ? StreamRetry::Failure::server_busy : StreamRetry::Failure::connection, clock_.elapsed());
        if (!wait_ms) {
            const int tries = retry_.failures_in_a_row() - 1;
            throw StreamBackendError(
                QStringLiteral("a transferência caiu e não pôde ser retomada (") + QString::number(tries) +
                (tries == 1 ? QStringLiteral(" tentativa): ") : QStringLiteral(" tentativas): ")) + failure.text());
        }
        line_.show(busy ? QStringLiteral("O servidor está ocupado; tentando de novo (") +
                              QString::number(retry_.failures_in_a_row()) + QStringLiteral(" de ") +
                              QString::number(StreamRetry::FAILURES_IN_A_ROW - 1) + QStringLiteral(")…")
                        : QStringLiteral("A conexão caiu; retomando…"));
        http_.pause(*wait_ms);
    }

    // The part file is emptied and the stream fetched again from byte 0, as `size` now.
    void start_over(const QString& why, std::optional<qint64> size) {
        if (++start_overs_ > MOST_START_OVERS) {
            throw StreamBackendError(QStringLiteral("o arquivo mudou no site durante a transferência; tente de novo"));
        }
        line_.show(why);
        if (transfer_.tally != nullptr) {
            // The figures keep going forward: the bytes thrown away are added to what is to come.
            const qint64 resized = size && counted_size_ ? *size - *counted_size_ : 0;
            transfer_.tally->add_to_total(written_ + resized);
            counted_size_ = size && counted_size_ ? size : counted_size_;
        }
        if (!part_.resize(0) || !part_.seek(0)) {
            const std::error_code cause = last_system_error();
            throw StreamBackendError(QStringLiteral("não foi possível gravar o arquivo: ") +
                                     file_failure_text(cause, part_.errorString()));
        }
        written_ = 0;
        total_ = size;
        told_total_.reset();
        version_ = {};
        if (total_) {
            check_room(*total_);
        }
    }

    BlockingHttp& http_;
    StreamEntry stream_;
    BlockingHttp::Headers headers_;
    const StreamTransfer& transfer_;
    QFile& part_;
    RetryNotices::Line line_;
    StreamRetry retry_;
    StreamFloor floor_;
    QElapsedTimer clock_;
    qint64 range_size_ = RangeSize::LARGEST;
    bool range_refused_ = false;         // the size was halved and has not been served yet
    bool size_served_here_ = false;      // a whole range of this size came from this address
    bool served_since_renewal_ = false;  // a range came from this address
    // A file is complete only at a size told by the site or the server: without one, an answer cut
    // short would pass for the whole file.
    std::optional<qint64> total_;
    std::optional<qint64> told_total_;    // by the answer whose bytes the part file holds, also one cut short
    std::optional<qint64> counted_size_;  // in the tally, by the caller or once learned here
    std::optional<qint64> unsized_last_;  // the end of the first range asked, all that is fetched without a size
    FileVersion version_;                 // of the bytes in the part file
    qint64 written_ = 0;
    int start_overs_ = 0;
};

}  // namespace

void require_room(const QString& folder, qint64 bytes) {
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && bytes > available) {
        throw StreamBackendError(no_room_text());
    }
}

void RangeSize::served(qint64 smaller) {
    qint64 known = bytes_;
    while (smaller < known && !bytes_.compare_exchange_weak(known, smaller)) {
    }
}

QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title,
                    const StreamTransfer& transfer) {
    const QString base = safe_file_base(title);
    const QString target = free_file_path(folder, base, stream.extension);
    // The part file lies in a folder of this job's own, which the next job sweeps away if this one is
    // killed: only the whole file ever reaches the user's folder.
    const WorkFolder work(folder);
    if (!work.valid()) {
        throw StreamBackendError(QStringLiteral("não foi possível criar o arquivo: ") + work.error_text());
    }
    QFile part;
    if (const std::error_code failure =
            create_part_file(part, QDir(work.path()).filePath(QStringLiteral("stream.") + stream.extension))) {
        throw StreamBackendError(QStringLiteral("não foi possível criar o arquivo: ") +
                                 file_failure_text(failure, part.errorString()));
    }
    auto remove_part = qScopeGuard([&part] { part.remove(); });
    StreamSave(http, stream, transfer, part).run();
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
