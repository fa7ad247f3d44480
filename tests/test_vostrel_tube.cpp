#include "app/activity_bar.h"
#include "app/qt_desktop.h"
#include "app/qt_translation.h"
#include "app/vostrel_tube.h"
#include "base/bounded_text.h"
#include "download/download_error.h"
#include "download/file_job_log.h"
#include "support/fake_backend.h"
#include "support/fake_desktop.h"
#include "support/signal_texts.h"
#include "support/test_files.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString GOOD_LINK = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
// The end of the notice shown when all back-ends failed. Its last words are the update hint that
// Harness passes in Backends, so the two texts have to change together.
const QString ADVICE = QStringLiteral(
    "\n\nTente:\n1. Verificar sua conexão com a internet\n2. Tentar com outro vídeo\n"
    "3. Atualizar as bibliotecas: atualize tudo");

// A back-end that runs until its job is cancelled (10 s at most), notes that it saw the cancel, then does `after`.
FakeBackend::Behaviour runs_until_cancelled(std::atomic<bool>& saw_cancel,
                                            std::function<void(JobContext&)> after = {}) {
    // The flag is held by reference and has to outlive the worker; the callable is copied into the
    // behaviour, so a temporary lambda may be passed.
    return [&saw_cancel, after](const DownloadRequest&, JobContext& context) {
        QDeadlineTimer limit(10000);
        while (!context.is_cancelled() && !limit.hasExpired()) {
            QThread::msleep(5);
        }
        // Read again after the loop, because the loop also ends when the ten seconds run out; in
        // that case the flag stays false and the test that checks it fails instead of hanging.
        saw_cancel = context.is_cancelled();
        if (after) {
            after(context);
        }
    };
}

// Stands for "no action pressed" in the test tables, whose columns are plain ints. action_at turns
// it into an empty optional and leaves a real place alone: -1 gives nothing, 1 gives 1.
constexpr int NO_ACTION = -1;
std::optional<qsizetype> action_at(int place) {
    return place == NO_ACTION ? std::nullopt : std::optional<qsizetype>(place);
}

// Success notices are compared by their headline, since a second line may name the saved file. A
// text without a line break comes back whole.
QString first_line(const QString& text) { return text.section(u'\n', 0, 0); }

// The real window over fake back-ends and a fake desktop.
struct Harness {
    Harness(bool stream_available, FakeBackend::Behaviour stream_behaviour, bool extractor_available,
            FakeBackend::Behaviour extractor_behaviour, std::function<bool()> confirm_stream = {},
            std::shared_ptr<JobLog> log = {})
        : stream(std::make_shared<FakeBackend>(QStringLiteral("fluxo"), std::move(stream_behaviour))),
          extractor(std::make_shared<FakeBackend>(QStringLiteral("extrator"), std::move(extractor_behaviour))),
          jobs(std::make_shared<JobControl>()) {
        Backends backends{stream, extractor, {stream_available, extractor_available}, QStringLiteral("atualize tudo"),
                          std::move(confirm_stream)};
        backends.log = std::move(log);
        backends.setup_lines = [] { return QStringList{QStringLiteral("Vostrel-Tube Downloader 9.9.9")}; };
        window = std::make_unique<VostrelTube>(std::move(backends), desktop, jobs);
        status = std::make_unique<QSignalSpy>(window.get(), &VostrelTube::status_changed);
    }
    ~Harness() {
        jobs->cancel_all();
        window.reset();
        jobs->wait_until_idle(std::chrono::seconds(10));
    }

    // Looks a widget up by object name and type and gives null when no child matches both. The
    // names used in these tests are therefore part of the window's contract: one renamed there has
    // to be renamed here.
    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button() const { return find<QPushButton>("download_btn"); }
    // Where the download button sits in the window.
    int button_top() const { return button()->mapTo(window.get(), QPoint()).y(); }
    // Uses a real mouse click, so a disabled button ignores it as it would for a user. Input
    // errors have been reported by the time this returns, while a started job goes on in its
    // worker and has to be awaited.
    void request(const QString& url, const QString& folder) {
        find<QLineEdit>("url_entry")->setText(url);
        find<QLineEdit>("path_entry")->setText(folder);
        QTest::mouseClick(button(), Qt::LeftButton);
    }
    // Texts signalled since the window was built, or since the test last cleared the spy.
    QStringList statuses() const { return signal_texts(*status); }

    // Members are destroyed in reverse order, so the window, declared after the desktop, the fakes
    // and the job control, goes before the things it uses.
    FakeDesktop desktop;
    std::shared_ptr<FakeBackend> stream;
    std::shared_ptr<FakeBackend> extractor;
    std::shared_ptr<JobControl> jobs;
    std::unique_ptr<VostrelTube> window;
    std::unique_ptr<QSignalSpy> status;
};

}  // namespace

class TestVostrelTube final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void window_is_fixed_and_titled();
    void dependency_report_names_the_available_backends_data();
    void dependency_report_names_the_available_backends();
    void no_backend_explains_what_to_install_and_disables_the_button();
    void a_stream_backend_that_cannot_load_tls_is_reported_missing_data();
    void a_stream_backend_that_cannot_load_tls_is_reported_missing();

    void successful_job_reports_in_order_and_frees_the_button();
    void stream_failure_falls_back_to_the_extractor_quietly();
    void all_failures_are_listed_in_order_of_trial_data();
    void all_failures_are_listed_in_order_of_trial();
    void huge_titles_and_reasons_stay_readable();

    void input_errors_are_reported_before_anything_happens_data();
    void input_errors_are_reported_before_anything_happens();
    void missing_folders_are_created_whole();
    void empty_folder_means_the_current_directory();
    void enter_starts_the_download_data();
    void enter_starts_the_download();
    void tab_reaches_a_radio_row_at_its_chosen_button();
    void the_footer_link_takes_the_focus_and_opens_with_enter_or_space_data();
    void the_footer_link_takes_the_focus_and_opens_with_enter_or_space();

    void a_second_press_while_busy_does_nothing();
    void worker_reads_the_quality_chosen_now();
    void closing_the_window_during_a_job_stops_it_first();
    void closing_the_window_waits_a_few_seconds_for_a_job_that_ignores_the_cancel();
    void the_focus_keeps_its_place_through_a_job_data();
    void the_focus_keeps_its_place_through_a_job();
    void the_error_notice_opens_the_log_which_tells_the_story_data();
    void the_error_notice_opens_the_log_which_tells_the_story();

    void progress_figures_follow_the_status_text();
    void progress_reaches_the_window_about_ten_times_a_second();
    void cancel_frees_the_button_at_once_and_shows_nothing_more_of_the_job_data();
    void cancel_frees_the_button_at_once_and_shows_nothing_more_of_the_job();
    void cancel_tells_whether_the_file_was_in_place_data();
    void cancel_tells_whether_the_file_was_in_place();
    void the_success_notice_names_the_file_and_opens_it_or_its_folder_data();
    void the_success_notice_names_the_file_and_opens_it_or_its_folder();
    void the_success_notice_closes_with_esc_and_its_close_button_data();
    void the_success_notice_closes_with_esc_and_its_close_button();
    void the_empty_folder_field_shows_where_it_saves();
    void fields_and_bar_speak_to_assistive_technology();
    void choices_are_named_groups_and_the_footer_a_link();
    void the_status_line_announces_steps_at_once_and_figures_seldom();
    void the_taskbar_button_follows_the_job_data();
    void the_taskbar_button_follows_the_job();

    void format_choice_shapes_the_form();
    void widths_in_characters_use_the_form_font();
    void folder_chooser_replaces_the_folder_only_when_one_is_chosen();
    void footer_click_opens_the_games_site();
    void qt_dialogs_speak_portuguese();
};

void TestVostrelTube::window_is_fixed_and_titled() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    QCOMPARE(h.window->windowTitle(), QStringLiteral("Vostrel-Tube Downloader"));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(h.window->minimumSize(), QSize(600, 500));
    QCOMPARE(h.window->maximumSize(), QSize(600, 500));
    QCOMPARE(h.button()->text(), QStringLiteral("Baixar Agora"));
    for (QWidget* widget :
         std::initializer_list<QWidget*>{h.find<QLabel>("status_label"), h.button(), h.find<QLineEdit>("url_entry")}) {
        // The window is not shown in this test, and a widget may get its final font only when it
        // is polished, which otherwise happens at the first show.
        widget->ensurePolished();
        QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
        QCOMPARE(widget->font().pointSize(), 10);
    }
    // Other tests lean on these two defaults: they expect "MP3" in the success notice, or 192 as
    // the Tab stop, without choosing anything first.
    QVERIFY(h.find<QRadioButton>("format_mp3")->isChecked());
    QVERIFY(h.find<QRadioButton>("quality_192")->isChecked());
}

