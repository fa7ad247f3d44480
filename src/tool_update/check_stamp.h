#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What the program notes beside its own copy of a tool once it has fetched or found it to be the latest
// release: when, and the SHA-256 the copy had then. The copy runs only while its hash is that one.
struct CheckStamp {
    QDateTime checked;  // invalid: never
    QByteArray sha256;  // 64 lower-case hex digits; empty: none recorded
};

// The stamp at `path`: read only from a regular file that is not a link, and only its first few
// hundred bytes; an empty stamp for anything else.
CheckStamp read_check_stamp(const QString& path);

// Puts `stamp` at `path` as a new file of its own moved over the name, so a link there is replaced
// itself and what it leads to is never written. False when it could not be written.
bool write_check_stamp(const QString& path, const CheckStamp& stamp);
