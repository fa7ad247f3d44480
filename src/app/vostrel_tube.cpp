/*
 * Builds the form and runs one download at a time, with job_ marking that one is running:
 * start_download sets it and end_job clears it. The work is done on threads held in threads_, and
 * the job's reporter and the stream check are given post_ to reach the window. Success, error and
 * cancel each call end_job first and then put the status, the taskbar button and the download
 * button right. status_text_ and notice_text_ hold the current texts, and show_status_line draws
 * one of them with the figures. The destructor closes post_, cancels the work and waits a limited
 * time.
 */
#include "vostrel_tube.h"

#include "accessible_roles.h"
#include "activity_bar.h"
#include "base/bounded_text.h"
#include "clickable_label.h"
#include "config/build_config.h"
#include "desktop.h"
#include "download/destination_folder.h"
#include "download/download_format.h"
#include "download/download_worker.h"
#include "download/progress_text.h"
#include "download/video_link.h"
#include "form_layout.h"
#include "window_job_reporter.h"
#include "window_post.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

#include <array>
#include <utility>

using form_layout::add_padded;
using form_layout::make_row;
using form_layout::make_section;

namespace {

constexpr int WINDOW_WIDTH = 600;
constexpr int WINDOW_HEIGHT = 500;
constexpr int PROGRESS_STEP_MS = 10;
constexpr int PROGRESS_LENGTH = 400;
constexpr int PROGRESS_THICKNESS = 18;
constexpr int PANEL_PADX = 20;
// The panel's inner width, 600 - 2 * 20 = 560 pixels, to which status lines are cut.
constexpr int STATUS_WIDTH = WINDOW_WIDTH - 2 * PANEL_PADX;
constexpr int BUTTON_GAP = 10;

// Both pointers are borrowed from text that lives as long as the program, which lets the tables be
// built at compile time.
struct Choice {
    const char16_t* caption;
    const char16_t* value;
};

// The format choices come from the table of formats, in its order.
constexpr std::array<Choice, DOWNLOAD_FORMATS.size()> format_choices() {
    std::array<Choice, DOWNLOAD_FORMATS.size()> choices{};
    for (std::size_t i = 0; i < DOWNLOAD_FORMATS.size(); ++i) {
        choices[i] = {DOWNLOAD_FORMATS[i].label, DOWNLOAD_FORMATS[i].key};
    }
    return choices;
}
constexpr std::array FORMAT_CHOICES = format_choices();
constexpr std::array QUALITY_CHOICES{Choice{u"128 kbps", u"128"}, Choice{u"192 kbps", u"192"},
                                     Choice{u"256 kbps", u"256"}};
// Must equal one of the values above: otherwise no button starts out checked and chosen_value()
// gives an empty quality.
constexpr QStringView DEFAULT_QUALITY = u"192";

QFont arial(int points, QFont::Weight weight = QFont::Normal) { return {QStringLiteral("Arial"), points, weight}; }

// The form's labels, buttons and fields speak in one font; the radio buttons keep the system's.
QFont form_font() { return arial(10); }

QLabel* form_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(form_font());
    return label;
}

