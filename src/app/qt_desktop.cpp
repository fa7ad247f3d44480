/*
 * Answers the window's requests for message boxes, a folder dialog, links and files with Qt's own
 * dialogs and the system's default handlers. Both boxes with extra buttons run through one helper,
 * which turns the pressed button into its index in the caller's list, so the order of that list is
 * what gives the answer its meaning. Showing a file in its folder tries Explorer on Windows and
 * otherwise opens the folder alone.
 */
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

namespace {

// The answer is a position in `actions`, or nothing when the user pressed OK, Esc or the close
// button: with two actions, the second one gives 1.
std::optional<qsizetype> show_with_actions(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, const QStringList& actions) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    QList<QAbstractButton*> action_buttons;
    for (const QString& action : actions) {
        action_buttons.append(box.addButton(action, QMessageBox::ActionRole));
    }
    // Without an escape button Qt ignores Esc and the title bar's close button.
    box.setEscapeButton(box.button(QMessageBox::Ok));
    // Blocks the caller in an event loop of its own, so timers and queued calls of the program
    // still run while the box is open.
    box.exec();
    // The OK button is not in the list, so indexOf gives -1 for it, which becomes the empty
    // answer.
    const qsizetype pressed = action_buttons.indexOf(box.clickedButton());
    return pressed < 0 ? std::nullopt : std::optional<qsizetype>(pressed);
}

}  // namespace

std::optional<qsizetype> QtDesktop::show_error_with_actions(QWidget* parent, const QString& title,
                                                            const QString& text, const QStringList& actions) {
    return show_with_actions(QMessageBox::Critical, parent, title, text, actions);
}

std::optional<qsizetype> QtDesktop::show_information_with_actions(QWidget* parent, const QString& title,
                                                                  const QString& text, const QStringList& actions) {
    return show_with_actions(QMessageBox::Information, parent, title, text, actions);
}

QString QtDesktop::choose_folder(QWidget* parent) { return QFileDialog::getExistingDirectory(parent); }

void QtDesktop::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

void QtDesktop::show_in_folder(const QString& file) {
#ifdef Q_OS_WIN
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    // Passed as they stand, because QProcess's own quoting would not put the quotes where Explorer
    // looks for them.
    explorer.setNativeArguments(explorer_select_command_line(file));
    if (explorer.startDetached()) {
        return;
    }
#endif
    // Also the way out on Windows when Explorer could not be started; the folder then opens
    // without the file selected.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

void QtDesktop::open_file(const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); }

QString explorer_select_command_line(const QString& file) {
    return QStringLiteral("/select,\"") + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) + u'"';
}
