/*
 * Runs the stream client against a loopback HTTP server that answers honestly, lies, drips,
 * stalls, cuts or refuses, and checks what a person would notice: the failure's text, the bytes
 * saved and what is left in the folder. Helpers at the top build the answers out of two fixed
 * buffers. A case starts a server with a handler, runs a blocking transfer into a fresh temporary
 * folder, then compares the outcome with the server's log of requests. The last two pairs need no
 * server: they call the functions that word network and file errors directly.
 */
#include "base/file_naming.h"
#include "base/system_failure.h"
#include "stream/blocking_http.h"
#include "stream/network_failure.h"
#include "stream/stream_retry.h"
#include "stream/stream_saver.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/under_wine.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>
#include <cerrno>

#ifdef Q_OS_LINUX
#include "support/scratch_mount.h"
#endif

using Handler = LoopbackHttpServer::Handler;
// QTest keeps the values of a data column in QVariants, so a type used in addColumn and QFETCH has
// to be known to the meta-type system first. Handlers are columns in two cases, and std::errc in
// the one about file failures.
Q_DECLARE_METATYPE(Handler)
Q_DECLARE_METATYPE(std::errc)

namespace {

// The accented letter takes the name through Unicode handling. With ".mp4.part" added this title
// equals the first of the user's files, so a transfer that starts after put_user_files() has to
// settle on "Aula de violão (1).mp4".
const QString TITLE = QStringLiteral("Aula de violão");
// Compared byte for byte after a transfer, so an overwritten or shortened user file shows as well
// as a deleted one.
const QByteArray USER_BYTES = "arquivo do usuário";
// The user's own files, in the folder before every job: never changed, never deleted.
const QStringList USER_FILES{QStringLiteral("Aula de violão.mp4.part"), QStringLiteral("notas.txt")};
// A short floor window, so a drip ends within the test. The stall limit ends with it, as the shipped
// ones do (room for slow redirects under wine too).
const TransferFloor TEST_FLOOR{
    .floor_bytes = 1024, .floor_window_ms = 3000, .stall_limit_ms = 3000, .answer_deadline_ms = 4000};

// The seed is a constant, so a failed comparison can be repeated with the same data. Noise rather
// than a repeated byte makes a piece written at a wrong offset visible when the whole file is
// compared.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// 307207 bytes, so the last valid offset is 307206, which is where asked() clips the end of a
// range.
const QByteArray MEDIA = noise(300 * 1024 + 7);  // more than one read, a ragged end
// A stream of eight ranges and a ragged end, in ranges of PIECE: room for four at once.
constexpr qint64 PIECE = 256 * 1024;
// 2097157 bytes: eight full ranges of 262144 bytes and a ninth of 5 bytes, from offset 2097152 to
// 2097156.
const QByteArray LARGE = noise(8 * PIECE + 5);

HttpResponse partial(qint64 first, qint64 last, const QByteArray& total, const QByteArray& body) {
    HttpResponse response = HttpResponse::text(206, body, "video/mp4");
    response.headers.append(
        {"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + total});
    return response;
}

// The asked range "bytes=A-B", clipped to the media.
std::pair<qint64, qint64> asked(const HttpRequest& request) {
    // mid(6) drops "bytes=", so "bytes=300000-999999" becomes 300000 and 999999, the latter
    // clipped to 307206. A request without a Range header yields 0 and 0, because value() gives an
    // empty array for a missing element and that converts to 0.
    const QList<QByteArray> bounds = request.headers.value("range").mid(6).split('-');
    return {bounds.value(0).toLongLong(), std::min<qint64>(bounds.value(1).toLongLong(), MEDIA.size() - 1)};
}

// An honest server of LARGE that paces each connection: a range takes about a fifth of a second.
HttpResponse paced(const HttpRequest& request) {
    // Same parsing as in asked(), but the end is clipped to LARGE, which is longer than MEDIA.
    const QList<QByteArray> bounds = request.headers.value("range").mid(6).split('-');
    const qint64 first = bounds.value(0).toLongLong();
    const qint64 last = std::min<qint64>(bounds.value(1).toLongLong(), LARGE.size() - 1);
    HttpResponse response = partial(first, last, QByteArray::number(LARGE.size()), LARGE.mid(first, last - first + 1));
    // A full range of 262144 bytes leaves in 16 pieces of 16384, 12 ms apart, so about 192 ms.
    // That is long enough for other connections to open while it is still under way, which the
    // parallel cases rely on.
    response.drip_bytes = 16 * 1024;
    response.drip_delay_ms = 12;
    return response;
}

// Leaves the end of the range alone, so it serves for requests to MEDIA and to LARGE alike.
// Without a Range header the answer is 0.
qint64 first_byte_asked(const HttpRequest& request) {
    return request.headers.value("range").mid(6).split('-').value(0).toLongLong();
}

// An honest server of MEDIA, with ranges.
HttpResponse honest(const HttpRequest& request) {
    // With inclusive bounds the length is last - first + 1: a request for 300000 to 999999 is
    // clipped to 307206 and gets 7207 bytes.
    const auto [first, last] = asked(request);
    return partial(first, last, QByteArray::number(MEDIA.size()), MEDIA.mid(first, last - first + 1));
}

// The client's settings: loopback is the site.
SiteConfig loopback_config() {
    SiteConfig config{
        {}, QUrl(QStringLiteral("http://127.0.0.1/player")), {QStringLiteral("127.0.0.1")}, QStringLiteral("http")};
    config.first_retry_wait_ms = 5;  // the shipped waits of seconds, in milliseconds
    config.first_resume_wait_ms = 5;
    return config;
}

// Ends a transfer that a broken guard would let run forever, so the case fails instead of hanging.
std::function<bool()> give_up_after_a_while() {
    // The deadline is made when this function is called, not at the first poll, so the 20 seconds
    // run from the creation of the client. They are longer than the 10 seconds some cases allow,
    // so a transfer that ends only by this guard fails those checks too.
    return [deadline = QDeadlineTimer(20000)] { return deadline.hasExpired(); };
}

// An empty size stands for a site that told none; the client then has to learn it from the
// server's answers.
StreamEntry media_entry(const QString& url, std::optional<qint64> size) {
    StreamEntry entry;
    entry.extension = QStringLiteral("mp4");
    entry.url = url;
    entry.size = size;
    return entry;
}

}  // namespace

// QTest calls a slot X() once for each row that X_data() adds, and init() before each of those
// calls, so rows share no folder. What does live through the whole run is outside_.
class TestStreamTransfer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void hostile_answers_end_with_a_clear_text_and_leave_nothing_data();
    void hostile_answers_end_with_a_clear_text_and_leave_nothing();
    void honest_answers_make_the_whole_file_data();
    void honest_answers_make_the_whole_file();
    void a_resume_asks_for_the_first_answers_version_whatever_a_later_one_tells();
    void smaller_range_that_worked_is_kept_for_the_job();
    void a_later_answer_never_replaces_the_version_kept();
    void several_ranges_arrive_at_once_into_one_file_data();
    void several_ranges_arrive_at_once_into_one_file();
    void closing_while_four_ranges_run_ends_within_two_seconds();
    void a_disk_that_fills_under_parallel_ranges_ends_with_the_cause();
    void a_stream_that_brings_nothing_ends_at_its_silence_limit();
    void the_part_file_lies_in_the_jobs_work_folder();
    void an_unverified_certificate_is_never_retried();
    void closing_during_the_wait_before_a_resume_ends_it_at_once();
    void requests_outside_the_site_are_refused_without_traffic_data();
    void requests_outside_the_site_are_refused_without_traffic();
    void each_kind_of_request_is_redirected_only_to_its_own_hosts_data();
    void each_kind_of_request_is_redirected_only_to_its_own_hosts();
    void player_answer_beyond_its_limit_is_refused_data();
    void player_answer_beyond_its_limit_is_refused();
    void site_answer_that_drips_ends_at_its_deadline();
    void refusal_with_a_long_body_is_told_at_once();
    void disk_faults_end_with_a_clear_text_and_leave_nothing_data();
    void disk_faults_end_with_a_clear_text_and_leave_nothing();
    void long_titles_are_cut_to_what_the_file_system_takes_data();
    void long_titles_are_cut_to_what_the_file_system_takes();
    void network_failures_are_told_in_portuguese_data();
    void network_failures_are_told_in_portuguese();
    void file_failures_are_told_in_portuguese_data();
    void file_failures_are_told_in_portuguese();

private:
    // Saves LARGE from `server` into folder_ in ranges of PIECE, as the built-in client does; the failure's text, or
    // empty.
    QString save_in_pieces(const LoopbackHttpServer& server, std::function<bool()> cancelled, QString* saved = nullptr);
    // Saves the stream at `url` into folder_, as the built-in client does; the failure's text, or empty.
    QString save(const QString& url, std::optional<qint64> size, QString* saved = nullptr,
                 const QString& title = TITLE);
    void put_user_files() const;
    // True when folder_ holds the user's files, unchanged, and `made` besides, and nothing else.
    bool only_user_files_and(const QStringList& made) const;

    std::unique_ptr<LoopbackHttpServer> outside_;  // stands for another host: must never be asked
    // Made anew by init(). A disk or read-only folder mounted on it is a local of its case, so it
    // is gone before this folder is replaced.
    std::unique_ptr<QTemporaryDir> folder_;
};

namespace {

// How many different ranges the server was asked for: Qt may send a request again by itself when a
// connection drops under it, so a count of requests would depend on timing.
qsizetype asked_ranges(const LoopbackHttpServer& server) {
    // A set folds repeated Range headers into one entry. Requests without that header would count
    // together as a single empty range.
    QSet<QByteArray> ranges;
    for (const HttpRequest& request : server.requests()) {
        ranges.insert(request.headers.value("range"));
    }
    return ranges.size();
}

}  // namespace

void TestStreamTransfer::initTestCase() {
    // Started once for the whole run, so its log of requests is never reset between rows. A case
    // must therefore compare the count before and after its transfer, not expect zero.
    outside_ = std::make_unique<LoopbackHttpServer>([](const HttpRequest&) { return HttpResponse::text(200, "x"); });
}

// Assigning the new folder destroys the previous QTemporaryDir, which deletes its directory with
// whatever the last row left in it.
void TestStreamTransfer::init() { folder_ = std::make_unique<QTemporaryDir>(); }

QString TestStreamTransfer::save(const QString& url, std::optional<qint64> size, QString* saved, const QString& title) {
    // A client of its own for each call: the 20 seconds of give_up_after_a_while() start here, and
    // nothing learnt in an earlier transfer carries over. TEST_FLOOR shortens the limits so that
    // slow answers end within the case.
    BlockingHttp http(loopback_config(), give_up_after_a_while(), TEST_FLOOR);
    try {
        // save_stream() returns the path on success and throws on failure. Only StreamBackendError
        // is turned into text; an exception of another type leaves this method and is not mistaken
        // for an expected failure.
        const QString path = save_stream(http, media_entry(url, size), folder_->path(), title);
        // Written on success alone, so after a failure the caller's string keeps what it held.
        if (saved != nullptr) {
            *saved = path;
        }
    } catch (const StreamBackendError& failure) {
        return failure.text();
    }
    // An empty text means success, which is why the cases compare the result with QString().
    return {};
}

// Must run before the transfer, since it is the presence of "Aula de violão.mp4.part" that makes
// the client pass over its first choice of name. Where a disk is mounted over the folder, the
// order against the mount matters as well.
void TestStreamTransfer::put_user_files() const {
    for (const QString& name : USER_FILES) {
        write_file(folder_->filePath(name), USER_BYTES);
    }
}

// Contents are checked first and the listing after, so a changed user file is reported as such and
// not as a matter of names. The reason goes out with qWarning because the caller's QVERIFY can
// only say that the result was false.
bool TestStreamTransfer::only_user_files_and(const QStringList& made) const {
    for (const QString& name : USER_FILES) {
        if (file_bytes(folder_->filePath(name)) != USER_BYTES) {
            qWarning("the user's %s changed", qPrintable(name));
            return false;
        }
    }
    // The lists are compared element by element, so this one is sorted to match the order that
    // QDir::Name gives the other.
    QStringList expected = USER_FILES + made;
    expected.sort();
    const QStringList present = QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    if (present != expected) {
        qWarning("folder holds %s", qPrintable(present.join(u", ")));
        return false;
    }
    return true;
}

// A row gives the server's behaviour, the size the site claims and the text expected. Many rows
// differ only in whether the size is known, since that decides if the client can tell a complete
// file from a short or an overlong one.
void TestStreamTransfer::hostile_answers_end_with_a_clear_text_and_leave_nothing_data() {
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<qint64>("site_size");  // -1: the site told none
    QTest::addColumn<QString>("text");      // the start of the failure's text
    // The column holds a plain qint64, so -1 takes the place of "no size"; the case turns negative
    // values into an empty optional.
    const qint64 none = -1;
    const qint64 size = MEDIA.size();
    // The address leads to the port of outside_ but by the name "localhost", which the client's
    // settings do not list. Were the redirect followed, the request would arrive and show in the
    // count of outside_.
    const QString outside =
        outside_->url(QStringLiteral("/media")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));

