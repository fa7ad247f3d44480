#pragma once

#include "extractor_backend.h"
#include "yt_dlp_command.h"
#include "yt_dlp_version.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class DenoKeeper;
class YtDlpKeeper;

// A run that writes nothing, to its output or to its files, for this long has hung: a slow transfer
// still writes every few seconds, and yt-dlp's own network time-out is far shorter.
inline constexpr std::chrono::seconds TOOL_SILENCE_LIMIT{120};

// The whole `--version` run, however it trickles: a yt-dlp that cannot name its version in this is
// broken, and its jobs go on without knowing it.
inline constexpr std::chrono::seconds VERSION_READ_LIMIT{30};

// The extractor back-end: the yt-dlp tool (with ffmpeg for MP3 and joins, ffprobe for checks, Deno for the
// site's JavaScript), one child process per download. With a keeper, a job that finds no yt-dlp, or one
// too old for the site, first fetches the program's own copy, and the program's own copy is kept current.
// A run that shows the site has outrun its yt-dlp fetches the latest release at once and runs once more
// with it, when it is newer; a user's yt-dlp so outrun is passed over from then on, and never touched.
// With a Deno keeper, the Deno the tools name is checked before it is handed over, and where there is none
// the keeper's own copy is used (fetched first where it is not there yet).
class YtDlpBackend final : public ExtractorBackend {
public:
    explicit YtDlpBackend(ExtractorTools tools, std::chrono::milliseconds silence_limit = TOOL_SILENCE_LIMIT,
                          std::shared_ptr<YtDlpKeeper> keeper = {},
                          std::chrono::milliseconds version_limit = VERSION_READ_LIMIT,
                          std::shared_ptr<DenoKeeper> deno_keeper = {});
    ~YtDlpBackend() override;

    std::unique_ptr<ExtractorDownloader> open_downloader(const ExtractorOptions& options, JobHooks hooks) override;
    // Reads yt-dlp's version once, within version_limit; a caller that comes while it is read waits for
    // it until the read ends or the caller is cancelled. Never fetches.
    void prepare(const std::function<bool()>& cancelled) override;
    // The yt-dlp a job runs now and the version it named ("" when it named none), for the log; nothing
    // of either while they are being read or fetched, and no version before it was read. Never waits.
    std::pair<QString, std::optional<QString>> tool_in_hand() const;
    QString failure_advice() const override;
    ToolOwner tool_owner() const override;
    bool has_tool() const override;

private:
    class Downloader;

    // version_mutex_ held; nothing when `cancelled` said so while this waited for it.
    std::unique_lock<std::timed_mutex> lock_unless_cancelled(const std::function<bool()>& cancelled) const;
    // With version_mutex_ held, as the two below: the program's own copy is read or run only once the
    // keeper has found it as it was checked; anything else in its place counts as none there.
    void drop_unchecked_own_copy(const std::function<bool()>& cancelled);
    void read_version(const std::function<bool()>& cancelled);
    // Makes the yt-dlp this job runs a current one where the keeper can, fetching only when `may_fetch`;
    // with version_mutex_ held.
    void keep_current(const JobHooks& hooks, bool may_fetch);
    // The Deno this job hands to yt-dlp, from the Deno keeper, fetched only when `may_fetch`; with
    // version_mutex_ held.
    QString deno_for_job(const JobHooks& hooks, bool may_fetch);
    void use(const QString& yt_dlp, const std::function<bool()>& cancelled);
    bool in_hand_is_current() const;
    // A run of the yt-dlp in hand; with version_mutex_ held.
    std::unique_ptr<ExtractorDownloader> run_in_hand(const ExtractorOptions& options, JobHooks hooks);
    // After a run of `failed` (its version `failed_version`) ended in `outrun`: the latest release, fetched
    // at once, for one more run, when it is newer than `failed`. Otherwise throws `outrun`, or why the
    // job cannot go on.
    std::unique_ptr<ExtractorDownloader> run_after_outrun(const ExtractorOptions& options, const JobHooks& hooks,
                                                          const QString& failed,
                                                          const std::optional<YtDlpVersion>& failed_version,
                                                          const ExtractorDownloadError& outrun);

    ExtractorTools tools_;
    std::chrono::milliseconds silence_limit_;
    std::shared_ptr<YtDlpKeeper> keeper_;
    std::chrono::milliseconds version_limit_;
    mutable std::timed_mutex version_mutex_;  // held for a version read or a fetch, which take their time
    bool version_read_ = false;
    std::optional<YtDlpVersion> version_;  // nothing when yt-dlp did not name one
    QString fetch_failure_;                // why the last fetch failed while an older copy was still used
    std::shared_ptr<DenoKeeper> deno_keeper_;
    QString deno_problem_;  // why the last job's yt-dlp ran without Deno
};
