#include "file_job_log.h"

#include "base/bounded_text.h"
#include "base/link_count.h"
#include "log_redaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr qsizetype LINE_LIMIT = 2000;  // a tool's longest useful line; a runaway one is cut

// Whether the log's name holds nothing, or a plain file with no other name: a link planted there could
// make the program write into a file of someone else's.
bool safe_target(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return false;
    }
    return !info.exists() || (info.isFile() && hard_link_count(path) == 1);
}

bool append_to(const QString& path, const QByteArray& entry) {
    QFile file;
#ifdef Q_OS_LINUX
    // The check above and the opening are two steps: O_NOFOLLOW closes the gap between them.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0 || !file.open(descriptor, QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return false;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::Append)) {
        return false;
    }
#endif
    return file.write(entry) == entry.size();
}

}  // namespace

FileJobLog::FileJobLog(QString folder, LogBound bound)
    : folder_(std::move(folder)), path_(QDir(folder_).filePath(QStringLiteral("registro.txt"))), bound_(bound) {}

QString FileJobLog::location() const {
#ifdef Q_OS_WIN
    const QString start = QStringLiteral("%LOCALAPPDATA%");
    const QString base = qEnvironmentVariable("LOCALAPPDATA");
    constexpr Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
    const QString start = QStringLiteral("~");
    const QString base = QDir::homePath();
    constexpr Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
    const QString path = QDir::cleanPath(path_);
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(base));
    if (!base.isEmpty() && root != u'/' && path.startsWith(root + u'/', names)) {
        return QDir::toNativeSeparators(start + path.mid(root.size()));
    }
    return QDir::toNativeSeparators(path_);
}

void FileJobLog::append(const QString& text) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
    QByteArray entry;
    for (const QString& line : without_secrets(text).split(u'\n')) {
        if (const QString kept = bounded_text(line, LINE_LIMIT); !kept.trimmed().isEmpty()) {
            entry += (stamp + kept + u'\n').toUtf8();
        }
    }
    if (entry.isEmpty()) {
        return;
    }
    const QMutexLocker lock(&mutex_);
    write(entry);
}

bool FileJobLog::write(const QByteArray& entry) {
    if (!QDir().mkpath(folder_) || !safe_target(path_)) {
        return false;
    }
    const qint64 size = QFileInfo(path_).size();
    if (!bound_.exceeded_by(size + entry.size())) {
        return append_to(path_, entry);
    }
    // Only the part that can stay is read, however big the file has grown (a log left sparse or swollen
    // by something else): one byte more than the bound shows whether its first line is whole.
    QByteArray tail;
    if (QFile old(path_); old.open(QIODevice::ReadOnly)) {
        const qint64 wanted = std::min(size, bound_.kept_bytes + 1);
        if (old.seek(size - wanted)) {
            tail = old.read(wanted);
        }
    }
    if (!tail.isEmpty() && !tail.endsWith('\n')) {
        tail += '\n';  // a last line left unended is not joined to the new one
    }
    // A new file put in place whole: a log cut half-way would lose the newest lines too.
    QSaveFile trimmed(path_);
    if (!trimmed.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray kept = bound_.newest_lines(tail + entry);
    return trimmed.write(kept) == kept.size() && trimmed.commit();
}
