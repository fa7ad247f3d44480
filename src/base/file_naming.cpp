#include "file_naming.h"

#include "direction_controls.h"
#include "no_replace_rename.h"
#include "system_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
constexpr qsizetype MAX_BASE_LENGTH = 150;  // leaves room for the folder within Windows' classic path limit
constexpr qsizetype NAME_LIMIT = 255;       // of one name, in the units of name_size
constexpr int PART_ATTEMPTS = 100;          // part-file tails ".part" to ".99.part"
constexpr int FREE_NAME_ATTEMPTS = 100;     // names lost between look and move: past this, no race
const QString PART_SUFFIX = QStringLiteral(".part");

// What a file system counts in a name's limit: Windows' own disks count UTF-16 units, Linux's count
// bytes of UTF-8, and so do the network shares and drives of Linux origin that Windows users save to.
// A name fits both.
qsizetype name_size(QStringView name) { return std::max(name.size(), name.toUtf8().size()); }

qsizetype utf16_size(QStringView text) { return text.size(); }

QString part_tail(int attempt) { return attempt == 0 ? PART_SUFFIX : u'.' + QString::number(attempt) + PART_SUFFIX; }

// The length of the longest start of `text` that measures at most `budget`, ending between two grapheme
// clusters so that no letter loses its accent and no emoji is split; inside the first cluster, between
// code points, when that cluster alone is too long.
qsizetype fitting_length(const QString& text, qsizetype budget, qsizetype (*measure)(QStringView)) {
    if (measure(text) <= budget) {
        return text.size();
    }
    qsizetype fitting = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        if (measure(QStringView(text).left(end)) > budget) {
            break;
        }
        fitting = end;
    }
    if (fitting > 0) {
        return fitting;
    }
    for (qsizetype end = 0; end < text.size();) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
        if (measure(QStringView(text).left(end)) > budget) {
            break;
        }
        fitting = end;
    }
    return fitting;
}

}  // namespace

QString safe_file_base(const QString& title) {
    QString base;
    base.reserve(title.size());
    for (const QChar c : without_invisible_marks(title)) {
        const bool reserved = c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c);
        base.append(reserved ? QChar(u'_') : c);
    }
    base = base.simplified();
    base.truncate(fitting_length(base, MAX_BASE_LENGTH, utf16_size));
    // Leading dots would hide the file or name "..", trailing dots and spaces vanish on Windows.
    static const QRegularExpression edge_dots_and_spaces(QStringLiteral(R"(^[.\s]+|[.\s]+$)"));
    base.remove(edge_dots_and_spaces);
    // Windows takes a name for a device by what stands before its first dot, blanks at its end left
    // out; the superscript digits ¹²³ count as digits there.
    static const QRegularExpression device_name(
        QRegularExpression::anchoredPattern(QStringLiteral(R"((CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³]) *(\..*)?)")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (device_name.match(base).hasMatch()) {
        base.prepend(u'_');
    }
    return base.isEmpty() ? QStringLiteral("vídeo") : base;
}

QString numbered_file_path(const QString& folder, const QString& base, const QString& extension, int n) {
    const QString tail = (n == 0 ? QString() : QStringLiteral(" (") + QString::number(n) + u')') + u'.' + extension;
    const qsizetype budget = NAME_LIMIT - name_size(tail) - name_size(part_tail(PART_ATTEMPTS - 1));
    return QDir(folder).filePath(base.left(fitting_length(base, budget, name_size)) + tail);
}

bool name_in_use(const QString& path) {
    const QFileInfo entry(path);
    return entry.isSymLink() || entry.isJunction() || entry.exists();
}

QString free_file_path(const QString& folder, const QString& base, const QString& extension) {
    for (int n = 0;; ++n) {
        QString candidate = numbered_file_path(folder, base, extension, n);
        if (!name_in_use(candidate) && !name_in_use(candidate + PART_SUFFIX)) {
            return candidate;
        }
    }
}

std::error_code create_part_file(QFile& part, const QString& target) {
    std::error_code failure;
    for (int attempt = 0; attempt < PART_ATTEMPTS; ++attempt) {
        part.setFileName(target + part_tail(attempt));
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            return {};
        }
        failure = last_system_error();
        // NewOnly never opens through a link at the name. The look at the name also covers systems
        // whose error codes the library does not map.
        if (failure != std::errc::file_exists && !name_in_use(part.fileName())) {
            return failure;
        }
    }
    return failure;
}

std::optional<QString> move_to_free_name(const QString& source, const QString& folder, const QString& base,
                                         const QString& extension) {
    // A name can be taken between the look and the move; the move never replaces, so look again then.
    for (int attempt = 0; attempt < FREE_NAME_ATTEMPTS; ++attempt) {
        const QString target = free_file_path(folder, base, extension);
        if (rename_without_replacing(source, target)) {
            return target;
        }
        if (!name_in_use(target)) {
            return std::nullopt;  // not a race: the move itself is impossible
        }
    }
    return std::nullopt;
}

std::optional<QString> move_part_to_final_name(const QString& part, const QString& target, const QString& folder,
                                               const QString& base, const QString& extension) {
    if (rename_without_replacing(part, target)) {
        return target;
    }
    if (!name_in_use(target)) {
        return std::nullopt;
    }
    return move_to_free_name(part, folder, base, extension);
}