void TestVostrelTube::dependency_report_names_the_available_backends_data() {
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("extractor");
    QTest::addColumn<QString>("status");
    QTest::newRow("both") << true << true << QStringLiteral("Bibliotecas disponíveis: fluxo, extrator");
    QTest::newRow("stream only") << true << false << QStringLiteral("Bibliotecas disponíveis: fluxo");
    QTest::newRow("extractor only") << false << true << QStringLiteral("Bibliotecas disponíveis: extrator");
}

void TestVostrelTube::dependency_report_names_the_available_backends() {
    QFETCH(bool, stream);
    QFETCH(bool, extractor);
    QFETCH(QString, status);
    // The report is written while the window is built and no later check is passed in, so the
    // label can be compared without waiting.
    Harness h(stream, FakeBackend::succeeds(), extractor, FakeBackend::succeeds());
    QCOMPARE(h.find<QLabel>("status_label")->text(), status);
    QVERIFY(h.button()->isEnabled());
    QVERIFY(h.desktop.notices.isEmpty());
}

void TestVostrelTube::no_backend_explains_what_to_install_and_disables_the_button() {
    Harness h(false, FakeBackend::succeeds(), false, FakeBackend::succeeds());
    // The notice comes from the constructor itself, so it is already recorded when the Harness is
    // ready.
    QCOMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(h.desktop.notices[0].kind, QStringLiteral("error"));
    QCOMPARE(h.desktop.notices[0].title, QStringLiteral("Erro de Dependências"));
    QCOMPARE(h.desktop.notices[0].text, QStringLiteral("Nenhuma biblioteca de download encontrada!\n\nInstale uma das "
                                                       "seguintes opções:\ninstale fluxo\nou\ninstale extrator"));
    QCOMPARE(h.find<QLabel>("status_label")->text(), QStringLiteral("Erro: Instale fluxo ou extrator"));
    QVERIFY(!h.button()->isEnabled());

    h.find<QRadioButton>("format_mp4_720")->click();  // the form's reactions never re-enable it
    QVERIFY(!h.button()->isEnabled());
}

void TestVostrelTube::a_stream_backend_that_cannot_load_tls_is_reported_missing_data() {
    QTest::addColumn<bool>("tls_loads");
    QTest::addColumn<bool>("extractor_available");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("button_enabled");
    // In this row the report is the same before and after the check, so the label alone cannot
    // show that the check took place.
    QTest::newRow("loads") << true << true << QStringLiteral("Bibliotecas disponíveis: fluxo, extrator") << true;
    QTest::newRow("fails, extractor left")
        << false << true << QStringLiteral("Bibliotecas disponíveis: extrator") << true;
    QTest::newRow("fails, nothing left") << false << false << QStringLiteral("Erro: Instale fluxo ou extrator")
                                         << false;
}

void TestVostrelTube::a_stream_backend_that_cannot_load_tls_is_reported_missing() {
    QFETCH(bool, tls_loads);
    QFETCH(bool, extractor_available);
    QFETCH(QString, report);
    QFETCH(bool, button_enabled);
    std::atomic<bool> checked_off_the_ui_thread = false;
    const QThread* ui_thread = QThread::currentThread();
    // The callback runs on another thread, hence the atomic flag taken by reference; the row's
    // answer is copied in.
    Harness h(true, FakeBackend::succeeds(), extractor_available, FakeBackend::succeeds(), [&, tls_loads] {
        checked_off_the_ui_thread = QThread::currentThread() != ui_thread;
        return tls_loads;
    });
    // The first report counts on the stream back-end. No events have been processed since the
    // window was built, so the outcome of the check cannot have changed the label yet.
    QCOMPARE(h.find<QLabel>("status_label")->text(),
             QStringLiteral("Bibliotecas disponíveis: fluxo") +
                 (extractor_available ? QStringLiteral(", extrator") : QString()));
    QTRY_COMPARE(h.find<QLabel>("status_label")->text(), report);
    // Needed for the row where TLS loads: its label matches at once, and only this wait proves
    // that the check ran, and ran away from the UI thread.
    QTRY_VERIFY(checked_off_the_ui_thread);
    QCOMPARE(h.button()->isEnabled(), button_enabled);
    // Losing the stream back-end is announced with a notice only when no extractor is left;
    // otherwise the label alone tells it.
    QCOMPARE(h.desktop.notices.size(), button_enabled ? 0 : 1);
    if (!tls_loads && extractor_available) {  // a job then goes straight to the extractor
        QTemporaryDir folder;
        h.request(GOOD_LINK, folder.path());
        QTRY_COMPARE(h.desktop.notices.size(), 1);
        QCOMPARE(h.stream->calls.load(), 0);
        QCOMPARE(h.extractor->calls.load(), 1);
    }
}

void TestVostrelTube::successful_job_reports_in_order_and_frees_the_button() {
    QTemporaryDir folder;
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    // Starts as true so that the check below also fails if the hook never runs.
    bool enabled_while_notice_open = true;
    h.desktop.while_open = [&] { enabled_while_notice_open = h.button()->isEnabled(); };
    h.find<QRadioButton>("format_mp4_720")->click();
    // Drops whatever was signalled up to here, so the list compared below holds the lines of the
    // job alone.
    h.status->clear();

    // The blanks around the link have to be gone by the time the back-end gets it; asked.url below
    // is compared with the bare link.
    h.request(QStringLiteral("  ") + GOOD_LINK + QStringLiteral("  "), folder.path());
    // No events have run since the click, so the button is disabled by the press itself and not by
    // a message from the worker. That closes the gap in which a second press could start another
    // job.
    QVERIFY(!h.button()->isEnabled());
    QTRY_COMPARE(h.desktop.notices.size(), 1);

    QCOMPARE(h.desktop.notices[0].kind, QStringLiteral("information"));
    QCOMPARE(h.desktop.notices[0].title, QStringLiteral("Sucesso"));
    QCOMPARE(first_line(h.desktop.notices[0].text), QStringLiteral("MP4_720 baixado com sucesso!"));
    QCOMPARE(h.statuses(),
             QStringList({QStringLiteral("Iniciando download..."), QStringLiteral("Tentando com fluxo..."),
                          QStringLiteral("Download concluído!")}));
    // The button comes back only after the success notice has been closed: disabled while it is
    // open, enabled once the job is over.
    QVERIFY(!enabled_while_notice_open);
    QVERIFY(h.button()->isEnabled());
    QCOMPARE(h.extractor->calls.load(), 0);
    const DownloadRequest asked = h.stream->last_request();
    QCOMPARE(asked.url, GOOD_LINK);
    QCOMPARE(asked.save_path, folder.path());
    QCOMPARE(asked.download_format, QStringLiteral("mp4_720"));
}

void TestVostrelTube::stream_failure_falls_back_to_the_extractor_quietly() {
    QTemporaryDir folder;
    // The extractor's fake leaves a file named v.mp3 in the folder, so the listing at the end
    // shows whose work was kept.
    Harness h(true, FakeBackend::fails(QStringLiteral("sem rede")), true, FakeBackend::saves(QStringLiteral("v.mp3")));
    h.status->clear();
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h.desktop.notices.size(), 1);

    // The stream's failure shows only in the status moving on to the next back-end. The single
    // notice is the success, and the reason "sem rede" appears nowhere.
    QCOMPARE(first_line(h.desktop.notices[0].text), QStringLiteral("MP3 baixado com sucesso!"));
    QCOMPARE(h.statuses(),
             QStringList({QStringLiteral("Iniciando download..."), QStringLiteral("Tentando com fluxo..."),
                          QStringLiteral("Tentando com extrator..."), QStringLiteral("Download concluído!")}));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("v.mp3")});
}

void TestVostrelTube::all_failures_are_listed_in_order_of_trial_data() {
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("extractor");
    QTest::addColumn<QString>("lines");
    // Each line is the back-end's name, a colon and its own reason, in the order tried. A back-end
    // that is not available gets no line.
    QTest::newRow("both fail") << true << true
                               << QStringLiteral("fluxo: Erro com fluxo: quebrou\nextrator: Erro do extrator: 404");
    QTest::newRow("only the extractor present") << false << true << QStringLiteral("extrator: Erro do extrator: 404");
    QTest::newRow("only the stream present") << true << false << QStringLiteral("fluxo: Erro com fluxo: quebrou");
}

