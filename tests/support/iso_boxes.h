#pragma once

#include <QByteArray>
#include <QtEndian>

#include <optional>

// ISO media boxes built in code, for MP4 files cut or damaged in known places.
namespace iso_boxes {

// One box: its 32-bit size (or `announced`), its type, its bytes.
inline QByteArray box(const char* type, const QByteArray& payload, std::optional<quint32> announced = std::nullopt) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(announced.value_or(quint32(8 + payload.size())), bytes.data());
    return bytes + QByteArray(type, 4) + payload;
}

// A box with a 64-bit size.
inline QByteArray large_box(const char* type, const QByteArray& payload) {
    QByteArray bytes(16, '\0');
    qToBigEndian<quint32>(1, bytes.data());
    bytes.replace(4, 4, QByteArray(type, 4));
    qToBigEndian<quint64>(quint64(16 + payload.size()), bytes.data() + 8);
    return bytes + payload;
}

}  // namespace iso_boxes
