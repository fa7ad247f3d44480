#include "file_naming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
constexpr qsizetype MAX_BASE_LENGTH = 150;  // leaves room for the folder within Windows' classic path limit
}  // namespace

QString safe_file_base(const QString& title) {
    QString base;
    base.reserve(title.size());
    for (const QChar c : title) {
        const bool reserved = c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c);
        base.append(reserved ? QChar(u'_') : c);
    }
    base = base.simplified();
    if (base.size() > MAX_BASE_LENGTH) {
        qsizetype cut = MAX_BASE_LENGTH;
        if (base.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        base.truncate(cut);
    }
    // Leading dots would hide the file or name "..", trailing dots and spaces vanish on Windows.
    static const QRegularExpression edge_dots_and_spaces(QStringLiteral(R"(^[.\s]+|[.\s]+$)"));
    base.remove(edge_dots_and_spaces);
    static const QRegularExpression device_name(QStringLiteral(R"(^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\..*)?$)"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (device_name.match(base).hasMatch()) {
        base.prepend(u'_');
    }
    return base.isEmpty() ? QStringLiteral("vídeo") : base;
}

QString free_file_path(const QString& folder, const QString& base, const QString& extension) {
    const QDir dir(folder);
    QString candidate = dir.filePath(base + u'.' + extension);
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".part")); ++n) {
        candidate = dir.filePath(base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").") + extension);
    }
    return candidate;
}

std::optional<QString> move_to_free_name(const QString& source, const QString& folder, const QString& base,
                                         const QString& extension) {
    // A name can be taken between the look and the move; rename never replaces, so look again then.
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const QString target = free_file_path(folder, base, extension);
        if (QFile::rename(source, target)) {
            return target;
        }
        if (!QFileInfo::exists(target)) {
            return std::nullopt;  // not a race: the move itself is impossible
        }
    }
    return std::nullopt;
}
