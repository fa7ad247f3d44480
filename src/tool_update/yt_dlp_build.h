#pragma once

#include "zipapp_python.h"

#include <QString>

// Which file of yt-dlp's release a Linux machine runs: the zipapp where its python3 runs it, else the
// standalone build for its processor, which carries its own Python.

// The standalone build for a processor as QSysInfo names it ("x86_64", "arm64"); empty where the release
// has none.
QString standalone_yt_dlp_asset(const QString& cpu_architecture);

struct YtDlpBuild {
    QString asset_name;  // the release's file to fetch
    QString note;        // why not the zipapp, for the job's log; empty for the zipapp
};

// The build for a machine with `python` and the processor `cpu_architecture`, whose zipapp is `zipapp_name`.
// Throws ToolFetchError, naming what this machine has, where neither runs.
YtDlpBuild yt_dlp_build_for(const ZipappPython& python, const QString& cpu_architecture, const QString& zipapp_name);
