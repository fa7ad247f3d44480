#pragma once

#include "desktop.h"

#include <QStringList>

// The real desktop: Qt's modal message boxes and folder dialog, the user's default browser and file manager.
class QtDesktop final : public Desktop {
public:
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    bool show_information_with_action(QWidget* parent, const QString& title, const QString& text,
                                      const QString& action) override;
    QString choose_folder(QWidget* parent) override;
    void open_url(const QUrl& url) override;
    void show_in_folder(const QString& file) override;
};

// The arguments that make Windows Explorer open the folder of `file` with the file selected. Explorer
// reads "/select," and the path as two words, the path with the system's separators.
QStringList explorer_select_arguments(const QString& file);
