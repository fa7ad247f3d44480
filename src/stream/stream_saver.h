#pragma once

#include "blocking_http.h"
#include "byte_tally.h"
#include "stream_backend.h"

// Saves `stream` into `folder` under a free name made from `title`: bounded ranged requests into a part
// file of its own, which gets its final name only once complete at the size the site or the server told.
// Memory stays constant whatever the size. Returns the full path of the saved file. The bytes count in
// `tally`, which the caller has told to expect this stream (the saver tells it a size learned late).
QString save_stream(BlockingHttp& http, const StreamEntry& stream, const QString& folder, const QString& title,
                    ByteTally& tally);
