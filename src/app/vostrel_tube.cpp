#include "vostrel_tube.h"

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

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

#include <array>
#include <thread>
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
constexpr int STATUS_WIDTH = WINDOW_WIDTH - 2 * PANEL_PADX;
constexpr int BUTTON_GAP = 10;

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

QFont arial(int points, QFont::Weight weight = QFont::Normal) { return {QStringLiteral("Arial"), points, weight}; }

QLabel* section_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A row of radio buttons that write their value into `variable` when chosen and follow its writes.
template <std::size_t N>
QWidget* radio_row(QWidget* parent, const std::array<Choice, N>& choices, ObservableText& variable,
                   const QString& object_name_prefix) {
    QHBoxLayout* layout = nullptr;
    QWidget* row = make_row(parent, 5, layout);
    for (const Choice& choice : choices) {
        const QString value = QString::fromUtf16(choice.value);
        auto* radio = new QRadioButton(QString::fromUtf16(choice.caption), row);
        radio->setObjectName(object_name_prefix + value);
        radio->setChecked(variable.get() == value);
        QObject::connect(radio, &QRadioButton::clicked, radio, [&variable, value] { variable.set(value); });
        variable.observe([radio, value](const QString& current) {
            if (current == value) {
                radio->setChecked(true);
            }
        });
        layout->addSpacing(5);
        layout->addWidget(radio);
        layout->addSpacing(5);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace

VostrelTube::VostrelTube(QWidget* root_window, Backends backends, Desktop& desktop, std::shared_ptr<JobControl> jobs)
    : root(root_window),
      backends_(std::move(backends)),
      desktop_(desktop),
      jobs_(std::move(jobs)),
      format_var(std::make_shared<ObservableText>(QString::fromUtf16(DEFAULT_FORMAT.key))),
      quality_var(std::make_shared<ObservableText>(QStringLiteral("192"))),
      post_(std::make_shared<WindowPost>(this)) {
    root->setWindowTitle(QStringLiteral("Vostrel-Tube Downloader"));
    root->setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setup_styles();
    create_widgets();
    create_footer();
    check_dependencies();
    if (backends_.availability.STREAM_BACKEND_AVAILABLE && backends_.confirm_stream_available) {
        QTimer::singleShot(0, this, &VostrelTube::confirm_stream_backend);  // once the window shows
    }
    if (backends_.availability.EXTRACTOR_BACKEND_AVAILABLE && backends_.prepare_extractor) {
        QTimer::singleShot(0, this, &VostrelTube::prepare_extractor_backend);
    }
}

VostrelTube::~VostrelTube() { post_->close(); }

void VostrelTube::setup_styles() {
    const QFont base = arial(10);
    QApplication::setFont(base, "QLabel");
    QApplication::setFont(base, "QPushButton");
    QApplication::setFont(base, "QLineEdit");
}

void VostrelTube::create_widgets() {
    auto* window_layout = new QVBoxLayout(root);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Vostrel-Tube Downloader"), root);
    heading->setFont(arial(16, QFont::Bold));
    add_padded(window_layout, heading, 10, Qt::AlignHCenter);

    auto* main_panel = new QWidget(root);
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
    download_btn = new QPushButton(QStringLiteral("Baixar Agora"), buttons);
    download_btn->setObjectName(QStringLiteral("download_btn"));
    connect(download_btn, &QPushButton::clicked, this, &VostrelTube::start_download);
    buttons_layout->addWidget(download_btn);
    cancel_btn = new QPushButton(QStringLiteral("Cancelar"), buttons);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setVisible(false);
    connect(cancel_btn, &QPushButton::clicked, this, &VostrelTube::cancel_download);
    buttons_layout->addWidget(cancel_btn);
    add_padded(panel, buttons, 20, Qt::AlignHCenter);

    progress_bar = new ActivityBar(main_panel);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setFixedSize(PROGRESS_LENGTH, PROGRESS_THICKNESS);
    add_padded(panel, progress_bar, 10, Qt::AlignHCenter);

    status_label = new QLabel(QStringLiteral("Pronto para baixar"), main_panel);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->ensurePolished();  // its font, for eliding long lines
    add_padded(panel, status_label, 5, Qt::AlignHCenter);
    panel->addStretch(1);

    format_var->observe([this](const QString&) { update_interface(); });
}

void VostrelTube::create_link_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(panel->parentWidget(), 10, layout);
    layout->addWidget(section_label(QStringLiteral("URL do YouTube:"), section));
    url_entry = new QLineEdit(section);
    url_entry->setObjectName(QStringLiteral("url_entry"));
    url_entry->setMinimumWidth(form_layout::chars_wide(url_entry, 60));
    add_padded(layout, url_entry, 5);
    panel->addWidget(section);
}

void VostrelTube::create_folder_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(panel->parentWidget(), 5, layout);
    layout->addWidget(section_label(QStringLiteral("Pasta de destino:"), section));

    QHBoxLayout* row_layout = nullptr;
    QWidget* row = make_row(section, 5, row_layout);
    path_entry = new QLineEdit(row);
    path_entry->setObjectName(QStringLiteral("path_entry"));
    path_entry->setMinimumWidth(form_layout::chars_wide(path_entry, 50));
    row_layout->addWidget(path_entry, 1);
    row_layout->addSpacing(5);

    auto* browse_btn = new QPushButton(QStringLiteral("Procurar"), row);
    browse_btn->setObjectName(QStringLiteral("browse_btn"));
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
    layout->addWidget(radio_row(section, FORMAT_CHOICES, *format_var, QStringLiteral("format_")));
    panel->addWidget(section);
}