void TestVostrelTube::all_failures_are_listed_in_order_of_trial() {
    QFETCH(bool, stream);
    QFETCH(bool, extractor);
    QFETCH(QString, lines);
    QTemporaryDir folder;
    Harness h(stream, FakeBackend::fails(QStringLiteral("Erro com fluxo: quebrou")), extractor,
              FakeBackend::fails(QStringLiteral("Erro do extrator: 404")));
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h.desktop.notices.size(), 1);

    QCOMPARE(h.desktop.notices[0].kind, QStringLiteral("error"));
    QCOMPARE(h.desktop.notices[0].title, QStringLiteral("Erro"));
    // Compared as a whole, so a changed heading, separator or piece of advice shows here. With
    // both failing, the text is the heading, the "fluxo" line, the "extrator" line and then the
    // advice.
    QCOMPARE(h.desktop.notices[0].text, QStringLiteral("Todos os métodos falharam:\n") + lines + ADVICE);
    QCOMPARE(h.find<QLabel>("status_label")->text(), QStringLiteral("Erro no download"));
    QVERIFY(h.button()->isEnabled());
}

void TestVostrelTube::huge_titles_and_reasons_stay_readable() {
    QTemporaryDir folder;
    // 7 * 1024 * 1024 is 7,340,032 characters of two bytes each, about 14 MiB, enough to make it
    // plain if a title or reason were laid out uncut.
    const QString huge = QString(7 * 1024 * 1024, u'\u6f22');  // 7 M characters of CJK
    // Posts a long status and then fails with a long reason, so one job tests both the label and
    // the notice. The trailing line breaks are there to see that a reason ending in blank lines
    // does no harm.
    const auto posts_then_fails = [huge](const DownloadRequest&, JobContext& context) {
        context.post_status(QStringLiteral("Baixando vídeo: ") + huge);
        throw DownloadError(huge + QStringLiteral("\n\n\n"));
    };
    Harness h(true, posts_then_fails, true, posts_then_fails);
    // Shown so that the label and its parent have real widths for the comparison at the end.
    h.window->show();
    const QLabel* label = h.find<QLabel>("status_label");
    QString shown_title;
    // The label is read at the moment the line is signalled, because the later failure text
    // replaces it. This relies on the window setting the label before it emits the signal.
    connect(h.window.get(), &VostrelTube::status_changed, label, [&](const QString& line) {
        if (line.startsWith(u"Baixando")) {
            shown_title = label->text();
        }
    });
    h.status->clear();

    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h.desktop.notices.size(), 1);

    const QString notice = h.desktop.notices[0].text;
    // Room for the heading, two shortened lines and the advice, and far below the millions of
    // characters in a single reason.
    QVERIFY2(notice.size() < 1500, qPrintable(QString::number(notice.size())));
    QCOMPARE(notice.count(u'…'), 2);  // each back-end's line cut
    QVERIFY(notice.startsWith(QStringLiteral("Todos os métodos falharam:\nfluxo: ")));
    for (const QString& status : h.statuses()) {
        // The one extra character is the ellipsis that marks a cut text.
        QVERIFY(status.size() <= OUTSIDE_TEXT_LIMIT + 1);
    }
    QVERIFY(shown_title.startsWith(u"Baixando vídeo: "));
    // Measured in pixels and not in characters, since wide CJK characters fill the line much
    // sooner than Latin ones.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown_title) <= label->parentWidget()->width());
}

void TestVostrelTube::input_errors_are_reported_before_anything_happens_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("folder_below_temp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");  // where the focus goes back, its text selected
    const QString link = QStringLiteral("url_entry");
    const QString folder = QStringLiteral("path_entry");
    // The folder "new" could be created in this row and the next. The test checks that it does not
    // exist afterwards, so a refused link must leave no folder behind.
    QTest::newRow("empty link") << QString() << QStringLiteral("new")
                                << QStringLiteral("Por favor, insira uma URL do YouTube.") << link;
    QTest::newRow("blank link") << QStringLiteral("   ") << QStringLiteral("new")
                                << QStringLiteral("Por favor, insira uma URL do YouTube.") << link;
    // Both inputs are wrong here, and the message about the link is the one expected: the link is
    // checked before the folder is touched.
    QTest::newRow("invalid link before an uncreatable folder")
        << QStringLiteral("https://example.com/x") << QStringLiteral("a_file/sub")
        << QStringLiteral("URL do YouTube inválida.") << link;
    // Only the fixed beginning is given, because the reason after it comes from the system and
    // varies. The test checks separately that some reason follows.
    QTest::newRow("folder below a file") << GOOD_LINK << QStringLiteral("a_file/sub")
                                         << QStringLiteral("Não foi possível criar a pasta: ") << folder;
    QTest::newRow("folder is a file") << GOOD_LINK << QStringLiteral("a_file")
                                      << QStringLiteral(
                                             "Não foi possível criar a pasta: já existe um arquivo com esse nome")
                                      << folder;
}

void TestVostrelTube::input_errors_are_reported_before_anything_happens() {
    QFETCH(QString, url);
    QFETCH(QString, folder_below_temp);
    QFETCH(QString, message);
    QFETCH(QString, field);
    QTemporaryDir temp;
    // A plain file standing where a folder is wanted makes the creation fail for every user,
    // without depending on permissions.
    QFile blocker(temp.filePath(QStringLiteral("a_file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    h.window->show();
    // The focus checks at the end need an active window.
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    const QString before = h.find<QLabel>("status_label")->text();

    // Puts the focus somewhere other than the fields, so that finding it in one of them later
    // shows that the error moved it there.
    h.button()->setFocus();
    h.request(url, temp.filePath(folder_below_temp));

    // No waiting here: input errors are reported within the click, before a worker exists.
    QCOMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(h.desktop.notices[0].title, QStringLiteral("Erro"));
    QVERIFY2(h.desktop.notices[0].text.startsWith(message), qPrintable(h.desktop.notices[0].text));
    QVERIFY2(!h.desktop.notices[0].text.endsWith(QStringLiteral(": ")), "a reason follows the prefix");
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("new"))));
    QVERIFY(h.button()->isEnabled());
    QCOMPARE(h.find<QLabel>("status_label")->text(), before);
    // A limit of zero does not wait; it only asks whether the jobs are idle at this moment.
    QVERIFY2(h.jobs->wait_until_idle(std::chrono::milliseconds(0)), "no worker was started");
    QCOMPARE(h.stream->calls.load() + h.extractor->calls.load(), 0);
    auto* fix = h.window->findChild<QLineEdit*>(field);
    QCOMPARE(h.window->focusWidget(), fix);
    // The whole entry is selected, ready to be typed over. For the empty link both sides are empty
    // texts.
    QCOMPARE(fix->selectedText(), fix->text());
}

void TestVostrelTube::missing_folders_are_created_whole() {
    QTemporaryDir temp;
    // Three levels that do not exist yet, one with an accented name, so making only the last one
    // would not be enough.
    const QString deep = temp.filePath(QStringLiteral("um/dois/três"));
    bool existed_when_asked = false;
    Harness h(
        true,
        [&](const DownloadRequest& request, JobContext&) { existed_when_asked = QFileInfo(request.save_path).isDir(); },
        false, FakeBackend::succeeds());
    h.request(GOOD_LINK, deep);
    // The notice arrives after the behaviour has returned, so the plain bool written by the worker
    // can be read from here on.
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QVERIFY(existed_when_asked);
}

void TestVostrelTube::empty_folder_means_the_current_directory() {
    Harness h(true, FakeBackend::succeeds(), false, FakeBackend::succeeds());
    // Two blanks count as an empty field.
    h.request(GOOD_LINK, QStringLiteral("  "));
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(h.stream->last_request().save_path, QDir::currentPath());
}

void TestVostrelTube::enter_starts_the_download_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("key");
    QTest::newRow("link field") << QStringLiteral("url_entry") << int(Qt::Key_Return);
    QTest::newRow("folder field") << QStringLiteral("path_entry") << int(Qt::Key_Return);
    // Qt gives the main Enter key and the keypad's different codes, so a handler for one does not
    // cover the other.
    QTest::newRow("folder field, keypad") << QStringLiteral("path_entry") << int(Qt::Key_Enter);
    QTest::newRow("download button") << QStringLiteral("download_btn") << int(Qt::Key_Return);
    QTest::newRow("download button, keypad") << QStringLiteral("download_btn") << int(Qt::Key_Enter);
}