QLabel* section_label(const QString& text, QWidget* parent) {
    QLabel* label = form_label(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A button that Enter presses as well as Space, once `window` watches its keys.
QPushButton* form_button(const QString& text, QWidget* parent, QObject* window) {
    auto* button = new QPushButton(text, parent);
    button->setFont(form_font());
    button->installEventFilter(window);
    return button;
}

QLineEdit* form_field(QWidget* parent, const QString& object_name, const QString& accessible_name, int chars) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(object_name);
    field->setAccessibleName(accessible_name);
    field->setFont(form_font());
    field->setMinimumWidth(form_layout::chars_wide(field, chars));
    return field;
}

// Tab reaches a row of radio buttons at its chosen one (the arrows move within the row), as the
// system's own dialogs do.
void keep_tab_on_the_chosen(QButtonGroup* group) {
    // StrongFocus takes Tab and clicks, ClickFocus clicks alone, so Tab skips the buttons that are
    // not chosen.
    const auto follow = [](QAbstractButton* button, bool checked) {
        button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    };
    // Sets the state at the start, since the toggles made while the row was built came before the
    // connection below.
    for (QAbstractButton* button : group->buttons()) {
        follow(button, button->isChecked());
    }
    // The signal comes for the button that loses the mark as well as for the one that gains it, so
    // both policies change together.
    QObject::connect(group, &QButtonGroup::buttonToggled, group, follow);
}

// A row of radio buttons in one exclusive group, a group named `name` to assistive technology; each
// button's id is its place in `choices`.
template <std::size_t N>
QWidget* radio_row(QWidget* parent, const QString& name, const std::array<Choice, N>& choices, QButtonGroup*& group,
                   QStringView chosen, const QString& object_name_prefix) {
    QHBoxLayout* layout = nullptr;
    QWidget* row = form_layout::make_row_of(new ChoiceGroup(name, parent), 5, layout);
    group = new QButtonGroup(row);
    for (std::size_t i = 0; i < N; ++i) {
        const QString value = QString::fromUtf16(choices[i].value);
        auto* radio = new QRadioButton(QString::fromUtf16(choices[i].caption), row);
        // The value becomes part of the object name, such as "quality_192".
        radio->setObjectName(object_name_prefix + value);
        radio->setChecked(value == chosen);
        // The id must be the index in `choices`, because chosen_value() uses it to look the value
        // up again.
        group->addButton(radio, int(i));
        layout->addSpacing(5);
        layout->addWidget(radio);
        layout->addSpacing(5);
    }
    layout->addStretch(1);
    // Has to follow the loop: it goes through the group's buttons and reads which one is checked.
    keep_tab_on_the_chosen(group);
    return row;
}

template <std::size_t N>
QString chosen_value(const std::array<Choice, N>& choices, const QButtonGroup* group) {
    // checkedId() is -1 with nothing chosen, which gives an empty string. In the quality row, id 1
    // gives "192".
    const int id = group->checkedId();
    return id >= 0 && std::size_t(id) < N ? QString::fromUtf16(choices[std::size_t(id)].value) : QString();
}

// "Clipe.mp3 em Música": the saved file and the folder it is in, as a person names them.
QString saved_where(const QString& saved_file) {
    // For "/home/ana/Música/Clipe.mp3" the folder is "Música"; for "/Clipe.mp3" it has no name, so
    // the path "/" stands in.
    const QFileInfo file(saved_file);
    QString folder = file.absoluteDir().dirName();
    if (folder.isEmpty()) {  // the root of a disk
        folder = QDir::toNativeSeparators(file.absolutePath());
    }
    return file.fileName() + QStringLiteral(" em ") + folder;
}

}  // namespace

// `desktop` is held by reference and must outlive the window, as it does in main, where it is
// declared first.
VostrelTube::VostrelTube(Backends backends, Desktop& desktop, std::shared_ptr<JobControl> jobs, QWidget* parent)
    : QWidget(parent),
      backends_(std::move(backends)),
      desktop_(desktop),
      jobs_(std::move(jobs)),
      taskbar_(desktop_.taskbar_button(this)),
      post_(std::make_shared<WindowPost>(this)) {
    install_accessible_roles();
    setWindowTitle(QStringLiteral("Vostrel-Tube Downloader"));
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    // The order counts: create_footer adds to the layout made here, and check_dependencies writes
    // to the status label and may disable the download button.
    create_widgets();
    create_footer();
    check_dependencies();
    if (backends_.availability.STREAM_BACKEND_AVAILABLE && backends_.confirm_stream_available) {
        QTimer::singleShot(0, this, &VostrelTube::confirm_stream_backend);  // once the window shows
    }
    // Independent of the stream check above: each runs on its own thread, and neither waits for
    // the other.
    if (backends_.availability.EXTRACTOR_BACKEND_AVAILABLE && backends_.prepare_extractor) {
        QTimer::singleShot(0, this, &VostrelTube::prepare_extractor_backend);
    }
}

