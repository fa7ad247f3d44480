// Benchmarks of the program against references measured in the same run, on 127.0.0.1 only, with
// media made at run time. Prints one table of ratios; nothing here passes or fails.
#include "app/qt_desktop.h"
#include "app/qt_translation.h"
#include "app/shipped_backends.h"
#include "app/startup_probe.h"
#include "app/vostrel_tube.h"
#include "backends/backend_texts.h"
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "bench_row.h"
#include "download/progress_throttle.h"
#include "extractor/yt_dlp_backend.h"
#include "join_media.h"
#include "measure.h"
#include "outrun_figures.h"
#include "process/tool_locator.h"
#include "real_link_figures.h"
#include "stream/site_stream_backend.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/test_media.h"
#ifdef Q_OS_LINUX
#include "support/loopback_names.h"
#endif
#include "unkind_site_figures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// An odd number of runs, as in the two counts below, makes the median one measured run rather than
// the mean of two, so a single slow run cannot move it far.
constexpr int RUNS = 3;
constexpr int EXTRACTOR_RUNS = 9;  // a yt-dlp run lasts under a second, its noise tens of milliseconds
constexpr int STARTUP_RUNS = 15;   // start-up takes tens of milliseconds: more runs for a steady median
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");

// Takes KiB, the unit measure::status_kib returns: 1536 gives "1.5 MiB".
QString mib(double kib) { return QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MiB"); }

// Writes the file block by block, so a 1 GiB file costs 4 MiB of memory. The last block is cut to
// what is left: for 10 MiB the writes are 4, 4 and 2 MiB, and `written` ends at 12 MiB, past the
// size, which ends the loop.
void write_file(const QString& path, qint64 size) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray block(4 * 1024 * 1024, '\x5a');
    for (qint64 written = 0; written < size; written += block.size()) {
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
}

// The wall clock in nanoseconds, comparable between this process and its children.
qint64 wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs this program in a child mode; returns its last output line and the wall time from the start
// until the child printed `until_field` (a wall-clock time), or until it ended without one.
std::pair<QString, double> run_child(const QStringList& arguments, const QString& until_field = {}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child modes return from main before it sets the platform itself, so the child must get
    // it from here.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Read just before the start, so creating the process and loading its libraries count towards
    // start-up.
    const qint64 started_ns = wall_clock_ns();
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // No time limit: QProcess would otherwise stop waiting after 30 seconds, while a save may take
    // longer.
    child.waitForFinished(-1);
    double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Without trimming, the newline that ends the output would make the last element of the split
    // an empty string.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n');
    if (!until_field.isEmpty()) {
        // The line alternates names and values, so a value is the word after its name. In "rss_kib
        // 50000 probe_ms 1.250 shown_ns 17" the name shown_ns is word 4 and its value word 5.
        const QStringList words = lines.last().split(u' ');
        const qint64 until_ns = words.value(words.indexOf(until_field) + 1).toLongLong();
        // Both readings come from the system clock, one in each process. Using the child's own
        // time leaves its shutdown, including the wait for its jobs, out of the figure.
        elapsed = static_cast<double>(until_ns - started_ns) / 1e6;
    }
    return {lines.last(), elapsed};
}

// Reads the value that follows `name` in a child's output line. An absent name gives index -1 and
// so word 0, which converts to 0 unless it is itself a number.
double field(const QString& line, const QString& name) {
    const QStringList words = line.split(u' ');
    return words.value(words.indexOf(name) + 1).toDouble();
}

// --- child modes ------------------------------------------------------------------------------

int child_save(const QString& endpoint, const QString& folder) {
    // Starts from the shipped configuration and replaces only what ties it to the real site: the
    // endpoint, the accepted media hosts and the scheme. The rest of the client runs as it does in
    // the program.
    SiteConfig config = shipped_site_config();
    config.player_endpoint = QUrl(endpoint);
    config.media_host_suffixes = {QStringLiteral("127.0.0.1")};
    config.required_scheme = QStringLiteral("http");
    // Timed inside the child, so starting the process is left out; stream_save_figures reads this
    // "ms" field and ignores the wall time run_child returns. Opening the video and saving it both
    // count.
    QElapsedTimer timer;
    timer.start();
    try {
        const std::unique_ptr<StreamVideo> video = SiteStreamBackend(config).open_video(LINK, {[] { return false; }});
        // The parent lists a single stream for this video, so the first one is the file being
        // measured.
        video->save(video->streams().first(), folder, StreamVideo::Saved::as_result);
    } catch (const StreamBackendError& failure) {
        std::printf("failed %s\n", failure.what());
        return 1;
    }
    // VmHWM is the highest resident memory of the process's whole life. As each save has a process
    // of its own, the value belongs to that save alone.
    std::printf("ms %.1f peak_kib %lld\n", static_cast<double>(timer.nsecsElapsed()) / 1e6,
                static_cast<long long>(measure::status_kib("VmHWM")));
    return 0;
}

enum class StartupKind { program, bare, bare_with_text };

// Start-up to the window shown, as main does it, or a bare Qt window of the same size, empty or with
// one line of text (any text costs the font database, which an empty window never loads). The time
// is taken when the first event after show() runs, i.e. once the window has been handed to the screen.
int child_window(StartupKind kind) {
    const bool real = kind == StartupKind::program;
    // QApplication keeps using argc and argv for as long as it lives, so they must outlast it;
    // these are allocated on the heap and never freed.
    QApplication application(
        *new int(1), new char* [1] { const_cast<char*>("bench") });
    if (real) {
        install_qt_portuguese(QCoreApplication::applicationDirPath());
    }
    // The probe runs for the bare windows too, so its cost is part of every start-up time. Only
    // the value printed by the program's own window reaches the table.
    QElapsedTimer probe_timer;
    probe_timer.start();
    const ProbeResult probe = probe_backends(QCoreApplication::applicationDirPath());
    const double probe_ms = static_cast<double>(probe_timer.nsecsElapsed()) / 1e6;
    QtDesktop desktop;
    // With the program's window this widget is never shown; it then serves only as the context
    // object of the timer below.
    QWidget root;
    auto jobs = std::make_shared<JobControl>();
    std::unique_ptr<VostrelTube> window;
    if (real) {
        window = std::make_unique<VostrelTube>(shipped_backends(probe, QCoreApplication::applicationDirPath()), desktop, jobs);
        window->show();
    } else {
        root.setFixedSize(600, 500);
        if (kind == StartupKind::bare_with_text) {
            new QLabel(QStringLiteral("Vostrel-Tube Downloader"), &root);
        }
        root.show();
    }
    // A zero timer fires only once exec() is running, so the time covers show() and the entry into
    // the event loop. Memory is read at the same moment, with the window still open.
    QTimer::singleShot(0, &root, [&] {
        std::printf("rss_kib %lld probe_ms %.3f shown_ns %lld\n", static_cast<long long>(measure::status_kib("VmRSS")),
                    probe_ms, static_cast<long long>(wall_clock_ns()));
        std::fflush(stdout);
        QApplication::quit();
    });
    const int exit_code = QApplication::exec();
    jobs->wait_until_idle(std::chrono::seconds(3));  // the check of the TLS library, as the window waits for it
    return exit_code;
}

// --- figures -------------------------------------------------------------------------------------

QList<Row> stream_save_figures(FakeSite& site, const QString& scratch) {
    // Serves one file in two ways, as the stream of a listed video and as a plain page, so the
    // client and curl fetch the same bytes from the same server. The client runs in a child
    // process, which keeps this process's memory out of the peak.
    QList<Row> rows;
    // Zero also marks the first pass. The 100 MiB size must therefore stay first in the loop: it
    // fills this value, and the 1 GiB pass then makes the memory row from it.
    double peak_small = 0;
    for (const qint64 size : {qint64(100) << 20, qint64(1) << 30}) {
        const QString source = QDir(scratch).filePath(QStringLiteral("big.bin"));
        write_file(source, size);
        site.serve(QStringLiteral("big.mp4"), source);
        site.set_page("/plain/big.mp4", HttpResponse::file(source, "video/mp4"));
        site.set_player(
            QStringLiteral("grande"),
            {{18, QStringLiteral("big.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a\""), 360, size}}, {});
        QList<double> ours;
        QList<double> curl;
        double peak = 0;
        for (int i = 0; i < RUNS; ++i) {
            QTemporaryDir out(QDir(scratch).filePath(QStringLiteral("out-XXXXXX")));
            const auto [line, wall] =
                run_child({QStringLiteral("child-save"),
                           site.url(QStringLiteral("/youtubei/v1/player?prettyPrint=false")), out.path()});
            ours.append(field(line, QStringLiteral("ms")));
            // The worst run counts for memory, while the times below use the median.
            peak = std::max(peak, field(line, QStringLiteral("peak_kib")));
            // Removed before curl starts, so the disk holds the source and at most one copy of it,
            // which matters at 1 GiB each. The copy curl makes goes with its temporary folder at
            // the end of the pass.
            QDir(out.path()).removeRecursively();
            QTemporaryDir curl_out(QDir(scratch).filePath(QStringLiteral("curl-XXXXXX")));
            // One run at a time, so that client and curl take turns and a change in the machine's
            // load meets both. The time includes starting curl's process.
            curl.append(measure::median_ms(1, [&] {
                QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                                           curl_out.filePath(QStringLiteral("big.mp4")),
                                                           site.url(QStringLiteral("/plain/big.mp4"))});
            }));
        }
        QFile::remove(source);
        const QString label = size >= (qint64(1) << 30) ? QStringLiteral("1 GiB") : QStringLiteral("100 MiB");
        // Size over median time gives the rate: 100 MiB in 200 ms is 100 / 0.2 = 500 MiB/s.
        const double mib_size = static_cast<double>(size) / (1 << 20);
        rows.append({QStringLiteral("stream save throughput, ") + label,
                     QString::number(mib_size / (measure::median(ours) / 1000), 'f', 0) + QStringLiteral(" MiB/s"),
                     QStringLiteral("curl -o: ") + QString::number(mib_size / (measure::median(curl) / 1000), 'f', 0) +
                         QStringLiteral(" MiB/s"),
                     measure::median(curl) / measure::median(ours)});
        if (peak_small == 0) {
            peak_small = peak;
        } else {
            // A ratio near 1 means that peak memory does not grow with the file: ten times the
            // data, the same memory.
            rows.append({QStringLiteral("stream save peak memory, 1 GiB"), mib(peak),
                         QStringLiteral("100 MiB file: ") + mib(peak_small), peak / peak_small});
        }
    }
    return rows;
}

