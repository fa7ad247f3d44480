#include "mp4_structure.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr qint64 HEADER_SIZE = 8;         // 32-bit size, then the 4-letter type
constexpr qint64 LARGE_HEADER_SIZE = 16;  // size 1: a 64-bit size follows the type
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
        uchar header[LARGE_HEADER_SIZE];
        if (!file.seek(offset) || file.read(reinterpret_cast<char*>(header), HEADER_SIZE) != HEADER_SIZE) {
            return offset == 0 ? std::nullopt : std::optional<bool>(false);
        }
        const QByteArray type(reinterpret_cast<const char*>(header + 4), 4);
        if (offset == 0 && type != "ftyp") {
            return std::nullopt;
        }
        quint64 size = qFromBigEndian<quint32>(header);
        if (size == 1) {
            if (file.read(reinterpret_cast<char*>(header + HEADER_SIZE), 8) != 8) {
                return false;
            }
            size = qFromBigEndian<quint64>(header + HEADER_SIZE);
        } else if (size == 0) {
            size = static_cast<quint64>(end - offset);  // the last box, up to the end of the file
        }
        if (size < static_cast<quint64>(HEADER_SIZE) || size > static_cast<quint64>(end - offset)) {
            return false;  // cut short, or no box at all
        }
        has_index = has_index || type == "moov";
        offset += static_cast<qint64>(size);
    }
    return has_index;
}