VostrelTube::~VostrelTube() {
    // Comes first because the threads may still post calls that name this window, which is now
    // going away.
    post_->close();
    // cancel() refuses once the file is in place, and then no interrupted download is logged.
    if (job_ && job_->cancel()) {
        log(QStringLiteral("O programa está sendo fechado: o download em andamento foi interrompido"));
    }
    jobs_->cancel_all();  // the version read too
    // Each thread stops within moments of the cancel, ending its tools' trees; one that ignores it (a
    // read stuck in the system) must not keep a closed window's program running.
    if (const int left = let_go_within(threads_, QDeadlineTimer(CLOSE_WAIT)); left > 0) {
        log(QStringLiteral("O programa foi fechado sem esperar mais por ") + QString::number(left) +
            QStringLiteral(" tarefa(s) que não pararam em ") + QString::number(CLOSE_WAIT.count()) +
            QStringLiteral(" s"));
    }
}

void VostrelTube::log(const QString& text) const {
    // There is no log when the system names no data folder, so each message has to allow for that.
    if (backends_.log) {
        backends_.log->append(text);
    }
}

// Keeps the thread until it reports its end. The window is the receiver, so the removal runs on
// the UI thread, where the list is also added to.
void VostrelTube::own(OwnedThread thread) {
    // Kept just to find the entry again by comparing addresses; ownership moves into the list on
    // the next line.
    QThread* running = thread.get();
    threads_.push_back(std::move(thread));
    connect(running, &QThread::finished, this, [this, running] {
        threads_.remove_if([running](const OwnedThread& owned) { return owned.get() == running; });
    });
}

// Creation order is also the order in which Tab visits the fields and buttons, so moving a section
// changes both.
void VostrelTube::create_widgets() {
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Vostrel-Tube Downloader"), this);
    heading->setFont(arial(16, QFont::Bold));
    add_padded(window_layout, heading, 10, Qt::AlignHCenter);

    auto* main_panel = new QWidget(this);
    main_panel->setObjectName(QStringLiteral("main_panel"));
    auto* panel = new QVBoxLayout(main_panel);
    panel->setContentsMargins(PANEL_PADX, 0, PANEL_PADX, 0);
    panel->setSpacing(0);
    window_layout->addSpacing(10);
    window_layout->addWidget(main_panel, 1);
    window_layout->addSpacing(10);

    create_link_section(panel);
    create_folder_section(panel);
    create_format_section(panel);
    create_quality_section(panel);

    // The cancel button is hidden while idle, and a hidden button takes no room nor gap in the row.
    auto* buttons = new QWidget(main_panel);
    buttons->setObjectName(QStringLiteral("buttons"));
    auto* buttons_layout = new QHBoxLayout(buttons);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    buttons_layout->setSpacing(BUTTON_GAP);
    // Passing the window as the key watcher sends the button's key presses through eventFilter().
    download_btn = form_button(QStringLiteral("Baixar Agora"), buttons, this);
    download_btn->setObjectName(QStringLiteral("download_btn"));
    connect(download_btn, &QPushButton::clicked, this, &VostrelTube::start_download);
    buttons_layout->addWidget(download_btn);
    cancel_btn = form_button(QStringLiteral("Cancelar"), buttons, this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setVisible(false);
    connect(cancel_btn, &QPushButton::clicked, this, &VostrelTube::cancel_download);
    buttons_layout->addWidget(cancel_btn);
    add_padded(panel, buttons, 20, Qt::AlignHCenter);

    progress_bar = new ActivityBar(main_panel);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setAccessibleName(QStringLiteral("Progresso do download"));
    progress_bar->setFixedSize(PROGRESS_LENGTH, PROGRESS_THICKNESS);
    add_padded(panel, progress_bar, 10, Qt::AlignHCenter);

    status_label = form_label(QStringLiteral("Pronto para baixar"), main_panel);
    status_label->setObjectName(QStringLiteral("status_label"));
    add_padded(panel, status_label, 5, Qt::AlignHCenter);
    // Takes up the spare height, so when the quality row is hidden the rows below it move up and
    // the gap collects at the bottom.
    panel->addStretch(1);
}

void VostrelTube::create_link_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(panel->parentWidget(), 10, layout);
    QLabel* label = section_label(QStringLiteral("URL do YouTube:"), section);
    layout->addWidget(label);
    url_entry = form_field(section, QStringLiteral("url_entry"), QStringLiteral("URL do YouTube"), 60);
    label->setBuddy(url_entry);
    // Enter can arrive at any time, even during a job; start_download itself turns it away then.
    connect(url_entry, &QLineEdit::returnPressed, this, &VostrelTube::start_download);
    add_padded(layout, url_entry, 5);
    panel->addWidget(section);
}

