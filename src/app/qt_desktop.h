#pragma once

#include "desktop.h"

#include <QString>
#include <QStringList>

// The real desktop: Qt's modal message boxes and folder dialog, the user's default browser and file manager.
class QtDesktop final : public Desktop {
public:
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<qsizetype> show_error_with_actions(QWidget* parent, const QString& title, const QString& text,
                                                     const QStringList& actions) override;
    std::optional<qsizetype> show_information_with_actions(QWidget* parent, const QString& title, const QString& text,
                                                           const QStringList& actions) override;
    QString choose_folder(QWidget* parent) override;
    void open_url(const QUrl& url) override;
    void show_in_folder(const QString& file) override;
    void open_file(const QString& file) override;
    std::unique_ptr<TaskbarButton> taskbar_button(QWidget* window) override { return system_taskbar_button(window); }
};

// The command line that makes Windows Explorer open the folder of `file` with the file selected, as
// Explorer reads it: a path after "/select," ends at its first comma unless it is quoted, and QProcess
// quotes only a word with a blank. A Windows path cannot hold a quote itself.
QString explorer_select_command_line(const QString& file);
