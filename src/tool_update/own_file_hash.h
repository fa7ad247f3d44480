#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The SHA-256 (64 lower-case hex digits) of the file at `path`, read only as a regular file of this
// user's that is not a link and is at most `limit` bytes long; nothing for anything else in its place (a
// link, a device, a pipe, a folder, another user's file, a longer one), when it cannot be read, or once
// `cancelled` says so. Reads the whole file: for a worker thread.
std::optional<QByteArray> sha256_of_own_file(const QString& path, qint64 limit, const std::function<bool()>& cancelled);
