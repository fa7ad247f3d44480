#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

// Zips made in code, for the tests of the program's zip reader: each entry deflated with zlib (or stored),
// with every field a test may spoil.
struct TestZipEntry {
    QByteArray name = "deno";
    QByteArray data{};
    quint16 made_by = 0x031E;                      // Unix, zip 3.0, as Info-ZIP writes it
    quint32 external_attributes = 0100755u << 16;  // a plain file, rwxr-xr-x
    quint16 flags = 0;
    quint16 method = 8;  // deflated; 0: stored
    quint16 version_needed = 20;
    std::optional<quint32> stated_size{};  // what the headers say in place of the data's size
    std::optional<quint32> stated_crc{};
    std::optional<QByteArray> local_name{};  // the local header's name, where it differs
    QByteArray extra{};                      // the extra fields of both headers
    // The CRC and packed size left zero in the local header and given in a descriptor after the data, as
    // Info-ZIP writes with -fd (flag 8).
    bool descriptor = false;
};

// The extra fields Info-ZIP writes on Linux: the times ("UT") and the owner ("ux").
QByteArray info_zip_extra();

// The zip of `entries` in their order, with `comment` after its end record.
QByteArray make_test_zip(const QList<TestZipEntry>& entries, const QByteArray& comment = {});
