#include "yt_dlp_backend.h"

#include "process/child_process.h"
#include "yt_dlp_downloader.h"

#include <QDeadlineTimer>
#include <QDir>

namespace {
constexpr std::chrono::seconds VERSION_SILENCE_LIMIT{30};  // a yt-dlp that cannot name its version in this is broken
// How often a caller waiting for another's read looks whether its job was cancelled meanwhile.
constexpr std::chrono::milliseconds WAIT_LOOK{50};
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
    std::unique_lock lock(version_mutex_);
    while (version_reading_) {  // another caller reads it: wait for that read, unless cancelled first
        if (cancelled()) {
            return;
        }
        version_done_.wait_for(lock, WAIT_LOOK);
    }
    if (version_read_ || tools_.yt_dlp.isEmpty()) {
        return;
    }
    version_reading_ = true;
    lock.unlock();
    const std::optional<std::optional<YtDlpVersion>> read = read_version(cancelled);
    lock.lock();
    version_reading_ = false;
    if (read) {  // else a later caller asks again
        version_read_ = true;
        version_ = *read;
    }
    version_done_.notify_all();
}

std::optional<std::optional<YtDlpVersion>> YtDlpBackend::read_version(const std::function<bool()>& cancelled) const {
    // In the temporary folder: whatever the current folder holds is none of yt-dlp's business.
    ChildProcess run(tools_.yt_dlp, {QStringLiteral("--ignore-config"), QStringLiteral("--version")},
                     QProcessEnvironment::systemEnvironment(), QDir::tempPath());
    run.set_silence_limit(VERSION_SILENCE_LIMIT);
    if (!run.start()) {
        return std::optional<YtDlpVersion>();  // the download itself will say why it cannot start
    }
    const QDeadlineTimer limit(version_limit_);
    const auto stop = [&] { return cancelled() || limit.hasExpired(); };  // a byte now and then is no line
    const std::optional<QByteArray> line = run.next_line(stop);
    const ChildProcess::End end = run.finish(stop);
    if (end == ChildProcess::End::cancelled && !limit.hasExpired()) {
        return std::nullopt;
    }
    if (end == ChildProcess::End::finished && run.exit_code() == 0 && line) {
        return parse_yt_dlp_version(*line);
    }
    return std::optional<YtDlpVersion>();
}

QString YtDlpBackend::failure_advice() const {
    const std::lock_guard lock(version_mutex_);
    return version_ ? too_old_advice(*version_, QDate::currentDate()) : QString();
}
