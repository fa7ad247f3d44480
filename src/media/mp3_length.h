#pragma once

#include "base/failure.h"

#include <QString>

#include <optional>

// Whether an MP3 holds the whole of its source: a source cut short or spliced from two files converts
// without an error into a shorter MP3.

// The length in seconds a source in a container this program reads states of itself in its header (MP4
// and M4A, WebM); nothing for another container or a file that states none.
std::optional<double> stated_seconds(const QString& path);

// Empty when an MP3 of `mp3_seconds` holds a source of `source_seconds` (an encoder's padding and frame
// rounding allowed for); otherwise the Portuguese text that says it is short.
QString short_mp3_text(double mp3_seconds, double source_seconds);
// The failure of an MP3 that short_mp3_text finds short.
Failure short_mp3_failure(const QString& short_text);
