/*
 * Names the tools folder, or gives an empty string when Qt reports no per-user data location.
 */
#include "tools_folder.h"

#include <QDir>
#include <QStandardPaths>

QString own_tools_folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("ferramentas"));
}
