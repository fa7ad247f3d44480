#include "mp3_frames.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr qint64 ID3V2_HEADER_SIZE = 10;  // "ID3", version, flags, then a 28-bit size
constexpr qint64 ID3V1_SIZE = 128;        // the old tag at the very end: "TAG" and fixed fields
constexpr qint64 FRAME_HEADER_SIZE = 4;

enum Version { MPEG25 = 0, MPEG2 = 2, MPEG1 = 3 };  // as the header's two version bits say it

// Bit rates in kbit/s by bit-rate index: MPEG-1 layers I, II, III, then MPEG-2 and 2.5 layer I, then
// their layers II and III. Index 0 (free format) and 15 (invalid) are no rate.
constexpr std::array<std::array<int, 16>, 5> BIT_RATES{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
}};
constexpr std::array<int, 3> MPEG1_SAMPLE_RATES{44100, 48000, 32000};  // halved for MPEG-2, quartered for 2.5

struct FrameHeader {
    int version = 0;
    int layer = 0;  // 1, 2 or 3
    int sample_rate = 0;
    bool mono = false;
    qint64 size = 0;  // bytes, header included
    int samples = 0;
};

std::optional<FrameHeader> frame_header(const uchar* bytes) {
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    FrameHeader header;
    header.version = (bytes[1] >> 3) & 3;
    header.layer = 4 - ((bytes[1] >> 1) & 3);
    const int rate_index = bytes[2] >> 4;
    const int sample_index = (bytes[2] >> 2) & 3;
    if (header.version == 1 || header.layer == 4 || sample_index == 3) {
        return std::nullopt;  // reserved values
    }
    const bool mpeg1 = header.version == MPEG1;
    const int kbits = BIT_RATES[mpeg1 ? header.layer - 1 : (header.layer == 1 ? 3 : 4)][rate_index];
    if (kbits == 0) {
        return std::nullopt;
    }
    header.sample_rate = MPEG1_SAMPLE_RATES[sample_index] / (mpeg1 ? 1 : header.version == MPEG2 ? 2 : 4);
    header.mono = (bytes[3] >> 6) == 3;
    const int padding = (bytes[2] >> 1) & 1;
    const qint64 bits = qint64(kbits) * 1000;
    if (header.layer == 1) {
        header.size = (12 * bits / header.sample_rate + padding) * 4;
        header.samples = 384;
    } else {
        const int per_frame = header.layer == 3 && !mpeg1 ? 576 : 1152;
        header.size = per_frame / 8 * bits / header.sample_rate + padding;
        header.samples = per_frame;
    }
    return header;
}

// Whether the frame at `frame` is the encoder's information frame (Xing, Info or VBRI), which holds no audio.
bool information_frame(const uchar* frame, const FrameHeader& header) {
    if (header.layer != 3) {
        return false;
    }
    const qint64 side_info = header.version == MPEG1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    const auto tag_at = [&](qint64 offset, const char* tag) {
        return offset + 4 <= header.size && std::equal(tag, tag + 4, frame + offset);
    };
    return tag_at(FRAME_HEADER_SIZE + side_info, "Xing") || tag_at(FRAME_HEADER_SIZE + side_info, "Info") ||
           tag_at(FRAME_HEADER_SIZE + 32, "VBRI");
}

}  // namespace

std::optional<Mp3Frames> mp3_frames(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        return std::nullopt;
    }
    const qint64 end = file.size();
    const uchar* bytes = file.map(0, end);
    if (!bytes) {
        return std::nullopt;
    }
    qint64 offset = 0;
    bool tagged = false;
    while (end - offset >= 3 && std::equal(bytes + offset, bytes + offset + 3, "ID3")) {
        tagged = true;
        if (end - offset < ID3V2_HEADER_SIZE) {
            return Mp3Frames{};  // cut in the tag's header
        }
        const uchar* tag = bytes + offset;
        const qint64 size = (qint64(tag[6] & 0x7F) << 21) | (qint64(tag[7] & 0x7F) << 14) |
                            (qint64(tag[8] & 0x7F) << 7) | qint64(tag[9] & 0x7F);
        const bool footer = (tag[5] & 0x10) != 0;
        offset += ID3V2_HEADER_SIZE + size + (footer ? ID3V2_HEADER_SIZE : 0);
    }
    if (offset >= end) {
        return tagged ? std::optional<Mp3Frames>(Mp3Frames{}) : std::nullopt;  // cut in or right after a tag
    }
    if (end - offset < FRAME_HEADER_SIZE) {
        return std::nullopt;
    }
    const std::optional<FrameHeader> first = frame_header(bytes + offset);
    if (!first) {
        return std::nullopt;  // no MPEG audio where it should begin: not for this reader to judge
    }
    qint64 samples = 0;
    bool whole = false;
    for (bool at_first = true;; at_first = false) {
        const qint64 left = end - offset;
        if (left == 0 || (left == ID3V1_SIZE && std::equal(bytes + offset, bytes + offset + 3, "TAG"))) {
            whole = true;
            break;
        }
        if (left < FRAME_HEADER_SIZE) {
            break;
        }
        const std::optional<FrameHeader> header = frame_header(bytes + offset);
        // Every frame of one stream has the first one's version, layer and sample rate.
        if (!header || header->version != first->version || header->layer != first->layer ||
            header->sample_rate != first->sample_rate || header->size > left) {
            break;
        }
        if (!at_first || !information_frame(bytes + offset, *header)) {
            samples += header->samples;
        }
        offset += header->size;
    }
    return Mp3Frames{whole, double(samples) / first->sample_rate};
}