void TestVostrelTube::enter_starts_the_download() {
    QFETCH(QString, widget);
    QFETCH(int, key);
    QTemporaryDir folder;
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    // The fields are filled directly because request() would press the button, and here the key
    // alone has to start the job.
    h.find<QLineEdit>("url_entry")->setText(GOOD_LINK);
    h.find<QLineEdit>("path_entry")->setText(folder.path());
    QTest::keyClick(h.window->findChild<QWidget*>(widget), Qt::Key(key));
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(h.desktop.notices[0].title, QStringLiteral("Sucesso"));
    // Exactly one call: the key must not start one job through the field and another through the
    // button.
    QCOMPARE(h.stream->calls.load(), 1);
    QCOMPARE(h.stream->last_request().save_path, folder.path());
}

void TestVostrelTube::tab_reaches_a_radio_row_at_its_chosen_button() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    // Gives the focus to the named widget, presses Tab and answers with the object name of the
    // widget that has the focus then, or empty text when none has. It works only in an active
    // window.
    const auto tab_from = [&](const char* name) {
        h.find<QWidget>(name)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    // The default choices are still in place, so the format row is entered at MP3 and the quality
    // row at 192.
    QCOMPARE(tab_from("browse_btn"), QStringLiteral("format_mp3"));
    QCOMPARE(tab_from("format_mp3"), QStringLiteral("quality_192"));  // not the row's first
    QCOMPARE(tab_from("quality_192"), QStringLiteral("download_btn"));

    // The arrows move within the row and choose; Tab then comes back to the new choice.
    h.find<QWidget>("quality_192")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QVERIFY(h.find<QRadioButton>("quality_256")->isChecked());
    QCOMPARE(tab_from("format_mp3"), QStringLiteral("quality_256"));
    // An MP4 format hides the quality row, which changes the Tab path as well as the look of the
    // form.
    h.find<QRadioButton>("format_mp4_360")->click();
    QCOMPARE(tab_from("browse_btn"), QStringLiteral("format_mp4_360"));
    QCOMPARE(tab_from("format_mp4_360"), QStringLiteral("download_btn"));  // the hidden row is passed by
}

void TestVostrelTube::the_footer_link_takes_the_focus_and_opens_with_enter_or_space_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestVostrelTube::the_footer_link_takes_the_focus_and_opens_with_enter_or_space() {
    QFETCH(int, key);
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    h.button()->setFocus();
    // One Tab from the download button is enough, so the footer has to stay right behind it in the
    // focus order.
    QTest::keyClick(h.button(), Qt::Key_Tab);
    auto* footer = h.find<QLabel>("footer_label");
    QCOMPARE(QApplication::focusWidget(), footer);
    QTest::keyClick(footer, Qt::Key_A);  // any other key does nothing
    QVERIFY(h.desktop.opened_urls.isEmpty());
    QTest::keyClick(footer, Qt::Key(key));
    // The list holds exactly one link, so the key opens the site once and the ignored key before
    // it added nothing.
    QCOMPARE(h.desktop.opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://jogos.vostrel.com.br/"))});
}

void TestVostrelTube::a_second_press_while_busy_does_nothing() {
    QTemporaryDir folder;
    // Starts without permits, so each job stops in the fake until the test releases one; one
    // release lets one job finish.
    QSemaphore gate;
    Harness h(true, FakeBackend::waits_for(gate), false, FakeBackend::succeeds());
    h.request(GOOD_LINK, folder.path());
    // Waits until the worker is inside the back-end, so the presses below fall in the middle of a
    // running job.
    QTRY_COMPARE(h.stream->calls.load(), 1);
    QTest::mouseClick(h.button(), Qt::LeftButton);
    QTest::keyClick(h.find<QLineEdit>("url_entry"), Qt::Key_Return);
    h.find<QRadioButton>("format_mp4_360")->click();  // the form stays editable, the button disabled
    QCOMPARE(h.button()->text(), QStringLiteral("Baixar MP4"));
    QVERIFY(!h.button()->isEnabled());

    gate.release();
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    // MP4_360 was chosen while the job ran, yet the notice names MP3: the format is fixed when the
    // button is pressed.
    QCOMPARE(first_line(h.desktop.notices[0].text),
             QStringLiteral("MP3 baixado com sucesso!"));  // the key at the press
    QCOMPARE(h.stream->calls.load(), 1);

    // The permit is given in advance, so the second job passes the gate without another step from
    // the test.
    gate.release();
    QTest::mouseClick(h.button(), Qt::LeftButton);
    QTRY_COMPARE(h.desktop.notices.size(), 2);
    QCOMPARE(h.stream->calls.load(), 2);
    QCOMPARE(first_line(h.desktop.notices[1].text), QStringLiteral("MP4_360 baixado com sucesso!"));
}

void TestVostrelTube::worker_reads_the_quality_chosen_now() {
    QTemporaryDir folder;
    QSemaphore chosen;
    QSemaphore gate;
    QString seen_by_worker;
    Harness h(true,
              FakeBackend::waits_for(gate,
                                     [&](JobContext& context) {
                                         chosen.tryAcquire(1, 10000);  // the test's own deadline
                                         seen_by_worker = context.audio_quality();
                                     }),
              false, FakeBackend::succeeds());
    h.request(GOOD_LINK, folder.path());
    h.find<QRadioButton>("quality_256")->click();
    chosen.release();
    gate.release();
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(seen_by_worker, QStringLiteral("256"));
}

void TestVostrelTube::closing_the_window_during_a_job_stops_it_first() {
    QTemporaryDir folder;
    std::atomic<bool> cancelled_seen = false;
    // Kept on the heap as a unique_ptr, though the test destroys only the window inside it; the
    // Harness destructor copes with a window that is already gone.
    auto h = std::make_unique<Harness>(
        true,
        runs_until_cancelled(cancelled_seen,
                             [](JobContext& context) { context.post_status(QStringLiteral("depois do fechamento")); }),
        false, FakeBackend::succeeds());
    h->request(GOOD_LINK, folder.path());
    // Without this wait the window might close before the back-end had begun, and the test would
    // not cover a running job.
    QTRY_COMPARE(h->stream->calls.load(), 1);

    // A share of its own in the job control, to question it after the window is gone.
    std::shared_ptr<JobControl> jobs = h->jobs;
    h->window.reset();  // as the program closes: no one cancelled the job before
    QVERIFY2(jobs->wait_until_idle(std::chrono::milliseconds(0)), "the window waited until its worker ended");
    // The behaviour sets the flag only after seeing the cancel, so the window asked its job to
    // stop and did not just sit out the ten seconds.
    QVERIFY(cancelled_seen);
    QCoreApplication::processEvents();  // whatever the worker posted must not reach the destroyed window
}

void TestVostrelTube::closing_the_window_waits_a_few_seconds_for_a_job_that_ignores_the_cancel() {
    QTemporaryDir folder;
    std::atomic<bool> ended = false;
    auto h = std::make_unique<Harness>(
        true,
        [&ended](const DownloadRequest&, JobContext&) {
            QThread::sleep(8);  // a read stuck in the system: no cancel reaches it
            ended = true;
        },
        false, FakeBackend::succeeds());
    h->request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h->stream->calls.load(), 1);

    std::shared_ptr<JobControl> jobs = h->jobs;
    QElapsedTimer closing;
    closing.start();
    h->window.reset();
    const qint64 waited = closing.elapsed();
    QVERIFY2(waited >= 2500 && waited < 6000, qPrintable(QString::number(waited)));
    QVERIFY2(!jobs->wait_until_idle(std::chrono::milliseconds(0)), "the worker was let go, still running");
    QVERIFY(!ended);
    QVERIFY(jobs->wait_until_idle(std::chrono::seconds(20)));  // it ends by itself, and frees its thread
    QTRY_VERIFY(ended);
    QCoreApplication::processEvents();
}

void TestVostrelTube::the_focus_keeps_its_place_through_a_job_data() {
    QTest::addColumn<QString>("end");    // "success", "error", "cancel" or "folder gone"
    QTest::addColumn<QString>("field");  // where the focus is once the job has ended, its text selected
    const QString link = QStringLiteral("url_entry");
    QTest::newRow("success notice closed") << QStringLiteral("success") << link;
    QTest::newRow("error notice closed") << QStringLiteral("error") << link;
    QTest::newRow("cancel") << QStringLiteral("cancel") << link;
    QTest::newRow("the folder went away") << QStringLiteral("folder gone") << QStringLiteral("path_entry");
}

