/*
 * Three selection steps over stream lists that can be chained: narrow by a filter, sort tallest
 * first, take the head. Each returns a new value and leaves the caller's list as it was.
 */
#include "stream_backend.h"

#include <algorithm>

QList<StreamEntry> filter_streams(const QList<StreamEntry>& streams, const StreamFilter& filter) {
    QList<StreamEntry> matching;
    for (const StreamEntry& stream : streams) {
        // With both flags set nothing passes, since a stream has one kind; with neither,
        // video_only streams pass too.
        const bool kind_matches = (!filter.audio_only || stream.kind == StreamKind::audio_only) &&
                                  (!filter.progressive || stream.kind == StreamKind::progressive);
        const bool extension_matches = filter.extension.isEmpty() || stream.extension == filter.extension;
        const bool resolution_matches = !filter.resolution || stream.resolution == *filter.resolution;
        if (kind_matches && extension_matches && resolution_matches) {
            matching.append(stream);
        }
    }
    return matching;
}

QList<StreamEntry> order_by_resolution_descending(QList<StreamEntry> streams) {
    // Stable, so streams of equal height keep their given order.
    std::stable_sort(streams.begin(), streams.end(),
                     [](const StreamEntry& a, const StreamEntry& b) { return a.height > b.height; });
    return streams;
}

std::optional<StreamEntry> first_stream(const QList<StreamEntry>& streams) {
    if (streams.isEmpty()) {
        return std::nullopt;
    }
    return streams.first();
}