    // A 200 that carries the whole file is acceptable when the size is known, as the honest rows
    // show. So this answer is taken at first, and what ends it is the first data past the 307207
    // bytes the site told.
    QTest::newRow("endless 200 to a range, size from the site") << Handler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, noise(64 * 1024), "video/mp4");
        response.endless = true;
        return response;
    }) << size << QStringLiteral("o servidor enviou mais dados do que os pedidos");
    // Without a size nothing would bound what is written to disk, so the answer has to be refused
    // for lacking one and not after some amount of data.
    QTest::newRow("endless 200 to a range, no size anywhere") << Handler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, noise(64 * 1024), "video/mp4");
        response.endless = true;
        return response;
    }) << none << QStringLiteral("o servidor não atende pedidos de intervalo nem informa o tamanho do arquivo");
    // With no length announced, a connection closed after 1000 bytes looks just like a proper end.
    // Nobody told a size to hold it against, so it is refused with the same text as the endless
    // answer.
    QTest::newRow("200 cut short, no size anywhere") << Handler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, MEDIA.left(1000), "video/mp4");
        response.announce_length = false;
        return response;
    }) << none << QStringLiteral("o servidor não atende pedidos de intervalo nem informa o tamanho do arquivo");
    // Here the length is known and is zero. That is a failure with its own text, so no empty file
    // is left behind as if it were a video.
    QTest::newRow("200 of no bytes, no size anywhere")
        << Handler([](const HttpRequest&) { return HttpResponse::text(200, {}, "video/mp4"); }) << none
        << QStringLiteral("o servidor enviou um arquivo vazio");
    // The body is a perfect MEDIA of 307207 bytes, but the site told 307208. The disagreement
    // alone is enough to refuse it.
    QTest::newRow("200 of a length other than the site's")
        << Handler([](const HttpRequest&) { return HttpResponse::text(200, MEDIA, "video/mp4"); }) << size + 1
        << QStringLiteral("o servidor informou outro tamanho de arquivo");
    // The first answer brings bytes 0 to 99999 properly, so the next request starts at 100000. A
    // 200 there means the file from its beginning; written at the current position it would put
    // byte 0 at offset 100000.
    QTest::newRow("200 to a range that is not from byte 0") << Handler([](const HttpRequest& request) {
        return asked(request).first == 0 ? partial(0, 99999, QByteArray::number(MEDIA.size()), MEDIA.left(100000))
                                         : HttpResponse::text(200, MEDIA, "video/mp4");
    }) << none << QStringLiteral("o servidor não atende pedidos de intervalo");
    // The header is right and the body runs five bytes over. Without an announced length the
    // surplus can be noticed only by counting what arrives against the range.
    QTest::newRow("206 with more bytes than its range") << Handler([](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        HttpResponse response = partial(first, last, "*", MEDIA.mid(first, last - first + 1) + "extra");
        response.announce_length = false;
        return response;
    }) << size << QStringLiteral("o servidor enviou mais dados do que os pedidos");
    // The site tells 1000 bytes while the answer names 0 to 307206: it begins at the right place
    // but ends beyond what was asked.
    QTest::newRow("206 with a range beyond the one asked")
        << Handler([](const HttpRequest&) { return partial(0, MEDIA.size() - 1, "*", MEDIA); }) << qint64(1000)
        << QStringLiteral("o servidor enviou outro intervalo do arquivo");
    // Self-consistent, 95 bytes for offsets 5 to 99, but not starting at the byte asked for. The
    // client has to compare the bounds of the answer with its own request.
    QTest::newRow("206 from another offset")
        << Handler([](const HttpRequest&) { return partial(5, 99, "*", MEDIA.mid(5, 95)); }) << size
        << QStringLiteral("o servidor enviou outro intervalo do arquivo");
    // Each answer does bring 1000 bytes, but that is too little to start the count of tries over.
    // So the tries run out, and the text tells how many there were together with the last cause.
    QTest::newRow("206 cut short, size from the site")
        << Handler([](const HttpRequest& request) {
               HttpResponse response = honest(request);
               response.close_after = 1000;
               return response;
           })
        << size
        << QStringLiteral(
               "a transferência caiu e não pôde ser retomada (7 tentativas): a transferência terminou "
               "antes do fim do arquivo");
    // The size from the site shows that 1000 bytes are too few, so the client asks to go on from
    // there. It is answered with a 200 again, and that is what ends the transfer.
    QTest::newRow("200 without a length, closed short, size from the site") << Handler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, MEDIA.left(1000), "video/mp4");
        response.announce_length = false;
        return response;
    }) << size << QStringLiteral("o servidor não atende pedidos de intervalo");
    // As above the tries run out, but here neither the site nor the "*" in Content-Range tells a
    // size. The drop is the cause reported, not the missing size.
    QTest::newRow("206 cut short, size unannounced")
        << Handler([](const HttpRequest& request) {
               const auto [first, last] = asked(request);
               HttpResponse response = partial(first, last, "*", MEDIA.mid(first, last - first + 1));
               response.close_after = 1000;
               return response;
           })
        << none
        << QStringLiteral(
               "a transferência caiu e não pôde ser retomada (7 tentativas): a transferência terminou "
               "antes do fim do arquivo");
    // Each answer brings more than the progress that starts the tries over, then is cut: the size never
    // told, every resume would go on from its end into a range no size bounds.
    QTest::newRow("206 of no told size cut after much progress, again and again")
        << Handler([](const HttpRequest& request) {
               // Parsed here and not by asked(), which would clip the end to MEDIA. This server
               // claims to have whatever is asked, so no range is ever shortened and no end of the
               // file can be guessed from one.
               const QList<QByteArray> bounds = request.headers.value("range").mid(6).split('-');
               const qint64 first = bounds.value(0).toLongLong();
               const qint64 last = bounds.value(1).toLongLong();
               HttpResponse response = partial(first, last, "*", QByteArray(last - first + 1, 'v'));
               response.close_after = StreamRetry::PROGRESS_BYTES + 1000;
               return response;
           })
        << none << QStringLiteral("o servidor não informou o tamanho do arquivo");
    // The bytes of MEDIA do arrive in full. Still, with "*" as the total the client cannot know
    // that nothing follows, so the transfer must not count as complete.
    QTest::newRow("206 whole but its size never told") << Handler([](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        return partial(first, last, "*", MEDIA.mid(first, last - first + 1));
    }) << none << QStringLiteral("o servidor não informou o tamanho do arquivo");
    // The path grows by an "x" at each step, so no address comes twice and the chain can be
    // stopped only by a limit on the number of redirects. The text is the one
    // network_failure_text() gives for TooManyRedirectsError.
    QTest::newRow("redirect loop") << Handler([](const HttpRequest& request) {
        return HttpResponse::redirect(QString::fromUtf8(request.path + "x"));
    }) << size << QStringLiteral("o site respondeu de um jeito que este programa não aceita; tente de novo mais tarde");
    // The text names the host refused. That it was never contacted is checked in the case itself,
    // by the count of outside_.
    QTest::newRow("redirect to another host")
        << Handler([outside](const HttpRequest&) { return HttpResponse::redirect(outside); }) << size
        << QStringLiteral("redirecionamento para um endereço fora do site: localhost");
    // One byte every 300 ms makes about 10 bytes in the window of 3000 ms, against a floor of
    // 1024. The pauses stay far below the stall limit, so a check for silence alone would let this
    // run on for hours.
    QTest::newRow("drip below the floor speed") << Handler([](const HttpRequest& request) {
        HttpResponse response = honest(request);
        response.drip_delay_ms = 300;
        response.drip_bytes = 1;
        return response;
    }) << size << QStringLiteral("a transferência ficou lenta demais: menos de 1 KiB em 3 s");
    // Each answer complete and quick, a byte long: only the floor of the stream as a whole ends it.
    QTest::newRow("one byte to every range") << Handler([](const HttpRequest& request) {
        // At 20 ms an answer, at most about 150 answers and so 150 bytes fit in the window of 3
        // seconds, below the floor of 1024. A floor measured afresh for each request would see
        // nothing slow.
        const qint64 first = asked(request).first;
        HttpResponse response = partial(first, first, QByteArray::number(MEDIA.size()), MEDIA.mid(first, 1));
        response.head_delay_ms = 20;  // about as many answers a second as over a real link
        return response;
    }) << size << QStringLiteral("a transferência ficou lenta demais: menos de 1 KiB em 3 s");
    QTest::newRow("server error") << Handler([](const HttpRequest&) { return HttpResponse::text(403, "no"); }) << size
                                  << QStringLiteral("o servidor respondeu HTTP 403");
    // Same status as the row before, with 4 MiB of body behind it. The status is all the client
    // needs, and the bound of 10 seconds in the case would catch a wait for the rest.
    QTest::newRow("403 with a long body")
        << Handler([](const HttpRequest&) { return HttpResponse::text(403, QByteArray(4 * 1024 * 1024, 'x')); }) << size
        << QStringLiteral("o servidor respondeu HTTP 403");
    // Unlike the 403, a 503 is tried again, so the text carries the number of tries. The waits
    // start at 5 ms in loopback_config(), which keeps the whole series within the case's time
    // bound.
    QTest::newRow("endless 503s") << Handler([](const HttpRequest&) { return HttpResponse::text(503, "busy"); }) << size
                                  << QStringLiteral(
                                         "a transferência caiu e não pôde ser retomada (7 tentativas): o servidor "
                                         "respondeu HTTP 503");
    // The first answer is cut after 1000 bytes; what answers the request that goes on from there lies.
    const auto after_a_cut = [](const std::function<HttpResponse(const HttpRequest&)>& lying) {
        // The counter sits behind a shared_ptr because a Handler is copied on its way through the
        // test table, and an atomic cannot be. All copies of one handler thus count together,
        // while each call of after_a_cut makes a fresh counter for its row.
        return Handler([lying, answered = std::make_shared<std::atomic<int>>(0)](const HttpRequest& request) {
            // The value before the increment is tested: 0 for the first request, which gets the
            // honest but cut answer, and above 0 for those that follow, which get the lying one.
            if ((*answered)++ > 0) {
                return lying(request);
            }
            HttpResponse response = honest(request);
            response.close_after = 1000;
            return response;
        });
    };
    // The body is the true file, but from byte 0, while the request starts further on. Appended to
    // the bytes on disk it would give a file with its beginning twice.
    QTest::newRow("resume answered with 200 from byte 0")
        << after_a_cut([](const HttpRequest&) { return HttpResponse::text(200, MEDIA, "video/mp4"); }) << size
        << QStringLiteral("o servidor não atende pedidos de intervalo");
    // Status and body agree with each other; only the first offset in Content-Range gives away
    // that these are not the bytes that were asked for.
    QTest::newRow("resume answered with a 206 from byte 0") << after_a_cut([](const HttpRequest& request) {
        const qint64 last = asked(request).second;
        return partial(0, last, QByteArray::number(MEDIA.size()), MEDIA.left(last + 1));
    }) << size << QStringLiteral("o servidor enviou outro intervalo do arquivo");
    // From its second answer on, the server serves another file, one byte longer, and says so.
    QTest::newRow("resume whose Content-Range tells another total") << after_a_cut([](const HttpRequest& request) {
        const QByteArray other = MEDIA + 'x';
        // Just the start is taken from asked(): its end is clipped to 307206, which would cut off
        // the added byte. The split works without removing "bytes=" because only the part after
        // the dash is used.
        const qint64 first = asked(request).first;
        const qint64 last =
            std::min<qint64>(request.headers.value("range").split('-').value(1).toLongLong(), other.size() - 1);
        return partial(first, last, QByteArray::number(other.size()), other.mid(first, last - first + 1));
    }) << none << QStringLiteral("o servidor informou outro tamanho de arquivo");
    // A told total beyond any disk's free space is refused before the first byte is written.
    for (const QByteArray& huge : {QByteArray("1000000000000000"), QByteArray("9223372036854775807")}) {
        // newRow copies the name, so the temporary byte array behind qPrintable may go at the end
        // of the statement.
        QTest::newRow(qPrintable(QStringLiteral("Content-Range total of ") + QString::fromLatin1(huge)))
            << Handler([huge](const HttpRequest& request) {
                   const auto [first, last] = asked(request);
                   return partial(first, last, huge, MEDIA.mid(first, last - first + 1));
               })
            << none
            << QStringLiteral(
                   "o arquivo é maior que o espaço livre no disco; libere espaço no disco ou escolha outra pasta");
    }
    // About 10^20, while a qint64 ends near 9.2 * 10^18. The number cannot be read at all, so the
    // header counts as invalid instead of as a very large size.
    QTest::newRow("Content-Range total beyond 2^63") << Handler([](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        return partial(first, last, "99999999999999999999", MEDIA.mid(first, last - first + 1));
    }) << none << QStringLiteral("o servidor respondeu sem um intervalo válido");
    // The first answer covers 0 to 99999 and tells 307207 as the total; the next, from 100000,
    // tells 308207. Since the site gave no size, the total of the first answer is the one later
    // answers are held to.
    QTest::newRow("total that changes between ranges") << Handler([](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        const qint64 end = std::min(last, first + 99999);
        const qint64 total = MEDIA.size() + (first == 0 ? 0 : 1000);
        return partial(first, end, QByteArray::number(total), MEDIA.mid(first, end - first + 1));
    }) << none << QStringLiteral("o servidor informou outro tamanho de arquivo");
}

