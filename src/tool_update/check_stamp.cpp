/*
 * Keeps a two-line text record beside a tool: a UTC time in ISO form, then a SHA-256. Reading
 * reports no error: a line that is missing or does not parse leaves its own field empty and the
 * other as it was read. Writing fills a freshly named neighbour and renames it over the old
 * record, so a failed write leaves the old one in place.
 */
#include "check_stamp.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUuid>

#include <filesystem>
#include <system_error>

namespace {

constexpr qint64 STAMP_BYTES = 256;  // an ISO time and a hash, with room to spare
constexpr int NAME_TRIES = 8;        // fresh random names until one is free; the keeper tidies those a program left

// Lower case only, the form QByteArray::toHex gives, so a hash that passes can be compared as
// plain bytes.
bool is_sha256(const QByteArray& text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char digit : text) {
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

CheckStamp read_check_stamp(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // value() gives an empty array for a line that is not there, so a file cut short yields an
    // invalid time or no hash.
    const QList<QByteArray> lines = file.read(STAMP_BYTES).split('\n');
    CheckStamp stamp;
    stamp.checked = QDateTime::fromString(QString::fromLatin1(lines.value(0).trimmed()), Qt::ISODate);
    if (const QByteArray hash = lines.value(1).trimmed(); is_sha256(hash)) {
        stamp.sha256 = hash;
    }
    return stamp;
}

bool write_check_stamp(const QString& path, const CheckStamp& stamp) {
    QFile fresh;
    bool opened = false;
    for (int attempt = 0; attempt < NAME_TRIES && !opened; ++attempt) {
        fresh.setFileName(path + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part"));
        // NewOnly fails when the name is taken, which sends the loop to another name.
        opened = fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (!opened) {
        return false;
    }
    const QByteArray text = stamp.checked.toUTC().toString(Qt::ISODate).toLatin1() + '\n' + stamp.sha256 + '\n';
    // write() may only fill QFile's buffer: flush() brings out a full disk's error before the old
    // stamp is replaced.
    const bool written = fresh.write(text) == text.size() && fresh.flush();
    fresh.close();
    std::error_code failed;
    if (written) {
        // rename() replaces the name itself, a link there included (MoveFileEx on Windows).
        std::filesystem::rename(std::filesystem::path(fresh.fileName().toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), failed);
    }
    if (!written || failed) {
        fresh.remove();
        return false;
    }
    return true;
}
