#pragma once

#include <QString>

#include <optional>

// Whether the MP4 (ISO media) file at `path` is whole: its top-level boxes, from "ftyp" on, follow each
// other up to exactly the end of the file, and one of them is "moov" (the index a player needs). A
// file cut short or damaged breaks that chain. Nothing when the file is no ISO media file at all.
// Reads only the boxes' headers, so it costs far less than starting ffprobe.
std::optional<bool> mp4_structure_complete(const QString& path);

// The length in seconds of the longest sound track of the MP4 at `path`, from its media header
// ("mdhd"), which the converter follows; nothing when the file is no ISO media file with such a track
// and a stated length (a fragmented file states it elsewhere), which ffprobe must then tell.
std::optional<double> mp4_sound_seconds(const QString& path);