void TestStreamTransfer::hostile_answers_end_with_a_clear_text_and_leave_nothing() {
    QFETCH(Handler, handler);
    QFETCH(qint64, site_size);
    QFETCH(QString, text);
    // Taken before the transfer because outside_ is shared by the whole run.
    const qsizetype outside_requests = outside_->requests().size();
    LoopbackHttpServer server(handler);
    put_user_files();
    QElapsedTimer ending;
    ending.start();
    const QString failure = save(server.url(QStringLiteral("/media/v.mp4")),
                                 site_size < 0 ? std::nullopt : std::optional<qint64>(site_size));
    // Looks for the text anywhere in the failure, so the rows need not repeat wording that comes
    // before or after the cause.
    QVERIFY2(failure.contains(text), qPrintable(failure));
    // Ten seconds lie below the twenty of give_up_after_a_while(), so the end has to come from the
    // client's own limits and not from the guard of the test.
    QVERIFY(ending.elapsed() < 10000);  // the endless and the dripping answers end too
    // No part file and no finished file may be visible after a failure, and the user's two files
    // must be as they were.
    QVERIFY(only_user_files_and({}));
    QCOMPARE(outside_->requests().size(), outside_requests);
}

// Counterpart of the hostile rows: faults the client must get over by itself, and answers that are
// unusual but right. Whatever the row, the same complete file is expected.
void TestStreamTransfer::honest_answers_make_the_whole_file_data() {
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<qint64>("site_size");
    const qint64 size = MEDIA.size();
    QTest::newRow("ranges, size from the site") << Handler(honest) << size;
    QTest::newRow("ranges, size from the server") << Handler(honest) << qint64(-1);
    // This server ignores the Range header, which HTTP allows. The 200 is accepted since the
    // request starts at byte 0 and its length agrees with the site's.
    QTest::newRow("whole file in a 200, size from the site")
        << Handler([](const HttpRequest&) { return HttpResponse::text(200, MEDIA, "video/mp4"); }) << size;
    // Nobody but the answer tells the size here, so the length announced with the body takes its
    // place.
    QTest::newRow("whole file in a 200, size from its length")
        << Handler([](const HttpRequest&) { return HttpResponse::text(200, MEDIA, "video/mp4"); }) << qint64(-1);
    // A server may send less than asked. In steps of 100000 bytes MEDIA takes four answers: from
    // 0, 100000, 200000 and 300000, the last with 7207 bytes. Each next request must start after
    // what really came, not after what was asked for.
    QTest::newRow("ranges shorter than asked") << Handler([](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        const qint64 end = std::min(last, first + 99999);
        return partial(first, end, QByteArray::number(MEDIA.size()), MEDIA.mid(first, end - first + 1));
    }) << qint64(-1);
    // The first answer goes wrong in the middle; the transfer goes on from the byte on disk.
    const auto first_answer = [](const std::function<HttpResponse(const HttpRequest&)>& unkind) {
        // The reverse of the helper in the hostile rows: only the request counted as 0 is treated
        // badly, and from then on the server is honest. The shared counter is needed for the same
        // reason, the copying of the handler.
        return Handler([unkind, answered = std::make_shared<std::atomic<int>>(0)](const HttpRequest& request) {
            return (*answered)++ == 0 ? unkind(request) : honest(request);
        });
    };
    QTest::newRow("connection reset in the middle of a range") << first_answer([](const HttpRequest& request) {
        HttpResponse response = honest(request);
        response.close_after = 1000;
        return response;
    }) << size;
    // After the first 1000 bytes comes a pause of 10 seconds, against a stall limit of 3. The
    // client must give up on this connection and go on over a new request without waiting for the
    // second piece.
    QTest::newRow("stall in the middle of a range") << first_answer([](const HttpRequest& request) {
        HttpResponse response = honest(request);
        response.drip_bytes = 1000;
        response.drip_delay_ms = 10000;
        return response;
    }) << size;
    // The status and headers are fine, so only the missing body shows that something is wrong. No
    // byte reached the disk, and the next request starts at 0 again.
    QTest::newRow("head and then silence") << first_answer([](const HttpRequest& request) {
        HttpResponse response = honest(request);
        response.silent_after_head = true;
        return response;
    }) << size;
    QTest::newRow("503") << first_answer([](const HttpRequest&) { return HttpResponse::text(503, "busy"); }) << size;
    // The same first answer fails among the hostile rows, where each later answer is a 200 too.
    // Here the rest is served as a proper range from byte 1000, and the size from the site is what
    // shows the first answer to be short.
    QTest::newRow("200 without a length, closed short") << first_answer([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, MEDIA.left(1000), "video/mp4");
        response.announce_length = false;
        return response;
    }) << size;
}

void TestStreamTransfer::honest_answers_make_the_whole_file() {
    QFETCH(Handler, handler);
    QFETCH(qint64, site_size);
    LoopbackHttpServer server(handler);
    put_user_files();
    QString saved;
    // Comparing with an empty string, rather than testing for emptiness, prints the failure's text
    // when the transfer does not succeed.
    QCOMPARE(save(server.url(QStringLiteral("/media/v.mp4")),
                  site_size < 0 ? std::nullopt : std::optional<qint64>(site_size), &saved),
             QString());
    // "Aula de violão.mp4.part" is the user's: that name is passed over.
    QCOMPARE(QFileInfo(saved).fileName(), TITLE + QStringLiteral(" (1).mp4"));
    QVERIFY(file_bytes(saved) == MEDIA);
    QVERIFY(only_user_files_and({TITLE + QStringLiteral(" (1).mp4")}));
    qint64 asked_from = 0;  // a transfer that goes on never asks again for bytes it has
    for (const HttpRequest& request : server.requests()) {
        // Equal starts are allowed: after an answer without a body, such as a 503, the same byte
        // is asked for again.
        QVERIFY(asked(request).first >= asked_from);
        asked_from = asked(request).first;
    }
}

void TestStreamTransfer::a_resume_asks_for_the_first_answers_version_whatever_a_later_one_tells() {
    // The first answer tells its tag and is cut; the second tells none and is cut too: the bytes on disk
    // are still of the first answer's version, and so must be those the third is asked for. Each answer
    // follows from where it starts, so a request Qt sends again by itself is answered alike.
    static constexpr qint64 CUT = 1000;
    LoopbackHttpServer server([](const HttpRequest& request) {
        HttpResponse response = honest(request);
        // The answer depends on the start of the range and not on a count. A request from 0 tells
        // the tag and is cut, one from 1000 tells no tag and is cut, and one from 2000 runs to the
        // end.
        const qint64 from = first_byte_asked(request);
        if (from == 0) {
            response.headers.append({QByteArray("ETag"), QByteArray(R"("a1")")});
        }
        if (from < 2 * CUT) {
            response.close_after = CUT;
        }
        return response;
    });
    QString saved;
    QCOMPARE(save(server.url(QStringLiteral("/media/v.mp4")), MEDIA.size(), &saved), QString());
    QVERIFY(file_bytes(saved) == MEDIA);
    QList<qint64> starts;
    for (const HttpRequest& request : server.requests()) {
        const qint64 from = first_byte_asked(request);
        starts.append(from);
        // If-Range makes a server send the range only if its file still has that tag, and the
        // whole file otherwise. The request from 2000 follows an answer without a tag, so it shows
        // whether the client kept the first one. The quotes belong to the tag's value.
        if (from > 0) {
            QCOMPARE(request.headers.value("if-range"), QByteArray(R"("a1")"));
        }
    }
    // Without this the loop above could pass on requests that never went beyond the second answer,
    // and the point of the case would go untested.
    QVERIFY2(starts.contains(2 * CUT), "the third answer was never asked for");
}

void TestStreamTransfer::smaller_range_that_worked_is_kept_for_the_job() {
    // A little over 3 MiB: larger than the 1 MiB the server allows, so several ranges are needed
    // even once the size has settled.
    const QByteArray media = noise(3 * 1024 * 1024 + 5);
    const qint64 limit = qint64(1024) * 1024;  // a flagged connection: larger ranges are refused
    // The bounds exactly as asked, without clipping, because this server judges the size of the
    // request and not what is left of the file.
    const auto span = [](const HttpRequest& request) {
        const QList<QByteArray> bounds = request.headers.value("range").mid(6).split('-');
        return std::pair{bounds.value(0).toLongLong(), bounds.value(1).toLongLong()};
    };
    LoopbackHttpServer server([&](const HttpRequest& request) {
        const auto [first, last] = span(request);
        // Judged before the end is clipped to the media. A request for 8 MiB is refused although
        // the file has only about 3 MiB to give.
        if (last - first + 1 > limit) {
            return HttpResponse::text(403, "forbidden");
        }
        const qint64 end = std::min<qint64>(last, media.size() - 1);
        return partial(first, end, QByteArray::number(media.size()), media.mid(first, end - first + 1));
    });
    BlockingHttp http(loopback_config(), give_up_after_a_while(), TEST_FLOOR);
    // Handed to save_stream() by pointer, so it has to outlive both transfers. It is how the
    // second stream learns what the first one found out.
    RangeSize range;  // the job's, shared by its two streams
    qsizetype first_stream_requests = 0;
    for (const QString& title : {QStringLiteral("vídeo"), QStringLiteral("áudio")}) {
        // Overwritten in each round: 0 before the first stream and, once the loop is over, the
        // number of requests made before the second one began. That is the border between the two
        // streams in the log.
        first_stream_requests = server.requests().size();
        const QString saved = save_stream(http, media_entry(server.url(QStringLiteral("/media/v.mp4")), media.size()),
                                          folder_->path(), title, {{}, &range});
        QVERIFY(file_bytes(saved) == media);
    }
    const QList<HttpRequest> requests = server.requests();
    // Counts the refused requests in the half-open stretch from start to end, so that the two
    // calls below share no request and miss none.
    const auto refused_from = [&](qsizetype start, qsizetype end) {
        return std::count_if(requests.cbegin() + start, requests.cbegin() + end, [&](const HttpRequest& request) {
            const auto [first, last] = span(request);
            return last - first + 1 > limit;
        });
    };
    QCOMPARE(refused_from(0, first_stream_requests), 3);                // 8, 4 and 2 MiB
    QCOMPARE(refused_from(first_stream_requests, requests.size()), 0);  // the second starts at the size that worked
}

// The first answer names its version and is cut; the second names none and is cut; from the third on
// the server holds another file of the same size. Bytes of the first may never join those of the third.
void TestStreamTransfer::a_later_answer_never_replaces_the_version_kept() {
    // Same length and seed as MEDIA with the first four bytes replaced. Since the old bytes lie at
    // the very start, a file that kept anything from the first two answers would differ from MEDIA
    // there.
    const QByteArray before = noise(MEDIA.size()).replace(0, 4, "OLD!");
    std::atomic<int> answered = 0;
    LoopbackHttpServer server([&](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        const int number = answered++;
        // Answers 0 and 1 come from the old file and the rest from the new one. Both have the same
        // size, so the total in Content-Range cannot give the change away.
        const QByteArray& served = number < 2 ? before : MEDIA;
        HttpResponse response =
            partial(first, last, QByteArray::number(MEDIA.size()), served.mid(first, last - first + 1));
        // Cut after 1000 bytes, so the client holds old bytes when the third answer arrives.
        if (number < 2) {
            response.close_after = 1000;
        }
        // The answer numbered 0 carries "a1", number 1 none, and later ones "b2". This server pays
        // no heed to If-Range and sends new bytes as a plain 206, so the client must compare the
        // tag with the one it kept, "a1", even though the answer in between told nothing.
        if (number != 1) {
            response.headers.append({QByteArray("ETag"), QByteArray(number == 0 ? R"("a1")" : R"("b2")")});
        }
        return response;
    });
    put_user_files();
    QString saved;
    QCOMPARE(save(server.url(QStringLiteral("/media/v.mp4")), MEDIA.size(), &saved), QString());
    // Equal to MEDIA from the first byte on, which is possible only if the old bytes were dropped
    // and asked for again.
    QVERIFY(file_bytes(saved) == MEDIA);
    QVERIFY(only_user_files_and({QFileInfo(saved).fileName()}));
}

