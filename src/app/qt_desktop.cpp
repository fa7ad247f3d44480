#include "qt_desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

void QtDesktop::show_error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

bool QtDesktop::show_information_with_action(QWidget* parent, const QString& title, const QString& text,
                                             const QString& action) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    QPushButton* action_btn = box.addButton(action, QMessageBox::ActionRole);
    box.exec();
    return box.clickedButton() == action_btn;
}

QString QtDesktop::choose_folder(QWidget* parent) { return QFileDialog::getExistingDirectory(parent); }

void QtDesktop::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

void QtDesktop::show_in_folder(const QString& file) {
#ifdef Q_OS_WIN
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    explorer.setNativeArguments(explorer_select_command_line(file));
    if (explorer.startDetached()) {
        return;
    }
#endif
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

QString explorer_select_command_line(const QString& file) {
    return QStringLiteral("/select,\"") + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) + u'"';
}
