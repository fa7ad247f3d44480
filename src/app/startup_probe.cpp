/*
 * Fills the result step by step, and the order matters: ffprobe is looked for from the folder
 * where ffmpeg was found, and the last test reads the TLS answer stored just before it.
 */
#include "startup_probe.h"

#include "process/tool_locator.h"
#include "stream/tls_support.h"

#include <QFileInfo>

ProbeResult probe_backends(const QString& program_folder, const QString& tools_folder) {
    ProbeResult result;
    result.tools_folder = tools_folder;
    result.yt_dlp = find_tool_in(QStringLiteral("yt-dlp"), {program_folder, tools_folder});
    result.ffmpeg = find_tool(QStringLiteral("ffmpeg"), program_folder);
    if (!result.ffmpeg.isEmpty()) {
        result.ffprobe = find_tool(QStringLiteral("ffprobe"), QFileInfo(result.ffmpeg).absolutePath());
    }
    result.deno = find_program(QStringLiteral("deno"), program_folder);
    result.availability.STREAM_BACKEND_AVAILABLE = tls_backend_present();
    // With no yt-dlp found but a tools folder and TLS at hand this is true; take away either of
    // those two and it is false.
    result.availability.EXTRACTOR_BACKEND_AVAILABLE =
        !result.yt_dlp.isEmpty() || (!tools_folder.isEmpty() && result.availability.STREAM_BACKEND_AVAILABLE);
    return result;
}
