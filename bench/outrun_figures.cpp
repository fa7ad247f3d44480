#include "outrun_figures.h"

#include "backends/extractor_adapter.h"
#include "download/download_error.h"
#include "extractor/yt_dlp_backend.h"
#include "measure.h"
#include "support/fake_job_context.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "tool_update/release_source.h"
#include "tool_update/yt_dlp_keeper.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int OUTRUN_RUNS = 5;                 // each job has a fresh tools folder and back-end
constexpr int ZIPAPP_BYTES = 3 * 1024 * 1024;  // about the size of yt-dlp's real zipapp
const QByteArray RELEASE_HOST = "github.com";
const QByteArray ASSET_HOST = "release-assets.githubusercontent.com";
const QByteArray RELEASE_FOLDER = "/yt-dlp/yt-dlp/releases/latest/download/";

QString version_days_ago(int days) {
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy.MM.dd"));
}

// This machine's yt-dlp behind a script that names `version`; `prelude` may change the job's arguments
// first, and `padding` gives the script the size of a real release.
QByteArray yt_dlp_named(const QString& yt_dlp, const QString& version, const QByteArray& prelude, int padding = 0) {
    return "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + version.toLatin1() + "; exit 0;; esac\n" + prelude +
           "exec '" + QFile::encodeName(yt_dlp) + "' \"$@\"\n# " + QByteArray(padding, 'x') + "\n";
}

// The job's format replaced by one no video has: yt-dlp fails as an outrun one does, "Requested format
// is not available", after its whole look at the video.
const QByteArray NO_FORMAT =
    "prev=\nfor a do shift; case $prev in --format) set -- \"$@\" 'bv[height>9999]';; "
    "*) set -- \"$@\" \"$a\";; esac; prev=$a; done\n";

void install_program(const QString& path, const QByteArray& bytes) {
    write_file(path, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The release host and its asset host on 127.0.0.1:443 under their real names, serving `asset`.
class ReleaseHosts final {
public:
    explicit ReleaseHosts(const QByteArray& asset)
        : asset_(asset),
          sums_(QCryptographicHash::hash(asset, QCryptographicHash::Sha256).toHex() + "  " +
                yt_dlp_asset_name().toLatin1() + "\n"),
          server_([this](const HttpRequest& request) { return answer(request); }, 443) {
        const QString tls = QStringLiteral(VOSTREL_FIXTURES "/tls/");
        server_.use_tls(QSslCertificate(file_bytes(tls + QStringLiteral("releases.pem"))),
                        QSslKey(file_bytes(tls + QStringLiteral("releases.key")), QSsl::Rsa));
    }
    bool listening() const { return server_.port() == 443; }

private:
    HttpResponse answer(const HttpRequest& request) const {
        const QByteArray host = request.headers.value("host");
        if (host == RELEASE_HOST && request.path.startsWith(RELEASE_FOLDER)) {
            return HttpResponse::redirect(QStringLiteral("https://") + QString::fromLatin1(ASSET_HOST) +
                                          QStringLiteral("/assets/") +
                                          QString::fromLatin1(request.path.mid(RELEASE_FOLDER.size())));
        }
        if (host == ASSET_HOST && request.path == "/assets/SHA2-256SUMS") {
            return HttpResponse::text(200, sums_);
        }
        if (host == ASSET_HOST && request.path == "/assets/" + yt_dlp_asset_name().toLatin1()) {
            return HttpResponse::text(200, asset_, "application/octet-stream");
        }
        return HttpResponse::text(404, "not here");
    }

    const QByteArray asset_;
    const QByteArray sums_;
    LoopbackHttpServer server_;  // last: it stops before what it serves goes away
};

// One job's back-end, ready as after start-up (yt-dlp's version read), with a tools folder of its own.
struct PreparedJob {
    std::unique_ptr<QTemporaryDir> tools_folder;
    std::shared_ptr<YtDlpBackend> backend;
};

PreparedJob prepared_job(const QString& scratch, const ExtractorTools& tools) {
    PreparedJob job{std::make_unique<QTemporaryDir>(QDir(scratch).filePath(QStringLiteral("tools-XXXXXX"))), {}};
    job.backend = std::make_shared<YtDlpBackend>(
        tools, TOOL_SILENCE_LIMIT,
        std::make_shared<YtDlpKeeper>(KeeperSettings{job.tools_folder->path(), shipped_yt_dlp_source()}));
    job.backend->prepare([] { return false; });
    return job;
}

}  // namespace

QList<Row> outrun_figures(const ExtractorTools& tools, const QString& clip_url, const QString& scratch) {
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = before;
    tls.setCaCertificates(QSslCertificate::fromPath(QStringLiteral(VOSTREL_FIXTURES "/tls/releases-ca.pem")));
    QSslConfiguration::setDefaultConfiguration(tls);
    const ReleaseHosts hosts(yt_dlp_named(tools.yt_dlp, version_days_ago(1), {}, ZIPAPP_BYTES));
    if (!hosts.listening()) {
        std::printf("outrun row skipped: port 443 is taken or needs root\n");
        QSslConfiguration::setDefaultConfiguration(before);
        return {};
    }
    // The user's yt-dlp of ten days ago, which the site has outrun: the real one, failing for want of a
    // format as an outrun one does; and the same job's current yt-dlp.
    const QDir bin(scratch);
    const QString outrun = bin.filePath(QStringLiteral("yt-dlp-outrun"));
    install_program(outrun, yt_dlp_named(tools.yt_dlp, version_days_ago(11), NO_FORMAT));
    const QString current = bin.filePath(QStringLiteral("yt-dlp-current"));
    install_program(current, yt_dlp_named(tools.yt_dlp, version_days_ago(11), {}));

    const auto fresh_folder = [&] {
        const QString folder = bin.filePath(QStringLiteral("outrun-out"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    };
    QList<double> outrun_ms;
    QList<double> current_ms;
    bool failed = false;
    for (int i = 0; i < OUTRUN_RUNS; ++i) {
        for (const bool meets_outrun : {true, false}) {
            ExtractorTools job_tools = tools;
            job_tools.yt_dlp = meets_outrun ? outrun : current;
            const PreparedJob job = prepared_job(scratch, job_tools);
            const QString folder = fresh_folder();
            FakeJobContext context;
            QElapsedTimer timer;
            timer.start();
            try {
                ExtractorAdapter(job.backend)
                    .download_with_extractor_backend(clip_url, folder, QStringLiteral("mp4_360"), context);
            } catch (const DownloadError& failure) {
                std::printf("outrun row: the job failed: %s\n", failure.what());
                failed = true;
            }
            (meets_outrun ? outrun_ms : current_ms).append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    QSslConfiguration::setDefaultConfiguration(before);
    const double with_outrun = measure::median(outrun_ms);
    const double with_current = measure::median(current_ms);
    return {{QStringLiteral("MP4 job meeting an outrun yt-dlp: its failed run, the 3 MiB release fetched and "
                            "checked, the second run") +
                 (failed ? QStringLiteral(" (falhou)") : QString()),
             ms(with_outrun), QStringLiteral("the same job with a current yt-dlp: ") + ms(with_current),
             measure::median_ratio(outrun_ms, current_ms)}};
}
