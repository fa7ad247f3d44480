#pragma once

#include "base/text_error.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QIODevice;

// The archive is not the one-file zip it should be, or its file could not be written; the text says why, in
// Portuguese ("o zip traz um caminho que sai da pasta").
class ZipError final : public TextError {
public:
    using TextError::TextError;
};

// Writes the contents of the entry `name`, the only entry of the zip `archive` (a file, read at random), to
// `out`. Nothing of the archive is trusted: its central directory must be small and whole, name exactly one
// plain file (no folder, no link, no path that is absolute, climbs with "..", or holds a backslash), stored
// or deflated, unencrypted, without Zip64; the local header must agree with it; the entry may unpack to at
// most `max_bytes`, and what it unpacks to must have exactly the size and CRC-32 it states. Throws ZipError
// before a byte is written where the directory is wrong, and as soon as the data is; a cancel stops it too.
void unpack_only_entry(QIODevice& archive, const QString& name, qint64 max_bytes, QIODevice& out,
                       const std::function<bool()>& cancelled);
