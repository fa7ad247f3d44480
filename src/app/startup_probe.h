#pragma once

#include "download_backend.h"
#include "yt_dlp_command.h"

// What the start-up probe found, decided once before the window is built.
struct ProbeResult {
    BackendAvailability availability;
    ExtractorTools extractor_tools;
};

// Cheap: it looks for files and libraries but starts no child process.
ProbeResult probe_backends(const QString& program_folder);
