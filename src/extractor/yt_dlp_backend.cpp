#include "yt_dlp_backend.h"

#include "process/child_process.h"
#include "yt_dlp_downloader.h"

#include <QDir>

namespace {
constexpr std::chrono::seconds VERSION_SILENCE_LIMIT{30};  // a yt-dlp that cannot name its version in this is broken
}  // namespace

std::unique_ptr<ExtractorDownloader> YtDlpBackend::open_downloader(const ExtractorOptions& options, JobHooks hooks) {
    prepare(hooks.cancelled);
    ExtractorTools tools = tools_;
    {
        const std::lock_guard lock(version_mutex_);
        if (!version_ || !takes_js_runtimes(*version_)) {
            tools.deno.clear();  // an older yt-dlp refuses the whole run over an option it does not know
        }
    }
    return std::make_unique<YtDlpDownloader>(tools, options, std::move(hooks), silence_limit_);
}

void YtDlpBackend::prepare(const std::function<bool()>& cancelled) {
    const std::lock_guard lock(version_mutex_);
    if (version_read_ || tools_.yt_dlp.isEmpty()) {
        return;
    }
    // In the temporary folder: whatever the current folder holds is none of yt-dlp's business.
    ChildProcess run(tools_.yt_dlp, {QStringLiteral("--ignore-config"), QStringLiteral("--version")},
                     QProcessEnvironment::systemEnvironment(), QDir::tempPath());
    run.set_silence_limit(VERSION_SILENCE_LIMIT);
    if (!run.start()) {
        version_read_ = true;  // the download itself will say why it cannot start
        return;
    }
    const std::optional<QByteArray> line = run.next_line(cancelled);
    const ChildProcess::End end = run.finish(cancelled);
    if (end == ChildProcess::End::cancelled) {
        return;  // the program is closing; a later caller asks again
    }
    version_read_ = true;
    if (end == ChildProcess::End::finished && run.exit_code() == 0 && line) {
        version_ = parse_yt_dlp_version(*line);
    }
}

QString YtDlpBackend::failure_advice() const {
    const std::lock_guard lock(version_mutex_);
    return version_ ? too_old_advice(*version_, QDate::currentDate()) : QString();
}