void TestVostrelTube::the_focus_keeps_its_place_through_a_job() {
    QFETCH(QString, end);
    QFETCH(QString, field);
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("destino"));
    QSemaphore started;
    QSemaphore leave;
    Harness h(
        true,
        [&](const DownloadRequest& request, JobContext& context) {
            started.release();
            if (end == u"cancel") {
                while (!context.is_cancelled()) {
                    QThread::msleep(5);
                }
                return;
            }
            leave.tryAcquire(1, 10000);
            if (end == u"folder gone") {
                QDir(request.save_path).removeRecursively();
                throw DownloadError(QStringLiteral("Erro com fluxo: a pasta sumiu"));
            }
            if (end == u"error") {
                throw DownloadError(QStringLiteral("Erro com fluxo: quebrou"));
            }
        },
        false, FakeBackend::succeeds());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    auto* cancel = h.find<QPushButton>("cancel_btn");
    auto* fix = h.find<QLineEdit>(qPrintable(field));
    h.find<QLineEdit>("url_entry")->setText(GOOD_LINK);
    h.find<QLineEdit>("path_entry")->setText(folder);
    bool focus_in_notice_ok = true;
    h.desktop.while_open = [&] { focus_in_notice_ok = QApplication::focusWidget() == fix; };

    h.button()->setFocus();
    QTest::keyClick(h.button(), Qt::Key_Return);  // as a person on the keyboard starts it
    QCOMPARE(QApplication::focusWidget(), cancel);
    QVERIFY(started.tryAcquire(1, 10000));
    if (end == u"cancel") {
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY(!cancel->isVisible());
    } else {
        leave.release();
        QTRY_COMPARE(h.desktop.notices.size(), 1);
        QVERIFY(focus_in_notice_ok);
    }
    QTRY_COMPARE(QApplication::focusWidget(), fix);
    QCOMPARE(fix->selectedText(), fix->text());

    // The next Enter starts the next download, never the games site.
    leave.release();
    QTest::keyClick(fix, Qt::Key_Return);
    QTRY_COMPARE(h.stream->calls.load(), 2);
    QVERIFY(h.desktop.opened_urls.isEmpty());
}

void TestVostrelTube::the_error_notice_opens_the_log_which_tells_the_story_data() {
    QTest::addColumn<int>("pressed");  // the action's place, NO_ACTION for OK
    QTest::newRow("Abrir registro") << 0;
    QTest::newRow("OK") << NO_ACTION;
}

void TestVostrelTube::the_error_notice_opens_the_log_which_tells_the_story() {
    QFETCH(int, pressed);
    QTemporaryDir folder;
    const auto log = std::make_shared<FileJobLog>(folder.filePath(QStringLiteral("dados")));
    std::atomic<int> job = 0;
    Harness h(
        true,
        [&job](const DownloadRequest&, JobContext& context) {
            if (++job == 1) {
                throw DownloadError(QStringLiteral("Erro com fluxo: quebrou"));
            }
            while (!context.is_cancelled()) {
                QThread::msleep(5);
            }
        },
        false, FakeBackend::succeeds(), {}, log);
    h.desktop.press_action = action_at(pressed);
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(h.desktop.notices[0].kind, QStringLiteral("error"));
    QCOMPARE(h.desktop.actions_offered, QStringList{QStringLiteral("Abrir registro")});
    QCOMPARE(h.desktop.opened_files, pressed == 0 ? QStringList{log->file_path()} : QStringList());

    // A second job, cancelled: the log says by whom.
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h.stream->calls.load(), 2);
    h.find<QPushButton>("cancel_btn")->click();
    QVERIFY(h.jobs->wait_until_idle(std::chrono::seconds(10)));
    const QString story = QString::fromUtf8(file_bytes(log->file_path()));
    QCOMPARE(story.count(QStringLiteral(" Vostrel-Tube Downloader 9.9.9\n")), 2);  // at each job's start
    QVERIFY2(story.contains(QStringLiteral(" Download cancelado pelo usuário\n")), qPrintable(story));
    QVERIFY2(!story.contains(QStringLiteral("fechado")), qPrintable(story));
}

void TestVostrelTube::progress_figures_follow_the_status_text() {
    QTemporaryDir folder;
    // The two semaphores move worker and test in step: the worker posts and releases step_done,
    // then stays at next_step until the test has looked at the window. The ten-second limits let
    // both sides go on if the other stops early.
    QSemaphore step_done;
    QSemaphore next_step;
    constexpr double MB = 1024.0 * 1024;
    Harness h(
        true,
        [&](const DownloadRequest&, JobContext& context) {
            context.post_status(QStringLiteral("Baixando vídeo: Clipe"));
            // Produces no progress line: the spy is expected to hold exactly one entry after this
            // step, the one with figures.
            context.post_progress(TransferProgress{});  // no size yet
            TransferProgress known;
            // 27.8 of 66.1 MB is a share of about 0.4206, shown as 42%. One MB is 1024 * 1024
            // bytes here, and the window has to count the same way for the figures to match.
            known.done_bytes = qint64(27.8 * MB);
            known.total_bytes = qint64(66.1 * MB);
            known.bytes_per_second = 5.2 * MB;
            known.seconds_left = 12;
            context.post_progress(known);
            step_done.release();
            next_step.tryAcquire(1, 10000);
            context.post_notice(QStringLiteral("A conexão caiu; retomando…"));
            // 30.0 of 66.1 MB is about 45.4%, shown as 45% after the retry line.
            known.done_bytes = qint64(30.0 * MB);  // the other stream goes on meanwhile
            context.post_progress(known);
            step_done.release();
            next_step.tryAcquire(1, 10000);
            context.post_notice(QString());  // the wait is over
            // Half, rounded up. The total is 69,310,873 bytes, an odd number, so this gives
            // 34,655,437, just over half. Rounded down, the share would fall just below it and
            // could show as 49%.
            known.done_bytes = (*known.total_bytes + 1) / 2;
            known.seconds_left = 6;
            context.post_progress(known);
            step_done.release();
            next_step.tryAcquire(1, 10000);
            // A new status ends the figures of the step before: the label then holds this text
            // alone.
            context.post_status(QStringLiteral("Juntando vídeo e áudio…"));
            step_done.release();
            next_step.tryAcquire(1, 10000);
        },
        false, FakeBackend::succeeds());
    QSignalSpy lines(h.window.get(), &VostrelTube::progress_changed);
    auto* bar = h.find<ActivityBar>("progress_bar");
    auto* label = h.find<QLabel>("status_label");
    h.request(GOOD_LINK, folder.path());

    QVERIFY(step_done.tryAcquire(1, 10000));
    const QString figures = QStringLiteral(" — 42% (27,8 de 66,1 MB, 5,2 MB/s, faltam 0:12)");
    // The figures show whole; the text before them as far as the font leaves room.
    QTRY_VERIFY2(label->text().endsWith(figures), qPrintable(label->text()));
    QVERIFY2(label->text().startsWith(QStringLiteral("Baixando v")) || label->text().startsWith(u'…'),
             qPrintable(label->text()));
    // The signal carries the whole line even where the label had to shorten the title to fit.
    QCOMPARE(signal_texts(lines), QStringList{QStringLiteral("Baixando vídeo: Clipe") + figures});
    // The bar has a share only while the total size is known; without one it is either idle or
    // moving without a figure.
    QVERIFY(bar->share());
    QCOMPARE(int(*bar->share() * 100), 42);

    // A retry line stays while the transfer waits, the other stream's figures after it; once the wait
    // is over the figures follow the step's line.
    next_step.release();
    QVERIFY(step_done.tryAcquire(1, 10000));
    QTRY_VERIFY2(label->text().startsWith(QStringLiteral("A conexão caiu; retomando… — 45% (")),
                 qPrintable(label->text()));
    next_step.release();
    QVERIFY(step_done.tryAcquire(1, 10000));
    const QString later = QStringLiteral("Baixando vídeo: Clipe — 50% (");
    // Taken from the signal, because the label may have cut the beginning of this line. The label
    // is then checked only for its end.
    QTRY_VERIFY2(signal_texts(lines).last().startsWith(later), qPrintable(signal_texts(lines).last()));
    QVERIFY2(label->text().endsWith(QStringLiteral("faltam 0:06)")), qPrintable(label->text()));

    next_step.release();
    QVERIFY(step_done.tryAcquire(1, 10000));
    QTRY_COMPARE(label->text(), QStringLiteral("Juntando vídeo e áudio…"));
    QVERIFY2(!bar->share() && bar->is_running(), "a new step of unknown size moves the bar as before");
    next_step.release();
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    // With the job over the bar has neither a share nor movement.
    QVERIFY(!bar->share() && !bar->is_running());
}

