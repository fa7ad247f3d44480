/*
 * Times an MP4 720p job against curl fetching the same two streams, both from a local server that
 * delays and throttles its answers, then times the job again while that server resets connections.
 * The client and curl lambdas write to one shared folder, so each empties it before it starts. The
 * resetting runs come last because the switch stays on once set, and their ratio is taken against
 * the clean median measured just before.
 */
#include "real_link_figures.h"

#include "backends/stream_adapter.h"
#include "join_media.h"
#include "measure.h"
#include "stream/site_stream_backend.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"

#include <QDir>
#include <QProcess>

#include <atomic>

namespace {

constexpr int RUNS = 3;
constexpr int LATENCY_MS = 50;
constexpr qint64 CAP_CHUNK = 256 * 1024;  // 256 KiB every 12 ms: about 20 MiB/s per connection
constexpr int CAP_DELAY_MS = 12;
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");

// Serves /s/video and /s/audio as the link lets them through; resets two of three new connections
// when told.
class LinkStandIn final {
public:
    explicit LinkStandIn(const JoinMedia& media)
        : media_(media), server_([this](const HttpRequest& request) { return answer(request); }) {
        // The counter moves only while resetting is on, since && skips the increment otherwise.
        // Counts 0 and 1 are reset and 2 passes, then 3 and 4 are reset and 5 passes, so the
        // pattern starts afresh with the first connection after the switch.
        server_.reset_connections([this] { return resetting_ && connections_++ % 3 != 2; });
    }
    void set_resetting(bool resetting) { resetting_ = resetting; }
    QString url(const QString& path) const { return server_.url(path); }

private:
    // Any path other than /s/video gets the audio file, so a mistyped path does not show up as a
    // missing page.
    HttpResponse answer(const HttpRequest& request) const {
        HttpResponse response = request.path == "/s/video" ? HttpResponse::file(media_.video, "video/mp4")
                                                           : HttpResponse::file(media_.audio, "audio/mp4");
        response.head_delay_ms = LATENCY_MS;
        response.drip_bytes = CAP_CHUNK;
        response.drip_delay_ms = CAP_DELAY_MS;
        return response;
    }

    JoinMedia media_;
    // Atomic because the benchmark flips it while the server's callbacks may be reading it.
    std::atomic<bool> resetting_{false};
    std::atomic<int> connections_{0};
    LoopbackHttpServer server_;  // last: it stops before the state it reads goes away
};

}  // namespace

QList<Row> real_link_figures(const ExtractorTools& tools, const QString& scratch) {
    const JoinMedia media = make_join_media(tools.ffmpeg, scratch, QStringLiteral("link"), 20);
    LinkStandIn link(media);
    FakeSite site;
    list_join_streams(site, media, link.url(QString()));
    const QString folder = QDir(scratch).filePath(QStringLiteral("link-out"));
    const auto fresh_folder = [&] {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    };
    // Shared by all runs of the client and never set back to true: one exception is enough to make
    // the second row read "falhou" with a ratio of 0.
    bool complete = true;
    const auto client = [&] {
        fresh_folder();
        FakeJobContext context;
        try {
            StreamAdapter(std::make_shared<SiteStreamBackend>(site.config(), tools.ffmpeg), tools.ffmpeg)
                .download_with_stream_backend(LINK, folder, QStringLiteral("mp4_720"), context);
        } catch (const std::exception& failure) {
            complete = false;
            qWarning("%s", failure.what());
        }
    };
    const auto curl = [&] {
        fresh_folder();
        const QDir out(folder);
        QProcess run;
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());  // its meter, which --parallel prints even when silent
        run.start(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("--parallel"), QStringLiteral("-o"),
                   out.filePath(QStringLiteral("v.mp4")), link.url(QStringLiteral("/s/video")), QStringLiteral("-o"),
                   out.filePath(QStringLiteral("a.m4a")), link.url(QStringLiteral("/s/audio"))});
        // -1 waits without a time limit, so the measured time spans the whole transfer; the
        // default limit of 30 seconds could end a slow run early.
        run.waitForFinished(-1);
    };
    // The results follow the order of the list: clean[0] is the client's median and clean[1] is
    // curl's.
    const QList<double> clean = measure::interleaved_median_ms(RUNS, {client, curl});
    link.set_resetting(true);
    const double resetting = measure::median_ms(RUNS, client);
    const QString size = size_label(media);
    const QString client_resetting = complete ? ms(resetting) : QStringLiteral("falhou");
    // Ratios are the job's time over its reference: 4000 ms against 3200 ms gives 1.25, so above 1
    // the job was slower.
    return {{QStringLiteral("MP4 720p job, 50 ms before each answer, each connection at 20 MiB/s") + size, ms(clean[0]),
             QStringLiteral("curl of both streams at once, one request each: ") + ms(clean[1]), clean[0] / clean[1]},
            {QStringLiteral("MP4 720p job on that link, 2 of 3 new connections reset") + size, client_resetting,
             QStringLiteral("its clean run: ") + ms(clean[0]), complete ? resetting / clean[0] : 0.0}};
}
