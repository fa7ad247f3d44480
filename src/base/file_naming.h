#pragma once

#include <QString>

#include <optional>

// A file name made from a video title that is valid on Windows and cannot leave its folder: no
// reserved or control characters, no trailing dot or space, no device name, a sane length.
// An empty result becomes "vídeo".
QString safe_file_base(const QString& title);

// "folder/base.extension", or "folder/base (N).extension" with the smallest N that names nothing
// yet, so an existing file is never overwritten.
QString free_file_path(const QString& folder, const QString& base, const QString& extension);

// Moves the finished file `source` to "folder/base.extension", or to the first free "base (N).extension"
// when that is taken; never replaces a file, even one that appears meanwhile. Returns the final path,
// or nothing when the move failed (`source` then stays where it was).
std::optional<QString> move_to_free_name(const QString& source, const QString& folder, const QString& base,
                                         const QString& extension);