void TestVostrelTube::progress_reaches_the_window_about_ten_times_a_second() {
    QTemporaryDir folder;
    QElapsedTimer running;
    // A plain counter written by the worker; the test reads it only after the notice, when the
    // behaviour has returned.
    qint64 reported = 0;
    Harness h(
        true,
        [&](const DownloadRequest&, JobContext& context) {
            running.start();
            // A fast transfer: a report for every few bytes, for half a second.
            while (running.elapsed() < 500) {
                ++reported;
                TransferProgress progress;
                progress.done_bytes = reported;
                // 2 to the power of 40 bytes, far more than the loop can count up to in half a
                // second, so no report looks like the end of the transfer.
                progress.total_bytes = qint64(1) << 40;
                context.post_progress(progress);
            }
        },
        false, FakeBackend::succeeds());
    QSignalSpy lines(h.window.get(), &VostrelTube::progress_changed);
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QVERIFY2(reported > 1000, "the back-end reported far more often than the window shows");
    // One every 100 ms, plus the first.
    QVERIFY2(lines.size() >= 2 && lines.size() <= 500 / 100 + 2, qPrintable(QString::number(lines.size())));
}

void TestVostrelTube::cancel_frees_the_button_at_once_and_shows_nothing_more_of_the_job_data() {
    QTest::addColumn<bool>("by_escape");  // Esc, wherever the focus is in the form, or "Cancelar"
    QTest::newRow("Cancelar") << false;
    QTest::newRow("Esc") << true;
}

void TestVostrelTube::cancel_frees_the_button_at_once_and_shows_nothing_more_of_the_job() {
    QFETCH(bool, by_escape);
    QTemporaryDir folder;
    std::atomic<bool> saw_cancel{false};
    // Keeps the worker inside the back-end after it has seen the cancel, so the checks on the
    // button run while the old job is still there.
    QSemaphore leave;
    Harness h(true,
              runs_until_cancelled(saw_cancel,
                                   [&](JobContext& context) {
                                       leave.tryAcquire(1, 10000);
                                       // too late: nothing of it shows
                                       context.post_status(QStringLiteral("depois do fim"));
                                   }),
              true, FakeBackend::succeeds());
    auto* cancel = h.find<QPushButton>("cancel_btn");
    auto* url = h.find<QLineEdit>("url_entry");
    const QString idle_status = h.find<QLabel>("status_label")->text();
    QTest::keyClick(url, Qt::Key_Escape);  // no job: Esc does nothing
    QCOMPARE(h.find<QLabel>("status_label")->text(), idle_status);
    // The window is not shown in this test, so isVisible() is false for all its children.
    // isVisibleTo() tells whether the button would appear if the window did, which is the part
    // that changes below.
    QVERIFY(!cancel->isVisible() && !cancel->isVisibleTo(h.window.get()));
    h.request(GOOD_LINK, folder.path());
    QVERIFY(cancel->isVisibleTo(h.window.get()));
    QTRY_COMPARE(h.stream->calls.load(), 1);

    if (by_escape) {
        QTest::keyClick(url, Qt::Key_Escape);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    // No events have run since the key or click, and the worker has not been let go, so the form
    // is freed by the press itself and not by the end of the job.
    QVERIFY(h.button()->isEnabled());
    QVERIFY(!cancel->isVisibleTo(h.window.get()));
    QCOMPARE(h.find<QLabel>("status_label")->text(), QStringLiteral("Download cancelado."));
    QTRY_VERIFY(saw_cancel.load());
    leave.release();
    // First the worker ends, then whatever it posted is delivered. Only after both do the checks
    // below prove that the late status was dropped.
    QVERIFY(h.jobs->wait_until_idle(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    QCOMPARE(h.statuses().constLast(), QStringLiteral("Download cancelado."));
    QVERIFY(h.desktop.notices.isEmpty());
    QCOMPARE(h.extractor->calls.load(), 0);  // a cancelled job tries no other back-end
}

void TestVostrelTube::cancel_tells_whether_the_file_was_in_place_data() {
    QTest::addColumn<bool>("placed_first");  // the back-end's rename came before the cancel
    QTest::newRow("cancel just before the final rename") << false;
    QTest::newRow("cancel just after the final rename") << true;
}

// "Cancelar" pressed within a moment of the back-end's last step: a job whose file was in place when
// the cancel reached it ends in its success, notice included; one whose file was not leaves nothing.
void TestVostrelTube::cancel_tells_whether_the_file_was_in_place() {
    QFETCH(bool, placed_first);
    QTemporaryDir folder;
    const QString part = folder.filePath(QStringLiteral("Clipe.mp3.part"));
    const QString saved = folder.filePath(QStringLiteral("Clipe.mp3"));
    QSemaphore at_the_line;
    QSemaphore go_on;
    Harness h(
        true,
        [&](const DownloadRequest&, JobContext& context) {
            write_file(part, "media");
            const auto rename = [&] { return QFile::rename(part, saved); };
            bool placed = placed_first && context.place_file(rename);
            at_the_line.release();
            go_on.tryAcquire(1, 10000);
            if (!placed_first) {
                placed = context.place_file(rename);
            }
            if (!placed) {
                QFile::remove(part);
                throw DownloadError(QStringLiteral("cancelado antes do nome final"));
            }
        },
        true, FakeBackend::succeeds());
    h.stream->saved_file = saved;
    h.find<QRadioButton>("format_mp3")->click();
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE(at_the_line.available(), 1);
    QTest::mouseClick(h.find<QPushButton>("cancel_btn"), Qt::LeftButton);
    go_on.release();
    QVERIFY(h.jobs->wait_until_idle(std::chrono::seconds(10)));
    QCoreApplication::processEvents();

    const QString shown = h.find<QLabel>("status_label")->text();
    if (placed_first) {
        QCOMPARE(shown, QStringLiteral("Download concluído!"));
        QCOMPARE(h.desktop.notices.size(), 1);
        QCOMPARE(first_line(h.desktop.notices[0].text), QStringLiteral("MP3 baixado com sucesso!"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("Clipe.mp3")});
    } else {
        QCOMPARE(shown, QStringLiteral("Download cancelado."));
        QVERIFY(h.desktop.notices.isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(h.extractor->calls.load(), 0);
    }
    QVERIFY(h.button()->isEnabled());
}

void TestVostrelTube::the_success_notice_names_the_file_and_opens_it_or_its_folder_data() {
    QTest::addColumn<int>("pressed");  // the action's place, NO_ACTION for OK
    QTest::addColumn<bool>("file_opened");
    QTest::addColumn<bool>("folder_opened");
    QTest::newRow("Abrir arquivo") << 0 << true << false;
    QTest::newRow("Abrir pasta") << 1 << false << true;
    QTest::newRow("OK") << NO_ACTION << false << false;
}

void TestVostrelTube::the_success_notice_names_the_file_and_opens_it_or_its_folder() {
    QFETCH(int, pressed);
    QFETCH(bool, file_opened);
    QFETCH(bool, folder_opened);
    QTemporaryDir temp;
    // Does not exist yet and has an accented name: the window creates it, and the notice shows
    // only this last part of the path.
    const QString folder = temp.filePath(QStringLiteral("Música"));
    Harness h(true, FakeBackend::succeeds(), false, FakeBackend::succeeds());
    const QString saved = QDir(folder).filePath(QStringLiteral("Vídeo de Teste_ ação_reação.mp3"));
    h.stream->saved_file = saved;
    // The fake's answer to the next notice; it has to be set before the job can end.
    h.desktop.press_action = action_at(pressed);
    h.request(GOOD_LINK, folder);
    QTRY_COMPARE(h.desktop.notices.size(), 1);
    QCOMPARE(h.desktop.notices[0].title, QStringLiteral("Sucesso"));
    QCOMPARE(h.desktop.notices[0].text,
             QStringLiteral("MP3 baixado com sucesso!\nVídeo de Teste_ ação_reação.mp3 em Música"));
    // The order is the contract: the answer is a place in this list, 0 for the file and 1 for its
    // folder.
    QCOMPARE(h.desktop.actions_offered, QStringList({QStringLiteral("Abrir arquivo"), QStringLiteral("Abrir pasta")}));
    // Both the file and the folder action get the full path of the saved file, the folder one so
    // that the file can be shown within it.
    QCOMPARE(h.desktop.opened_files, file_opened ? QStringList{saved} : QStringList());
    QCOMPARE(h.desktop.shown_in_folder, folder_opened ? QStringList{saved} : QStringList());
}

void TestVostrelTube::the_success_notice_closes_with_esc_and_its_close_button_data() {
    QTest::addColumn<QString>("how");  // a key, "close" or the caption of a button to click
    QTest::addColumn<int>("answer");   // the action's place, NO_ACTION for none
    QTest::newRow("Esc") << QStringLiteral("Esc") << NO_ACTION;
    QTest::newRow("title bar's close button") << QStringLiteral("close") << NO_ACTION;
    QTest::newRow("OK") << QStringLiteral("OK") << NO_ACTION;
    QTest::newRow("Abrir arquivo") << QStringLiteral("Abrir arquivo") << 0;
    QTest::newRow("Abrir pasta") << QStringLiteral("Abrir pasta") << 1;
}

void TestVostrelTube::the_success_notice_closes_with_esc_and_its_close_button() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    // The real message box: one look at it once it shows, then "Abrir pasta" if it is still open.
    int looks = 0;
    // The call that shows the box returns only when the box is closed, so the test acts from this
    // timer, which fires in the box's own event loop.
    QTimer look;
    look.setInterval(20);
    connect(&look, &QTimer::timeout, &look, [&] {
        // Null until the box is up, and such a tick is not counted as a look.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        const auto button_named = [box](const QString& caption) -> QAbstractButton* {
            for (QAbstractButton* button : box->buttons()) {
                // Button texts may carry an "&" that marks the shortcut letter; without removing
                // it the captions would not match.
                if (button->text().remove(u'&') == caption) {
                    return button;
                }
            }
            return nullptr;
        };
        // A second look means that the first action left the box open. Pressing a button here ends
        // the blocking call, so the test fails on the count of looks instead of hanging.
        if (++looks > 1) {
            button_named(QStringLiteral("Abrir pasta"))->click();
        } else if (how == u"Esc") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (how == u"close") {
            box->close();
        } else {
            QAbstractButton* button = button_named(how);
            // Inside the lambda this returns from the lambda only. The next tick then closes the
            // box through the branch above.
            QVERIFY2(button != nullptr, qPrintable(how));
            button->click();
        }
    });
    look.start();
    QtDesktop desktop;
    const std::optional<qsizetype> closed_with = desktop.show_information_with_actions(
        nullptr, QStringLiteral("Sucesso"), QStringLiteral("MP3 baixado com sucesso!"),
        {QStringLiteral("Abrir arquivo"), QStringLiteral("Abrir pasta")});
    // Esc, the title bar and OK all have to come back as no action, or closing the notice would
    // open something.
    QCOMPARE(closed_with, action_at(answer));
    QCOMPARE(looks, 1);
}

void TestVostrelTube::the_empty_folder_field_shows_where_it_saves() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    auto* path = h.find<QLineEdit>("path_entry");
    QVERIFY(path->text().isEmpty());
    // The same folder that a job with an empty field saves to, written with the platform's own
    // separators.
    QCOMPARE(path->placeholderText(), QDir::toNativeSeparators(QDir::currentPath()));
}

void TestVostrelTube::fields_and_bar_speak_to_assistive_technology() {
    QTemporaryDir folder;
    QSemaphore step_done;
    QSemaphore next_step;
    Harness h(
        true,
        [&](const DownloadRequest&, JobContext& context) {
            context.post_status(QStringLiteral("Baixando vídeo: Clipe"));
            step_done.release();
            next_step.tryAcquire(1, 10000);
            TransferProgress known;
            known.done_bytes = 42;
            known.total_bytes = 100;
            context.post_progress(known);
            step_done.release();
            next_step.tryAcquire(1, 10000);
        },
        false, FakeBackend::succeeds());
    // For each field the name read aloud has to match a visible label: the same words with a
    // colon, set as the label's buddy so that the two are tied together.
    for (const auto& [field, name] : {std::pair("url_entry", QStringLiteral("URL do YouTube")),
                                      std::pair("path_entry", QStringLiteral("Pasta de destino"))}) {
        auto* entry = h.find<QLineEdit>(field);
        QCOMPARE(QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name), name);
        bool labelled = false;
        for (const QLabel* label : h.window->findChildren<QLabel*>()) {
            labelled = labelled || (label->buddy() == entry && label->text() == name + u':');
        }
        QVERIFY2(labelled, field);
    }

    auto* bar = h.find<ActivityBar>("progress_bar");
    QAccessibleInterface* reader_bar = QAccessible::queryAccessibleInterface(bar);
    QCOMPARE(reader_bar->role(), QAccessible::ProgressBar);
    // The interface through which a screen reader gets the numbers of the bar. It is fetched once
    // and has to follow the bar through the job.
    QAccessibleValueInterface* value = reader_bar->valueInterface();
    QVERIFY(value != nullptr);
    QCOMPARE(value->currentValue().toInt(), 0);

    auto* status = h.find<QLabel>("status_label");
    h.request(GOOD_LINK, folder.path());
    QVERIFY(step_done.tryAcquire(1, 10000));
    QTRY_COMPARE(status->text(), QStringLiteral("Baixando vídeo: Clipe"));
    // What is read aloud for the status line has to be the text on screen, even after the line has
    // changed.
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), status->text());
    QCOMPARE(value->maximumValue().toInt(), 0);  // busy: a range of 0 to 0, as Qt's own bar says it

    next_step.release();
    QVERIFY(step_done.tryAcquire(1, 10000));
    QTRY_VERIFY(bar->share());
    QCOMPARE(value->currentValue().toInt(), 42);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(reader_bar->text(QAccessible::Value), QStringLiteral("42%"));
    next_step.release();
    QTRY_COMPARE(h.desktop.notices.size(), 1);
}

