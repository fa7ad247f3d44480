#include "tool_locator.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

QString find_tool(const QString& name, const QString& beside_folder) {
    if (!beside_folder.isEmpty()) {
        const QString beside = QStandardPaths::findExecutable(name, {beside_folder});
        if (!beside.isEmpty()) {
            return QDir::cleanPath(beside);
        }
    }
    QStringList absolute_folders;
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) {
            absolute_folders.append(folder);
        }
    }
    if (absolute_folders.isEmpty()) {
        return {};
    }
    return QDir::cleanPath(QStandardPaths::findExecutable(name, absolute_folders));
}