void VostrelTube::create_quality_section(QBoxLayout* panel) {
    QVBoxLayout* layout = nullptr;
    quality_frame = make_section(panel->parentWidget(), 5, layout);
    quality_frame->setObjectName(QStringLiteral("quality_frame"));
    layout->addWidget(section_label(QStringLiteral("Qualidade de Áudio:"), quality_frame));
    layout->addWidget(radio_row(quality_frame, QUALITY_CHOICES, *quality_var, QStringLiteral("quality_")));
    panel->addWidget(quality_frame);
}

void VostrelTube::create_footer() {
    auto* footer = new QWidget(root);
    footer->setObjectName(QStringLiteral("footer"));
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString domain = QString::fromUtf16(build_config::GAMES_SITE_DOMAIN);
    auto* link =
        new ClickableLabel(QStringLiteral("Acesse ") + domain + QStringLiteral(" para jogos divertidos!"), footer);
    link->setObjectName(QStringLiteral("footer_label"));
    link->setStyleSheet(QStringLiteral("color: blue;"));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &ClickableLabel::clicked, this, &VostrelTube::open_games_site);
    add_padded(layout, link, 5, Qt::AlignHCenter);

    add_padded(qobject_cast<QBoxLayout*>(root->layout()), footer, 10);
}

void VostrelTube::open_games_site() {
    desktop_.open_url(QUrl(QStringLiteral("https://") + QString::fromUtf16(build_config::GAMES_SITE_DOMAIN) + u'/'));
}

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
        desktop_.show_error(root, QStringLiteral("Erro de Dependências"), lines.join(u'\n'));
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
    jobs_->job_started();  // a closing program waits for it as for a download
    std::thread([check = backends_.confirm_stream_available, post = post_, window = this, jobs = jobs_] {
        const bool available = check();
        post->post([window, available] { window->on_stream_backend_confirmed(available); });
        jobs->job_finished();
    }).detach();
}

void VostrelTube::prepare_extractor_backend() {
    jobs_->job_started();  // a closing program waits for it as for a download
    std::thread([prepare = backends_.prepare_extractor, jobs = jobs_] {
        prepare([&jobs] { return jobs->is_cancelled(); });
        jobs->job_finished();
    }).detach();
}

void VostrelTube::on_stream_backend_confirmed(bool available) {
    if (available) {
        return;
    }
    backends_.availability.STREAM_BACKEND_AVAILABLE = false;  // later jobs go straight to the other back-end
    if (!job_) {                                              // a running job keeps its status line
        check_dependencies();
    }
}

void VostrelTube::update_interface() {
    const bool audio = download_format_of(format_var->get()).audio;
    quality_frame->setVisible(audio);
    download_btn->setText(audio ? QStringLiteral("Baixar MP3") : QStringLiteral("Baixar MP4"));
}