void TestVostrelTube::choices_are_named_groups_and_the_footer_a_link() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    for (const auto& [radio, name] : {std::pair("format_mp4_720", QStringLiteral("Formato")),
                                      std::pair("quality_256", QStringLiteral("Qualidade de Áudio"))}) {
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(h.find<QRadioButton>(radio))->parent();
        QVERIFY(group != nullptr);
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->text(QAccessible::Name), name);
    }
    auto* footer = h.find<QLabel>("footer_label");
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(footer);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), footer->text());
    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(h.desktop.opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://jogos.vostrel.com.br/"))});
}

void TestVostrelTube::the_status_line_announces_steps_at_once_and_figures_seldom() {
    QTemporaryDir folder;
    Harness h(
        true,
        [](const DownloadRequest&, JobContext& context) {
            context.post_status(QStringLiteral("Baixando vídeo: Clipe"));
            QElapsedTimer running;
            running.start();
            qint64 done = 0;
            bool retried = false;
            // A fast transfer for a second and a half, a retry in the middle of it.
            while (running.elapsed() < 1500) {
                TransferProgress progress;
                progress.done_bytes = done += 4096;
                progress.total_bytes = qint64(1) << 40;
                context.post_progress(progress);
                if (running.elapsed() > 700 && !retried) {
                    context.post_notice(QStringLiteral("A conexão caiu; retomando…"));
                    context.post_notice(QString());
                    retried = true;
                }
            }
        },
        false, FakeBackend::succeeds());
    QSignalSpy told(h.window.get(), &VostrelTube::announced);
    auto* status = h.find<QLabel>("status_label");
    QStringList names_seen;  // the label's accessible name at each announcement
    connect(h.window.get(), &VostrelTube::announced, status, [&] {
        names_seen.append(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name));
    });
    h.request(GOOD_LINK, folder.path());
    QTRY_COMPARE_WITH_TIMEOUT(h.desktop.notices.size(), 1, 10000);
    const QStringList names = signal_texts(told);
    QCOMPARE(names_seen, names);

    // Every step, the retry and the end, each once, as they came; of the figures at most one.
    QStringList heads;
    for (const QString& name : names) {
        heads.append(name.section(QStringLiteral(" — "), 0, 0));
    }
    heads.removeDuplicates();
    QCOMPARE(heads, QStringList({QStringLiteral("Iniciando download..."), QStringLiteral("Tentando com fluxo..."),
                                 QStringLiteral("Baixando vídeo: Clipe"), QStringLiteral("A conexão caiu; retomando…"),
                                 QStringLiteral("Download concluído!")}));
    QVERIFY2(names.size() <= heads.size() + 2, qPrintable(names.join(u'\n')));
}

