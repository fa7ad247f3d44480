#include "tool_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace {
const QString SET_ASIDE_MARK = QStringLiteral(".antigo");
}  // namespace

bool put_in_place(const QString& part, const QString& target) {
#ifdef Q_OS_WIN
    QString aside;
    if (QFileInfo::exists(target)) {
        aside = target + u'.' + QUuid::createUuid().toString(QUuid::Id128).left(8) + SET_ASIDE_MARK;
        if (!QFile::rename(target, aside)) {  // renaming a running program is allowed, replacing it is not
            return false;
        }
    }
    if (!QFile::rename(part, target)) {
        if (!aside.isEmpty()) {
            QFile::rename(aside, target);
        }
        return false;
    }
    if (!aside.isEmpty()) {
        QFile::remove(aside);  // fails while a job runs it; remove_set_aside tries again later
    }
    return true;
#else
    // rename() swaps the name over in one step: the running copy keeps its own file, a new job finds the new one.
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

void remove_set_aside(const QString& target) {
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QStringList aside = folder.entryList({info.fileName() + QStringLiteral(".*") + SET_ASIDE_MARK}, QDir::Files);
    for (const QString& name : aside) {
        QFile::remove(folder.filePath(name));
    }
}
