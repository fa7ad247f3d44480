/*
 * Mounts are made in constructors and undone in destructors, with mounted_ linking the two: it
 * tells the destructor whether there is a mount to detach. A constructor that cannot mount only
 * leaves mounted_ false, so a test has to check mounted() before it relies on the fault.
 */
#include "scratch_mount.h"

#include <QtGlobal>

#include <sys/mount.h>
#include <unistd.h>

namespace scratch_mount {
namespace {

// Set by the test command once it has made the suite's own mount namespace.
bool in_private_mount_namespace() { return qEnvironmentVariableIsSet("VOSTREL_TEST_MOUNT_NAMESPACE"); }

}  // namespace

QString unavailable_reason() {
    if (::geteuid() != 0) {
        return QStringLiteral("mounting a test disk needs root");
    }
    if (!in_private_mount_namespace()) {
        return QStringLiteral("mounting a test disk needs a private mount namespace: run ./scripts/dev.sh test");
    }
    return {};
}

SmallDisk::SmallDisk(const QString& folder, int kib) : folder_(folder) {
    if (!unavailable_reason().isEmpty()) {
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0777";
    mounted_ = ::mount("tmpfs", folder_.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
    }
}

ReadOnlyFolder::ReadOnlyFolder(const QString& folder) : folder_(folder) {
    if (!unavailable_reason().isEmpty()) {
        return;
    }
    const QByteArray path = folder_.toLocal8Bit();
    // Linux ignores MS_RDONLY on the call that creates a bind mount, so the folder is first bound
    // onto itself and then remounted read-only.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        return;
    }
    mounted_ = true;
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(path.constData(), MNT_DETACH);
        // The writable bind has just been detached, so the destructor must not detach again.
        mounted_ = false;
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (mounted_) {
        ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
    }
}

}  // namespace scratch_mount
