#include "stream_saver.h"

#include "base/file_identity.h"
#include "base/file_naming.h"
#include "base/system_failure.h"
#include "base/work_folder.h"
#include "part_window.h"
#include "stream_floor.h"
#include "stream_retry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int RANGE_REFUSED = 403;
constexpr int MOST_START_OVERS = 2;  // a file that keeps changing under the transfer is not chased

QString no_room_text() {
    return QStringLiteral(
        "o arquivo é maior que o espaço livre no disco; libere espaço no disco ou escolha outra "
        "pasta");
}

QString no_size_text() { return QStringLiteral("o servidor não informou o tamanho do arquivo"); }

// Ranges of one stream in flight at once, each on its own connection. The site paces each connection
// to a little above real time and a distant link fills each range below its speed; four bring such a
// link near its full speed, while more would add little and make the job look like a crawler to a
// site that counts a visitor's connections.
constexpr int RANGES_IN_FLIGHT = 4;
// The added connections are given up once each has been reset this many times more than the first: a
// site that drops the connections beyond a visitor's first is served by one.
constexpr int RESETS_BEYOND_THE_FIRST = 2;
constexpr int TOO_MANY_REQUESTS = 429;

// A range of the stream: bytes first..end-1, of which `got` from `first` on are in the part file.
struct Piece {
    qint64 first = 0;
    qint64 end = 0;
    qint64 got = 0;
    bool claimed = false;  // by a connection that fetches it now or fetched it last
    bool whole() const { return first + got >= end; }
};

