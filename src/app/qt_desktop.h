#pragma once

#include "desktop.h"

// The real desktop: Qt's modal message boxes and folder dialog, and the user's default browser.
class QtDesktop final : public Desktop {
public:
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    void show_information(QWidget* parent, const QString& title, const QString& text) override;
    QString choose_folder(QWidget* parent) override;
    void open_url(const QUrl& url) override;
};
