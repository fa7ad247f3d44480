#pragma once

#include <QString>

#include <optional>
#include <system_error>

class QFile;

// A file name made from a video title that is valid on Windows and cannot leave its folder: no
// reserved or control characters, no mark that turns the text's direction, no trailing dot or space,
// no device name, a sane length. An empty result becomes "vídeo".
QString safe_file_base(const QString& title);

// "folder/base.extension" (n = 0) or "folder/base (n).extension", with `base` cut at a character
// boundary so that the whole name, and the longest part-file tail the program adds to it, fits in
// what file systems take: 255 UTF-16 units (Windows' disks) and 255 bytes of UTF-8 (Linux's, and shares of Linux
// origin that Windows users save to), whichever is less.
QString numbered_file_path(const QString& folder, const QString& base, const QString& extension, int n);

// True when anything at all is at `path`: a file, a folder or a link, also one that leads nowhere or to
// itself (a look that follows links sees no file there, and a write would land at the link's target).
bool name_in_use(const QString& path);

// The first numbered_file_path where nothing is yet, neither at the name nor at its ".part", so an
// existing file is never overwritten and no link is ever written through.
QString free_file_path(const QString& folder, const QString& base, const QString& extension);

// Creates and opens for unbuffered writing a part file of `target` that did not exist before: "target.part", else
// "target.1.part" and so on, so a file of the user's under such a name is never truncated or deleted.
// Returns the system's error when none could be created (`part` then says why in its errorString()).
std::error_code create_part_file(QFile& part, const QString& target);

// Moves the finished file `source` to "folder/base.extension", or to the first free "base (N).extension"
// when that is taken; never replaces a file or follows a link, even one that appears meanwhile, and
// never copies. Returns the final path, or nothing when the move failed (`source` then stays where it was).
std::optional<QString> move_to_free_name(const QString& source, const QString& folder, const QString& base,
                                         const QString& extension);

// Moves the finished `part` to `target`, the name chosen before it was written (so its own part file
// does not make that name look taken), or, when a file took that name meanwhile, as move_to_free_name.
std::optional<QString> move_part_to_final_name(const QString& part, const QString& target, const QString& folder,
                                               const QString& base, const QString& extension);