QString TestStreamTransfer::save_in_pieces(const LoopbackHttpServer& server, std::function<bool()> cancelled,
                                           QString* saved) {
    // Unlike save(), this takes the cancel function from the caller, so a case can close the
    // transfer at a moment of its choosing.
    BlockingHttp http(loopback_config(), std::move(cancelled), TEST_FLOOR);
    RangeSize range;
    range.served(PIECE);  // as after a refusal of larger ranges: eight ranges in a small file
    try {
        // The size comes from the site here, so the client knows from the start how many ranges
        // there are to share out.
        const QString path = save_stream(http, media_entry(server.url(QStringLiteral("/media/v.mp4")), LARGE.size()),
                                         folder_->path(), TITLE, {{}, &range});
        if (saved != nullptr) {
            *saved = path;
        }
    } catch (const StreamBackendError& failure) {
        return failure.text();
    }
    return {};
}

// The rows upset a single answer among the parallel ones. A cut range is continued and the others
// go on as before; a refusal, whether 403 or 429, makes the client return to one connection.
void TestStreamTransfer::several_ranges_arrive_at_once_into_one_file_data() {
    QTest::addColumn<QString>("unkind");            // what the answer to the third request does
    QTest::addColumn<bool>("parallel_to_the_end");  // false: the last ranges come over one connection
    QTest::newRow("paced connections") << QString() << true;
    QTest::newRow("a range cut in the middle while the others go on") << QStringLiteral("cut") << true;
    QTest::newRow("a parallel range refused") << QStringLiteral("403") << false;
    QTest::newRow("a parallel range refused as too many") << QStringLiteral("429") << false;
}

void TestStreamTransfer::several_ranges_arrive_at_once_into_one_file() {
    QFETCH(QString, unkind);
    QFETCH(bool, parallel_to_the_end);
    std::atomic<int> answered = 0;
    // The answer is built as usual and then spoilt if it is the one chosen, so the other ranges
    // run at the same pace in each row.
    LoopbackHttpServer server([&](const HttpRequest& request) {
        HttpResponse response = paced(request);
        if (answered++ == 1) {  // the first request of the second connection
            if (unkind == u"cut") {
                // The connection closes 131075 bytes into the range, an odd place inside it, so
                // the continuation cannot be mistaken for the start of another range.
                response.close_after = PIECE / 2 + 3;
            } else if (!unkind.isEmpty()) {
                // The column holds the status as text, so one branch serves 403 and 429.
                response = HttpResponse::text(unkind.toInt(), "no");
            }
        }
        return response;
    });
    put_user_files();
    QString saved;
    QCOMPARE(save_in_pieces(server, give_up_after_a_while(), &saved), QString());
    QVERIFY(file_bytes(saved) == LARGE);
    QVERIFY(only_user_files_and({QFileInfo(saved).fileName()}));
    const QList<HttpRequest> requests = server.requests();
    // answers_under_way is how many other answers were running when a request arrived. A value of
    // 3 thus means four at once.
    const auto most_at_once = std::max_element(requests.cbegin(), requests.cend(), [](const auto& a, const auto& b) {
                                  return a.answers_under_way < b.answers_under_way;
                              })->answers_under_way;
    // At least 1 shows that ranges did overlap, and at most 3 that there were never more than four
    // connections. The upper value is not required, because how far the transfer spreads depends
    // on the row and on timing.
    QVERIFY2(most_at_once >= 1 && most_at_once <= 3, qPrintable(QString::number(most_at_once)));
    // Every range is asked whole once, but for what a cut range still needed.
    QList<qint64> starts;
    for (const HttpRequest& request : requests) {
        starts.append(first_byte_asked(request));
    }
    // Parallel requests reach the server in no fixed order, so both lists are sorted before they
    // are compared.
    std::sort(starts.begin(), starts.end());
    QList<qint64> expected;
    // Nine starts: 0, 262144 and so on up to 2097152, the last for the ragged end of 5 bytes.
    for (qint64 first = 0; first < LARGE.size(); first += PIECE) {
        expected.append(first);
    }
    // The second entry of the log, the same request that the counter in the handler picked out.
    const qint64 unkindly_answered = first_byte_asked(requests.value(1));
    if (unkind == u"cut") {
        // If that range started at 262144, the continuation starts at 262144 + 131075 = 393219.
        // Its first half must not be asked for again.
        expected.append(unkindly_answered + PIECE / 2 + 3);
    } else if (!unkind.isEmpty()) {
        expected.append(unkindly_answered);  // asked again over the first connection
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(starts, expected);
    // The last three ranges of the file: over one connection once the site refused the added ones.
    for (const HttpRequest& request : requests) {
        // From 6 * PIECE on there are three ranges left: the seventh, the eighth and the 5 bytes
        // at the end. By then the refusal is long known, so none of them may overlap another
        // answer.
        if (first_byte_asked(request) >= 6 * PIECE && !parallel_to_the_end) {
            QCOMPARE(request.answers_under_way, 0);
        }
    }
}

void TestStreamTransfer::closing_while_four_ranges_run_ends_within_two_seconds() {
    std::atomic<bool> closing = false;
    QElapsedTimer since_closing;
    LoopbackHttpServer server([&](const HttpRequest& request) {
        // Three answers under way and this one make four. The second condition keeps a later
        // request from starting the clock again after the close.
        if (request.answers_under_way >= 3 && !closing) {
            // The clock starts before the flag is raised, so it covers the whole time the client
            // takes to notice and to end.
            since_closing.start();
            closing = true;
        }
        HttpResponse response = paced(request);
        // 16 pieces at 200 ms make a range last about 3.2 seconds, more than the 2 allowed. A
        // close that waited for the running ranges to finish would fail the check.
        response.drip_delay_ms = 200;  // slower than the close
        return response;
    });
    put_user_files();
    QCOMPARE(save_in_pieces(server, [&] { return closing.load(); }), QStringLiteral("transferência interrompida"));
    // Shows that four ranges really were running at once; otherwise the flag would never have been
    // raised.
    QVERIFY(closing);
    QVERIFY2(since_closing.elapsed() < 2000, qPrintable(QString::number(since_closing.elapsed())));
    QVERIFY(only_user_files_and({}));
}

void TestStreamTransfer::a_disk_that_fills_under_parallel_ranges_ends_with_the_cause() {
#ifndef Q_OS_LINUX
    QSKIP("small test disks are mounted on Linux only");
#else
    if (const QString reason = scratch_mount::unavailable_reason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    // LARGE takes about 2049 KiB of the 3072. With the 1600 KiB written later the sum is about
    // 3649, so the disk must run out while the ranges are still arriving.
    const scratch_mount::SmallDisk disk(folder_->path(), 3072);  // LARGE fits, until something else takes room
    QVERIFY(disk.mounted());
    // After the mount, because files put into the folder before it would be hidden beneath the new
    // disk.
    put_user_files();
    const QString filler = folder_->filePath(QStringLiteral("other program's file"));
    std::atomic<bool> filled = false;
    LoopbackHttpServer server([&](const HttpRequest& request) {
        // The number of running answers is tested first, so the flag is not used up by an early
        // request. exchange() returns the old value, and so exactly one request writes the filler.
        if (request.answers_under_way >= 2 && !filled.exchange(true)) {
            write_file(filler, QByteArray(1600 * 1024, 'f'));  // another program fills the disk meanwhile
        }
        return paced(request);
    });
    const QString failure = save_in_pieces(server, give_up_after_a_while());
    QVERIFY(filled);
    // Removed before the folder is checked, as it would otherwise count as something the transfer
    // left behind.
    QFile::remove(filler);
    // Told by the write that failed, or by the look at the free space before the next range.
    QVERIFY2(failure.startsWith(QStringLiteral("não foi possível gravar o arquivo: o disco está cheio")) ||
                 failure.startsWith(QStringLiteral("o arquivo é maior que o espaço livre no disco")),
             qPrintable(failure));
    QVERIFY(only_user_files_and({}));
#endif
}

void TestStreamTransfer::a_stream_that_brings_nothing_ends_at_its_silence_limit() {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::text(503, "busy"); });
    SiteConfig config = loopback_config();
    config.first_resume_wait_ms = 40;  // 40, 80, 160 ms…: the limit comes before the eighth failure
    // The first two waits add up to 120 ms, and the third would bring the sum to 280. The limit of
    // 200 ms is therefore reached after a few failures.
    config.silence_limit_ms = 200;
    BlockingHttp http(config, give_up_after_a_while(), TEST_FLOOR);
    put_user_files();
    QString failure;
    try {
        save_stream(http, media_entry(server.url(QStringLiteral("/media/v.mp4")), MEDIA.size()), folder_->path(),
                    TITLE);
    } catch (const StreamBackendError& busy) {
        failure = busy.text();
    }
    // The number of tries depends on timing, so the text is checked on both sides of it and the
    // number itself left open.
    QVERIFY2(failure.contains(QStringLiteral("a transferência caiu e não pôde ser retomada (")) &&
                 failure.endsWith(QStringLiteral("): o servidor respondeu HTTP 503")),
             qPrintable(failure));
    // Fewer requests than the count of failures that would also end the transfer, which proves
    // that it was the time limit that ended it.
    QVERIFY2(server.requests().size() < StreamRetry::FAILURES_IN_A_ROW, qPrintable(failure));
    QVERIFY(only_user_files_and({}));
}

