#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The SHA-256 (64 lower-case hex digits) that a release's SHA2-256SUMS gives for exactly the file `name`
// ("<hash>  <name>" lines, as sha256sum writes them); nothing when no line names it, or when two lines
// name it with different hashes.
std::optional<QByteArray> sha256_in_sums(const QByteArray& sums, const QString& name);