void VostrelTube::create_folder_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(panel->parentWidget(), 5, layout);
    QLabel* label = section_label(QStringLiteral("Pasta de destino:"), section);
    layout->addWidget(label);

    QHBoxLayout* row_layout = nullptr;
    QWidget* row = make_row(section, 5, row_layout);
    path_entry = form_field(row, QStringLiteral("path_entry"), QStringLiteral("Pasta de destino"), 50);
    path_entry->setPlaceholderText(QDir::toNativeSeparators(QDir::currentPath()));  // where an empty field saves
    label->setBuddy(path_entry);
    connect(path_entry, &QLineEdit::returnPressed, this, &VostrelTube::start_download);
    row_layout->addWidget(path_entry, 1);
    row_layout->addSpacing(5);

    QPushButton* browse_btn = form_button(QStringLiteral("Procurar"), row, this);
    browse_btn->setObjectName(QStringLiteral("browse_btn"));
    // Room for ten characters plus the style's margin on both sides.
    browse_btn->setFixedWidth(form_layout::chars_wide(browse_btn, 10) +
                              browse_btn->style()->pixelMetric(QStyle::PM_ButtonMargin) * 2);
    connect(browse_btn, &QPushButton::clicked, this, &VostrelTube::browse_directory);
    row_layout->addWidget(browse_btn);
    layout->addWidget(row);
    panel->addWidget(section);
}

void VostrelTube::create_format_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(panel->parentWidget(), 5, layout);
    layout->addWidget(section_label(QStringLiteral("Formato:"), section));
    layout->addWidget(radio_row(section, QStringLiteral("Formato"), FORMAT_CHOICES, format_group, DEFAULT_FORMAT.key,
                                QStringLiteral("format_")));
    // Reacts to the user's clicks and not to setChecked(). Calling update_interface here directly
    // would not work, as it needs quality_frame, which is created after this section. Until the
    // first click the button keeps its neutral "Baixar Agora".
    connect(format_group, &QButtonGroup::idClicked, this, &VostrelTube::update_interface);  // also when chosen again
    panel->addWidget(section);
}

void VostrelTube::create_quality_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    // Kept as a member so that update_interface() can hide the whole row at once, its label
    // included.
    quality_frame = make_section(panel->parentWidget(), 5, layout);
    quality_frame->setObjectName(QStringLiteral("quality_frame"));
    layout->addWidget(section_label(QStringLiteral("Qualidade de Áudio:"), quality_frame));
    layout->addWidget(radio_row(quality_frame, QStringLiteral("Qualidade de Áudio"), QUALITY_CHOICES, quality_group,
                                DEFAULT_QUALITY, QStringLiteral("quality_")));
    // Without a job there is nothing to pass on: start_download reads the chosen quality when it
    // begins.
    connect(quality_group, &QButtonGroup::idClicked, this, [this] {
        if (job_) {  // the running job converts at the quality chosen now
            job_->set_audio_quality(chosen_value(QUALITY_CHOICES, quality_group));
        }
    });
    panel->addWidget(quality_frame);
}

