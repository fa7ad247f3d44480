#pragma once

#include <QString>

// Hides the folder `path` from the file manager: its leading dot does on Linux and macOS, Explorer needs
// the hidden attribute. A folder that cannot be hidden still works; nothing is reported.
void hide_folder(const QString& path);
