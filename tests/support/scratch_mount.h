#pragma once

#include <QString>

// Test folders with the faults of real disks: a tiny tmpfs that fills up, a folder mounted read-only.
// Mounting needs root inside a private mount namespace (the test command runs the suite in one), so
// the mounts vanish with the suite even when a test crashes. Elsewhere they refuse, with a reason to skip.
namespace scratch_mount {

// Empty when mounts can be made here; otherwise why not, for QSKIP.
QString unavailable_reason();

// A tmpfs of `kib` KiB mounted on `folder` (which must exist) for the object's lifetime.
class SmallDisk final {
public:
    SmallDisk(const QString& folder, int kib);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};

// `folder` bound onto itself read-only for the object's lifetime: root's writes fail there too.
class ReadOnlyFolder final {
public:
    explicit ReadOnlyFolder(const QString& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};

}  // namespace scratch_mount
