#include "yt_dlp_backend.h"

#include "process/first_line.h"
#include "process/tool_locator.h"
#include "tool_update/deno_keeper.h"
#include "tool_update/tool_fetch_error.h"
#include "tool_update/tool_install.h"
#include "tool_update/yt_dlp_keeper.h"
#include "yt_dlp_downloader.h"

#include <functional>
#include <utility>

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

// Whether `latest` is a later release than `failed`. A copy that names no version is another file all
// the same, and gets its one run.
bool later_release(const std::optional<YtDlpVersion>& latest, const std::optional<YtDlpVersion>& failed) {
    if (!latest || !failed) {
        return true;
    }
    return std::pair(latest->released, latest->name) > std::pair(failed->released, failed->name);
}
}  // namespace

// A run of the yt-dlp in hand and, once it shows that the site has outrun that yt-dlp, one run of a newer
// release: never a third. The adapter keeps the back-end for as long as it uses this.
class YtDlpBackend::Downloader final : public ExtractorDownloader {
public:
    Downloader(YtDlpBackend& backend, ExtractorOptions options, JobHooks hooks,
               std::unique_ptr<ExtractorDownloader> run)
        : backend_(backend),
          options_(std::move(options)),
          hooks_(std::move(hooks)),
          yt_dlp_(backend.tools_.yt_dlp),
          version_(backend.version_),
          run_(std::move(run)) {}

    ExtractorInfo fetch_information(const QString& url) override {
        return renewed_when_outrun<ExtractorInfo>([&] { return run_->fetch_information(url); });
    }
    QString download(const QString& url) override {
        return renewed_when_outrun<QString>([&] { return run_->download(url); });
    }

private:
    template <typename Result>
    Result renewed_when_outrun(const std::function<Result()>& step) {
        try {
            return step();
        } catch (const YtDlpOutrunError& outrun) {
            if (renewed_) {
                throw;
            }
            renewed_ = true;
            run_.reset();  // ends the run and lets go of its copy, which the latest release may replace
            run_ = backend_.run_after_outrun(options_, hooks_, yt_dlp_, version_, outrun);
        }
        return step();
    }

    YtDlpBackend& backend_;
    ExtractorOptions options_;
    JobHooks hooks_;
    QString yt_dlp_;  // the yt-dlp of the first run, and its version
    std::optional<YtDlpVersion> version_;
    std::unique_ptr<ExtractorDownloader> run_;
    bool renewed_ = false;
};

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
    const std::unique_lock lock = lock_unless_cancelled(hooks.cancelled);
    if (!lock) {  // cancelled while another job read the version or fetched: nothing to report
        throw ExtractorToolError(QStringLiteral("download cancelado"));
    }
    read_version(hooks.cancelled);
    if (keeper_) {
        keep_current(hooks, options.fetch_tool);
    }
    std::unique_ptr<ExtractorDownloader> run = run_in_hand(options, hooks);
    return std::make_unique<Downloader>(*this, options, std::move(hooks), std::move(run));
}

std::unique_ptr<ExtractorDownloader> YtDlpBackend::run_in_hand(const ExtractorOptions& options, JobHooks hooks) {
    ExtractorTools tools = tools_;
    deno_problem_.clear();
    if (!version_ || !takes_js_runtimes(*version_)) {
        tools.deno.clear();  // an older yt-dlp refuses the whole run over an option it does not know
    } else {
        tools.deno = deno_for_job(hooks, options.fetch_tool);
    }
    auto run = std::make_unique<YtDlpDownloader>(tools, options, std::move(hooks), silence_limit_);
    if (keeper_ && !tools.yt_dlp.isEmpty() && tools.yt_dlp == keeper_->own_copy()) {
        // Taken before another job of this program may look at the release.
        return std::make_unique<HoldingDownloader>(tools.yt_dlp, std::move(run));
    }
    return run;
}

std::unique_ptr<ExtractorDownloader> YtDlpBackend::run_after_outrun(const ExtractorOptions& options,
                                                                    const JobHooks& hooks, const QString& failed,
                                                                    const std::optional<YtDlpVersion>& failed_version,
                                                                    const ExtractorDownloadError& outrun) {
    const std::unique_lock lock = lock_unless_cancelled(hooks.cancelled);
    if (!lock) {
        throw ExtractorToolError(QStringLiteral("download cancelado"));
    }
    const QString own = keeper_ ? keeper_->own_copy() : QString();
    if (own.isEmpty() || !options.fetch_tool) {
        // No copy of the program's own to fetch, or nothing is fetched for this job (its cause is known).
        throw ExtractorDownloadError(outrun.failure());
    }
    hooks.begin(JobStep::replacing_outrun_tool);
    // The status line says why already: the fetch's own line would only take its place.
    JobHooks fetch_hooks = hooks;
    fetch_hooks.step = [step = hooks.step](JobStep next) {
        if (step && next != JobStep::fetching_tool) {
            step(next);
        }
    };
    bool replaced = false;
    try {
        replaced = keeper_->replace_outrun_copy(fetch_hooks);
    } catch (const ToolFetchError& failure) {
        if (hooks.is_cancelled()) {
            throw ExtractorToolError(failure.failure());
        }
        hooks.log(failure.text());
        fetch_failure_ = failure.failure().words();  // the advice says why no newer yt-dlp came
        throw ExtractorDownloadError(outrun.failure());
    }
    if (failed == own && !replaced) {
        throw ExtractorDownloadError(outrun.failure());  // the latest release is the copy that failed
    }
    use(own, hooks.cancelled);
    if (!later_release(version_, failed_version)) {
        if (failed != own) {  // the user's yt-dlp is as new: it stays the one in hand
            tools_.yt_dlp = failed;
            version_ = failed_version;
            version_read_ = true;
        }
        throw ExtractorDownloadError(outrun.failure());
    }
    return run_in_hand(options, hooks);
}