void TestVostrelTube::the_taskbar_button_follows_the_job_data() {
    QTest::addColumn<QString>("end");  // "success", "failure" or "cancel"
    QTest::addColumn<bool>("in_front");
    QTest::addColumn<QStringList>("calls");
    // What each row has in common: movement without a figure at the start, then 42 of 100 bytes as
    // 42, then the same figure as paused once the retry line is posted.
    const QStringList filling{QStringLiteral("indeterminate"), QStringLiteral("normal 42"),
                              QStringLiteral("paused 42")};
    QTest::newRow("success, window behind")
        << QStringLiteral("success") << false << filling + QStringList{QStringLiteral("none"), QStringLiteral("flash")};
    QTest::newRow("success, window in front")
        << QStringLiteral("success") << true << filling + QStringList{QStringLiteral("none")};
    // After a failure the button keeps its 42 in the error state while the window asks for
    // attention, and is cleared last. A success is cleared first and then flashes.
    QTest::newRow("failure, window behind")
        << QStringLiteral("failure") << false
        << filling + QStringList{QStringLiteral("error 42"), QStringLiteral("flash"), QStringLiteral("none")};
    // A cancel only clears the button: the user is at the window already, so nothing flashes.
    QTest::newRow("cancel") << QStringLiteral("cancel") << true << filling + QStringList{QStringLiteral("none")};
}

void TestVostrelTube::the_taskbar_button_follows_the_job() {
    QFETCH(QString, end);
    QFETCH(bool, in_front);
    QFETCH(QStringList, calls);
    QTemporaryDir folder;
    QSemaphore retrying;
    QSemaphore leave;
    Harness h(
        true,
        [&](const DownloadRequest&, JobContext& context) {
            TransferProgress known;
            known.done_bytes = 42;
            known.total_bytes = 100;
            context.post_progress(known);
            // Posted with no progress after it, so the label shows this text without figures and
            // the test can wait for it exactly.
            context.post_notice(QStringLiteral("A conexão caiu; retomando…"));
            retrying.release();
            leave.tryAcquire(1, 10000);
            if (end == u"failure") {
                throw DownloadError(QStringLiteral("Erro com fluxo: quebrou"));
            }
        },
        false, FakeBackend::succeeds());
    // In the other rows the window is never shown, so it cannot be the active one and counts as
    // being behind.
    if (in_front) {
        h.window->show();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    }
    QCOMPARE(*h.desktop.taskbar, QStringList());  // idle: nothing on the button

    h.request(GOOD_LINK, folder.path());
    QVERIFY(retrying.tryAcquire(1, 10000));
    // Once this text shows, the messages posted before it have been handled too, so the first
    // three taskbar calls are in place before the job is ended.
    QTRY_COMPARE(h.find<QLabel>("status_label")->text(), QStringLiteral("A conexão caiu; retomando…"));
    if (end == u"cancel") {
        h.find<QPushButton>("cancel_btn")->click();
    }
    // Released after the cancel was pressed, so in that row the back-end returns to a job already
    // cancelled.
    leave.release();
    if (end == u"cancel") {
        // A cancelled job brings no notice to wait for, so the worker's end and the delivery of
        // its last messages take that place.
        QVERIFY(h.jobs->wait_until_idle(std::chrono::seconds(10)));
        QCoreApplication::processEvents();
    } else {
        QTRY_COMPARE(h.desktop.notices.size(), 1);
    }
    QCOMPARE(*h.desktop.taskbar, calls);
}

void TestVostrelTube::format_choice_shapes_the_form() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    auto* quality = h.find<QWidget>("quality_frame");
    // Taken from the shown form before any choice, to check later that hiding and showing the row
    // puts everything back where it was.
    const QRect quality_place = quality->geometry();
    const int button_top = h.button_top();

    // The caption is "Baixar Agora" until a format is clicked, so even a click on the format
    // already chosen has to change it.
    h.find<QRadioButton>("format_mp3")->click();  // choosing the chosen one again still counts
    QCOMPARE(h.button()->text(), QStringLiteral("Baixar MP3"));
    QVERIFY(quality->isVisible());

    h.find<QRadioButton>("quality_128")->click();
    h.find<QRadioButton>("format_mp4_720")->click();
    QCOMPARE(h.button()->text(), QStringLiteral("Baixar MP4"));
    QVERIFY(!quality->isVisible());
    // The layout moves the widgets in a later event, so the new position has to be awaited, while
    // the visibility above changes at once.
    QTRY_VERIFY(h.button_top() < button_top);  // the space closes up

    h.find<QRadioButton>("format_mp3")->click();
    QCOMPARE(h.button()->text(), QStringLiteral("Baixar MP3"));
    QVERIFY(quality->isVisible());
    QTRY_COMPARE(quality->geometry(), quality_place);
    QTRY_COMPARE(h.button_top(), button_top);
    // The quality chosen before the row was hidden is kept, not put back to the default 192.
    QVERIFY(h.find<QRadioButton>("quality_128")->isChecked());
    QVERIFY(!h.find<QRadioButton>("quality_192")->isChecked());
}

void TestVostrelTube::widths_in_characters_use_the_form_font() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    // The unit of the widths below. Measured from the same font as the form, it makes the expected
    // sizes follow the machine's fonts instead of fixed pixels.
    const int arial_char = QFontMetrics(QFont(QStringLiteral("Arial"), 10)).averageCharWidth();
    // At least ten characters, since the layout may give the button more; the fields below are
    // compared by their exact minimum.
    QVERIFY(h.find<QPushButton>("browse_btn")->width() >= 10 * arial_char);
    QCOMPARE(h.find<QLineEdit>("url_entry")->minimumWidth(), 60 * arial_char);
    QCOMPARE(h.find<QLineEdit>("path_entry")->minimumWidth(), 50 * arial_char);
}

void TestVostrelTube::folder_chooser_replaces_the_folder_only_when_one_is_chosen() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    auto* path = h.find<QLineEdit>("path_entry");
    auto* browse = h.find<QPushButton>("browse_btn");
    path->setText(QStringLiteral("/digitada/à mão"));

    // An empty answer is how a dismissed folder dialog reports itself, and the typed text has to
    // survive it.
    h.desktop.folder_answer.clear();
    browse->click();
    QCOMPARE(path->text(), QStringLiteral("/digitada/à mão"));

    h.desktop.folder_answer = QStringLiteral("C:/Users/Ana/Música");  // as Qt's dialog answers everywhere
    browse->click();
#ifdef Q_OS_WIN
    // The dialog answers with forward slashes, and the field shows the path in the platform's own
    // form.
    QCOMPARE(path->text(), QStringLiteral("C:\\Users\\Ana\\Música"));
#else
    QCOMPARE(path->text(), QStringLiteral("C:/Users/Ana/Música"));
#endif
    // Both clicks opened the dialog, so the unchanged text after the first came from its empty
    // answer and not from a click that did nothing.
    QCOMPARE(h.desktop.folder_dialogs, 2);
}

void TestVostrelTube::footer_click_opens_the_games_site() {
    Harness h(true, FakeBackend::succeeds(), true, FakeBackend::succeeds());
    auto* footer = h.find<QLabel>("footer_label");
    QCOMPARE(footer->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(footer->text(), QStringLiteral("Acesse jogos.vostrel.com.br para jogos divertidos!"));

    // Only the left button follows the link.
    QTest::mouseClick(footer, Qt::RightButton);
    QVERIFY(h.desktop.opened_urls.isEmpty());
    QTest::mouseClick(footer, Qt::LeftButton);
    QCOMPARE(h.desktop.opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://jogos.vostrel.com.br/"))});
    QVERIFY(h.desktop.notices.isEmpty());
    QVERIFY(h.button()->isEnabled());
}

void TestVostrelTube::qt_dialogs_speak_portuguese() {
    // Where the Windows package puts the file: beside the program, in translations/.
    QTemporaryDir program_folder;
    QDir(program_folder.path()).mkpath(QStringLiteral("translations"));
    // Qt's own copy; a cross-built Qt has none, and Debian's is then read through wine's drive of "/".
    QString installed = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pt_BR.qm");
    // QFile::copy fails when its source is missing, so the second place is tried before the check
    // that reports what to install.
    if (!QFileInfo::exists(installed)) {
        installed = QStringLiteral("/usr/share/qt6/translations/qtbase_pt_BR.qm");
    }
    QVERIFY2(QFile::copy(installed, program_folder.filePath(QStringLiteral("translations/qtbase_pt_BR.qm"))),
             "Qt's translations are installed by ./scripts/dev.sh");
    // Given the folder of the program and not the translations folder, whose name the function
    // adds itself.
    QVERIFY(install_qt_portuguese(program_folder.path()));
    // Asks for one text in the file dialog's own context, which shows that the translation is in
    // use without opening a dialog.
    QCOMPARE(QFileDialog::tr("Look in:"), QStringLiteral("Procurar em:"));
}

// Creates a QApplication, which the widgets, the focus checks and the real message box need.
QTEST_MAIN(TestVostrelTube)
#include "test_vostrel_tube.moc"
