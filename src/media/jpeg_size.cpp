#include "jpeg_size.h"

namespace {

constexpr unsigned char MARKER = 0xFF;
constexpr unsigned char START_OF_SCAN = 0xDA;  // the picture's data follow: no frame header came before
constexpr unsigned char END_OF_IMAGE = 0xD9;

// Frame headers of every coding (baseline, progressive, lossless, arithmetic); C4, C8 and CC are other
// segments that share the range.
bool is_frame_header(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: the restart markers and the start of the image.
bool stands_alone(unsigned char marker) { return (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01; }

int two_bytes(const QByteArray& bytes, qsizetype at) {
    return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
}

}  // namespace

std::optional<QSize> jpeg_size(const QByteArray& bytes) {
    if (!bytes.startsWith("\xFF\xD8")) {
        return std::nullopt;
    }
    qsizetype at = 2;
    while (at + 1 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != MARKER) {
            return std::nullopt;  // a segment must follow the one before at once
        }
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == MARKER) {
            ++at;  // a fill byte
            continue;
        }
        at += 2;
        if (stands_alone(marker)) {
            continue;
        }
        if (marker == START_OF_SCAN || marker == END_OF_IMAGE || at + 2 > bytes.size()) {
            return std::nullopt;
        }
        const int length = two_bytes(bytes, at);  // counts its own two bytes
        if (length < 2 || at + length > bytes.size()) {
            return std::nullopt;
        }
        if (is_frame_header(marker)) {
            // Precision (1 byte), then the height and the width (2 bytes each); a height of 0 is told later.
            if (length < 7) {
                return std::nullopt;
            }
            const QSize size(two_bytes(bytes, at + 5), two_bytes(bytes, at + 3));
            return size.width() > 0 && size.height() > 0 ? std::optional(size) : std::nullopt;
        }
        at += length;
    }
    return std::nullopt;
}