void VostrelTube::browse_directory() {
    const QString folder = desktop_.choose_folder(root);
    if (!folder.isEmpty()) {
        path_entry->setText(QDir::toNativeSeparators(folder));  // the dialog answers with "/" on Windows too
    }
}

void VostrelTube::set_status(const QString& text) {
    // Status lines carry titles from the site: one bounded line, elided to the width of the form.
    status_text_ = bounded_text(text);
    if (job_) {
        progress_bar->show_share(std::nullopt);  // a new step: its size is not known yet
    }
    show_status_line(status_text_);
    Q_EMIT status_changed(status_text_);
}

void VostrelTube::show_notice(const QString& text) {
    // The step goes on: its own line comes back with the next figures.
    const QString line = bounded_text(text);
    show_status_line(line);
    Q_EMIT status_changed(line);
}

void VostrelTube::show_progress(const TransferProgress& progress) {
    if (!job_) {
        return;
    }
    const QString figures = progress_figures(progress);
    progress_bar->show_share(progress_share(progress));
    if (figures.isEmpty()) {  // the size is not known (any more): the status text alone, as it was posted
        show_status_line(status_text_);
        return;
    }
    const QString tail = QStringLiteral(" — ") + figures;
    show_status_line(status_text_, tail);
    Q_EMIT progress_changed(status_text_ + tail);
}

void VostrelTube::show_status_line(const QString& text, const QString& figures) {
    // A long title gives way to the figures, which always show whole.
    const QFontMetrics metrics = status_label->fontMetrics();
    const int room = STATUS_WIDTH - metrics.horizontalAdvance(figures);
    const QString line = text + figures;
    const QString head = metrics.elidedText(text, Qt::ElideRight, room);
    status_label->setText((head.isEmpty() && !text.isEmpty() ? QStringLiteral("…") : head) + figures);
    status_label->setToolTip(line == status_label->text() ? QString() : line);
}

void VostrelTube::start_download() {
    const QString url = url_entry->text().trimmed();
    QString save_path = path_entry->text().trimmed();
    if (save_path.isEmpty()) {
        save_path = QDir::currentPath();
    }
    DownloadRequest request{url, save_path, format_var->get()};

    const QString error_title = QStringLiteral("Erro");
    if (url.isEmpty()) {
        desktop_.show_error(root, error_title, QStringLiteral("Por favor, insira uma URL do YouTube."));
        return;
    }
    const std::optional<QString> video_id = extract_video_id(url);
    if (!video_id) {
        desktop_.show_error(root, error_title, QStringLiteral("URL do YouTube inválida."));
        return;
    }
    if (const std::optional<QString> reason = prepare_destination_folder(save_path)) {
        desktop_.show_error(root, error_title, QStringLiteral("Não foi possível criar a pasta: ") + *reason);
        return;
    }

    download_btn->setEnabled(false);
    cancel_btn->setVisible(true);
    progress_bar->start(PROGRESS_STEP_MS);
    job_ = std::make_shared<WindowJobReporter>(post_, this, quality_var, jobs_);
    set_status(QStringLiteral("Iniciando download..."));
    start_download_worker(std::move(request), backends_, job_, jobs_);
}

void VostrelTube::cancel_download() {
    if (!job_ || !job_->cancel()) {
        return;  // the job's file is in place already: its success notice is on its way
    }
    end_job();
    download_btn->setEnabled(true);
    set_status(QStringLiteral("Download cancelado."));
}

void VostrelTube::end_job() {
    job_.reset();
    progress_bar->stop();
    cancel_btn->setVisible(false);
}

void VostrelTube::on_download_success(const QString& download_format, const QString& saved_file) {
    end_job();
    set_status(QStringLiteral("Download concluído!"));
    if (desktop_.show_information_with_action(root, QStringLiteral("Sucesso"),
                                              download_format.toUpper() + QStringLiteral(" baixado com sucesso!"),
                                              QStringLiteral("Abrir pasta"))) {
        desktop_.show_in_folder(saved_file);
    }
    download_btn->setEnabled(true);
}

void VostrelTube::on_download_error(const QString& error_msg) {
    end_job();
    set_status(QStringLiteral("Erro no download"));
    desktop_.show_error(root, QStringLiteral("Erro"), error_msg);
    download_btn->setEnabled(true);
}
