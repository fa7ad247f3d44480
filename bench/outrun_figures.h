#pragma once

#include "bench_row.h"
#include "extractor/yt_dlp_command.h"

#include <QList>
#include <QString>

// An MP4 job whose yt-dlp the site has outrun (the release fetched from stand-ins for its hosts on
// 127.0.0.1:443, which needs root and the names pointed at loopback), against the same job with a current one.
QList<Row> outrun_figures(const ExtractorTools& tools, const QString& clip_url, const QString& scratch);
