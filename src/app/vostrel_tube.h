#pragma once

#include "download/download_backend.h"
#include "download/job_control.h"
#include "base/owned_thread.h"
#include "job_view.h"
#include "taskbar_button.h"

#include <QElapsedTimer>
#include <QWidget>

#include <chrono>

#include <list>
#include <memory>

class ActivityBar;
class Desktop;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class WindowJobReporter;
class WindowPost;

// The program's one window: the form, its reactions, and the start and end of each download job.
// It owns every thread it starts; going away, it cancels them and waits for them at most CLOSE_WAIT: a
// thread that ignores the cancel is let go, and main then ends the process (JobControl).
class VostrelTube final : public QWidget, public JobView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VostrelTube)

public:
    static constexpr std::chrono::seconds CLOSE_WAIT{3};
    // A screen reader hears each new step, retry and end at once, the figures of a running one at most
    // this often: a person cannot follow more, and every announcement cuts the one before it short.
    static constexpr std::chrono::seconds FIGURES_ANNOUNCED_EVERY{5};

    VostrelTube(Backends backends, Desktop& desktop, std::shared_ptr<JobControl> jobs, QWidget* parent = nullptr);
    ~VostrelTube() override;

    void start_download();
    // Ends the running job at once for the user: its worker stops and removes what it made meanwhile.
    void cancel_download();
    void on_download_success(const QString& download_format, const QString& saved_file) override;
    void on_download_error(const QString& error_msg) override;
    void set_status(const QString& text) override;
    void show_notice(const QString& text) override;
    void show_progress(const TransferProgress& progress) override;

Q_SIGNALS:
    // Every status text the status line shows, in order, without the progress figures.
    void status_changed(const QString& text);
    // Every line of a status text with progress figures after it.
    void progress_changed(const QString& line);
    // Every line a screen reader is told, as the status label's accessible name becomes it.
    void announced(const QString& line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create_widgets();
    void create_footer();
    void check_dependencies();
    void confirm_stream_backend();
    void on_stream_backend_confirmed(bool available);
    void prepare_extractor_backend();
    void update_interface();
    void browse_directory();

    void create_link_section(QBoxLayout* panel);
    void create_folder_section(QBoxLayout* panel);
    void create_format_section(QBoxLayout* panel);
    void create_quality_section(QBoxLayout* panel);
    void open_games_site();
    void show_status_line(const QString& text, const QString& figures = {});
    void reject_input(QLineEdit* field, const QString& message);
    // Puts the focus in `field` with its text selected, where the next link or folder is typed.
    static void return_focus(QLineEdit* field);
    void show_share_on_taskbar(TaskbarState state);
    void flash_unless_in_front();
    void log(const QString& text) const;
    // `next_field` takes the focus, before "Cancelar" hides and Qt would send it on to the footer's link.
    void end_job(QLineEdit* next_field);
    // Keeps `thread` until it has ended.
    void own(OwnedThread thread);

    Backends backends_;  // their availability may still turn false once the window shows
    Desktop& desktop_;
    const std::shared_ptr<JobControl> jobs_;
    const std::unique_ptr<TaskbarButton> taskbar_;

    QLineEdit* url_entry = nullptr;
    QLineEdit* path_entry = nullptr;
    QButtonGroup* format_group = nullptr;  // ids: places in the table of formats
    QWidget* quality_frame = nullptr;
    QButtonGroup* quality_group = nullptr;  // ids: places in the table of qualities
    QPushButton* download_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    ActivityBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QString status_text_;  // the last status line, without the progress figures
    QString notice_text_;  // a retry line that stays until its wait is over; the figures follow it
    QString announced_text_;  // the last status line a screen reader was told, without its figures
    QElapsedTimer figures_announced_;
    QString job_folder_;  // the running or last job's destination

    const std::shared_ptr<WindowPost> post_;
    std::shared_ptr<WindowJobReporter> job_;  // the running job's, while one runs
    std::list<OwnedThread> threads_;          // every thread started here that has not ended yet
};
