#include "qt_desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

void QtDesktop::show_error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDesktop::show_information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

QString QtDesktop::choose_folder(QWidget* parent) { return QFileDialog::getExistingDirectory(parent); }

void QtDesktop::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }
