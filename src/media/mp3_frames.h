#pragma once

#include <QString>

#include <optional>

// What the MPEG audio frames of an MP3 tell of it.
struct Mp3Frames {
    bool whole = false;  // the frames follow each other up to the end (or an ID3v1 tag at the end)
    double seconds = 0;  // the length of the audio in the frames that are there
};

// Walks the frame headers of the MP3 at `path`, after its ID3v2 tags: a file cut short ends in part
// of a frame, and its length is that of the frames it kept. Nothing when the file does not begin as
// an MP3 of one layer and sample rate, which ffprobe must then judge. Reads only the headers, so it
// costs far less than starting ffprobe.
std::optional<Mp3Frames> mp3_frames(const QString& path);
