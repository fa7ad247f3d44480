#include "yt_dlp_backend.h"

#include "process/first_line.h"
#include "process/tool_locator.h"
#include "tool_update/deno_keeper.h"
#include "tool_update/tool_fetch_error.h"
#include "tool_update/tool_install.h"
#include "tool_update/yt_dlp_keeper.h"
#include "yt_dlp_downloader.h"

#include <QFileInfo>

namespace {
// How often a caller waiting for another's version read or fetch looks whether it was cancelled meanwhile.
constexpr std::chrono::milliseconds WAIT_LOOK{50};

// A downloader that runs the program's own copy, held so that no newer copy takes its name meanwhile.
class HoldingDownloader final : public ExtractorDownloader {
public:
    HoldingDownloader(const QString& copy, std::unique_ptr<ExtractorDownloader> downloader)
        : hold_(copy), downloader_(std::move(downloader)) {}

    ExtractorInfo fetch_information(const QString& url) override { return downloader_->fetch_information(url); }
    QString download(const QString& url) override { return downloader_->download(url); }

private:
    ToolHold hold_;
    std::unique_ptr<ExtractorDownloader> downloader_;  // ends its run before the hold goes
};
}  // namespace

YtDlpBackend::YtDlpBackend(ExtractorTools tools, std::chrono::milliseconds silence_limit,
                           std::shared_ptr<YtDlpKeeper> keeper, std::chrono::milliseconds version_limit,
                           std::shared_ptr<DenoKeeper> deno_keeper)
    : tools_(std::move(tools)),
      silence_limit_(silence_limit),
      keeper_(std::move(keeper)),
      version_limit_(version_limit),
      deno_keeper_(std::move(deno_keeper)) {}

std::unique_lock<std::timed_mutex> YtDlpBackend::lock_unless_cancelled(const std::function<bool()>& cancelled) const {
    std::unique_lock lock(version_mutex_, std::defer_lock);
    while (!lock.try_lock_for(WAIT_LOOK)) {
        if (cancelled()) {
            return {};
        }
    }
    return lock;
}

YtDlpBackend::~YtDlpBackend() = default;

std::unique_ptr<ExtractorDownloader> YtDlpBackend::open_downloader(const ExtractorOptions& options, JobHooks hooks) {
    ExtractorTools tools;
    {
        const std::unique_lock lock = lock_unless_cancelled(hooks.cancelled);
        if (!lock) {  // cancelled while another job read the version or fetched: nothing to report
            throw ExtractorToolError(QStringLiteral("download cancelado"));
        }
        read_version(hooks.cancelled);
        if (keeper_) {
            keep_current(hooks);
        }
        tools = tools_;
        deno_problem_.clear();
        if (!version_ || !takes_js_runtimes(*version_)) {
            tools.deno.clear();  // an older yt-dlp refuses the whole run over an option it does not know
        } else {
            tools.deno = deno_for_job(hooks);
        }
        if (keeper_ && !tools.yt_dlp.isEmpty() && tools.yt_dlp == keeper_->own_copy()) {
            // Taken before another job of this program may look at the release.
            auto downloader = std::make_unique<YtDlpDownloader>(tools, options, std::move(hooks), silence_limit_);
            return std::make_unique<HoldingDownloader>(tools.yt_dlp, std::move(downloader));
        }
    }
    return std::make_unique<YtDlpDownloader>(tools, options, std::move(hooks), silence_limit_);
}

void YtDlpBackend::prepare(const std::function<bool()>& cancelled) {
    if (const std::unique_lock lock = lock_unless_cancelled(cancelled)) {
        read_version(cancelled);
    }
}

void YtDlpBackend::read_version(const std::function<bool()>& cancelled) {
    if (version_read_ || tools_.yt_dlp.isEmpty()) {
        return;
    }
    const FirstLine answer =
        read_first_line(tools_.yt_dlp, {QStringLiteral("--ignore-config"), QStringLiteral("--version")},
                        tool_environment(), version_limit_, cancelled);
    if (answer.cancelled) {
        return;  // the job or the program stopped it; a later caller asks again
    }
    // Also past its bound, or when it did not start (the download itself will say why): a yt-dlp whose
    // version is unknown.
    version_read_ = true;
    if (answer.line) {
        version_ = parse_yt_dlp_version(*answer.line);
    }
}

bool YtDlpBackend::in_hand_is_current() const {
    return !tools_.yt_dlp.isEmpty() && version_ && is_current(*version_, QDate::currentDate());
}

void YtDlpBackend::use(const QString& yt_dlp, const std::function<bool()>& cancelled) {
    tools_.yt_dlp = yt_dlp;
    version_read_ = false;
    version_.reset();
    read_version(cancelled);
}

void YtDlpBackend::keep_current(const JobHooks& hooks) {
    const QString own = keeper_->own_copy();
    if (own.isEmpty()) {
        return;
    }
    keeper_->tidy();
    fetch_failure_.clear();
    if (in_hand_is_current()) {
        if (tools_.yt_dlp == own && keeper_->refresh_if_due(hooks)) {
            use(own, hooks.cancelled);  // the same name, a newer release: its version is read anew
        }
        return;
    }
    // None found, or one too old for the site: rather the program's own copy, when it is there and current.
    const QString in_hand = tools_.yt_dlp;
    if (in_hand != own && QFileInfo(own).isFile()) {
        use(own, hooks.cancelled);
        if (in_hand_is_current()) {
            if (keeper_->refresh_if_due(hooks)) {
                use(own, hooks.cancelled);
            }
            return;
        }
    }
    try {
        keeper_->fetch_latest(hooks);
        use(own, hooks.cancelled);
    } catch (const ToolFetchError& failure) {
        if (in_hand.isEmpty() || hooks.is_cancelled()) {
            throw ExtractorToolError(failure.text());
        }
        // An old yt-dlp may still manage this video: it runs, and the advice says why it was not replaced.
        fetch_failure_ = failure.text();
        if (tools_.yt_dlp != in_hand) {
            use(in_hand, hooks.cancelled);
        }
    }
}

QString YtDlpBackend::deno_for_job(const JobHooks& hooks) {
    if (!deno_keeper_) {
        return tools_.deno;
    }
    const DenoForJob deno = deno_keeper_->for_job(tools_.deno, hooks);
    if (hooks.is_cancelled()) {
        throw ExtractorToolError(QStringLiteral("download cancelado"));
    }
    deno_problem_ = deno.problem;
    if (!deno.problem.isEmpty()) {
        hooks.log(deno.problem);
    }
    return deno.path;
}

QString YtDlpBackend::failure_advice() const {
    const std::lock_guard lock(version_mutex_);
    QString advice = fetch_failure_;
    if (advice.isEmpty() && version_) {
        advice = too_old_advice(*version_, QDate::currentDate());
    }
    // Each is a line of its own: why the yt-dlp in hand ran, and why it ran without Deno.
    if (!deno_problem_.isEmpty()) {
        advice += (advice.isEmpty() ? QString() : QStringLiteral("\n")) + deno_problem_;
    }
    return advice;
}

ToolOwner YtDlpBackend::tool_owner() const {
    const std::lock_guard lock(version_mutex_);
    if (keeper_ && !tools_.yt_dlp.isEmpty() && tools_.yt_dlp == keeper_->own_copy()) {
        return ToolOwner::program;
    }
    return tools_.yt_dlp.isEmpty() ? ToolOwner::none : ToolOwner::user;
}
