#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QFile;
class ReleaseClient;

// The part files a fetched tool is written to before it is checked and put in place, beside its final name
// in the tools folder ("yt-dlp.0123456789ab.part").

// Opens a part file of its own beside `target`, with NewOnly, so nothing already there is ever written.
bool open_part(QFile& part, const QString& target);

// The names open_part gives `target`'s part files, as a pattern for a listing of the folder.
QString part_pattern(const QString& target);

struct FetchedPart {
    QString path;
    QString folder;
    bool made_folder = false;  // the folder was made for it
};

// Fetches `address` (at most `limit` bytes) into a part file beside `target`, the folder made first where it
// is missing, and hands it back once its SHA-256 is `expected` (lower-case hex). Whatever fails, nothing is
// left: no part file, and no folder where there was none. Throws ToolFetchError.
FetchedPart fetch_checked_part(ReleaseClient& client, const QUrl& address, qint64 limit, const QByteArray& expected,
                               const QString& target);

// Removes a part that was not put in place, and the folder made for it.
void discard(const FetchedPart& part);

// Gives a checked program its run bit: read and run for everyone, written by its owner alone.
void make_runnable(const QString& path);
