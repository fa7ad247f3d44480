#pragma once

#include "download/download_backend.h"

#include <QString>

// What the start-up probe found, decided once before the window is built.
struct ProbeResult {
    BackendAvailability availability;
    QString yt_dlp;        // empty when not found
    QString tools_folder;  // the program's own folder for the tools it fetches (yt-dlp, Deno on Linux)
    QString ffmpeg;        // empty when not found; both back-ends use it
    QString ffprobe;       // beside ffmpeg; checks what yt-dlp made
    // The JavaScript runtime current yt-dlp needs for the site, beside the program or on PATH and never a
    // launcher script; empty when not found (on Linux a job then fetches the program's own).
    QString deno;
};

// Cheap: it looks for files and libraries but starts no child process. yt-dlp is looked for beside the
// program, then in `tools_folder` (the program's own copy), then on PATH. Without one the yt-dlp back-end
// still counts as available where the program can fetch its own (a TLS backend is there).
ProbeResult probe_backends(const QString& program_folder, const QString& tools_folder = {});