void TestStreamTransfer::the_part_file_lies_in_the_jobs_work_folder() {
    // Looked at while the transfer runs: a program killed then leaves nothing the next job's sweep misses.
    QStringList visible;
    // Filled in by the server's handler while the client waits for its answer, the one moment when
    // the part file is sure to be in use.
    QStringList parts;
    LoopbackHttpServer server([&](const HttpRequest& request) {
        // Looks again at each request until a part file is found, then keeps that first view for
        // the checks below.
        if (parts.isEmpty()) {
            visible = QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // QDir::Hidden is needed to enter a folder whose name starts with a dot, and
            // Subdirectories to look inside it. The listing above leaves hidden entries out on
            // purpose.
            QDirIterator found(folder_->path(), {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
            while (found.hasNext()) {
                parts.append(QDir(folder_->path()).relativeFilePath(found.next()));
            }
        }
        return honest(request);
    });
    QString saved;
    QCOMPARE(save(server.url(QStringLiteral("/media/v.mp4")), MEDIA.size(), &saved), QString());
    // While the transfer runs the person sees nothing in the folder, neither the part file nor the
    // folder that holds it.
    QCOMPARE(visible, QStringList());
    QCOMPARE(parts.size(), 1);
    QVERIFY2(parts.first().startsWith(QStringLiteral(".vostrel-")), qPrintable(parts.first()));
    // No user files are put down in this case, so the title is free and gets no " (1)".
    QCOMPARE(QFileInfo(saved).fileName(), TITLE + QStringLiteral(".mp4"));
    // Listed with QDir::Hidden this time, so a work folder left behind after the success would
    // show.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{TITLE + QStringLiteral(".mp4")});
}

void TestStreamTransfer::an_unverified_certificate_is_never_retried() {
    if (running_under_wine()) {
        QSKIP(wine_cannot_serve_tls());
    }
    // Issued for 127.0.0.1 by the project's test CA, which nothing here trusts.
    const QString tls = QStringLiteral(VOSTREL_FIXTURES "/tls/");
    const QSslCertificate certificate(file_bytes(tls + QStringLiteral("site.pem")));
    const QSslKey key(file_bytes(tls + QStringLiteral("site.key")), QSsl::Rsa);
    // A fixture that failed to load would give a failed connection too, and for the wrong reason.
    QVERIFY(!certificate.isNull() && !key.isNull());
    LoopbackHttpServer server(honest);
    server.use_tls(certificate, key);
    std::atomic<int> connections = 0;
    // Used here just to count connections: it answers false each time, so none is to be reset.
    server.reset_connections([&connections] {
        ++connections;
        return false;
    });
    SiteConfig config = loopback_config();
    // loopback_config() asks for http, and with that the client would turn the https address away
    // before it ever met the certificate.
    config.required_scheme = QStringLiteral("https");
    BlockingHttp http(config, give_up_after_a_while(), TEST_FLOOR);
    put_user_files();
    QString failure;
    try {
        save_stream(
            http,
            media_entry(
                server.url(QStringLiteral("/media/v.mp4")).replace(QStringLiteral("http:"), QStringLiteral("https:")),
                MEDIA.size()),
            folder_->path(), TITLE);
    } catch (const StreamBackendError& refused) {
        failure = refused.text();
    }
    QVERIFY2(failure.startsWith(QStringLiteral("a conexão segura com o site falhou")), qPrintable(failure));
    // A single connection: a certificate that fails once will fail again, so the resumes that
    // other dropped transfers get would only delay the message.
    QCOMPARE(connections.load(), 1);
    QVERIFY(only_user_files_and({}));
}

void TestStreamTransfer::closing_during_the_wait_before_a_resume_ends_it_at_once() {
    std::atomic<bool> closing = false;
    LoopbackHttpServer server([&](const HttpRequest&) {
        closing = true;  // the window closes while the transfer waits to go on
        return HttpResponse::text(503, "busy");
    });
    SiteConfig config = loopback_config();
    // The wait set here is a minute, while the case allows 10 seconds. The client therefore has to
    // look at the cancel function during its wait and not just after it.
    config.first_retry_wait_ms = 60000;
    BlockingHttp http(
        config, [&] { return closing.load(); }, TEST_FLOOR);
    put_user_files();
    QElapsedTimer ending;
    ending.start();
    QString failure;
    try {
        save_stream(http, media_entry(server.url(QStringLiteral("/media/v.mp4")), MEDIA.size()), folder_->path(),
                    TITLE);
    } catch (const StreamBackendError& closed) {
        failure = closed.text();
    }
    // The text is that of an interruption, not of the 503 that led to the wait.
    QCOMPARE(failure, QStringLiteral("transferência interrompida"));
    QVERIFY(ending.elapsed() < 10000);
    QCOMPARE(asked_ranges(server), 1);
    QVERIFY(only_user_files_and({}));
}

void TestStreamTransfer::requests_outside_the_site_are_refused_without_traffic_data() {
    QTest::addColumn<bool>("player");
    QTest::addColumn<QString>("text");
    QTest::newRow("stream") << false << QStringLiteral("endereço de stream fora do site recusado: localhost");
    QTest::newRow("player") << true << QStringLiteral("endereço fora do site recusado");
}

void TestStreamTransfer::requests_outside_the_site_are_refused_without_traffic() {
    QFETCH(bool, player);
    QFETCH(QString, text);
    LoopbackHttpServer server(honest);
    // The address of a server that is running and would answer, but under a name the settings do
    // not list. A client that let the request out would thus leave a trace in the log.
    const QUrl elsewhere(
        server.url(QStringLiteral("/x")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")));
    BlockingHttp http(loopback_config(), give_up_after_a_while());
    QString failure;
    try {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // Both kinds of request pass through the same check here, and each has a text of its own.
        // The player's does not name the host.
        if (player) {
            http.post(elsewhere, {{"Content-Type", "application/json"}}, "{}", 1000);
        } else {
            http.get_range({elsewhere, 0, 99}, sink);
        }
    } catch (const StreamBackendError& refused) {
        failure = refused.failure().detail;
    }
    QCOMPARE(failure, text);
    // The refusal has to come before a connection is made, not after the answer.
    QCOMPARE(server.requests().size(), 0);
}

// The API, the pictures and the streams each have hosts of their own: a redirect from one kind's host
// to another kind's is as far outside as any other host.
void TestStreamTransfer::each_kind_of_request_is_redirected_only_to_its_own_hosts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("own_host");     // the one host of the request's kind
    QTest::addColumn<QString>("target_host");  // where the redirect leads: the other kinds' host, unless the same
    const QString loopback = QStringLiteral("127.0.0.1");
    const QString by_name = QStringLiteral("localhost");
    // In a row that crosses kinds, the target host is one the settings do allow, only for the
    // other kinds. The last row stays within one host and is the one redirect that must be
    // followed.
    QTest::newRow("picture to a stream host and back") << QStringLiteral("image") << by_name << loopback;
    QTest::newRow("stream to the picture host") << QStringLiteral("stream") << loopback << by_name;
    QTest::newRow("API to a stream host") << QStringLiteral("api") << loopback << by_name;
    QTest::newRow("picture within its own host") << QStringLiteral("image") << loopback << loopback;
}

void TestStreamTransfer::each_kind_of_request_is_redirected_only_to_its_own_hosts() {
    QFETCH(QString, kind);
    QFETCH(QString, own_host);
    QFETCH(QString, target_host);
    quint16 port = 0;
    // The port is captured by reference because it is not known until the server exists. It is set
    // right after, before any request can come in.
    LoopbackHttpServer server([&port, target_host](const HttpRequest& request) {
        if (request.path == "/start") {
            return HttpResponse::redirect(QStringLiteral("http://%1:%2/end").arg(target_host).arg(port));
        }
        return honest(request);
    });
    port = quint16(QUrl(server.url(QStringLiteral("/"))).port());
    // There are just two names for this machine: one goes to the kind under test, the other to
    // both remaining kinds.
    const QString other_host = own_host == u"localhost" ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
    const QString start = QStringLiteral("http://%1:%2/start").arg(own_host).arg(port);
    SiteConfig config = loopback_config();
    config.player_endpoint = QUrl(kind == u"api" ? start : QStringLiteral("http://%1/player").arg(other_host));
    config.image_hosts = {kind == u"image" ? own_host : other_host};
    config.media_host_suffixes = {kind == u"stream" ? own_host : other_host};
    BlockingHttp http(config, give_up_after_a_while());
    QString failure;
    try {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        if (kind == u"api") {
            http.post(QUrl(start), {{"Content-Type", "application/json"}}, "{}", 1000);
        } else if (kind == u"image") {
            http.get_image(QUrl(start), {}, qint64(1024) * 1024, 10000);
        } else {
            http.get_range({QUrl(start), 0, 99}, sink);
        }
    } catch (const StreamBackendError& refused) {
        failure = refused.failure().detail;
    }
    // The expectation follows from the hosts alone: a redirect is followed when it stays on the
    // kind's own host, and otherwise fails with the target's name in the text.
    const bool followed = target_host == own_host;
    QCOMPARE(failure,
             followed ? QString() : QStringLiteral("redirecionamento para um endereço fora do site: ") + target_host);
    const QList<HttpRequest> requests = server.requests();
    // Counting the arrivals at "/end" shows that a refused redirect was never requested, not
    // merely that its answer was thrown away.
    QCOMPARE(std::count_if(requests.cbegin(), requests.cend(), [](const HttpRequest& r) { return r.path == "/end"; }),
             followed ? 1 : 0);
}

void TestStreamTransfer::player_answer_beyond_its_limit_is_refused_data() {
    QTest::addColumn<bool>("endless");
    QTest::newRow("long") << false;
    QTest::newRow("endless") << true;
}

void TestStreamTransfer::player_answer_beyond_its_limit_is_refused() {
    QFETCH(bool, endless);
    LoopbackHttpServer server([endless](const HttpRequest&) {
        // 65536 bytes against the limit of 10000 given to post() below. The endless variant never
        // finishes, so the limit has to be applied while the bytes arrive.
        HttpResponse response = HttpResponse::text(200, QByteArray(64 * 1024, '{'), "application/json");
        response.endless = endless;
        return response;
    });
    BlockingHttp http(loopback_config(), give_up_after_a_while());
    QString failure;
    try {
        http.post(QUrl(server.url(QStringLiteral("/player"))), {{"Content-Type", "application/json"}}, "{}", 10000);
    } catch (const StreamBackendError& refused) {
        failure = refused.failure().detail;
    }
    QCOMPARE(failure, QStringLiteral("resposta do site grande demais"));
}

void TestStreamTransfer::site_answer_that_drips_ends_at_its_deadline() {
    LoopbackHttpServer server([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, QByteArray(64 * 1024, '{'), "application/json");
        response.endless = true;
        // 2048 bytes every 200 ms give about 30 KiB in the floor window, well over the 1024 it
        // asks for, and about 40 KiB by the answer deadline of 4 seconds, far from the limit of 8
        // MiB. That leaves the deadline as the guard that can end it.
        response.drip_bytes = 2048;  // above the floor speed, far below the answer's limit
        response.drip_delay_ms = 200;
        return response;
    });
    BlockingHttp http(loopback_config(), give_up_after_a_while(), TEST_FLOOR);
    QString failure;
    try {
        http.post(QUrl(server.url(QStringLiteral("/player"))), {{"Content-Type", "application/json"}}, "{}",
                  qint64(8) * 1024 * 1024);
    } catch (const StreamBackendError& refused) {
        failure = refused.failure().detail;
    }
    QCOMPARE(failure, QStringLiteral("o servidor demorou demais para responder"));
}

void TestStreamTransfer::refusal_with_a_long_body_is_told_at_once() {
    // More than Qt holds for a reply: a body nobody reads stops the reply until the stall limit.
    LoopbackHttpServer server(
        [](const HttpRequest&) { return HttpResponse::text(403, QByteArray(4 * 1024 * 1024, 'x')); });
    // The stall limit is set above the 10 seconds checked below, so a client that waits for the
    // unread body until that limit fails the case by time.
    BlockingHttp http(loopback_config(), give_up_after_a_while(), {.stall_limit_ms = 15000});
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer ending;
    ending.start();
    int status = 0;
    try {
        http.get_range({QUrl(server.url(QStringLiteral("/media/v.mp4"))), 0, 99}, sink);
    } catch (const StreamBackendError& refused) {
        status = refused.http_status();
    }
    QCOMPARE(status, 403);
    QVERIFY(ending.elapsed() < 10000);
    // The body of a refusal is not part of the stream, and none of it may reach the file.
    QCOMPARE(sink.size(), 0);
}

// Where "full" is false the row tests a read-only folder. Where nobody tells a size, the lack of
// room can show only when a write fails; with a size, it can be seen beforehand.
void TestStreamTransfer::disk_faults_end_with_a_clear_text_and_leave_nothing_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("resumed");       // the first answer is cut: the disk fills in the answer that goes on
    QTest::addColumn<QString>("size_from");  // who tells the size: "site", "server" or nobody
    QTest::addColumn<QString>("text");
    // The system's own words for the error follow the Portuguese ones, in whatever language it speaks.
    const auto system_words = [](std::errc code) {
        return QString::fromLocal8Bit(std::make_error_code(code).message());
    };
    const QString full_text = QString::fromUtf16(DISK_FULL) + QStringLiteral(": não foi possível gravar o arquivo: ") +
                              system_words(std::errc::no_space_on_device);
    // No size is told anywhere, so the disk fills while the bytes arrive.
    QTest::newRow("full disk") << true << false << QString() << full_text;
    QTest::newRow("full disk during a resume") << true << true << QString() << full_text;
    // A size told beyond the free space is refused before the first byte.
    const QString no_room =
        QStringLiteral("o arquivo é maior que o espaço livre no disco; libere espaço no disco ou escolha outra pasta");
    QTest::newRow("size from the site beyond the free space") << true << false << QStringLiteral("site") << no_room;
    QTest::newRow("size from the first answer beyond the free space")
        << true << false << QStringLiteral("server") << no_room;
    QTest::newRow("read-only folder") << false << false << QString()
                                      << QStringLiteral(
                                             "a pasta escolhida é somente leitura; escolha outra pasta, por exemplo "
                                             "Documentos ou Música: não foi possível criar o arquivo: ");
}

void TestStreamTransfer::disk_faults_end_with_a_clear_text_and_leave_nothing() {
#ifndef Q_OS_LINUX
    QSKIP("small and read-only test disks are mounted on Linux only");
#else
    QFETCH(bool, full);
    QFETCH(bool, resumed);
    QFETCH(QString, size_from);
    QFETCH(QString, text);
    if (const QString reason = scratch_mount::unavailable_reason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    std::atomic<int> answered = 0;
    LoopbackHttpServer server([&](const HttpRequest& request) {
        const auto [first, last] = asked(request);
        // A "*" as the total keeps the size unknown, so in those rows the client cannot compare it
        // with the free space and has to run into the full disk.
        HttpResponse response = partial(first, last, size_from == u"server" ? QByteArray::number(MEDIA.size()) : "*",
                                        MEDIA.mid(first, last - first + 1));
        // The counter moves only in the row with a resume, whose first answer is cut so that the
        // disk fills during a later one.
        if (resumed && answered++ == 0) {
            response.close_after = 1000;
        }
        return response;
    });
    std::unique_ptr<scratch_mount::SmallDisk> disk;
    std::unique_ptr<scratch_mount::ReadOnlyFolder> read_only;
    if (full) {
        // 128 KiB for a file of about 300 KiB. The disk is mounted before the user's files are
        // written, so that they lie on it and are seen by the check at the end.
        disk = std::make_unique<scratch_mount::SmallDisk>(folder_->path(), 128);  // MEDIA does not fit
        QVERIFY(disk->mounted());
        put_user_files();
    } else {
        put_user_files();
        // The other way round from the full disk: the user's files go in first, because nothing
        // can be written once the folder is read-only.
        read_only = std::make_unique<scratch_mount::ReadOnlyFolder>(folder_->path());
        QVERIFY(read_only->mounted());
    }
    // The words for the person first, the system's own after them, for the log.
    const QString failure = save(server.url(QStringLiteral("/media/v.mp4")),
                                 size_from == u"site" ? std::optional<qint64>(MEDIA.size()) : std::nullopt);
    // Only the beginning is compared, since in the read-only row the system's own words follow the
    // text given.
    QVERIFY2(failure.startsWith(text), qPrintable(failure));
    QVERIFY(only_user_files_and({}));
    QVERIFY(!resumed || server.requests().size() >= 2);  // the transfer did go on after the cut
    if (size_from == u"site") {
        // The size from the site is compared with the free space before the first request, so the
        // server's log must be empty.
        QCOMPARE(server.requests().size(), 0);  // known before anything is asked
    }
#endif
}

// The titles put a cut at an awkward place: in a surrogate pair, between a letter and its accent,
// or inside one endless cluster. Some reach the limit of 150 UTF-16 units first, others the limit
// in bytes.
void TestStreamTransfer::long_titles_are_cut_to_what_the_file_system_takes_data() {
    QTest::addColumn<QString>("title");
    const QString emoji = QStringLiteral("😀");
    // Joiners and tag letters are invisible marks, which leave a title before it is cut: these clusters
    // are made of what stays, emoji and their skin-tone modifiers.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // one grapheme cluster of two surrogate pairs
    // An emoji takes 4 bytes in UTF-8. With ".mp4" and 8 bytes kept for the tail, 243 of the 255
    // remain for the title, so 60 emoji fit, at 240 bytes.
    QTest::newRow("400 emoji") << emoji.repeated(400);
    // 3 bytes each, so 81 characters make exactly the 243 bytes that remain beside ".mp4". With "
    // (1).mp4" there is room for 239, and so for 79.
    QTest::newRow("400 CJK") << QStringLiteral("漢").repeated(400);
    // The emoji's two units are the 150th and 151st. A cut at 150 would keep half of it, so the
    // title has to end at 149.
    QTest::newRow("surrogate pair at the length cut") << QString(149, u'a') + emoji.repeated(10);
    // Here it is the letter that comes as the 150th unit and its accent as the 151st. Both must
    // go, or the name would end in a bare "e" that the title does not have.
    QTest::newRow("accent at the length cut") << QString(149, u'a') + QStringLiteral("e\u0301") + QString(9, u'b');
    // A thumb with its modifier takes 8 bytes. With 22 of them the title has 60 + 176 = 236 bytes,
    // 248 with ".mp4" and the tail; a 23rd would make 256 and pass the limit of 255.
    QTest::newRow("emoji with a modifier at the byte cut") << QString(60, u'a') + thumb.repeated(30);
    // A single cluster of 601 bytes, so cutting between clusters would leave no title at all. It
    // must be cut inside: the "a" with 121 accents makes 243 bytes.
    QTest::newRow("one cluster longer than a name") << u'a' + QString(300, QChar(0x0301));
    // A thumb with 200 skin-tone modifiers: one cluster of surrogate pairs.
    QTest::newRow("one cluster of surrogate pairs longer than a name")
        << QStringLiteral("\U0001F44D") + QString::fromUcs4(std::u32string(200, U'\U0001F3FD').data(), 200);
}

void TestStreamTransfer::long_titles_are_cut_to_what_the_file_system_takes() {
    QFETCH(QString, title);
    // What the file systems count (UTF-16 units on Windows' disks, bytes of UTF-8 on Linux's and on
    // shares of Linux origin), and the room kept for the longest part-file tail, ".99.part".
    const auto fits = [](const QString& name) { return std::max(name.size(), name.toUtf8().size()) + 8 <= 255; };
    LoopbackHttpServer server(honest);
    // The same title is saved twice into one folder. The first round gets the plain name and the
    // second finds it taken, so the longer suffix leaves less room for the title.
    for (const QString& suffix : {QStringLiteral(".mp4"), QStringLiteral(" (1).mp4")}) {
        QString saved;
        QCOMPARE(save(server.url(QStringLiteral("/media/v.mp4")), MEDIA.size(), &saved, title), QString());
        QVERIFY(file_bytes(saved) == MEDIA);
        const QString name = QFileInfo(saved).fileName();
        QVERIFY2(name.endsWith(suffix) && fits(name), qPrintable(name));
        const QString kept = name.chopped(suffix.size());
        // What is kept must be the untouched beginning of the title: shortened, but with nothing
        // replaced.
        QVERIFY(title.startsWith(kept));
        // Cut between two clusters (between code points only inside a first cluster that is too long
        // alone), and no earlier than it must: the next piece would pass a limit.
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, title);
        clusters.setPosition(kept.size());
        qsizetype next = 0;
        // At a boundary, the next piece that could have been kept is a whole cluster.
        if (clusters.isAtBoundary()) {
            next = clusters.toNextBoundary();
        } else {
            // Inside a cluster is allowed only if that cluster starts the title, that is, if the
            // boundary before the cut is position 0. The next piece is then one code point, two
            // units long when it is a surrogate pair.
            QCOMPARE(clusters.toPreviousBoundary(), 0);
            next = kept.size() + (title.at(kept.size()).isHighSurrogate() ? 2 : 1);
            // A last unit that is a high surrogate would mean that a pair was torn apart.
            QVERIFY(!kept.back().isHighSurrogate());
        }
        // Shows that the cut did not come too early: with the next piece the title would be over
        // 150 units, or the name too long for the file system. For 149 letters and an emoji the
        // next boundary is 151, so the first condition holds.
        QVERIFY(next > 150 || !fits(title.left(next) + suffix));
    }
}

// The expected text is advice in Portuguese with Qt's own words in brackets, so a person learns
// what to do and a log still has the cause.
void TestStreamTransfer::network_failures_are_told_in_portuguese_data() {
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused")
        << QNetworkReply::ConnectionRefusedError << QStringLiteral("Connection refused")
        << QStringLiteral(
               "o site recusou a conexão; verifique a conexão com a internet e tente de novo (Connection refused)");
    QTest::newRow("host not found")
        << QNetworkReply::HostNotFoundError << QStringLiteral("Host x not found")
        << QStringLiteral("não foi possível conectar ao site; verifique a conexão com a internet (Host x not found)");
    QTest::newRow("time-out") << QNetworkReply::TimeoutError << QStringLiteral("Socket operation timed out")
                              << QStringLiteral(
                                     "o site demorou demais para responder; tente de novo daqui a pouco (Socket "
                                     "operation timed out)");
    // An operation canceled gets the words of a time-out, since reaching the stall limit is what
    // this row stands for.
    QTest::newRow("stall limit")
        << QNetworkReply::OperationCanceledError << QStringLiteral("Operation canceled")
        << QStringLiteral("o site demorou demais para responder; tente de novo daqui a pouco (Operation canceled)");
    QTest::newRow("certificate") << QNetworkReply::SslHandshakeFailedError
                                 << QStringLiteral(
                                        "SSL handshake failed: The certificate is self-signed, and untrusted")
                                 << QStringLiteral(
                                        "a conexão segura com o site falhou; confira a data e a hora do computador e "
                                        "a rede (SSL handshake failed: The certificate is self-signed, and "
                                        "untrusted)");
    // The error code is the generic one for unknown failures, so only the detail can tell a
    // missing TLS backend from the rest.
    QTest::newRow("no TLS backend") << QNetworkReply::UnknownNetworkError << QStringLiteral("TLS initialization failed")
                                    << QStringLiteral(
                                           "o suporte a conexões seguras (TLS) não está disponível neste computador; "
                                           "reinstale o Vostrel-Tube Downloader (TLS initialization "
                                           "failed)");
    QTest::newRow("too many redirects") << QNetworkReply::TooManyRedirectsError << QStringLiteral("Too many redirects")
                                        << QStringLiteral(
                                               "o site respondeu de um jeito que este programa não aceita; tente de "
                                               "novo mais tarde (Too many redirects)");
    QTest::newRow("closed early")
        << QNetworkReply::RemoteHostClosedError << QStringLiteral("Connection closed")
        << QStringLiteral(
               "a conexão com o site caiu; verifique a conexão com a internet e tente de novo (Connection closed)");
    // A code without advice of its own falls back to the general sentence about the connection.
    QTest::newRow("uncommon") << QNetworkReply::ProtocolFailure << QStringLiteral("Protocol error")
                              << QStringLiteral(
                                     "a conexão com o site falhou; verifique a conexão com a internet e tente de novo "
                                     "(Protocol error)");
}

void TestStreamTransfer::network_failures_are_told_in_portuguese() {
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    // A plain function of code and detail, so the rows need neither server nor client.
    QCOMPARE(network_failure_text(error, detail), text);
}

void TestStreamTransfer::file_failures_are_told_in_portuguese_data() {
    QTest::addColumn<std::errc>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("full")
        << std::errc::no_space_on_device << QStringLiteral("No space left on device")
        << QStringLiteral(
               "o disco está cheio; libere espaço no disco ou escolha outra pasta (No space left on device)");
    // Permission and a read-only folder both advise another folder, but name different causes, so
    // a person knows which one to look into.
    QTest::newRow("no permission") << std::errc::permission_denied << QStringLiteral("Permission denied")
                                   << QStringLiteral(
                                          "sem permissão para gravar na pasta escolhida; escolha outra pasta, por "
                                          "exemplo Documentos ou Música (Permission denied)");
    QTest::newRow("read-only") << std::errc::read_only_file_system << QStringLiteral("Read-only file system")
                               << QStringLiteral(
                                      "a pasta escolhida é somente leitura; escolha outra pasta, por exemplo "
                                      "Documentos ou Música (Read-only file system)");
    QTest::newRow("name too long")
        << std::errc::filename_too_long << QStringLiteral("File name too long")
        << QStringLiteral(
               "o nome do arquivo é longo demais; escolha uma pasta mais perto da raiz do disco (File name too long)");
    // An error without Portuguese words comes back as its detail alone, with no brackets. The case
    // below uses this equality to tell which result to expect from a tool's message.
    QTest::newRow("uncommon") << std::errc::bad_file_descriptor << QStringLiteral("Bad file descriptor")
                              << QStringLiteral("Bad file descriptor");
}

void TestStreamTransfer::file_failures_are_told_in_portuguese() {
    QFETCH(std::errc, code);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    // Goes through the generic category, so the same rows hold on each platform, whatever numbers
    // its system errors have.
    QCOMPARE(file_failure_text(std::make_error_code(code), detail), text);
    // A tool prints the C library's English text: the same words come out of it.
    QCOMPARE(tool_failure_text(QStringLiteral("Error writing trailer: ") + detail),
             text == detail ? QStringLiteral("Error writing trailer: ") + detail
                            : text.replace(QStringLiteral("("), QStringLiteral("(Error writing trailer: ")));
#ifdef EDQUOT
    // std::errc has no value for an exceeded quota, so the code is built from the number and the
    // generic category, and cannot be a row of the table. To the person a used-up quota reads the
    // same as a full disk. The guard is there because not every platform defines EDQUOT.
    QCOMPARE(file_failure_text({EDQUOT, std::generic_category()}, QStringLiteral("Disk quota exceeded")),
             QStringLiteral("o disco está cheio; libere espaço no disco ou escolha outra pasta (Disk quota exceeded)"));
#endif
}

// Makes a main() with a QCoreApplication, which gives the network classes their event loop without
// needing a display. The moc output is included after it because the class with Q_OBJECT is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestStreamTransfer)
#include "test_stream_transfer.moc"