void VostrelTube::create_footer() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString domain = QString::fromUtf16(build_config::GAMES_SITE_DOMAIN);
    auto* link =
        new ClickableLabel(QStringLiteral("Acesse ") + domain + QStringLiteral(" para jogos divertidos!"), footer);
    link->setObjectName(QStringLiteral("footer_label"));
    link->setFont(form_font());
    link->setStyleSheet(QStringLiteral("color: blue;"));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &ClickableLabel::clicked, this, &VostrelTube::open_games_site);
    add_padded(layout, link, 5, Qt::AlignHCenter);

    // The local `layout` hides the member function of that name, hence the qualified call. It
    // returns a plain QLayout, while add_padded is given a box layout.
    add_padded(qobject_cast<QBoxLayout*>(QWidget::layout()), footer, 10);
}

void VostrelTube::open_games_site() {
    desktop_.open_url(QUrl(QStringLiteral("https://") + QString::fromUtf16(build_config::GAMES_SITE_DOMAIN) + u'/'));
}

// Runs at construction and again when the stream back-end proves unusable. Availability is only
// ever taken away in this class, so the button needs no enabling here.
void VostrelTube::check_dependencies() {
    const QString stream_name = backends_.stream->display_name();
    const QString extractor_name = backends_.extractor->display_name();
    if (!backends_.availability.STREAM_BACKEND_AVAILABLE && !backends_.availability.EXTRACTOR_BACKEND_AVAILABLE) {
        const QStringList lines{QStringLiteral("Nenhuma biblioteca de download encontrada!"),
                                QString(),
                                QStringLiteral("Instale uma das seguintes opções:"),
                                backends_.stream->install_instruction(),
                                QStringLiteral("ou"),
                                backends_.extractor->install_instruction()};
        desktop_.show_error(this, QStringLiteral("Erro de Dependências"), lines.join(u'\n'));
        // Also blocks Enter in the fields, because start_download checks whether this button is
        // enabled.
        download_btn->setEnabled(false);
        set_status(QStringLiteral("Erro: Instale ") + stream_name + QStringLiteral(" ou ") + extractor_name);
        return;
    }
    QStringList available;
    if (backends_.availability.STREAM_BACKEND_AVAILABLE) {
        available.append(stream_name);
    }
    if (backends_.availability.EXTRACTOR_BACKEND_AVAILABLE) {
        available.append(extractor_name);
    }
    set_status(QStringLiteral("Bibliotecas disponíveis: ") + available.join(QStringLiteral(", ")));
}

void VostrelTube::confirm_stream_backend() {
    // Counted before the thread exists, so that main cannot find the jobs idle while this one is
    // just starting.
    jobs_->job_started();  // counted as a download is
    // The captures are copies, so the thread can outlast the window. The bare window pointer is
    // used just inside the posted call, which closing post_ is there to hold back.
    own(start_owned_thread([check = backends_.confirm_stream_available, post = post_, window = this, jobs = jobs_] {
        const bool available = check();
        post->post([window, available] { window->on_stream_backend_confirmed(available); });
        // Last, once the thread has no more use for the window or the check.
        jobs->job_finished();
    }));
}

void VostrelTube::prepare_extractor_backend() {
    jobs_->job_started();
    own(start_owned_thread([prepare = backends_.prepare_extractor, jobs = jobs_] {
        // The preparation asks this function whether to stop, which is how the destructor's
        // cancel_all() reaches it.
        prepare([&jobs] { return jobs->is_cancelled(); });
        jobs->job_finished();
    }));
}

void VostrelTube::on_stream_backend_confirmed(bool available) {
    if (available) {
        return;
    }
    backends_.availability.STREAM_BACKEND_AVAILABLE = false;  // later jobs go straight to the other back-end
    if (!job_) {                                              // a running job keeps its status line
        // Shows the names that are left, or the error box with the button disabled when the other
        // back-end is missing too.
        check_dependencies();
    }
}

void VostrelTube::update_interface() {
    // Hiding the quality row does not clear its choice: start_download still passes the hidden
    // value, and it is there again when an audio format is chosen.
    const bool audio = download_format_of(chosen_value(FORMAT_CHOICES, format_group)).audio;
    quality_frame->setVisible(audio);
    download_btn->setText(audio ? QStringLiteral("Baixar MP3") : QStringLiteral("Baixar MP4"));
}

