/*
 * Times an MP4 job and a curl download of the same two streams against a loopback TLS server that
 * delays and slows its answers, then times the job again while that server resets connections. The
 * job reads its stream addresses from a second TLS server, the fake site. Both servers show the
 * same certificate, so the process-wide TLS configuration has to be swapped before either is
 * contacted. The lambdas share one output folder and the flags `complete` and `clean_run`, which
 * is why the clean rounds come before the resets are switched on.
 */
#include "real_link_figures.h"

#include "backends/stream_adapter.h"
#include "join_media.h"
#include "measure.h"
#include "stream/site_stream_backend.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>

#include <atomic>
#include <optional>

namespace {

constexpr int RUNS = 3;
constexpr int LATENCY_MS = 50;
constexpr qint64 CAP_CHUNK = 256 * 1024;  // 256 KiB every 12 ms: about 20 MiB/s per connection
constexpr int CAP_DELAY_MS = 12;
// Both goals are in the unit of a row's ratio, job time over reference time: a job of 800 ms
// against curl's 1000 ms gives 0.8.
constexpr double LINK_GOAL = 0.8;   // against curl --parallel of both streams
constexpr double RESET_GOAL = 1.3;  // against the clean run
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");
const QString TLS = QStringLiteral(VOSTREL_FIXTURES "/tls/");

// Serves /s/video and /s/audio over TLS, as the site does, as the link lets them through; resets two of
// three new connections when told, before the TLS hello.
class LinkStandIn final {
public:
    explicit LinkStandIn(const JoinMedia& media)
        : media_(media), server_([this](const HttpRequest& request) { return answer(request); }) {
        server_.use_tls(QSslCertificate(file_bytes(TLS + QStringLiteral("site.pem"))),
                        QSslKey(file_bytes(TLS + QStringLiteral("site.key")), QSsl::Rsa));
        // The count moves only while resetting is on, because && stops early otherwise.
        // Connections 0 and 1 are reset, 2 passes, 3 and 4 are reset, 5 passes; the pattern runs
        // on from one round to the next.
        server_.reset_connections([this] { return resetting_ && connections_++ % 3 != 2; });
    }
    void set_resetting(bool resetting) { resetting_ = resetting; }
    QString url(const QString& path) const {
        return server_.url(path).replace(QStringLiteral("http:"), QStringLiteral("https:"));
    }

private:
    HttpResponse answer(const HttpRequest& request) const {
        HttpResponse response = request.path == "/s/video" ? HttpResponse::file(media_.video, "video/mp4")
                                                           : HttpResponse::file(media_.audio, "audio/mp4");
        response.head_delay_ms = LATENCY_MS;
        response.drip_bytes = CAP_CHUNK;
        // The limit applies to each answer separately, so parallel requests add up. A 64 MiB body
        // in one answer is 256 chunks, about 3.1 s; split over four connections it takes about a
        // quarter of that.
        response.drip_delay_ms = CAP_DELAY_MS;
        return response;
    }

    JoinMedia media_;
    // Atomic because the measuring thread sets it while the server's callback reads it; that
    // thread blocks while curl runs, so the answers come from another one.
    std::atomic<bool> resetting_{false};
    std::atomic<int> connections_{0};
    LoopbackHttpServer server_;  // last: it stops before the state it reads goes away
};

}  // namespace

