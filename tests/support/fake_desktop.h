#pragma once

#include "app/desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

// Notices close at once (after `while_open` has looked at the window), with the action at
// `press_action` when one is set; the chooser answers `folder_answer`; the taskbar button writes
// what it is told into `taskbar`.
class FakeDesktop final : public Desktop {
public:
    struct Notice {
        QString kind;
        QString title;
        QString text;
    };

    void show_error(QWidget*, const QString& title, const QString& text) override { record(u"error", title, text); }
    std::optional<qsizetype> show_error_with_actions(QWidget*, const QString& title, const QString& text,
                                                     const QStringList& actions) override {
        actions_offered = actions;
        record(u"error", title, text);
        return press_action;
    }
    std::optional<qsizetype> show_information_with_actions(QWidget*, const QString& title, const QString& text,
                                                           const QStringList& actions) override {
        actions_offered = actions;
        record(u"information", title, text);
        return press_action;
    }
    QString choose_folder(QWidget*) override {
        ++folder_dialogs;
        return folder_answer;
    }
    void open_url(const QUrl& url) override { opened_urls.append(url); }
    void show_in_folder(const QString& file) override { shown_in_folder.append(file); }
    void open_file(const QString& file) override { opened_files.append(file); }
    std::unique_ptr<TaskbarButton> taskbar_button(QWidget*) override {
        return std::make_unique<RecordingTaskbarButton>(taskbar);
    }

    QList<Notice> notices;
    QList<QUrl> opened_urls;
    QStringList actions_offered;  // the buttons besides OK of the last notice that had them
    std::optional<qsizetype> press_action;
    QStringList shown_in_folder;
    QStringList opened_files;
    QString folder_answer;
    int folder_dialogs = 0;
    std::function<void()> while_open;
    // "indeterminate", "normal 42", "paused 42", "error 42", "none", "flash": the calls in order, the
    // same state and share told again written once.
    std::shared_ptr<QStringList> taskbar = std::make_shared<QStringList>();

private:
    class RecordingTaskbarButton final : public TaskbarButton {
    public:
        explicit RecordingTaskbarButton(std::shared_ptr<QStringList> calls) : calls_(std::move(calls)) {}
        void show_state(TaskbarState state, double share) override {
            static const char* const NAMES[] = {"none", "indeterminate", "normal", "paused", "error"};
            QString call = QString::fromLatin1(NAMES[int(state)]);
            if (state != TaskbarState::none && state != TaskbarState::indeterminate) {
                call += u' ' + QString::number(int(share * 100));
            }
            if (calls_->isEmpty() || calls_->constLast() != call) {
                calls_->append(call);
            }
        }
        void flash() override { calls_->append(QStringLiteral("flash")); }

    private:
        std::shared_ptr<QStringList> calls_;
    };

    void record(QStringView kind, const QString& title, const QString& text) {
        notices.append({kind.toString(), title, text});
        if (while_open) {
            while_open();
        }
    }
};
