#pragma once

#include "taskbar_button.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

// Everything the window does outside its own widgets: modal notices, the folder chooser, the browser,
// the file manager, the player, the taskbar.
// The notices return only once the user has closed them.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    // An error notice with `actions` as buttons besides OK, as show_information_with_actions.
    virtual std::optional<qsizetype> show_error_with_actions(QWidget* parent, const QString& title,
                                                             const QString& text, const QStringList& actions) = 0;
    // An information notice with `actions` as buttons besides OK, its escape button: the index of the
    // action that closed it, or nothing when OK, Esc or the title bar's close button did.
    virtual std::optional<qsizetype> show_information_with_actions(QWidget* parent, const QString& title,
                                                                   const QString& text, const QStringList& actions) = 0;
    // The chosen folder, or an empty text when the user cancels.
    virtual QString choose_folder(QWidget* parent) = 0;
    virtual void open_url(const QUrl& url) = 0;
    // Opens the folder of `file` in the system's file manager, with the file selected where the
    // system allows it (Windows Explorer), otherwise the folder itself.
    virtual void show_in_folder(const QString& file) = 0;
    // Opens `file` with the program the system has for its kind (a player for MP3 and MP4, a text
    // viewer for the log).
    virtual void open_file(const QString& file) = 0;
    // The button of `window` on the system's taskbar.
    virtual std::unique_ptr<TaskbarButton> taskbar_button(QWidget* window) = 0;
};
