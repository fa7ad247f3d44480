/*
 * Times the MP4 job and yt-dlp against a loopback server that either caps each connection or cuts
 * connections at fixed marks of total traffic. Both clients draw on the same media and the same
 * traffic counter, so the server is set anew before each phase, and again between the two dropping
 * phases to give both the same starting point. A measurement in which some run leaves no single
 * MP4 yields no value, and its row then shows a failure and a ratio of 0.
 */
#include "unkind_site_figures.h"

#include "backends/stream_adapter.h"
#include "join_media.h"
#include "measure.h"
#include "stream/site_stream_backend.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

namespace {

constexpr int RUNS = 3;
constexpr qint64 MIB = qint64(1024) * 1024;
constexpr qint64 DROP_EVERY = 8 * MIB;
constexpr qint64 CAP_CHUNK = 64 * 1024;  // 64 KiB every 8 ms: about 8 MiB/s per connection
constexpr int CAP_DELAY_MS = 8;
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");

// Serves the two streams (/s/video, /s/audio) and the DASH folder, each connection capped or not,
// and cuts the connection whenever its traffic, counted over all answers, passes a multiple of
// DROP_EVERY when drops are on.
class UnkindServer final {
public:
    // `folder_` is declared before `media_` and so is built first; it has to read the parameter,
    // as the member does not exist yet.
    explicit UnkindServer(const JoinMedia& media)
        : folder_(LoopbackHttpServer::folder(media.dash_folder)),
          media_(media),
          server_([this](const HttpRequest& request) { return answer(request); }) {}

    void set(bool capped, bool dropping) {
        const std::lock_guard lock(mutex_);
        capped_ = capped;
        dropping_ = dropping;
        // The next phase starts at the first mark again. Between the runs of one phase the count
        // goes on, so the cuts fall at different places in each run.
        served_ = 0;
    }
    QString url(const QString& path) const { return server_.url(path); }

private:
    HttpResponse answer(const HttpRequest& request) {
        HttpResponse response = request.path == "/s/video"   ? HttpResponse::file(media_.video, "video/mp4")
                                : request.path == "/s/audio" ? HttpResponse::file(media_.audio, "audio/mp4")
                                                             : folder_(request);
        // The lock covers the modes and the counter, which parallel requests share. The answer
        // itself is built before it, so file look-ups do not wait for each other.
        const std::lock_guard lock(mutex_);
        if (capped_) {
            response.drip_bytes = CAP_CHUNK;
            response.drip_delay_ms = CAP_DELAY_MS;
        }
        // The length that was asked for, not the size of the file: a client fetching in ranges
        // would otherwise be charged the whole file for each request.
        const qint64 length = body_length(request, response);
        // The first mark strictly above the count. With 6 MiB served and 4 MiB asked, the mark is
        // 8 MiB: the answer closes after 2 MiB less one byte and the count moves to 8 MiB, which
        // makes 16 MiB the next mark. An answer spanning several marks is cut at the first.
        const qint64 next_drop = (served_ / DROP_EVERY + 1) * DROP_EVERY;
        // An answer that reaches the mark is cut just before it, so ranges that end on it are cut too.
        if (dropping_ && served_ + length >= next_drop) {
            response.close_after = next_drop - served_ - 1;
            served_ = next_drop;
        } else {
            served_ += length;
        }
        return response;
    }

    // How many body bytes the request should bring. It understands a single range with a start,
    // with or without an end; other forms, and answers held in memory, count in full.
    static qint64 body_length(const HttpRequest& request, const HttpResponse& response) {
        const qint64 size = response.file_path.isEmpty() ? response.body.size() : QFileInfo(response.file_path).size();
        static const QRegularExpression range(QStringLiteral(R"(^bytes=(\d+)-(\d*)$)"));
        const auto asked = range.match(QString::fromLatin1(request.headers.value("range")));
        if (!asked.hasMatch() || response.file_path.isEmpty()) {
            return size;
        }
        const qint64 first = asked.captured(1).toLongLong();
        // An end past the file is pulled back to its last byte: for 1000 bytes, 900-1999 gives
        // 100. A start past the end would give a negative length, which the next line turns into
        // 0.
        const qint64 last = asked.captured(2).isEmpty() ? size - 1 : std::min(asked.captured(2).toLongLong(), size - 1);
        return std::max<qint64>(0, last - first + 1);
    }