// One stream's transfer into its part file. What it fetches may change on the way: a renewed address,
// a smaller range, a file started over. The calling thread's connection fetches the ranges in order and
// follows every rule of the transfer (sizes, refusals, renewals, start-overs); once the size and the
// version are known, up to RANGES_IN_FLIGHT - 1 more connections, each on a thread this object owns,
// fetch the ranges ahead of it at once. An added connection that the site refuses or resets more than
// the first hands its range back and the stream goes on over one.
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
          counted_size_(stream.size),
          one_connection_(transfer.one_connection != nullptr && transfer.one_connection->contains(stream)) {
        clock_.start();
        range_size_ = job_range_size();
    }
    ~StreamSave() { join_helpers(true); }
    StreamSave(const StreamSave&) = delete;
    StreamSave& operator=(const StreamSave&) = delete;

    void run() {
        if (total_) {
            check_room(*total_);
        }
        for (;;) {
            settle_helpers();
            if (!range_refused_) {
                range_size_ = std::min(range_size_, job_range_size());  // the other transfer may have learnt it
            }
            std::optional<qint64> piece_end;
            if (!pieces_.empty()) {
                piece_end = take_piece();
                if (!piece_end) {
                    if (helpers_.empty()) {
                        break;  // every range is whole
                    }
                    join_helpers(false);  // the rest is in their hands; what they hand back is fetched here
                    continue;
                }
            } else if (total_ && written_ >= *total_) {
                break;
            }
            const qint64 first = written_;
            // Without a size only the first range is fetched, resumes within it included: a server that
            // never tells one and cuts every answer after some progress would be followed without end.
            unsized_last_ = unsized_last_ ? unsized_last_ : first + range_size_ - 1;
            if (!total_ && first > *unsized_last_) {
                throw StreamBackendError(no_size_text());
            }
            const qint64 last = total_ ? std::min(first + range_size_, piece_end.value_or(*total_)) - 1
                                       : std::min(first + range_size_ - 1, *unsized_last_);
            asked_last_ = last;
            BlockingHttp::RangeAnswer answer;
            PartWindow window(part_, part_lock_, first);
            try {
                answer = http_.get_range(request(first, last), window);
            } catch (const StreamBackendError& failure) {
                written_ = window.at();  // what reached the part file stays, and the next request goes on from there
                note_on_disk(first, written_);
                if (settle_helpers()) {  // a helper's failure, which stopped this request too, is the one told
                    continue;
                }
                {
                    const std::lock_guard lock(lock_);
                    floor_.failed(clock_.elapsed());
                }
                // The bytes kept are of a file of that size: an answer that goes on with another is refused.
                total_ = total_ ? total_ : told_total_;
                const bool refused = failure.http_status() == RANGE_REFUSED;
                if ((refused || failure.http_status() == TOO_MANY_REQUESTS) && !helpers_.empty()) {
                    // Refused while other connections ran: asked again over this one alone, quietly.
                    go_to_one_connection();
                    join_helpers(true);
                    continue;
                }
                if (refused) {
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
            note_on_disk(first, written_);
            if (answer.status == 200) {  // the whole file in one answer, of the size get_range held it to
                break;
            }
            if (!total_ && !answer.total) {
                throw StreamBackendError(no_size_text());
            }
            total_ = total_ ? total_ : answer.total;  // get_range refused a total other than the one known
            if (pieces_.empty()) {
                make_pieces(written_);
            }
        }
        join_helpers(false);
        settle_helpers();
        if (on_disk() == 0) {  // a 200 of no bytes: no stream the site lists is empty
            throw StreamBackendError(QStringLiteral("o servidor enviou um arquivo vazio"));
        }
        line_.end();
    }

private:
    qint64 job_range_size() const {
        return transfer_.range != nullptr ? transfer_.range->current() : RangeSize::LARGEST;
    }

    BlockingHttp::RangeRequest request(qint64 first, qint64 last) {
        const std::lock_guard lock(lock_);
        return {QUrl(stream_.url),
                first,
                last,
                headers_,
                total_,
                version_,
                [this](std::optional<qint64> size, const FileVersion& version, int status) {
                    headed(size, version, status);
                },
                [this](qint64 bytes, std::optional<qint64> size) { count(bytes, size); }};
    }

    void count(qint64 bytes, std::optional<qint64> size) {
        {
            const std::lock_guard lock(lock_);
            if (helper_failure_) {
                throw StreamBackendError(QStringLiteral("transferência parada"));  // the helper's failure is told
            }
        }
        told_total_ = size ? size : told_total_;
        retry_.received(bytes, clock_.elapsed());
        tell(bytes, size);
        line_.end();  // the transfer goes on: the step's own line comes back
    }

    // `bytes` more reached the part file, over any of the stream's connections.
    void tell(qint64 bytes, std::optional<qint64> size) {
        const std::lock_guard lock(lock_);
        if (!floor_.received(bytes, clock_.elapsed())) {
            throw StreamBackendError(slow_transfer_text(http_.floor()));
        }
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
    // that follow in the part file are of this version. The first ranged answer that tells the size
    // lays out the ranges, and the added connections set off.
    void headed(std::optional<qint64> size, const FileVersion& version, int status) {
        if (size) {
            check_room(*size);
        }
        {
            const std::lock_guard lock(lock_);
            version_ = version_.known() ? version_ : version;
        }
        if (size && status == 206 && pieces_.empty()) {
            total_ = total_ ? total_ : size;
            make_pieces(asked_last_ + 1);
        }
    }

    // The ranges of the stream: the first ends at `first_end`, where the range asked now ends; the rest
    // follow at the range size. Bytes up to `written_` are on disk already.
    void make_pieces(qint64 first_end) {
        if (!total_ || *total_ <= 0) {
            return;
        }
        {
            const std::lock_guard lock(lock_);
            const qint64 end = std::min(first_end, *total_);
            pieces_.push_back({0, end, std::min(written_, end), true});
            piece_ = 0;
            for (qint64 first = end; first < *total_; first += range_size_) {
                pieces_.push_back({first, std::min(first + range_size_, *total_)});
            }
        }
        start_helpers();
    }

    // A stream smaller than two ranges gains nothing from a second connection.
    void start_helpers() {
        if (one_connection_ || !helpers_.empty() || !total_ || *total_ < 2 * range_size_) {
            return;
        }
        const qsizetype ahead = std::count_if(pieces_.cbegin(), pieces_.cend(),
                                              [](const Piece& piece) { return !piece.claimed && !piece.whole(); });
        const int count = int(std::min<qsizetype>(RANGES_IN_FLIGHT - 1, ahead));
        helper_count_ = count;
        for (int helper = 0; helper < count; ++helper) {
            helpers_.emplace_back([this] { help(); });
        }
    }

    // Stops (when `stop`) and waits for the added connections.
    void join_helpers(bool stop) {
        stop_helpers_ = stop_helpers_ || stop;
        for (std::thread& helper : helpers_) {
            helper.join();
        }
        helpers_.clear();
        stop_helpers_ = false;
    }

    // What the added connections left: a failure is thrown, with every connection stopped first; a file
    // that changed on the site is started over (true).
    bool settle_helpers() {
        std::exception_ptr failure;
        bool changed = false;
        {
            const std::lock_guard lock(lock_);
            failure = helper_failure_;
            changed = helper_saw_change_;
        }
        if (failure) {
            join_helpers(true);
            std::rethrow_exception(failure);
        }
        if (changed) {
            start_over(QStringLiteral("O arquivo mudou no site; recomeçando do início…"), stream_.size);
        }
        return changed;
    }

    // The end of the range the first connection fetches now; nothing when none is left for it.
    std::optional<qint64> take_piece() {
        const std::lock_guard lock(lock_);
        if (!piece_ || pieces_[*piece_].whole()) {
            piece_.reset();
            for (std::size_t index = 0; index < pieces_.size(); ++index) {
                if (!pieces_[index].claimed && !pieces_[index].whole()) {
                    pieces_[index].claimed = true;
                    piece_ = index;
                    break;
                }
            }
        }
        if (!piece_) {
            return std::nullopt;
        }
        written_ = pieces_[*piece_].first + pieces_[*piece_].got;
        return pieces_[*piece_].end;
    }

    // Bytes from..to-1 reached the part file over the first connection: a whole file answered from
    // byte 0 covers every range.
    void note_on_disk(qint64 from, qint64 to) {
        const std::lock_guard lock(lock_);
        for (Piece& piece : pieces_) {
            const qint64 at = piece.first + piece.got;
            if (at >= from && at < to) {
                piece.got = std::min(to, piece.end) - piece.first;
            }
        }
    }

    qint64 on_disk() const {
        const std::lock_guard lock(lock_);
        if (pieces_.empty()) {
            return written_;
        }
        qint64 bytes = 0;
        for (const Piece& piece : pieces_) {
            bytes += piece.got;
        }
        return bytes;
    }

    // Quietly: the stream goes on as it would have over one connection from the start.
    void go_to_one_connection() {
        const std::lock_guard lock(lock_);
        one_connection_ = true;
        if (transfer_.one_connection != nullptr) {
            transfer_.one_connection->add(stream_);
        }
    }

    // An added connection, on its own thread: takes the next range nobody fetches, until none is left,
    // the stream goes back to one connection, or it is stopped.
    void help() {
        BlockingHttp http(
            http_.config(), [this] { return stop_helpers_.load() || http_.is_cancelled(); }, http_.floor());
        StreamRetry retry(http_.config().first_resume_wait_ms, http_.config().silence_limit_ms, clock_.elapsed());
        try {
            while (const std::optional<std::size_t> piece = claim_for_helper()) {
                if (!fetch_ahead(http, retry, *piece)) {
                    return;
                }
            }
        } catch (...) {
            const std::lock_guard lock(lock_);
            if (!stop_helpers_ && !helper_failure_) {
                helper_failure_ = std::current_exception();
            }
        }
    }

    std::optional<std::size_t> claim_for_helper() {
        const std::lock_guard lock(lock_);
        if (one_connection_ || helper_saw_change_ || helper_failure_) {
            return std::nullopt;
        }
        for (std::size_t index = 0; index < pieces_.size(); ++index) {
            if (!pieces_[index].claimed && !pieces_[index].whole()) {
                pieces_[index].claimed = true;
                return index;
            }
        }
        return std::nullopt;
    }

    // Hands range `index` back to the first connection, with what it holds.
    void hand_back(std::size_t index, qint64 got) {
        const std::lock_guard lock(lock_);
        pieces_[index].got = got;
        pieces_[index].claimed = false;
    }

    // Fetches range `index` over an added connection, from where its bytes stop, as StreamRetry
    // decides. False when the range went back to the first connection.
    bool fetch_ahead(BlockingHttp& http, StreamRetry& retry, std::size_t index) {
        for (;;) {
            BlockingHttp::RangeRequest asked;
            qint64 got = 0;
            {
                const std::lock_guard lock(lock_);
                const Piece& piece = pieces_[index];
                if (piece.whole()) {
                    return true;
                }
                got = piece.got;
                asked = {QUrl(stream_.url), piece.first + piece.got, piece.end - 1, headers_, total_, version_};
            }
            asked.written = [&retry, this](qint64 bytes, std::optional<qint64> size) {
                retry.received(bytes, clock_.elapsed());
                tell(bytes, size);
            };
            PartWindow window(part_, part_lock_, asked.first);
            BlockingHttp::RangeAnswer answer;
            try {
                answer = http.get_range(asked, window);
            } catch (const StreamBackendError& failure) {
                got = window.at() - pieces_[index].first;
                if (stop_helpers_ || http_.is_cancelled()) {
                    hand_back(index, got);
                    throw;
                }
                if (failure.http_status() == RANGE_REFUSED || failure.http_status() == TOO_MANY_REQUESTS) {
                    go_to_one_connection();
                    hand_back(index, got);
                    return false;
                }
                if (!failure.passing()) {
                    throw;
                }
                const std::optional<int> wait_ms = retry.after(
                    failure.http_status() >= 500 ? StreamRetry::Failure::server_busy : StreamRetry::Failure::connection,
                    clock_.elapsed());
                if (!wait_ms || reset_more_than_the_first()) {
                    // The first connection takes it over, under the rules it follows.
                    go_to_one_connection();
                    hand_back(index, got);
                    return false;
                }
                {
                    const std::lock_guard lock(lock_);
                    pieces_[index].got = got;
                }
                http.pause(*wait_ms);
                continue;
            }
            if (answer.file_changed) {
                const std::lock_guard lock(lock_);
                helper_saw_change_ = true;
                pieces_[index].claimed = false;
                return false;
            }
            const std::lock_guard lock(lock_);
            pieces_[index].got = window.at() - pieces_[index].first;
            if (answer.last_byte == asked.last) {
                retry.range_completed();
            }
        }
    }

    bool reset_more_than_the_first() {
        const std::lock_guard lock(lock_);
        ++added_resets_;
        return added_resets_ > (first_resets_ + RESETS_BEYOND_THE_FIRST) * helper_count_;
    }

    // The file's size told before its first byte: what is still to come must fit on the disk.
    void check_room(qint64 size) const { require_room(QFileInfo(part_.fileName()).path(), size - on_disk()); }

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
        {
            const std::lock_guard lock(lock_);
            stream_ = renewed->stream;
            headers_ = renewed->headers;
            // The renewal may have waited out a new answer's pre-roll ads: that time is no slow transfer.
            floor_.failed(clock_.elapsed());
        }
        range_size_ = job_range_size();
        range_refused_ = false;
        size_served_here_ = false;
        served_since_renewal_ = false;
    }

    void wait_after(const StreamBackendError& failure) {
        const bool busy = failure.http_status() >= 500;
        if (!busy) {
            const std::lock_guard lock(lock_);
            ++first_resets_;
        }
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
        join_helpers(true);
        if (++start_overs_ > MOST_START_OVERS) {
            throw StreamBackendError(QStringLiteral("o arquivo mudou no site durante a transferência; tente de novo"));
        }
        line_.show(why);
        if (transfer_.tally != nullptr) {
            // The figures keep going forward: the bytes thrown away are added to what is to come.
            const qint64 resized = size && counted_size_ ? *size - *counted_size_ : 0;
            transfer_.tally->add_to_total(on_disk() + resized);
            counted_size_ = size && counted_size_ ? size : counted_size_;
        }
        {
            const std::lock_guard lock(part_lock_);
            if (!part_.resize(0)) {
                const std::error_code cause = last_system_error();
                throw StreamBackendError(QStringLiteral("não foi possível gravar o arquivo: ") +
                                         file_failure_text(cause, part_.errorString()));
            }
        }
        {
            const std::lock_guard lock(lock_);
            pieces_.clear();
            piece_.reset();
            helper_saw_change_ = false;
            version_ = {};
        }
        written_ = 0;
        total_ = size;
        told_total_.reset();
        if (total_) {
            check_room(*total_);
        }
    }

    BlockingHttp& http_;
    StreamEntry stream_;
    BlockingHttp::Headers headers_;
    const StreamTransfer& transfer_;
    QFile& part_;
    std::mutex part_lock_;  // the part file's place, which each range's writes set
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
    qint64 written_ = 0;                  // where the first connection's bytes stop
    qint64 asked_last_ = 0;               // the last byte the first connection asks for now
    int start_overs_ = 0;

    // Shared with the added connections, under lock_ (with stream_, headers_, version_, total_ and
    // floor_ once they run).
    mutable std::mutex lock_;
    std::vector<Piece> pieces_;         // once the size is known
    std::optional<std::size_t> piece_;  // the one the first connection fetches
    std::atomic<bool> one_connection_;
    std::exception_ptr helper_failure_;
    bool helper_saw_change_ = false;
    int first_resets_ = 0;
    int added_resets_ = 0;
    int helper_count_ = 0;
    std::atomic<bool> stop_helpers_{false};
    std::vector<std::thread> helpers_;  // last: joined before the state they read goes
};

}  // namespace

void require_room(const QString& folder, qint64 bytes) {
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && bytes > available) {
        throw StreamBackendError(no_room_text());
    }
}

bool OneConnectionStreams::contains(const StreamEntry& stream) const {
    const std::lock_guard lock(mutex_);
    return streams_.contains(std::pair{stream.itag, stream.kind});
}

void OneConnectionStreams::add(const StreamEntry& stream) {
    const std::lock_guard lock(mutex_);
    if (!streams_.contains(std::pair{stream.itag, stream.kind})) {
        streams_.append({stream.itag, stream.kind});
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
