#pragma once

#include "startup_probe.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class DenoKeeper;

// What each job's log begins with, so that a log sent for help tells what ran: this program's version,
// the system, Qt, and yt-dlp, Deno and ffmpeg with their versions and where each was found. The
// versions of the tools come from runs made off the UI thread; until they are known the lines say so.
class SetupReport final {
public:
    // `yt_dlp_in_hand` tells the yt-dlp a job runs now and its version, as YtDlpBackend::tool_in_hand;
    // `deno` asks Deno its version once for the report and the jobs alike.
    SetupReport(ProbeResult probe, QString program_folder,
                std::function<std::pair<QString, std::optional<QString>>()> yt_dlp_in_hand,
                std::shared_ptr<DenoKeeper> deno);

    // Reads Deno's version once (it runs Deno: not for the UI thread); later calls do nothing.
    void read_versions(const std::function<bool()>& cancelled);
    // May be called from any thread.
    QStringList lines() const;

private:
    QString origin_of(const QString& tool) const;

    ProbeResult probe_;
    QString program_folder_;
    std::function<std::pair<QString, std::optional<QString>>()> yt_dlp_in_hand_;
    std::shared_ptr<DenoKeeper> deno_;
    mutable std::mutex mutex_;
    std::optional<QString> deno_version_;  // "" when Deno named none
};
