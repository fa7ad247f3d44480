#include "own_file_hash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 PIECE = qint64(64) * 1024;  // between two looks at the cancel

// `file` opened on the regular file at `path`, never through a link and never blocking on a pipe.
bool open_regular(QFile& file, const QString& path, qint64 limit) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || !info.isFile() || info.size() > limit) {
        return false;
    }
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#else
    // O_NOFOLLOW refuses a link at the name itself; O_NONBLOCK keeps a pipe there from holding the open.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_size > limit) {
        ::close(descriptor);
        return false;
    }
    return file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
#endif
}

}  // namespace

std::optional<QByteArray> sha256_of_own_file(const QString& path, qint64 limit, const std::function<bool()>& cancelled) {
    QFile file;
    if (!open_regular(file, path, limit)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 read = 0;
    while (!file.atEnd()) {
        if (cancelled && cancelled()) {
            return std::nullopt;
        }
        const QByteArray piece = file.read(PIECE);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return std::nullopt;
            }
            break;
        }
        read += piece.size();
        if (read > limit) {  // it grew since it was looked at
            return std::nullopt;
        }
        hash.addData(piece);
    }
    return hash.result().toHex();
}
