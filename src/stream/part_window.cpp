#include "part_window.h"

#include "base/system_failure.h"

PartWindow::PartWindow(QFile& part, std::mutex& lock, qint64 at) : part_(part), lock_(lock), at_(at) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 PartWindow::writeData(const char* data, qint64 size) {
    const std::lock_guard guard(lock_);
    const qint64 written = part_.seek(at_) ? part_.write(data, size) : -1;
    if (written > 0) {
        at_ += written;
    }
    if (written != size) {
        // A short write, as when the disk fills, leaves Qt's error unset: the system tells why.
        const std::error_code cause = last_system_error();
        setErrorString(part_.error() == QFileDevice::NoError ? QString::fromLocal8Bit(cause.message())
                                                             : part_.errorString());
    }
    return written;
}