void YtDlpBackend::prepare(const std::function<bool()>& cancelled) {
    if (const std::unique_lock lock = lock_unless_cancelled(cancelled)) {
        read_version(cancelled);
    }
}

void YtDlpBackend::drop_unchecked_own_copy(const std::function<bool()>& cancelled) {
    if (!keeper_ || tools_.yt_dlp.isEmpty() || tools_.yt_dlp != keeper_->own_copy()) {
        return;
    }
    if (keeper_->holds_checked_copy(cancelled) || (cancelled && cancelled())) {
        return;
    }
    // As though the tools folder held none: the probe's next place is PATH.
    tools_.yt_dlp = find_tool_in(QStringLiteral("yt-dlp"), {});
    version_read_ = false;
    version_.reset();
}

void YtDlpBackend::read_version(const std::function<bool()>& cancelled) {
    drop_unchecked_own_copy(cancelled);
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

void YtDlpBackend::keep_current(const JobHooks& hooks, bool may_fetch) {
    const QString own = keeper_->own_copy();
    if (own.isEmpty()) {
        return;
    }
    keeper_->tidy();
    fetch_failure_.clear();
    if (in_hand_is_current()) {
        if (may_fetch && tools_.yt_dlp == own && keeper_->refresh_if_due(hooks)) {
            use(own, hooks.cancelled);  // the same name, a newer release: its version is read anew
        }
        return;
    }
    // None found, or one too old for the site: rather the program's own copy, when it is there and current.
    const QString in_hand = tools_.yt_dlp;
    if (in_hand != own && keeper_->holds_checked_copy(hooks.cancelled)) {
        use(own, hooks.cancelled);
        if (in_hand_is_current()) {
            if (may_fetch && keeper_->refresh_if_due(hooks)) {
                use(own, hooks.cancelled);
            }
            return;
        }
    }
    if (!may_fetch) {
        return;  // whatever is in hand runs, however old: nothing is fetched for a job whose cause is known
    }
    try {
        keeper_->fetch_latest(hooks);
        use(own, hooks.cancelled);
    } catch (const ToolFetchError& failure) {
        if (in_hand.isEmpty() || hooks.is_cancelled()) {
            throw ExtractorToolError(failure.failure());
        }
        // An old yt-dlp may still manage this video: it runs, and the advice says why it was not replaced.
        hooks.log(failure.text());
        fetch_failure_ = failure.failure().words();
        if (tools_.yt_dlp != in_hand) {
            use(in_hand, hooks.cancelled);
        }
    }
}

QString YtDlpBackend::deno_for_job(const JobHooks& hooks, bool may_fetch) {
    if (!deno_keeper_) {
        return tools_.deno;
    }
    const DenoForJob deno = deno_keeper_->for_job(tools_.deno, hooks, may_fetch);
    if (hooks.is_cancelled()) {
        throw ExtractorToolError(QStringLiteral("download cancelado"));
    }
    deno_problem_ = deno.problem;
    if (!deno.problem.isEmpty()) {
        hooks.log(deno.problem);
    }
    return deno.path;
}

std::pair<QString, std::optional<QString>> YtDlpBackend::tool_in_hand() const {
    const std::unique_lock lock(version_mutex_, std::try_to_lock);
    if (!lock) {
        return {};
    }
    if (!version_read_) {
        return {tools_.yt_dlp, std::nullopt};
    }
    return {tools_.yt_dlp, version_ ? version_->name : QString()};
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

bool YtDlpBackend::has_tool() const {
    const std::lock_guard lock(version_mutex_);
    // Only as it was checked: anything else there would not run, and its failure would stand beside the cause.
    return !tools_.yt_dlp.isEmpty() || (keeper_ && keeper_->holds_checked_copy({}));
}

ToolOwner YtDlpBackend::tool_owner() const {
    const std::lock_guard lock(version_mutex_);
    if (keeper_ && !tools_.yt_dlp.isEmpty() && tools_.yt_dlp == keeper_->own_copy()) {
        return ToolOwner::program;
    }
    return tools_.yt_dlp.isEmpty() ? ToolOwner::none : ToolOwner::user;
}
