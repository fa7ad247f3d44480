#pragma once

#include <QString>

#include <optional>

// The length in seconds a WebM (Matroska) file at `path` states in its segment information, which comes
// before its media; nothing when the file is no such file or states none, which ffprobe must then tell.
std::optional<double> webm_seconds(const QString& path);
