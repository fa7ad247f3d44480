#pragma once

#include "app/desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

// Notices close at once (after `while_open` has looked at the window), with their second button when
// `press_action`; the chooser answers `folder_answer`.
class FakeDesktop final : public Desktop {
public:
    struct Notice {
        QString kind;
        QString title;
        QString text;
    };

    void show_error(QWidget*, const QString& title, const QString& text) override { record(u"error", title, text); }
    bool show_information_with_action(QWidget*, const QString& title, const QString& text,
                                      const QString& action) override {
        actions_offered.append(action);
        record(u"information", title, text);
        return press_action;
    }
    QString choose_folder(QWidget*) override {
        ++folder_dialogs;
        return folder_answer;
    }
    void open_url(const QUrl& url) override { opened_urls.append(url); }
    void show_in_folder(const QString& file) override { shown_in_folder.append(file); }

    QList<Notice> notices;
    QList<QUrl> opened_urls;
    QStringList actions_offered;  // the second button of each notice that had one
    bool press_action = false;    // such a notice is closed with its second button
    QStringList shown_in_folder;
    QString folder_answer;
    int folder_dialogs = 0;
    std::function<void()> while_open;

private:
    void record(QStringView kind, const QString& title, const QString& text) {
        notices.append({kind.toString(), title, text});
        if (while_open) {
            while_open();
        }
    }
};
