#pragma once

#include <QString>

#include <optional>

// Whether the MP4 (ISO media) file at `path` is whole: its top-level boxes, from "ftyp" on, follow each
// other up to exactly the end of the file, and one of them is "moov" (the index a player needs). A
// file cut short or damaged breaks that chain. Nothing when the file is no ISO media file at all.
// Reads only the boxes' headers, so it costs far less than starting ffprobe.
std::optional<bool> mp4_structure_complete(const QString& path);
