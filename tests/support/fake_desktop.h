#pragma once

#include "app/desktop.h"

#include <QList>
#include <QUrl>

#include <functional>

// Notices close at once (after `while_open` has looked at the window); the chooser answers `folder_answer`.
class FakeDesktop final : public Desktop {
public:
    struct Notice {
        QString kind;
        QString title;
        QString text;
    };

    void show_error(QWidget*, const QString& title, const QString& text) override { record(u"error", title, text); }
    void show_information(QWidget*, const QString& title, const QString& text) override {
        record(u"information", title, text);
    }
    QString choose_folder(QWidget*) override {
        ++folder_dialogs;
        return folder_answer;
    }
    void open_url(const QUrl& url) override { opened_urls.append(url); }

    QList<Notice> notices;
    QList<QUrl> opened_urls;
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