void VostrelTube::browse_directory() {
    const QString folder = desktop_.choose_folder(this);
    // Closing the dialog without a choice gives an empty path, and the field keeps what it had.
    if (!folder.isEmpty()) {
        path_entry->setText(QDir::toNativeSeparators(folder));  // the dialog answers with "/" on Windows too
    }
}

void VostrelTube::set_status(const QString& text) {
    // Status lines carry titles from the site: one bounded line, elided to the width of the form.
    status_text_ = bounded_text(text);
    // A new step ends any wait that was being shown, or the old notice would stand before the new
    // step's figures.
    notice_text_.clear();
    // Final texts are set after end_job has cleared job_, so they do not put the taskbar button
    // back to a running state.
    if (job_) {
        // Before the taskbar call, which reads its share from the bar.
        progress_bar->show_share(std::nullopt);  // a new step: its size is not known yet
        show_share_on_taskbar(TaskbarState::indeterminate);
    }
    show_status_line(status_text_);
    Q_EMIT status_changed(status_text_);
}

void VostrelTube::show_notice(const QString& text) {
    // A retry line stays, with the figures after it, until the wait is over (an empty notice): then the
    // step's own line comes back.
    notice_text_ = bounded_text(text);
    const QString line = notice_text_.isEmpty() ? status_text_ : notice_text_;
    if (job_) {  // a notice is a wait or a retry
        // When a wait ends the button goes back to filling if the bar still knows its share, or
        // else to the state for an unknown size.
        show_share_on_taskbar(!notice_text_.isEmpty()  ? TaskbarState::paused
                              : progress_bar->share() ? TaskbarState::normal
                                                      : TaskbarState::indeterminate);
    }
    show_status_line(line);
    Q_EMIT status_changed(line);
}

void VostrelTube::show_progress(const TransferProgress& progress) {
    // Figures can still arrive after the job has ended, and would overwrite its final text.
    if (!job_) {
        return;
    }
    const QString figures = progress_figures(progress);
    // The bar is updated first, since the choice of the taskbar state below depends on whether it
    // now has a share.
    progress_bar->show_share(progress_share(progress));
    const QString& head = notice_text_.isEmpty() ? status_text_ : notice_text_;
    show_share_on_taskbar(!notice_text_.isEmpty()  ? TaskbarState::paused
                          : progress_bar->share() ? TaskbarState::normal
                                                  : TaskbarState::indeterminate);
    if (figures.isEmpty()) {  // the size is not known (any more): the status text alone, as it was posted
        show_status_line(head);
        return;
    }
    const QString tail = QStringLiteral(" — ") + figures;
    show_status_line(head, tail);
    // Listeners get the whole text, not the one cut to fit the label.
    Q_EMIT progress_changed(head + tail);
}

void VostrelTube::show_status_line(const QString& text, const QString& figures) {
    // A long title gives way to the figures, which always show whole.
    const QFontMetrics metrics = status_label->fontMetrics();
    // Figures 160 pixels wide leave 560 - 160 = 400 for the text before them.
    const int room = STATUS_WIDTH - metrics.horizontalAdvance(figures);
    const QString line = text + figures;
    const QString head = metrics.elidedText(text, Qt::ElideRight, room);
    // With very little room the cut text can come out empty; the lone "…" still shows that
    // something stood there.
    const QString shown = (head.isEmpty() && !text.isEmpty() ? QStringLiteral("…") : head) + figures;
    status_label->setText(shown);
    // The tooltip appears just when the label had to be cut, and an empty one removes the tooltip
    // of an earlier line.
    status_label->setToolTip(line == shown ? QString() : line);
    // The whole line for a screen reader, which reads out a change of the name wherever the focus is
    // (setting it raises the change): each new text at once, its running figures only now and then.
    const bool new_text = text != announced_text_;
    // The timer is not valid until the first announcement, which therefore always goes out. After
    // that, a changed text passes at once, while the same text with new figures waits until
    // FIGURES_ANNOUNCED_EVERY has passed.
    if (new_text || !figures_announced_.isValid() ||
        figures_announced_.hasExpired(std::chrono::milliseconds(FIGURES_ANNOUNCED_EVERY).count())) {
        announced_text_ = text;
        // Restarted by new texts too, so the first figures after a new step wait the full
        // interval.
        figures_announced_.start();
        status_label->setAccessibleName(line);
        Q_EMIT announced(line);
    }
}

