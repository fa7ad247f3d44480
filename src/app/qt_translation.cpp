/*
 * Installs the first Brazilian Portuguese Qt translation that loads, so a copy beside the program
 * wins over the one in Qt's own folder.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

bool install_qt_portuguese(const QString& program_folder) {
    // Lives as long as the application; loading maps the file, which is quick.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_pt_BR");
    const QStringList folders{program_folder + QStringLiteral("/translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (translator->load(name, folder)) {
            return QCoreApplication::installTranslator(translator);
        }
    }
    // Nothing loaded, so the unused translator goes now instead of staying with the application
    // until it ends.
    delete translator;
    return false;
}
