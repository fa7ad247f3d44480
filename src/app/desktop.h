#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Everything the window does outside its own widgets: modal notices, the folder chooser, the browser,
// the file manager.
// The notices return only once the user has closed them.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    // An information notice with a second button, `action`, besides the one that closes it; true
    // when the user closed it with `action`.
    virtual bool show_information_with_action(QWidget* parent, const QString& title, const QString& text,
                                              const QString& action) = 0;
    // The chosen folder, or an empty text when the user cancels.
    virtual QString choose_folder(QWidget* parent) = 0;
    virtual void open_url(const QUrl& url) = 0;
    // Opens the folder of `file` in the system's file manager, with the file selected where the
    // system allows it (Windows Explorer), otherwise the folder itself.
    virtual void show_in_folder(const QString& file) = 0;
};