void VostrelTube::show_share_on_taskbar(TaskbarState state) {
    // An unknown share is sent as 0, and callers then choose a state that does not use it, apart
    // from a paused or failed job, which shows an empty bar.
    taskbar_->show_state(state, progress_bar->share().value_or(0));
}

void VostrelTube::flash_unless_in_front() {
    // Called before a notice opens, as the notice blocks until the user has already come back to
    // answer it.
    if (!isActiveWindow()) {
        taskbar_->flash();
    }
}

void VostrelTube::reject_input(QLineEdit* field, const QString& message) {
    // Returns once the box is closed, so the focus set next stays on the field.
    desktop_.show_error(this, QStringLiteral("Erro"), message);
    return_focus(field);  // where the user fixes it
}

void VostrelTube::return_focus(QLineEdit* field) {
    field->setFocus(Qt::OtherFocusReason);
    // With everything selected, typing or pasting replaces the old entry.
    field->selectAll();
}

// Checks the input before anything changes, the folder last, as that step may create it: a wrong
// link leaves no new folder behind. Past the checks the form switches to its running state, and
// the worker starts at the end.
void VostrelTube::start_download() {
    if (job_ || !download_btn->isEnabled()) {  // Enter in a field while a job runs or nothing can run
        return;
    }
    const QString url = url_entry->text().trimmed();
    QString save_path = path_entry->text().trimmed();
    if (save_path.isEmpty()) {
        save_path = QDir::currentPath();
    }
    DownloadRequest request{url, save_path, chosen_value(FORMAT_CHOICES, format_group)};

    if (url.isEmpty()) {
        reject_input(url_entry, QStringLiteral("Por favor, insira uma URL do YouTube."));
        return;
    }
    // Serves as a test alone: the request carries the link as it was typed, not this id.
    const std::optional<QString> video_id = extract_video_id(url);
    if (!video_id) {
        reject_input(url_entry, QStringLiteral("URL do YouTube inválida."));
        return;
    }
    if (const std::optional<QString> reason = prepare_destination_folder(save_path)) {
        reject_input(path_entry, QStringLiteral("Não foi possível criar a pasta: ") + *reason);
        return;
    }

    // Remembered for on_download_error, which checks this folder again. The field may have been
    // edited by then.
    job_folder_ = save_path;
    // "Cancelar" takes the focus before the download button goes grey, which would send it on to the
    // footer's link, where the next Enter opens the games site.
    cancel_btn->setVisible(true);
    // A hidden widget cannot take the focus, so the button is shown first.
    cancel_btn->setFocus(Qt::OtherFocusReason);
    download_btn->setEnabled(false);
    progress_bar->start(PROGRESS_STEP_MS);
    // Set before the status text, because set_status resets the bar and shows the running state on
    // the taskbar just while job_ is set. The quality passed here is the starting value, and later
    // clicks go through set_audio_quality().
    job_ = std::make_shared<WindowJobReporter>(post_, this, chosen_value(QUALITY_CHOICES, quality_group), jobs_);
    set_status(QStringLiteral("Iniciando download..."));
    // The request is moved away and must not be used after this. The worker shares job_, so the
    // reporter outlives the window's own hold on it.
    own(start_download_worker(std::move(request), backends_, job_, jobs_));
}

void VostrelTube::cancel_download() {
    if (!job_ || !job_->cancel()) {
        return;  // the job's file is in place already: its success notice is on its way
    }
    log(QStringLiteral("Download cancelado pelo usuário"));
    // Clears job_ before the status is set, so "Download cancelado." leaves the taskbar button
    // plain.
    end_job(url_entry);
    taskbar_->show_state(TaskbarState::none, 0);
    // Enabled without waiting for the cancelled thread, which stays in threads_ until it finishes.
    // A new download gets a reporter and a thread of its own.
    download_btn->setEnabled(true);
    set_status(QStringLiteral("Download cancelado."));
}

