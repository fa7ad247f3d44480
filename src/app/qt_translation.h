#pragma once

#include <QString>

// Loads Qt's own Brazilian-Portuguese texts (buttons and dialogs that Qt draws, such as its folder
// chooser) from `program_folder`/translations, where the Windows package ships them, or else from
// Qt's installed translations. True when they are in force.
bool install_qt_portuguese(const QString& program_folder);
