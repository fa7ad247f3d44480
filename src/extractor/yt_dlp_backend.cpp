#include "yt_dlp_backend.h"

#include "tool_locator.h"
#include "yt_dlp_downloader.h"

std::unique_ptr<ExtractorDownloader> YtDlpBackend::open_downloader(const ExtractorOptions& options,
                                                                   std::function<bool()> cancelled) {
    return std::make_unique<YtDlpDownloader>(tools_, options, std::move(cancelled));
}

ExtractorTools YtDlpBackend::find_tools(const QString& program_folder) {
    return {find_tool(QStringLiteral("yt-dlp"), program_folder), find_tool(QStringLiteral("ffmpeg"), program_folder)};
}
