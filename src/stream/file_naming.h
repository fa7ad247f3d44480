#pragma once

#include <QString>

// A file name made from a video title that is valid on Windows and cannot leave its folder: no
// reserved or control characters, no trailing dot or space, no device name, a sane length.
// An empty result becomes "vídeo".
QString safe_file_base(const QString& title);

// "folder/base.extension", or "folder/base (N).extension" with the smallest N that names nothing
// yet, so an existing file is never overwritten.
QString free_file_path(const QString& folder, const QString& base, const QString& extension);