    LoopbackHttpServer::Handler folder_;
    JoinMedia media_;
    std::mutex mutex_;
    bool capped_ = false;
    bool dropping_ = false;
    qint64 served_ = 0;
    LoopbackHttpServer server_;  // last: it stops before the state it reads goes away
};

// The job's time, or nothing when it did not end with the MP4.
std::optional<double> timed_job(const QString& folder, const std::function<void()>& job) {
    bool complete = true;
    const double elapsed = measure::median_ms(RUNS, [&] {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        job();
        complete = complete && QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files).size() == 1;
    });
    return complete ? std::optional(elapsed) : std::nullopt;
}

QString shown(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 1) + QStringLiteral(" ms") : QStringLiteral("falhou");
}

// 0 stands for "no ratio" when either side failed; otherwise 1500 ms against 1000 ms gives 1.5.
double ratio(std::optional<double> measured, std::optional<double> reference) {
    return measured && reference ? *measured / *reference : 0.0;
}

}  // namespace

QList<Row> unkind_site_figures(const ExtractorTools& tools, const QString& scratch) {
    const JoinMedia media = make_join_media(tools.ffmpeg, scratch, QStringLiteral("unkind"), 10);
    UnkindServer server(media);
    FakeSite site;
    list_join_streams(site, media, server.url(QString()));
    const QString folder = QDir(scratch).filePath(QStringLiteral("unkind-out"));
    const auto client = [&] {
        FakeJobContext context;
        try {
            StreamAdapter(std::make_shared<SiteStreamBackend>(site.config(), tools.ffmpeg), tools.ffmpeg)
                .download_with_stream_backend(LINK, folder, QStringLiteral("mp4_720"), context);
        } catch (const std::exception&) {
            // told by the missing file
        }
    };
    const auto yt_dlp = [&] { yt_dlp_join(tools, folder, server.url(QStringLiteral("/manifest.mpd"))); };
    const QString size = size_label(media);

    // Capped without drops, then neither, then drops without the cap. The middle phase supplies
    // the reference times for both dropping rows.
    server.set(true, false);
    const std::optional<double> capped_client = timed_job(folder, client);
    const std::optional<double> capped_yt_dlp = timed_job(folder, yt_dlp);
    server.set(false, false);
    const std::optional<double> clean_client = timed_job(folder, client);
    const std::optional<double> clean_yt_dlp = timed_job(folder, yt_dlp);
    server.set(false, true);
    const std::optional<double> dropped_client = timed_job(folder, client);
    // Sets the count back to zero, so that yt-dlp meets its first cut at 8 MiB as the job did.
    server.set(false, true);
    const std::optional<double> dropped_yt_dlp = timed_job(folder, yt_dlp);
    return {{QStringLiteral("MP4 720p job, each connection capped at 8 MiB/s") + size, shown(capped_client),
             with_goal(QStringLiteral("yt-dlp on a DASH manifest of them: ") + shown(capped_yt_dlp), 0.35),
             ratio(capped_client, capped_yt_dlp)},
            {QStringLiteral("MP4 720p job, connection dropped every 8 MiB") + size, shown(dropped_client),
             QStringLiteral("its clean run: ") + shown(clean_client), ratio(dropped_client, clean_client)},
            {QStringLiteral("yt-dlp on DASH, connection dropped every 8 MiB") + size, shown(dropped_yt_dlp),
             QStringLiteral("its clean run: ") + shown(clean_yt_dlp), ratio(dropped_yt_dlp, clean_yt_dlp)}};
}