// The part common to success, error and cancel. It leaves the download button disabled, so each
// caller must enable it when its own notice is done.
void VostrelTube::end_job(QLineEdit* next_field) {
    job_.reset();
    progress_bar->stop();
    // Before the cancel button is hidden: hiding the widget that has the focus would make Qt pass
    // it on to another of its own choice.
    return_focus(next_field);
    cancel_btn->setVisible(false);
}

void VostrelTube::on_download_success(const QString& download_format, const QString& saved_file) {
    // From here job_ is empty, yet start_download still refuses until the box below is closed,
    // because the download button stays disabled.
    end_job(url_entry);
    taskbar_->show_state(TaskbarState::none, 0);
    set_status(QStringLiteral("Download concluído!"));
    flash_unless_in_front();
    const QStringList actions{QStringLiteral("Abrir arquivo"), QStringLiteral("Abrir pasta")};
    const std::optional<qsizetype> chosen = desktop_.show_information_with_actions(
        this, QStringLiteral("Sucesso"),
        download_format.toUpper() + QStringLiteral(" baixado com sucesso!\n") + saved_where(saved_file), actions);
    // The numbers are positions in `actions`, so the two must change together. An empty answer
    // equals neither, and OK just closes the box.
    if (chosen == 0) {
        desktop_.open_file(saved_file);
    } else if (chosen == 1) {
        desktop_.show_in_folder(saved_file);
    }
    download_btn->setEnabled(true);
    // Set again after end_job did it, since the box and the file or folder opened from it may have
    // taken the focus meanwhile.
    return_focus(url_entry);
}

void VostrelTube::on_download_error(const QString& error_msg) {
    // Read before end_job stops the bar, so that the red taskbar button can show how far the job
    // came.
    const double share = progress_bar->share().value_or(0);
    // A folder that went away or can no longer be written is what the user fixes next.
    const QFileInfo folder(job_folder_);
    // If a removable drive was pulled out during the job, isDir() is false and the folder field
    // gets the focus; with the folder in order it is the link.
    QLineEdit* fix = folder.isDir() && folder.isWritable() ? url_entry : path_entry;
    end_job(fix);
    set_status(QStringLiteral("Erro no download"));
    // Has to come before the notice, which blocks until it is closed; the plain button returns
    // after it.
    taskbar_->show_state(TaskbarState::error, share);  // while its notice shows
    flash_unless_in_front();
    const QString log_file = backends_.log ? backends_.log->file_path() : QString();
    // No log, or one without a file, leaves nothing to open, so the box comes without the extra
    // button.
    if (log_file.isEmpty()) {
        desktop_.show_error(this, QStringLiteral("Erro"), error_msg);
    } else if (desktop_.show_error_with_actions(this, QStringLiteral("Erro"), error_msg,
                                                {QStringLiteral("Abrir registro")}) == 0) {
        desktop_.open_file(log_file);  // in the system's text viewer, to read or send
    }
    taskbar_->show_state(TaskbarState::none, 0);
    download_btn->setEnabled(true);
    return_focus(fix);
}

void VostrelTube::keyPressEvent(QKeyEvent* event) {
    // Without a running job Esc goes on to the base class like any other key.
    if (event->key() == Qt::Key_Escape && job_) {  // what "Cancelar" does
        cancel_download();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool VostrelTube::eventFilter(QObject* watched, QEvent* event) {
    // Enter presses a focused button of the form, as Space does (Qt does it in dialogs only).
    if (event->type() == QEvent::KeyPress) {
        // Key_Return is the main key and Key_Enter the one on the number pad; both must count.
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // click() does nothing on a disabled button, so Enter follows the same rule as the
            // mouse.
            button->click();
            // Marks the key as used, so that it does not travel on to the button or the window.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
