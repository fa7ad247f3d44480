#include "mp4_structure.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr qint64 HEADER_SIZE = 8;                 // 32-bit size, then the 4-letter type
constexpr qint64 LARGE_HEADER_SIZE = 16;          // size 1: a 64-bit size follows the type
constexpr qint64 INDEX_LIMIT = qint64(64) << 20;  // a "moov" larger than this is no index of a file of ours

struct Box {
    QByteArray type;
    qint64 header = 0;  // bytes before the payload
    qint64 size = 0;    // header included
};

// The box whose header begins `bytes` (with `left` bytes up to the end of its parent or file); nothing
// when its header is cut, and a size of 0 when the box does not fit.
std::optional<Box> box_at(const uchar* bytes, qint64 left) {
    if (left < HEADER_SIZE) {
        return std::nullopt;
    }
    Box box{QByteArray(reinterpret_cast<const char*>(bytes + 4), 4), HEADER_SIZE, 0};
    quint64 size = qFromBigEndian<quint32>(bytes);
    if (size == 1) {
        if (left < LARGE_HEADER_SIZE) {
            return std::nullopt;
        }
        size = qFromBigEndian<quint64>(bytes + HEADER_SIZE);
        box.header = LARGE_HEADER_SIZE;
    } else if (size == 0) {
        size = static_cast<quint64>(left);  // the last box, up to the end
    }
    box.size = size < static_cast<quint64>(box.header) || size > static_cast<quint64>(left) ? 0 : qint64(size);
    return box;
}

// The top-level box header at `offset` of `file`, read as far as it goes.
std::optional<Box> box_in(QFile& file, qint64 offset, qint64 end) {
    uchar header[LARGE_HEADER_SIZE];
    if (!file.seek(offset)) {
        return std::nullopt;
    }
    const qint64 got = file.read(reinterpret_cast<char*>(header), std::min(LARGE_HEADER_SIZE, end - offset));
    return got < 0 ? std::nullopt : box_at(header, got < LARGE_HEADER_SIZE ? got : end - offset);
}

// The payloads of the child boxes of type `type` within `parent`.
QList<QByteArrayView> children(QByteArrayView parent, const char* type) {
    QList<QByteArrayView> found;
    for (qsizetype offset = 0; offset < parent.size();) {
        const std::optional<Box> box =
            box_at(reinterpret_cast<const uchar*>(parent.data() + offset), parent.size() - offset);
        if (!box || box->size == 0) {
            break;
        }
        if (box->type == type) {
            found.append(parent.sliced(offset + box->header, box->size - box->header));
        }
        offset += box->size;
    }
    return found;
}

// A track's length in seconds from its media header ("mdhd"); nothing when it states none.
std::optional<double> media_seconds(QByteArrayView mdhd) {
    const auto at = [&](qsizetype offset) { return reinterpret_cast<const uchar*>(mdhd.data() + offset); };
    const bool wide = !mdhd.isEmpty() && mdhd[0] == 1;  // version 1: 64-bit times and duration
    if (mdhd.size() < (wide ? 32 : 20)) {
        return std::nullopt;
    }
    const quint32 timescale = qFromBigEndian<quint32>(at(wide ? 20 : 12));
    const quint64 duration = wide ? qFromBigEndian<quint64>(at(24)) : qFromBigEndian<quint32>(at(16));
    const quint64 unknown = wide ? ~quint64(0) : quint64(~quint32(0));
    if (timescale == 0 || duration == 0 || duration == unknown) {
        return std::nullopt;
    }
    return double(duration) / timescale;
}

}  // namespace

std::optional<bool> mp4_structure_complete(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 end = file.size();
    if (end < HEADER_SIZE) {
        return std::nullopt;  // too short to tell what it is
    }
    bool has_index = false;
    for (qint64 offset = 0; offset < end;) {
        const std::optional<Box> box = box_in(file, offset, end);
        if (offset == 0 && (!box || box->type != "ftyp")) {
            return std::nullopt;
        }
        if (!box || box->size == 0) {
            return false;  // cut short, or no box at all
        }
        has_index = has_index || box->type == "moov";
        offset += box->size;
    }
    return has_index;
}

std::optional<double> mp4_sound_seconds(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 end = file.size();
    QByteArray index;
    for (qint64 offset = 0; offset < end;) {
        const std::optional<Box> box = box_in(file, offset, end);
        if (!box || box->size == 0 || (offset == 0 && box->type != "ftyp")) {
            return std::nullopt;
        }
        if (box->type == "moov") {
            if (box->size > INDEX_LIMIT || !file.seek(offset + box->header)) {
                return std::nullopt;
            }
            index = file.read(box->size - box->header);
            break;
        }
        offset += box->size;
    }
    // A fragmented file ("mvex") tells its length in its fragments, not here.
    if (index.isEmpty() || !children(index, "mvex").isEmpty()) {
        return std::nullopt;
    }
    std::optional<double> longest;
    for (const QByteArrayView track : children(index, "trak")) {
        for (const QByteArrayView media : children(track, "mdia")) {
            const QList<QByteArrayView> handlers = children(media, "hdlr");
            const QList<QByteArrayView> headers = children(media, "mdhd");
            // The handler's type follows its version, flags and a reserved word.
            if (handlers.size() != 1 || handlers[0].size() < 12 || handlers[0].sliced(8, 4) != "soun" ||
                headers.size() != 1) {
                continue;
            }
            if (const std::optional<double> seconds = media_seconds(headers[0])) {
                longest = std::max(longest.value_or(0), *seconds);
            }
        }
    }
    return longest;
}
