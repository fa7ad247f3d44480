#pragma once

#include "download/download_backend.h"

#include <QString>

// What the start-up probe found, decided once before the window is built.
struct ProbeResult {
    BackendAvailability availability;
    QString yt_dlp;   // empty when not found
    QString ffmpeg;   // empty when not found; both back-ends use it
    QString ffprobe;  // beside ffmpeg; checks what yt-dlp made
    QString deno;     // empty when not found; the JavaScript runtime current yt-dlp needs for the site
};

// Cheap: it looks for files and libraries but starts no child process.
ProbeResult probe_backends(const QString& program_folder);