// For each format, times three ways to the same file: the adapter, one direct yt-dlp run, and two
// direct runs. The direct runs take their arguments from the same options the adapter uses for the
// key, so the first ratio shows what the adapter adds around the tool.
QList<Row> extractor_figures(const QString& clip_url, const ExtractorTools& tools, const QString& scratch) {
    QList<Row> rows;
    for (const QString& key : {QStringLiteral("mp4_360"), QStringLiteral("mp3")}) {
        const ExtractorOptions options = ExtractorAdapter::options_for(QString(), key, QStringLiteral("192"));
        // Empties and returns one folder that every run reuses, so yt-dlp never finds the previous
        // run's file there. It is called inside the timed work, so each way pays for the cleaning.
        const auto fresh_folder = [&] {
            const QString folder = QDir(scratch).filePath(QStringLiteral("x"));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            return folder;
        };
        // As in the program: one back-end for every job, yt-dlp's version read once after the window shows.
        const auto backend = std::make_shared<YtDlpBackend>(tools);
        backend->prepare([] { return false; });
        const auto direct_run = [&](const QStringList& arguments) {
            QProcess run;
            run.setWorkingDirectory(fresh_folder());
            run.start(tools.yt_dlp, arguments);
            run.waitForFinished(-1);
        };
        // The result has one list per way, in the order given here: 0 is the adapter, 1 the direct
        // run, 2 the two runs. The indexes below depend on that order.
        const QList<QList<double>> times = measure::interleaved_ms(
            EXTRACTOR_RUNS,
            {[&] {
                 FakeJobContext context;
                 ExtractorAdapter(backend).download_with_extractor_backend(clip_url, fresh_folder(), key, context);
             },
             [&] { direct_run(yt_dlp_arguments(options, tools, clip_url)); },
             // Information first, then the download: two visits, as a two-step downloader makes them.
             [&] {
                 direct_run({QStringLiteral("--ignore-config"), QStringLiteral("--simulate"), QStringLiteral("--print"),
                             QStringLiteral("title"), QStringLiteral("--"), clip_url});
                 direct_run(yt_dlp_arguments(options, tools, clip_url));
             }});
        const double adapter = measure::median(times[0]);
        const double direct = measure::median(times[1]);
        const double two_runs = measure::median(times[2]);
        const QString label = key == u"mp3" ? QStringLiteral("MP3 192 kbps") : QStringLiteral("MP4");
        rows.append({QStringLiteral("extractor adapter, ") + label, ms(adapter),
                     QStringLiteral("one direct yt-dlp run: ") + ms(direct),
                     measure::median_ratio(times[0], times[1])});
        rows.append({QStringLiteral("info-then-download in two runs, ") + label, ms(two_runs),
                     QStringLiteral("the adapter's one run: ") + ms(adapter),
                     measure::median_ratio(times[2], times[0])});
    }
    return rows;
}

