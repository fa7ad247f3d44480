#pragma once

#include "extractor_backend.h"

#include <QStringList>

#include <functional>

// Where the extractor's tools are; empty when not found.
struct ExtractorTools {
    QString yt_dlp;
    QString ffmpeg;
    QString ffprobe;  // beside ffmpeg; checks what a run made
    QString deno;     // the JavaScript runtime yt-dlp needs for the site; set only for a yt-dlp that takes it
    // The proxy the system names for a link, as yt-dlp's --proxy takes it; empty (or no function): direct.
    std::function<QString(const QString& url)> proxy_for{};
};

// Markers of the lines yt-dlp prints for this program on its standard output.
inline constexpr char TITLE_MARKER[] = "vostrel-title:";
inline constexpr char FILE_MARKER[] = "vostrel-file:";
inline constexpr char TARGET_MARKER[] = "vostrel-target:";    // the file the transfer is about to write
inline constexpr char FORMATS_MARKER[] = "vostrel-formats:";  // the format ids, "137+140" for a join
inline constexpr char PROGRESS_MARKER[] = "vostrel-progress:";

// The arguments of one yt-dlp run that prints the title before the transfer starts, downloads
// `url` under `options` and prints the path of the file that came out. The run's working folder
// is a private folder of the job inside the destination folder; the arguments name neither.
// With ffmpeg the file carries the video's title and uploader as tags and its thumbnail as cover.
// A join of video and audio is asked for only when ffmpeg is there to make it.
QStringList yt_dlp_arguments(const ExtractorOptions& options, const ExtractorTools& tools, const QString& url);
