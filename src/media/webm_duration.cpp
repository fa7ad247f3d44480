#include "webm_duration.h"

#include <QFile>
#include <QtEndian>

#include <bit>
#include <cmath>

namespace {

constexpr quint32 EBML_HEADER = 0x1A45DFA3;
constexpr quint32 SEGMENT = 0x18538067;
constexpr quint32 SEGMENT_INFO = 0x1549A966;
constexpr quint32 CLUSTER = 0x1F43B675;  // media: the information, when there is any, came before
constexpr quint32 TIMESTAMP_SCALE = 0x2AD7B1;
constexpr quint32 DURATION = 0x4489;
constexpr double DEFAULT_SCALE_NS = 1000000;    // a timestamp is a millisecond unless the file says otherwise
constexpr qint64 HEAD_LIMIT = qint64(1) << 20;  // the information sits in the first few KiB of a file of ours

struct Element {
    quint32 id = 0;
    qint64 payload = 0;  // where its payload begins
    qint64 size = -1;    // of its payload; -1 when the file leaves it open (a segment written live)
};

// A variable-length number at `bytes[offset]` (1 to `longest` bytes, its length marked by its leading
// zero bits); with the marker kept for an element's id, without it for a size.
std::optional<quint64> variable_number(const QByteArray& bytes, qint64& offset, int longest, bool keep_marker) {
    if (offset >= bytes.size()) {
        return std::nullopt;
    }
    const auto first = static_cast<uchar>(bytes[offset]);
    const int length = std::countl_zero(first) + 1;
    if (first == 0 || length > longest || offset + length > bytes.size()) {
        return std::nullopt;
    }
    quint64 value = keep_marker ? first : first & (0xFF >> length);
    for (int i = 1; i < length; ++i) {
        value = (value << 8) | static_cast<uchar>(bytes[offset + i]);
    }
    offset += length;
    return value;
}

std::optional<Element> element_at(const QByteArray& bytes, qint64 offset) {
    const std::optional<quint64> id = variable_number(bytes, offset, 4, true);
    const qint64 size_at = offset;
    const std::optional<quint64> size = id ? variable_number(bytes, offset, 8, false) : std::nullopt;
    if (!size) {
        return std::nullopt;
    }
    const auto size_length = static_cast<int>(offset - size_at);
    const bool open = *size == (quint64(1) << (7 * size_length)) - 1;  // all ones: not known
    return Element{quint32(*id), offset, open ? -1 : qint64(*size)};   // 56 bits at most: no overflow
}

std::optional<quint64> unsigned_value(const QByteArray& bytes, const Element& element) {
    if (element.size < 1 || element.size > 8 || element.payload + element.size > bytes.size()) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (qint64 i = 0; i < element.size; ++i) {
        value = (value << 8) | static_cast<uchar>(bytes[element.payload + i]);
    }
    return value;
}

std::optional<double> float_value(const QByteArray& bytes, const Element& element) {
    if ((element.size != 4 && element.size != 8) || element.payload + element.size > bytes.size()) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData() + element.payload);
    if (element.size == 4) {
        return double(std::bit_cast<float>(qFromBigEndian<quint32>(data)));
    }
    return std::bit_cast<double>(qFromBigEndian<quint64>(data));
}

// The length the segment information at `info` states, in seconds.
std::optional<double> info_seconds(const QByteArray& bytes, const Element& info) {
    if (info.size < 0 || info.payload + info.size > bytes.size()) {
        return std::nullopt;
    }
    double scale = DEFAULT_SCALE_NS;
    std::optional<double> duration;
    for (qint64 offset = info.payload; offset < info.payload + info.size;) {
        const std::optional<Element> child = element_at(bytes, offset);
        if (!child || child->size < 0) {
            return std::nullopt;
        }
        if (child->id == TIMESTAMP_SCALE) {
            const std::optional<quint64> value = unsigned_value(bytes, *child);
            if (!value || *value == 0) {
                return std::nullopt;
            }
            scale = double(*value);
        } else if (child->id == DURATION) {
            duration = float_value(bytes, *child);
        }
        offset = child->payload + child->size;
    }
    if (!duration || !(*duration > 0) || !std::isfinite(*duration)) {
        return std::nullopt;
    }
    return *duration * scale / 1e9;
}

}  // namespace

std::optional<double> webm_seconds(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(HEAD_LIMIT);
    const std::optional<Element> header = element_at(bytes, 0);
    if (!header || header->id != EBML_HEADER || header->size < 0) {
        return std::nullopt;
    }
    const std::optional<Element> segment = element_at(bytes, header->payload + header->size);
    if (!segment || segment->id != SEGMENT) {
        return std::nullopt;
    }
    for (qint64 offset = segment->payload; offset < bytes.size();) {
        const std::optional<Element> child = element_at(bytes, offset);
        if (!child || child->size < 0 || child->id == CLUSTER) {
            return std::nullopt;
        }
        if (child->id == SEGMENT_INFO) {
            return info_seconds(bytes, *child);
        }
        offset = child->payload + child->size;
    }
    return std::nullopt;
}