// An MP4 720p job on the site's separate streams (H.264 video, AAC audio): the built-in client's
// join against yt-dlp on a DASH manifest of the same two streams, and the client's save of the
// joined file against curl fetching both streams and ffmpeg joining them.
QList<Row> joined_mp4_figures(FakeSite& site, const ExtractorTools& tools, const QString& scratch) {
    const QDir media(scratch);
    const JoinMedia made = make_join_media(tools.ffmpeg, scratch, QStringLiteral("join"), 20);
    const QString& video = made.video;
    const QString& audio = made.audio;
    const QString& dash = made.dash_folder;
    // Must live until the yt-dlp runs below are over, as they fetch the manifest and its segments
    // from it.
    LoopbackHttpServer dash_server(LoopbackHttpServer::folder(dash));
    site.serve(QStringLiteral("join-136.mp4"), video);
    site.serve(QStringLiteral("join-140.m4a"), audio);
    // The same two files again under plain addresses, for curl, which does not go through the
    // player answer.
    site.set_page("/plain/join-136.mp4", HttpResponse::file(video, "video/mp4"));
    site.set_page("/plain/join-140.m4a", HttpResponse::file(audio, "audio/mp4"));
    site.set_late_player(QStringLiteral("junção"),
                         {{136, QStringLiteral("join-136.mp4")}, {140, QStringLiteral("join-140.m4a")}});

    const auto fresh_folder = [&] {
        const QString folder = media.filePath(QStringLiteral("join-out"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    };
    // A new back-end for each run, so no job can gain from what an earlier one kept. The time
    // covers the whole job, from the link to the joined file.
    const double client_job = measure::median_ms(RUNS, [&] {
        FakeJobContext context;
        StreamAdapter(std::make_shared<SiteStreamBackend>(site.config(), tools.ffmpeg), tools.ffmpeg)
            .download_with_stream_backend(LINK, fresh_folder(), QStringLiteral("mp4_720"), context);
    });
    // yt-dlp's selection for a join, H.264 and AAC so nothing is re-encoded.
    const double yt_dlp_job = measure::median_ms(
        RUNS, [&] { yt_dlp_join(tools, fresh_folder(), dash_server.url(QStringLiteral("/manifest.mpd"))); });

    // Opened once and outside the timing, so the save below measures fetching and joining only.
    // That matches its reference, as curl is given its addresses and looks nothing up.
    SiteStreamBackend backend(site.config(), tools.ffmpeg);
    const std::unique_ptr<StreamVideo> opened = backend.open_video(LINK, {[] { return false; }});
    const QList<StreamEntry> listed = opened->streams();
    // Only an entry made of two streams has joined itags. The result is used without a test, so
    // the two itags listed above must yield a joined 720p entry.
    const StreamEntry joined = *std::find_if(listed.cbegin(), listed.cend(), [](const StreamEntry& stream) {
        return !stream.joined_itags.isEmpty() && stream.resolution == u"720p";
    });
    const double client_save =
        measure::median_ms(RUNS, [&] { opened->save(joined, fresh_folder(), StreamVideo::Saved::as_result); });
    const double curl_and_ffmpeg = measure::median_ms(RUNS, [&] {
        const QDir out(fresh_folder());
        // One curl process with two pairs of output and address; curl fetches them one after the
        // other over a connection it can reuse.
        QProcess::execute(QStringLiteral("curl"),
                          {QStringLiteral("-s"), QStringLiteral("-o"), out.filePath(QStringLiteral("v.mp4")),
                           site.url(QStringLiteral("/plain/join-136.mp4")), QStringLiteral("-o"),
                           out.filePath(QStringLiteral("a.m4a")), site.url(QStringLiteral("/plain/join-140.m4a"))});
        // Video from the first input and audio from the second, copied without re-encoding. The
        // faststart flag makes ffmpeg move the index to the front of the file in a second pass,
        // which is part of the time.
        QProcess::execute(
            tools.ffmpeg,
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
             out.filePath(QStringLiteral("v.mp4")), QStringLiteral("-i"), out.filePath(QStringLiteral("a.m4a")),
             QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("1:a:0"),
             QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
             out.filePath(QStringLiteral("joined.mp4"))});
    });
    const double mib_size = static_cast<double>(QFileInfo(video).size() + QFileInfo(audio).size()) / (1 << 20);
    const QString size = QStringLiteral(" (") + QString::number(mib_size, 'f', 0) + QStringLiteral(" MiB)");
    return {{QStringLiteral("MP4 720p job from separate streams") + size, ms(client_job),
             with_goal(QStringLiteral("yt-dlp on a DASH manifest of them: ") + ms(yt_dlp_job), 0.15),
             client_job / yt_dlp_job},
            {QStringLiteral("joined MP4 save, 720p") + size, ms(client_save),
             QStringLiteral("curl of both + ffmpeg join: ") + ms(curl_and_ffmpeg), client_save / curl_and_ffmpeg}};
}

// Starts the program's window and the two bare ones in turn, each in a process of its own, so that
// every start is a fresh one and load on the machine meets all three kinds. Times come from
// run_child, memory and probe time from the line the child prints.
QList<Row> startup_figures() {
    QList<double> real_ms;
    QList<double> bare_ms;
    QList<double> text_ms;
    QList<double> real_rss;
    QList<double> bare_rss;
    QList<double> probe_ms;
    for (int i = 0; i < STARTUP_RUNS; ++i) {
        const auto [real_line, real_wall] = run_child({QStringLiteral("child-window")}, QStringLiteral("shown_ns"));
        const auto [bare_line, bare_wall] = run_child({QStringLiteral("child-bare")}, QStringLiteral("shown_ns"));
        text_ms.append(run_child({QStringLiteral("child-bare-text")}, QStringLiteral("shown_ns")).second);
        real_ms.append(real_wall);
        bare_ms.append(bare_wall);
        real_rss.append(field(real_line, QStringLiteral("rss_kib")));
        bare_rss.append(field(bare_line, QStringLiteral("rss_kib")));
        probe_ms.append(field(real_line, QStringLiteral("probe_ms")));
    }
    const double bare = measure::median(bare_ms);
    const double text = measure::median(text_ms);
    return {{QStringLiteral("start-up to window shown"), ms(measure::median(real_ms)),
             QStringLiteral("bare Qt window: ") + ms(bare), measure::median(real_ms) / bare},
            {QStringLiteral("start-up to window shown"), ms(measure::median(real_ms)),
             QStringLiteral("bare Qt window with one label: ") + ms(text), measure::median(real_ms) / text},
            {QStringLiteral("idle memory after start-up"), mib(measure::median(real_rss)),
             QStringLiteral("bare Qt window: ") + mib(measure::median(bare_rss)),
             measure::median(real_rss) / measure::median(bare_rss)},
            {QStringLiteral("start-up probe"), ms(measure::median(probe_ms)),
             QStringLiteral("bare Qt window start-up: ") + ms(bare), measure::median(probe_ms) / bare}};
}

// Notices that close at once, so the end of a job does not wait for a person.
class SilentDesktop final : public Desktop {
public:
    void show_error(QWidget*, const QString&, const QString&) override {}
    std::optional<qsizetype> show_error_with_actions(QWidget*, const QString&, const QString&,
                                                     const QStringList&) override {
        // An empty result stands for a notice closed without choosing one of its actions.
        return std::nullopt;
    }
    std::optional<qsizetype> show_information_with_actions(QWidget*, const QString&, const QString&,
                                                           const QStringList&) override {
        return std::nullopt;
    }
    QString choose_folder(QWidget*) override { return {}; }
    void open_url(const QUrl&) override {}
    void show_in_folder(const QString&) override {}
    void open_file(const QString&) override {}
    // The one call that is passed on instead of silenced, so the taskbar's part in showing
    // progress stays in the measured job.
    std::unique_ptr<TaskbarButton> taskbar_button(QWidget* window) override { return system_taskbar_button(window); }
};

// The longest gap between ticks of a 5 ms timer on the UI thread: from `start` until `done` says the
// work it began has ended, or, with neither, for `idle_ms` of an idle event loop.
double longest_stall_ms(const std::function<void()>& start, const std::function<bool()>& done, int idle_ms) {
    // Anything that holds the UI thread delays the next tick, so the longest gap is the longest
    // hold. An undisturbed loop gives about 5 ms; a handler that runs for 80 ms gives a gap of at
    // least 80.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(5);
    // Called after the timer has started, so time spent in `start` itself counts as a gap too.
    if (start) {
        start();
    }
    // With `done` given, `idle_ms` is ignored and only `done` ends the loop. The 50 ms bound lets
    // the condition be checked again even while events keep coming.
    while (done ? !done() : clock.elapsed() < idle_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return static_cast<double>(longest) / 1e6;
}

// At full speed, and paced to about 50 MiB/s by the server so that the progress lines can be counted
// over seconds rather than a fraction of one.
QList<Row> responsiveness_figures(FakeSite& site, const ExtractorTools& tools, const QString& scratch, bool paced) {
    const qint64 size = qint64(256) << 20;
    const QString source = QDir(scratch).filePath(QStringLiteral("busy.bin"));
    write_file(source, size);
    if (paced) {
        // Pieces of 256 KiB every 5 ms are 200 a second, which makes 50 MiB/s; the 256 MiB then
        // take a little over 5 seconds.
        site.serve_slowly(QStringLiteral("busy.mp4"), source, qint64(256) << 10, 5);
    } else {
        site.serve(QStringLiteral("busy.mp4"), source);
    }
    site.set_player(QStringLiteral("ocupado"),
                    {{18, QStringLiteral("busy.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a\""), 360, size}},
                    {});
    SilentDesktop desktop;
    Backends backends{std::make_shared<StreamAdapter>(std::make_shared<SiteStreamBackend>(site.config()), tools.ffmpeg),
                      std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(tools)),
                      {true, true},
                      QString::fromUtf16(UPGRADE_INSTRUCTION)};
    auto jobs = std::make_shared<JobControl>();
    VostrelTube window(backends, desktop, jobs);
    window.show();
    QTemporaryDir out(QDir(scratch).filePath(QStringLiteral("ui-XXXXXX")));
    bool finished = false;
    // Both endings must set the flag, or a failed job would keep longest_stall_ms waiting for
    // ever. The texts have to match the window's own word for word, so a change of wording there
    // must be made here as well.
    QObject::connect(&window, &VostrelTube::status_changed, &window, [&](const QString& text) {
        if (text == u"Download concluído!" || text == u"Erro no download") {
            finished = true;
        }
    });
    int progress_lines = 0;
    QObject::connect(&window, &VostrelTube::progress_changed, &window, [&] { ++progress_lines; });
    QElapsedTimer clock;
    clock.start();
    const double busy = longest_stall_ms(
        [&] {
            // The widgets are found by object name and used without a test, so these four names
            // must stay the same as the window's.
            window.findChild<QRadioButton*>(QStringLiteral("format_mp4_360"))->click();
            window.findChild<QLineEdit*>(QStringLiteral("url_entry"))->setText(LINK);
            window.findChild<QLineEdit*>(QStringLiteral("path_entry"))->setText(out.path());
            // Posted to the event loop, so the click is handled while events are being processed,
            // as a user's click is, and not inside `start`.
            QTimer::singleShot(0, &window,
                               [&] { window.findChild<QPushButton*>(QStringLiteral("download_btn"))->click(); });
        },
        [&] { return finished; }, 0);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // The same window after the job, watched for as long as the job took. The longest gap tends to
    // grow with the time watched, so equal times keep the two comparable.
    const double idle = longest_stall_ms({}, {}, static_cast<int>(clock.elapsed()));
    // Frees 256 MiB before the next call writes the file again.
    QFile::remove(source);
    const double per_second = progress_lines / seconds;
    // The most lines a second the throttle's interval allows: an interval of 100 ms would give 10.
    // The ratio below is the share of that limit the window really reached.
    const double limit = 1000.0 / static_cast<double>(ProgressThrottle::INTERVAL.count());
    const QString kind = paced ? QStringLiteral("paced 256 MiB download") : QStringLiteral("256 MiB download");
    return {{QStringLiteral("longest UI stall during a ") + kind + QStringLiteral(", progress shown"), ms(busy),
             QStringLiteral("idle window, same time: ") + ms(idle), busy / idle},
            {QStringLiteral("progress lines shown per second, ") + kind + QStringLiteral(" (") +
                 QString::number(progress_lines) + QStringLiteral(" in ") + QString::number(seconds, 'f', 2) +
                 QStringLiteral(" s)"),
             QString::number(per_second, 'f', 1), QStringLiteral("the job's limit: ") + QString::number(limit, 'f', 0),
             per_second / limit}};
}

// The outrun row where this process could point the release hosts' names at 127.0.0.1.
QList<Row> outrun_rows(const QString& skipped, const ExtractorTools& tools, const QString& clip_url,
                       const QString& scratch) {
    // A non-empty text is the reason the names could not be redirected. The empty list returned
    // then adds no row to the table, and the rest of the benchmark goes on.
    if (!skipped.isEmpty()) {
        std::printf("outrun row skipped: %s (bench/run.sh runs it as root in a namespace of its own)\n",
                    qPrintable(skipped));
        return {};
    }
    return outrun_figures(tools, clip_url, scratch);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The child modes come first and return before the servers and media below are made, so none
    // of that work weighs on the start-up, time or memory they measure.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"child-save") {
        // Saving needs no window, so the core application is enough and keeps GUI memory out of
        // the peak. The two arguments are the endpoint and the folder, in the order run_child is
        // given them.
        QCoreApplication application(argc, argv);
        return child_save(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (mode == u"child-window") {
        return child_window(StartupKind::program);
    }
    if (mode == u"child-bare") {
        return child_window(StartupKind::bare);
    }
    if (mode == u"child-bare-text") {
        return child_window(StartupKind::bare_with_text);
    }

    // The release hosts' names lead to 127.0.0.1 for this process alone; first, before any thread starts.
    QString outrun_skipped = QStringLiteral("Linux only");
#ifdef Q_OS_LINUX
    if (mode.isEmpty() || mode == u"outrun") {
        outrun_skipped = loopback_names::point_at_loopback(
            {QStringLiteral("github.com"), QStringLiteral("release-assets.githubusercontent.com")});
    }
#endif
    // Qt picks its platform when the application object is constructed, so this must come before
    // it. Offscreen lets the windows be shown on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Declared before the site, so it is destroyed after it: the files the site serves stay in
    // place until the site has stopped.
    QTemporaryDir scratch;
    FakeSite site;
    const ExtractorTools tools = ExtractorTools{test_media::yt_dlp(), test_media::ffmpeg(), test_media::ffprobe(), {}};
    test_media::make_clip(QDir(scratch.path()).filePath(QStringLiteral("abcdefghijk.mp4")));
    site.set_page("/plain/abcdefghijk.mp4",
                  HttpResponse::file(QDir(scratch.path()).filePath(QStringLiteral("abcdefghijk.mp4")), "video/mp4"));

    QList<Row> rows;
    if (mode == u"startup") {  // only the start-up figures, for quick work on start-up
        rows += startup_figures();
    } else if (mode == u"unkind") {  // only the capped and dropping stand-ins
        rows += unkind_site_figures(tools, scratch.path());
    } else if (mode == u"join") {  // only the MP4 720p job and the joined save, likewise
        rows += joined_mp4_figures(site, tools, scratch.path());
    } else if (mode == u"link") {  // only the stand-in for a real link
        rows += real_link_figures(tools, scratch.path());
    } else if (mode == u"stream") {  // only the stream save figures, likewise
        rows += stream_save_figures(site, scratch.path());
    } else if (mode == u"ui") {  // only the UI stall and progress figures, likewise
        rows += responsiveness_figures(site, tools, scratch.path(), false);
        rows += responsiveness_figures(site, tools, scratch.path(), true);
    } else if (mode == u"outrun") {  // only the job that meets an outrun yt-dlp
        rows += outrun_rows(outrun_skipped, tools, site.url(QStringLiteral("/plain/abcdefghijk.mp4")), scratch.path());
    } else if (mode == u"extractor") {  // only the extractor adapter's figures, likewise
        rows += extractor_figures(site.url(QStringLiteral("/plain/abcdefghijk.mp4")), tools, scratch.path());
    } else {
        // The full run, for no mode at all or for a word that matches none above. The sets run one
        // after another, so they do not compete for the machine.
        rows += stream_save_figures(site, scratch.path());
        rows += extractor_figures(site.url(QStringLiteral("/plain/abcdefghijk.mp4")), tools, scratch.path());
        rows += outrun_rows(outrun_skipped, tools, site.url(QStringLiteral("/plain/abcdefghijk.mp4")), scratch.path());
        rows += joined_mp4_figures(site, tools, scratch.path());
        rows += unkind_site_figures(tools, scratch.path());
        rows += real_link_figures(tools, scratch.path());
        rows += startup_figures();
        rows += responsiveness_figures(site, tools, scratch.path(), false);
        rows += responsiveness_figures(site, tools, scratch.path(), true);
    }

    QTextStream out(stdout);
    // The table is written in Markdown, so it can be pasted into a document as it is.
    out << "\n| figure | measured | reference (same run) | ratio |\n|---|---|---|---|\n";
    for (const Row& row : rows) {
        out << "| " << row.figure << " | " << row.measured << " | " << row.reference << " | "
            << QString::number(row.ratio, 'f', 2) << " |\n";
    }
    out << "\nmedians of " << RUNS << " runs (extractor adapter: " << EXTRACTOR_RUNS
        << ", outrun yt-dlp: 5, start-up: " << STARTUP_RUNS << "); " << QThread::idealThreadCount() << " cores\n";
    return 0;
}
