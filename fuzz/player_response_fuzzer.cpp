// libFuzzer target: whatever the player API sends, reading it either succeeds or throws the
// back-end's own error; it never crashes, hangs or reads out of bounds.
#include "stream/player_response.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const PlayerResponse response = parse_player_response(body, QStringLiteral("M4gD1WSo5mA"));
        if (response.preroll_wait_ms < 0 || response.preroll_wait_ms > qint64(24) * 60 * 60 * 1000) {
            __builtin_trap();  // a wait is a time: never negative, never beyond a day
        }
        for (const StreamEntry& stream : response.streams) {
            if (stream.url.isEmpty()) {
                __builtin_trap();  // a listed stream always has its address
            }
        }
    } catch (const StreamBackendError&) {
    }
    try {  // the visitor id a refusal carries goes back in a header
        const QString carried =
            decoded_visitor_id(read_player_answer(200, body, QStringLiteral("M4gD1WSo5mA")).visitor_data);
        if (carried.size() > 512 || carried.contains(u'\r') || carried.contains(u'\n') || carried.contains(u'%')) {
            __builtin_trap();
        }
    } catch (const StreamBackendError&) {
    }
    return 0;
}
