#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Everything the window does outside its own widgets: modal notices, the folder chooser, the browser.
// The notices return only once the user has closed them.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_information(QWidget* parent, const QString& title, const QString& text) = 0;
    // The chosen folder, or an empty text when the user cancels.
    virtual QString choose_folder(QWidget* parent) = 0;
    virtual void open_url(const QUrl& url) = 0;
};
