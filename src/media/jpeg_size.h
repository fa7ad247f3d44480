#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

// The size a JPEG declares in its frame header (SOF), read from the bytes alone before anything
// decodes them: a small file can declare a picture whose decoding takes gigabytes. Nothing when the
// bytes are no JPEG, or end or break before that header.
std::optional<QSize> jpeg_size(const QByteArray& bytes);

// The largest side a cover may have: the site's thumbnails are at most 1280x720.
inline constexpr int MOST_COVER_SIDE = 2048;
