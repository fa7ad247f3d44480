/*
 * Builds the two download back-ends and the functions around them from what the start-up probe
 * found. One YtDlpBackend serves the jobs, the preparation step and the setup report, and one
 * DenoKeeper serves both that back-end and the report, so they share what they learn about the
 * tools. The functions placed in Backends hold these objects by shared pointer, which keeps them
 * alive as long as any copy of the functions exists.
 */
#include "shipped_backends.h"

#include "backends/backend_texts.h"
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "extractor/yt_dlp_backend.h"
#include "setup_report.h"
#include "stream/site_stream_backend.h"
#include "stream/tls_support.h"
#include "system_proxy.h"
#include "tool_update/deno_keeper.h"
#include "tool_update/yt_dlp_keeper.h"

Backends shipped_backends(const ProbeResult& probe, const QString& program_folder) {
    // Stays null when the program has no tools folder, as there is then nowhere to keep a fetched
    // copy.
    std::shared_ptr<YtDlpKeeper> keeper;
    if (!probe.tools_folder.isEmpty()) {
#ifdef Q_OS_WIN
        constexpr bool needs_python = false;
#else
        constexpr bool needs_python = true;  // the release for this system is the zipapp
#endif
        keeper = std::make_shared<YtDlpKeeper>(
            KeeperSettings{probe.tools_folder, shipped_yt_dlp_source(), {}, needs_python});
    }
    DenoSettings deno;
    deno.program_folder = program_folder;
#ifndef Q_OS_WIN
    deno.tools_folder = probe.tools_folder;  // Windows ships its deno.exe and fetches none
#endif
    const auto deno_keeper = std::make_shared<DenoKeeper>(std::move(deno));
    const auto yt_dlp = std::make_shared<YtDlpBackend>(
        ExtractorTools{probe.yt_dlp, probe.ffmpeg, probe.ffprobe, probe.deno, system_proxy_for}, TOOL_SILENCE_LIMIT,
        keeper, VERSION_READ_LIMIT, deno_keeper);
    // The report holds the back-end through this function, but the back-end is not given the
    // report, so the shared pointers form no ring here.
    const auto setup = std::make_shared<SetupReport>(
        probe, program_folder, [yt_dlp] { return yt_dlp->tool_in_hand(); }, deno_keeper);
    // The values go by position, so their order must follow the fields of Backends.
    return Backends{std::make_shared<StreamAdapter>(
                        std::make_shared<SiteStreamBackend>(shipped_site_config(), probe.ffmpeg), probe.ffmpeg),
                    std::make_shared<ExtractorAdapter>(yt_dlp),
                    probe.availability,
                    QString::fromUtf16(UPGRADE_INSTRUCTION),
                    tls_library_loads,
                    [yt_dlp, setup](const std::function<bool()>& cancelled) {
                        // Runs before the versions are read, under the same cancel check, so a
                        // cancel reaches whichever of the two is running.
                        yt_dlp->prepare(cancelled);
                        setup->read_versions(cancelled);
                    },
                    {},
                    [setup] { return setup->lines(); }};
}
