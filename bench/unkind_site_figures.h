#pragma once

#include "bench_row.h"
#include "extractor/yt_dlp_command.h"

#include <QList>

// The MP4 720p job when the site is unkind: every connection capped in speed (the built-in client
// against yt-dlp on a DASH manifest of the same media), and the connection dropped every 8 MiB
// (each back-end against its own clean run).
QList<Row> unkind_site_figures(const ExtractorTools& tools, const QString& scratch);
