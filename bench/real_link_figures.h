#pragma once

#include "bench_row.h"
#include "extractor/yt_dlp_command.h"

#include <QList>

// The MP4 720p job of a 66 MiB clip on a stand-in for a real link: about 50 ms before each answer and
// every connection held to about 20 MiB/s, against curl fetching the same two streams at once in one
// request each (the ideal on that link); and the same link when it resets two of three new connections,
// beside its clean run.
QList<Row> real_link_figures(const ExtractorTools& tools, const QString& scratch);