QList<Row> real_link_figures(const ExtractorTools& tools, const QString& scratch) {
    // The test CA is the only root this process trusts, as a system's roots are the program's.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // Set up before the swap, so the old configuration returns even when a later step throws.
    const auto restore = qScopeGuard([&before] { QSslConfiguration::setDefaultConfiguration(before); });
    QSslConfiguration trusted = before;
    // This replaces the list of roots instead of adding to it. It must be in force before the
    // first connection, since sockets take the default configuration as it stands when they are
    // created.
    trusted.setCaCertificates(QSslCertificate::fromPath(TLS + QStringLiteral("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(trusted);

    const JoinMedia media = make_join_media(tools.ffmpeg, scratch, QStringLiteral("link"), 20);
    LinkStandIn link(media);
    FakeSite site;
    site.use_tls(QSslCertificate(file_bytes(TLS + QStringLiteral("site.pem"))),
                 QSslKey(file_bytes(TLS + QStringLiteral("site.key")), QSsl::Rsa));
    list_join_streams(site, media, link.url(QString()));
    SiteConfig config = site.config();
    QUrl endpoint = config.player_endpoint;
    // The fake site speaks TLS from here on, so the scheme of the endpoint has to follow. `config`
    // is a local copy that the job receives.
    endpoint.setScheme(QStringLiteral("https"));
    config.player_endpoint = endpoint;
    config.required_scheme = QStringLiteral("https");
    const QString folder = QDir(scratch).filePath(QStringLiteral("link-out"));
    const auto fresh_folder = [&] {
        // Without this a file from the round before could pass for the output of the next. The
        // removal counts in the round's time, for the job and for curl alike, but not in
        // `since_press`.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    };
    bool complete = true;
    QList<double> first_bytes;  // ms from the press to the first byte on disk, clean runs only
    bool clean_run = true;
    const auto client = [&] {
        fresh_folder();
        FakeJobContext context;
        QElapsedTimer since_press;
        since_press.start();
        std::atomic<bool> first = true;
        context.on_progress = [&](const TransferProgress& progress) {
            // Reports with no bytes yet are passed over, and the exchange lets one report per
            // round through, even if several arrive at once.
            if (clean_run && progress.done_bytes > 0 && first.exchange(false)) {
                first_bytes.append(double(since_press.nsecsElapsed()) / 1e6);
            }
        };
        try {
            StreamAdapter(std::make_shared<SiteStreamBackend>(config, tools.ffmpeg), tools.ffmpeg)
                .download_with_stream_backend(LINK, folder, QStringLiteral("mp4_720"), context);
        } catch (const std::exception& failure) {
            // Not rethrown, so the remaining rounds still run. The flag is never raised again, and
            // the reset row then shows no time and a ratio of 0.
            complete = false;
            qWarning("%s", failure.what());
        }
    };
    const QString ca = TLS + QStringLiteral("ca.pem");
    std::optional<double> curl_first_byte;
    const auto curl = [&] {
        fresh_folder();
        const QDir out(folder);
        QProcess run;
        run.setStandardErrorFile(QProcess::nullDevice());  // its meter, which --parallel prints even when silent
        run.start(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("--cacert"), ca, QStringLiteral("--parallel"),
                   QStringLiteral("-w"), QStringLiteral("%{time_starttransfer}\\n"), QStringLiteral("-o"),
                   out.filePath(QStringLiteral("v.mp4")), link.url(QStringLiteral("/s/video")), QStringLiteral("-o"),
                   out.filePath(QStringLiteral("a.m4a")), link.url(QStringLiteral("/s/audio"))});
        run.waitForFinished(-1);
        for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
            bool number = false;
            const double seconds = line.trimmed().toDouble(&number);
            if (number) {
                // Keeps the smallest value over both streams and all rounds: lines of 0.061 and
                // 0.054 leave 54 ms. Text that is not a number, such as the empty piece after the
                // last newline, is skipped.
                curl_first_byte = std::min(curl_first_byte.value_or(seconds * 1000), seconds * 1000);
            }
        }
    };
    // The results follow the order of the callables: clean[0] is the job, clean[1] is curl.
    const QList<double> clean = measure::interleaved_median_ms(RUNS, {client, curl});
    clean_run = false;
    link.set_resetting(true);
    const double resetting = measure::median_ms(RUNS, client);
    const QString size = size_label(media);
    const QString client_resetting = complete ? ms(resetting) : QStringLiteral("falhou");
    std::sort(first_bytes.begin(), first_bytes.end());
    // The median, which needs the sort above: of three values it takes index 1. If no clean round
    // reported a byte, it is 0.
    const double first_byte = first_bytes.isEmpty() ? 0.0 : first_bytes.at(first_bytes.size() / 2);
    return {{QStringLiteral("MP4 720p job over TLS, 50 ms before each answer, each connection at 20 MiB/s") + size,
             ms(clean[0]),
             with_goal(QStringLiteral("curl --parallel of both streams, one request each: ") + ms(clean[1]), LINK_GOAL),
             clean[0] / clean[1]},
            {QStringLiteral("MP4 720p job over TLS on that link, 2 of 3 new connections reset") + size,
             client_resetting, with_goal(QStringLiteral("its clean run: ") + ms(clean[0]), RESET_GOAL),
             complete ? resetting / clean[0] : 0.0},
            {QStringLiteral("press to the first byte on disk, MP4 720p job over TLS on that link"), ms(first_byte),
             QStringLiteral("curl's first byte of a stream (its own TLS and request only): ") +
                 ms(curl_first_byte.value_or(0.0)),
             curl_first_byte ? first_byte / *curl_first_byte : 0.0}};
}
