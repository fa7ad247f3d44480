#include "yt_dlp_backend.h"

#include "tool_locator.h"
#include "yt_dlp_downloader.h"

#include <QFileInfo>
#include <QStandardPaths>

std::unique_ptr<ExtractorDownloader> YtDlpBackend::open_downloader(const ExtractorOptions& options,
                                                                   std::function<bool()> cancelled) {
    return std::make_unique<YtDlpDownloader>(tools_, options, std::move(cancelled), silence_limit_);
}

ExtractorTools YtDlpBackend::find_tools(const QString& program_folder) {
    ExtractorTools tools{
        find_tool(QStringLiteral("yt-dlp"), program_folder), find_tool(QStringLiteral("ffmpeg"), program_folder), {}};
    if (!tools.ffmpeg.isEmpty()) {
        tools.ffprobe =
            QStandardPaths::findExecutable(QStringLiteral("ffprobe"), {QFileInfo(tools.ffmpeg).absolutePath()});
    }
    return tools;
}
