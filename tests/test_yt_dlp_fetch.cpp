/*
 * Runs yt-dlp jobs against a fake release host on loopback and checks which copy of yt-dlp ran,
 * what was requested and what was left on disk. Shell scripts take the place of yt-dlp: each
 * answers a version question, and its title, log or error output shows whether it was the copy
 * that ran. Tests lay out a tools folder, give the host a release, build a back-end over a keeper,
 * then run either a bare information fetch or a whole download behind a failing built-in client.
 * Host, temporary folder and tools folder path are renewed for each data row, while PATH and
 * TMPDIR belong to the whole process and must be put back by the test that changes them.
 */
#include "backends/backend_texts.h"
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "base/site_refusal_texts.h"
#include "download/download_content.h"
#include "extractor/yt_dlp_backend.h"
#include "process/tool_locator.h"
#include "stream/site_stream_backend.h"
#include "support/fake_backend.h"
#include "support/fake_release_hosts.h"
#include "support/fake_site.h"
#include "support/loopback_http_server.h"
#include "support/recording_reporter.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "tool_update/check_stamp.h"
#include "tool_update/release_source.h"
#include "tool_update/tool_fetch_error.h"
#include "tool_update/tool_install.h"
#include "tool_update/yt_dlp_keeper.h"

#ifdef Q_OS_LINUX
#include "support/scratch_mount.h"
#endif

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace {

// A fixed version, so it only falls further behind the calendar; it must stay old enough for a job
// that can fetch to replace it before running.
const QString OLD_VERSION = QStringLiteral("2025.01.01");
// A job of these tests that has not ended by then is cancelled: a fetch without bounds shows as a failure,
// not as a test that CTest kills.
constexpr int JOB_DEADLINE_MS = 60000;

// Month and day are zero-padded, so these versions have one shape and sort by age. Counting back
// from today keeps the tests from going stale: 1 day back is the current release, 11 the earlier
// one, and 21 is older than both.
QString version_days_ago(int days) {
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy.MM.dd"));
}
// A version the back-end takes as current: yesterday's release.
QString current_version() { return version_days_ago(1); }

// A stand-in for a release of yt-dlp: it names `version` when asked and answers a run with the title
// `title`, so a test sees which copy ran. `padding` makes it larger without changing what it does.
QByteArray stand_in(const QString& version, const QString& title, int padding = 0) {
    // The spaces around `$*` let the pattern match `--version` as a whole argument, even when it
    // comes first or last. The padding sits on a `#` line that the shell ignores, so it alters
    // size and hash but not behaviour. A run ends with status 1 after printing its title, and the
    // tests expect the title to come through all the same.
    return "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + version.toLatin1() +
           "; exit 0;; esac\necho 'vostrel-title:\"" + title.toUtf8() + "\"'\nexit 1\n# " + QByteArray(padding, 'x') +
           "\n";
}

// Puts `bytes` at `path` as a program.
void install_copy(const QString& path, const QByteArray& bytes) {
    // Write first, then permissions: the execute bit belongs to the file that the write made.
    // Without it the script could not be started and a test would fail for the wrong reason.
    write_file(path, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Lower-case hex, the form used both in the sums file and in the stamps, so the two can be
// compared as plain bytes.
QByteArray sha256_hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// SHA2-256SUMS as the release has it: a line for each of its files, ours among them.
QByteArray sums_naming(const QByteArray& hash) {
    // The wanted line stands between two near misses: `yt-dlp.exe` comes first, and a name that
    // begins with ours and goes on with `_linux` comes last. A reader of the sums that took the
    // first line, or matched the name by its beginning, would pick up a wrong hash and fail the
    // fetch rows.
    return sha256_hex("the Windows program") + "  yt-dlp.exe\n" + hash + "  " + yt_dlp_asset_name().toLatin1() + "\n" +
           sha256_hex("another build") + "  " + yt_dlp_asset_name().toLatin1() + "_linux\n";
}

// Hidden and system entries are asked for too, so a leftover part file, pipe or dangling link
// shows up. Names come back sorted, which the comparisons with literal lists and with map keys
// rely on, and a folder that does not exist gives an empty list.
QStringList entries_of(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// This suffix has to match the one the keeper uses, since the tests both plant stamps here and
// read back those the keeper wrote.
QString stamp_of(const QString& copy) { return copy + QStringLiteral(".verificado"); }

// The stamp the program leaves beside `copy` once it has checked it, `hours_ago`, as the copy is now.
void stamp_checked(const QString& copy, qint64 hours_ago) {
    // The hash is taken from the file as it is at the moment of the call, so later changes to the
    // copy leave a stamp that no longer fits it. The age is given in hours and subtracted as
    // seconds: 25 becomes 90000 seconds before now, past the daily limit.
    QVERIFY(write_check_stamp(stamp_of(copy),
                              {QDateTime::currentDateTimeUtc().addSecs(-hours_ago * 3600), sha256_hex(file_bytes(copy))}));
}

// A yt-dlp that names `version` when asked, and answers a run by adding a line to `log` and failing with
// the error output in `error_file`, as a yt-dlp the site has outrun (or another failing one) does.
QByteArray failing_stand_in(const QString& version, const QString& log, const QString& error_file) {
    // The version question exits before the log line, so the log counts real runs and not version
    // reads. The error text is read from its file at run time, which keeps its quotes out of the
    // script; the two paths stand in single quotes, so they must not contain one.
    return "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + version.toLatin1() +
           "; exit 0;; esac\necho ran >> '" + QFile::encodeName(log) + "'\ncat '" + QFile::encodeName(error_file) +
           "' >&2\nexit 1\n";
}

// This machine's real yt-dlp behind a stand-in that names `version`: a release that manages the job.
QByteArray working_release(const QString& version) {
    // The version is answered here, so the age of the installed yt-dlp plays no part in the test.
    // Everything else goes to it through `exec`, with `"$@"` keeping each argument whole even when
    // it holds spaces.
    return "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + version.toLatin1() + "; exit 0;; esac\nexec '" +
           QFile::encodeName(test_media::yt_dlp()) + "' \"$@\"\n";
}

// How many runs a failing stand-in has logged.
qsizetype runs_logged(const QString& log) { return file_bytes(log).count("ran\n"); }

// A release of ten days before the current one: current for the site's calendar all the same.
QString earlier_version() { return version_days_ago(11); }

// Empty means that the release hosts could be pointed at loopback and the tests can run. Otherwise
// it holds the text with which initTestCase skips the whole class.
QString skip_reason;  // set in main, before any thread starts

}  // namespace

// The program's own yt-dlp, fetched from a fake release host under its real names, checked and kept.
class TestYtDlpFetch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once; a skip or failure in here keeps every test of the class from
    // running.
    void initTestCase();
    // Runs before each test function and again before each of its data rows, so no row sees files
    // or requests of an earlier one.
    void init();
    void cleanup();

    // A slot ending in `_data` fills the table for the slot of the same name without it. The pair
    // is matched by name alone, so both must be renamed together.
    void a_job_without_a_current_yt_dlp_fetches_a_checked_one_data();
    void a_job_without_a_current_yt_dlp_fetches_a_checked_one();
    void the_own_copy_is_checked_once_a_day_data();
    void the_own_copy_is_checked_once_a_day();
    void only_the_copy_as_checked_runs_data();
    void only_the_copy_as_checked_runs();
    void a_full_disk_leaves_the_tools_folder_as_it_was();
    void a_copy_a_running_job_uses_is_not_replaced_under_it();
    void a_copy_this_program_runs_keeps_its_name_until_the_run_ends();
    void the_own_copy_never_runs_a_python3_of_the_current_folder();
    void the_own_copy_is_known_under_a_folder_named_with_extra_slashes();
    void what_an_ended_program_left_in_the_tools_folder_goes_data();
    void what_an_ended_program_left_in_the_tools_folder_goes();
    void no_yt_dlp_and_no_network_names_both_causes();
    void a_cause_no_method_can_mend_fetches_no_yt_dlp_data();
    void a_cause_no_method_can_mend_fetches_no_yt_dlp();
    void a_tools_folder_that_cannot_be_made_is_named_without_its_path();
    void with_no_yt_dlp_a_refused_job_fetches_one_and_saves_the_file();
    void the_build_this_machine_runs_is_fetched_data();
    void the_build_this_machine_runs_is_fetched();
    void the_advice_says_whose_yt_dlp_it_is_data();
    void the_advice_says_whose_yt_dlp_it_is();
    void a_yt_dlp_the_site_has_outrun_is_replaced_at_once_data();
    void a_yt_dlp_the_site_has_outrun_is_replaced_at_once();
    void an_outrun_job_runs_yt_dlp_once_more_at_most_data();
    void an_outrun_job_runs_yt_dlp_once_more_at_most();

private:
    // The back-end over `found` (empty: none found), keeping its own copy in the tools folder.
    std::shared_ptr<YtDlpBackend> backend(const QString& found, const ToolFetchPolicy& policy = {}) const;
    // The title the yt-dlp the job ends up with answered, or the failure the job ended with.
    QString run_job(YtDlpBackend& backend, QStringList* statuses = nullptr) const;
    // Worked out on each call, so a test that points tools_folder_ elsewhere moves the copy and
    // its stamp along with it.
    QString own_copy() const { return QDir(tools_folder_).filePath(yt_dlp_asset_name()); }
    // A whole job of `yt_dlp` on `link` after a built-in client that fails, as the worker runs it.
    RecordingReporter run_whole_job(const std::shared_ptr<YtDlpBackend>& yt_dlp, const QString& link) const;

    // A test may reset this early to play a release host that is out of reach; after that its
    // requests can no longer be read.
    std::unique_ptr<FakeReleaseHosts> hosts_;
    std::unique_ptr<QTemporaryDir> root_;
    QString tools_folder_;
};

void TestYtDlpFetch::initTestCase() {
#ifndef Q_OS_LINUX
    // A skip returns at once, so on other systems nothing below it is reached.
    QSKIP("the stand-ins and the hosts file are Linux's");
#endif
    if (!skip_reason.isEmpty()) {
        QSKIP(qPrintable(skip_reason));
    }
    // Once is enough: the fake hosts of all later rows are checked against the same test
    // authority.
    trust_only_the_release_test_ca();
}

void TestYtDlpFetch::init() {
    hosts_ = std::make_unique<FakeReleaseHosts>();
    // A host that could not listen would make every fetch fail as if the network were down, and
    // the failure rows could then pass for the wrong reason. Stopping here keeps that apart.
    QVERIFY(hosts_->listening());
    root_ = std::make_unique<QTemporaryDir>();
    tools_folder_ = root_->filePath(QStringLiteral("ferramentas"));  // not there yet: made when first needed
}

void TestYtDlpFetch::cleanup() {
    // Resetting an empty pointer does nothing, so tests that have already dropped the host need no
    // special case.
    hosts_.reset();
    root_.reset();
}

std::shared_ptr<YtDlpBackend> TestYtDlpFetch::backend(const QString& found, const ToolFetchPolicy& policy) const {
    // Each call makes a new keeper and a new back-end. Two back-ends from two calls share nothing
    // but the tools folder, which is how one test plays two copies of the program; a test about
    // what a back-end remembers has to keep using the same one.
    auto keeper = std::make_shared<YtDlpKeeper>(KeeperSettings{tools_folder_, shipped_yt_dlp_source(), policy});
    // The other tools are left empty: the tests that use this helper stop at the information or at
    // a failure, and so need no ffmpeg. Those that save a file build their own back-end with it.
    return std::make_shared<YtDlpBackend>(ExtractorTools{found, {}, {}, {}}, TOOL_SILENCE_LIMIT, keeper);
}

QString TestYtDlpFetch::run_job(YtDlpBackend& backend, QStringList* statuses) const {
    // The deadline starts here and the hook below keeps its own copy, so asking for the version,
    // fetching and running all draw on the same 60 seconds.
    const QDeadlineTimer deadline(JOB_DEADLINE_MS);
    JobHooks hooks{[deadline] { return deadline.hasExpired(); },
                   {},
                   [statuses](JobStep step) {
                       // Only the fetching step is noted, and only if the caller gave a list. A
                       // test can thus compare the whole list with a single entry and catch a
                       // second fetch, without other steps getting in the way.
                       if (statuses && step == JobStep::fetching_tool) {
                           statuses->append(QString::fromUtf16(FETCHING_YT_DLP_STATUS));
                       }
                   }};
    try {
        ExtractorOptions options;
        options.output_folder = root_->path();
        options.output_template = QStringLiteral("%(title)s.%(ext)s");
        options.format_selection = QStringLiteral("best");
        // Settling which copy to use, with any fetch, belongs to this call; the run itself comes
        // with fetch_information. One test relies on that split and calls only this half.
        const std::unique_ptr<ExtractorDownloader> downloader = backend.open_downloader(options, hooks);
        return downloader->fetch_information(QStringLiteral("http://127.0.0.1:9/watch?v=M4gD1WSo5mA"))
            .title.value_or(QStringLiteral("sem título"));
    } catch (const TextError& failure) {
        return failure.failure().words();
    }
}

void TestYtDlpFetch::a_job_without_a_current_yt_dlp_fetches_a_checked_one_data() {
    QTest::addColumn<QString>("installed");  // the own copy's version before the job; empty: none there
    // Values from 0 up are faults of the fake release. The negative ones belong to this test: -1
    // publishes a wrong hash and -2 lets another program install the release first. Both are
    // served with no fault of the host itself.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("outcome");  // the title the run answered, or the job's failure

    const QString fresh = QStringLiteral("versão nova");
    // The expected text is built by the same function that words the failure in the program, so a
    // row names just its cause.
    const auto failed = [](const char* cause) { return fetch_failure(QString::fromUtf8(cause)); };
    using Fault = FakeRelease::Fault;
    QTest::newRow("none: fetched, checked and run") << QString() << int(Fault::none) << fresh;
    QTest::newRow("an older copy is replaced by the newer release") << OLD_VERSION << int(Fault::none) << fresh;
    QTest::newRow("a wrong hash: nothing kept, nothing run")
        << QString() << -1 << failed("a soma de verificação não confere");
    QTest::newRow("a redirect to another host")
        << QString() << int(Fault::off_host) << failed("o endereço levou para fora do GitHub");
    QTest::newRow("an asset that announces more than 64 MiB")
        << QString() << int(Fault::too_large) << failed("o arquivo passa do tamanho máximo");
    // Counted as the bytes come; the limit is lowered here so that the test need not send 64 MiB.
    QTest::newRow("an asset that sends more than the limit unannounced")
        << QString() << int(Fault::unannounced) << failed("o arquivo passa do tamanho máximo");
    QTest::newRow("a transfer cut short") << QString() << int(Fault::cut) << failed("a transferência foi interrompida");
    // The floor's window, the fetch's bound and the stall limit are lowered for their rows, so that the
    // test need not wait for them.
    QTest::newRow("an asset that drips below the floor speed")
        << QString() << int(Fault::slow_asset) << failed("a transferência ficou lenta demais");
    QTest::newRow("an asset that trickles above the floor past the fetch's bound")
        << QString() << int(Fault::long_asset) << failed("a transferência demorou demais");
    QTest::newRow("a host that stops answering mid-asset")
        << QString() << int(Fault::stalled_asset) << failed("o servidor parou de responder");
    QTest::newRow("another copy of the program put the same release in place first and runs it")
        << QString() << -2 << QStringLiteral("versão nova");
}

void TestYtDlpFetch::a_job_without_a_current_yt_dlp_fetches_a_checked_one() {
    QFETCH(QString, installed);
    QFETCH(int, fault);
    QFETCH(QString, outcome);

    QMap<QString, QByteArray> before;
    if (!installed.isEmpty()) {
        QDir().mkpath(tools_folder_);
        install_copy(own_copy(), stand_in(installed, QStringLiteral("versão velha")));
        stamp_checked(own_copy(), 1);  // checked lately: only its age sends the job to the release
        // Taken after the stamp is written, so the snapshot holds both the copy and its stamp.
        for (const QString& name : entries_of(tools_folder_)) {
            before.insert(name, file_bytes(QDir(tools_folder_).filePath(name)));
        }
    }
    // The padding gives the transfer 100000 bytes and more to be cut, slowed or stalled in; a
    // script of a few lines could arrive whole before the fault shows.
    const QByteArray asset = stand_in(current_version(), QStringLiteral("versão nova"), 100000);
    const bool wrong_hash = fault == -1;
    // In the wrong-hash row the sums are those of the asset with "changed" added, so they are well
    // formed and name the right file, and only the comparison with the received bytes can refuse
    // it.
    FakeRelease release{asset, sums_naming(sha256_hex(wrong_hash ? asset + "changed" : asset)),
                        fault < 0 ? FakeRelease::Fault::none : FakeRelease::Fault(fault)};
    // Declared outside the callback so that the hold lives until the test ends. If it were local
    // to the callback, the copy would already be free when the job tried to put its own in place.
    std::unique_ptr<ToolHold> other_program;  // its hold on the copy it runs
    if (fault == -2) {
        // Runs while the asset is being served, which is after the job has decided to fetch but
        // before it can install. The job then finds the very same bytes under the name, held by
        // someone else, and is still expected to run them and report success.
        release.on_asset = [&] {
            QDir().mkpath(tools_folder_);
            install_copy(own_copy(), asset);
            other_program = std::make_unique<ToolHold>(own_copy());
        };
    }
    hosts_->set_release(release);

    QStringList statuses;
    ToolFetchPolicy policy;
    if (fault == int(FakeRelease::Fault::unannounced)) {
        // One byte below the real size, the tightest limit that must refuse. The host does not
        // announce the length here, so only counting what arrives can notice the last byte.
        policy.max_asset_bytes = asset.size() - 1;
    }
    if (fault == int(FakeRelease::Fault::slow_asset)) {
        // Each of these faults gets only its own limit lowered, because the failure text differs
        // by limit: lowering two at once could let the other one fire first and give the wrong
        // cause.
        policy.floor.floor_window_ms = 2000;
    } else if (fault == int(FakeRelease::Fault::long_asset)) {
        policy.asset_deadline_ms = 2500;
    } else if (fault == int(FakeRelease::Fault::stalled_asset)) {
        policy.floor.stall_limit_ms = 2000;
    }
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend(installed.isEmpty() ? QString() : own_copy(), policy);
    QCOMPARE(run_job(*yt_dlp, &statuses), outcome);

    if (outcome == u"versão nova") {
        // Exactly one entry: a fetch is announced, and announced once, even when the release turns
        // out to be in place already.
        QCOMPARE(statuses, QStringList{QString::fromUtf16(FETCHING_YT_DLP_STATUS)});
        QCOMPARE(file_bytes(own_copy()), asset);
        QVERIFY(QFileInfo(own_copy()).isExecutable());
        // The complete list, so a part file or a copy moved aside would fail here as well. The
        // stamp must be there, since without it the next job would not know the copy as checked.
        QCOMPARE(entries_of(tools_folder_),
                 (QStringList{yt_dlp_asset_name(), yt_dlp_asset_name() + QStringLiteral(".verificado")}));
        QCOMPARE(yt_dlp->tool_owner(), ToolOwner::program);
        return;
    }
    // Nothing in the tools folder but what was there before.
    QCOMPARE(entries_of(tools_folder_), before.keys());
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
        QCOMPARE(file_bytes(QDir(tools_folder_).filePath(entry.key())), entry.value());
    }
}

void TestYtDlpFetch::the_own_copy_is_checked_once_a_day_data() {
    QTest::addColumn<int>("checked_hours_ago");
    QTest::addColumn<bool>("newer_release");
    // A host that is gone and one that drips are different cases. The first fails at once, while
    // the second would hold the job if the check had no bound of its own.
    QTest::addColumn<int>("host");  // 1: it answers; 0: gone; -1: it drips the sums
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("requests");

    const QString sums = ASSET_HOST + QStringLiteral(" /assets/SHA2-256SUMS");
    const QString asset = ASSET_HOST + QStringLiteral(" /assets/") + yt_dlp_asset_name();
    const QString release = RELEASE_HOST + QStringLiteral(" /yt-dlp/yt-dlp/releases/latest/download/");
    // One file costs two requests, first at the release host and then, after its redirect, at the
    // asset host. A check is therefore 2 requests and a replacement 4, with the sums ahead of the
    // asset because the hash decides whether the asset is needed.
    const QStringList check{release + QStringLiteral("SHA2-256SUMS"), sums};
    // 23 and 25 hours lie on both sides of the 24-hour limit, far enough from it that the time the
    // test takes cannot tip a row over.
    QTest::newRow("checked less than 24 h ago: not asked again")
        << 23 << true << 1 << QStringLiteral("em mãos") << QStringList{};
    QTest::newRow("due, the same release: only the sums are fetched")
        << 25 << false << 1 << QStringLiteral("em mãos") << check;
    QTest::newRow("due, a newer release: it replaces the copy")
        << 25 << true << 1 << QStringLiteral("versão nova") << check + QStringList{release + yt_dlp_asset_name(), asset};
    QTest::newRow("due, and the check fails: the copy in hand is used")
        << 25 << true << 0 << QStringLiteral("em mãos") << QStringList{};
    QTest::newRow("due, and the sums drip: the copy in hand runs once the check's few seconds are up")
        << 25 << true << -1 << QStringLiteral("em mãos") << check;
}

void TestYtDlpFetch::the_own_copy_is_checked_once_a_day() {
    QFETCH(int, checked_hours_ago);
    QFETCH(bool, newer_release);
    QFETCH(int, host);
    QFETCH(QString, title);
    QFETCH(QStringList, requests);

    QDir().mkpath(tools_folder_);
    const QByteArray in_hand = stand_in(current_version(), QStringLiteral("em mãos"));
    install_copy(own_copy(), in_hand);
    stamp_checked(own_copy(), checked_hours_ago);
    // Both scripts name the same version and differ only in their title, so the published hash is
    // what tells a newer release from the copy in hand. When `latest` is `in_hand`, the hashes
    // agree and no asset is requested.
    const QByteArray newer = stand_in(current_version(), QStringLiteral("versão nova"));
    const QByteArray latest = newer_release ? newer : in_hand;
    hosts_->set_release({latest, sums_naming(sha256_hex(latest)),
                         host < 0 ? FakeRelease::Fault::slow_sums : FakeRelease::Fault::none});
    if (host == 0) {
        hosts_.reset();
    }

    // The same policy goes to the back-end and into the time limit below, so the limit follows if
    // the default bound changes.
    const ToolFetchPolicy policy;
    QElapsedTimer job;
    job.start();
    QCOMPARE(run_job(*backend(own_copy(), policy)), title);
    // The check of a copy in hand holds the job for its bound at most, and then a run.
    QVERIFY2(job.elapsed() < policy.in_hand_check_ms + 10000, qPrintable(QString::number(job.elapsed())));
    // When the host was dropped there is no request log left to compare.
    if (hosts_) {
        QCOMPARE(hosts_->requests(), requests);
    }
    // Only a check that was due and got its answer renews the stamp. At 23 hours the stamp stays
    // 82800 seconds old and at 25 hours with a failed check 90000, both above 3600, so the
    // comparison gives false; a completed check brings it close to 0. A failed check thus leaves
    // the copy due for the next job.
    const bool checked = host > 0 && checked_hours_ago >= 24;
    const QDateTime stamp = read_check_stamp(stamp_of(own_copy())).checked;
    QCOMPARE(stamp.secsTo(QDateTime::currentDateTimeUtc()) < 3600, checked);
}

void TestYtDlpFetch::only_the_copy_as_checked_runs_data() {
    // "planted", "link" and "dev_zero" carry a stamp with a fresh time, so the time alone must not
    // be enough to let the file run.
    QTest::addColumn<QString>("in_place");  // what lies in the tools folder under the copy's names
    QTest::addColumn<bool>("host");         // whether the release host answers
    QTest::addColumn<QString>("outcome");

    const QString fresh = QStringLiteral("versão nova");
    QTest::newRow("a planted script with a fresh stamp: the release is fetched in its place")
        << QStringLiteral("planted") << true << fresh;
    QTest::newRow("a planted script, the release host out of reach: it does not run either")
        << QStringLiteral("planted") << false << fetch_failure(QStringLiteral("sem conexão"));
    QTest::newRow("a link to a copy outside, its hash recorded") << QStringLiteral("link") << true << fresh;
    QTest::newRow("a link to /dev/zero") << QStringLiteral("dev_zero") << true << fresh;
    QTest::newRow("a pipe") << QStringLiteral("fifo") << true << fresh;
    QTest::newRow("a stamp that is a link to a file outside: replaced itself, the file untouched")
        << QStringLiteral("stamp_link") << true << fresh;
    QTest::newRow("the latest release under an older program's stamp, which records no hash: recorded, not fetched")
        << QStringLiteral("time_only_stamp") << true << fresh;
}

void TestYtDlpFetch::only_the_copy_as_checked_runs() {
    QFETCH(QString, in_place);
    QFETCH(bool, host);
    QFETCH(QString, outcome);

    const QByteArray asset = stand_in(current_version(), QStringLiteral("versão nova"));
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});
    if (!host) {
        hosts_.reset();
    }
    QDir().mkpath(tools_folder_);
    const QString outside = root_->filePath(QStringLiteral("fora"));
    QDir().mkpath(outside);
    const QString ran = root_->filePath(QStringLiteral("alheio-rodou"));
    const QByteArray alien = "#!/bin/sh\ntouch '" + QFile::encodeName(ran) + "'\n" +
                             stand_in(current_version(), QStringLiteral("alheio")).mid(10);
    const QString notes = QDir(outside).filePath(QStringLiteral("notas.txt"));
    write_file(notes, "não mexa");
    const QDateTime lately = QDateTime::currentDateTimeUtc().addSecs(-3600);
    if (in_place == u"planted") {
        install_copy(own_copy(), alien);
        // The stamp is recent but holds the hash of other bytes, as when a file is swapped after
        // the check. It is the comparison of hashes that has to turn it down.
        QVERIFY(write_check_stamp(stamp_of(own_copy()), {lately, sha256_hex("the copy that was checked")}));
    } else if (in_place == u"link") {
        install_copy(QDir(outside).filePath(QStringLiteral("yt-dlp")), alien);
        QVERIFY(QFile::link(QDir(outside).filePath(QStringLiteral("yt-dlp")), own_copy()));
        // Here the recorded hash does fit the file behind the link, so neither time nor hash gives
        // a reason to refuse. What rules it out is that the name is a link, whose target can
        // change at any time.
        QVERIFY(write_check_stamp(stamp_of(own_copy()), {lately, sha256_hex(alien)}));
    } else if (in_place == u"dev_zero") {
        // Reading this to its end never finishes, so a copy must be known as a regular file before
        // it is hashed. A job that hangs here is ended by the deadline.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), own_copy()));
        QVERIFY(write_check_stamp(stamp_of(own_copy()), {lately, sha256_hex("the copy that was checked")}));
    } else if (in_place == u"fifo") {
#ifdef Q_OS_LINUX
        // Opening a pipe for reading waits until someone writes to it, and here nobody does. The
        // kind of file therefore has to be looked at before the open.
        QCOMPARE(::mkfifo(QFile::encodeName(own_copy()).constData(), 0700), 0);
#endif
    } else if (in_place == u"stamp_link") {
        install_copy(own_copy(), asset);
        // Writing the new stamp through this link would overwrite the notes outside the tools
        // folder. They are compared at the end, together with the stamp no longer being a link.
        QVERIFY(QFile::link(notes, stamp_of(own_copy())));
    } else if (in_place == u"time_only_stamp") {
        install_copy(own_copy(), asset);
        // A time and nothing else, without a hash to hold the copy to. The copy equals the
        // release, so fetching the sums is enough to confirm it and to write a full stamp.
        write_file(stamp_of(own_copy()), lately.toString(Qt::ISODate).toLatin1());
    }
    // PATH holds no yt-dlp: the copy's place is the only one the probe looks in.
    const QByteArray saved_path = qgetenv("PATH");
    QDir().mkpath(root_->filePath(QStringLiteral("vazio")));
    qputenv("PATH", QFile::encodeName(root_->filePath(QStringLiteral("vazio"))));
    const QString found = find_tool_in(QStringLiteral("yt-dlp"), {tools_folder_});
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend(found);
    const QDeadlineTimer deadline(JOB_DEADLINE_MS);
    // Comes before the job, as at program start: reading the version also means running the file,
    // so a doubtful copy has to be turned down here already.
    yt_dlp->prepare([deadline] { return deadline.hasExpired(); });  // the start-up version read
    const QString job = run_job(*yt_dlp);
    // Put back before the first comparison, because a failing one returns at once and would leave
    // the later tests with an empty PATH.
    qputenv("PATH", saved_path);

    QCOMPARE(job, outcome);
    QVERIFY(!QFileInfo::exists(ran));
    QCOMPARE(file_bytes(notes), QByteArray("não mexa"));
    // The row without a host ends in a failure and replaces nothing, so these checks do not apply
    // to it.
    if (outcome == u"versão nova") {
        QVERIFY(!QFileInfo(own_copy()).isSymLink());
        QCOMPARE(file_bytes(own_copy()), asset);
        QVERIFY(!QFileInfo(stamp_of(own_copy())).isSymLink());
        QCOMPARE(read_check_stamp(stamp_of(own_copy())).sha256, sha256_hex(asset));
    }
    if (in_place == u"time_only_stamp") {
        // The sums have confirmed the bytes on disk, so asking for the asset would be a needless
        // transfer.
        QVERIFY(!hosts_->requests().contains(ASSET_HOST + QStringLiteral(" /assets/") + yt_dlp_asset_name()));
    }
}

void TestYtDlpFetch::a_full_disk_leaves_the_tools_folder_as_it_was() {
#ifdef Q_OS_LINUX
    // The folder must exist first, since the small disk is mounted on it. The disk object stays
    // alive to the end of the test, so the listing below still looks at the mounted folder.
    QDir().mkpath(tools_folder_);
    const scratch_mount::SmallDisk disk(tools_folder_, 64);
    QVERIFY(disk.mounted());
    // The padding alone is 262144 bytes, so the disk runs out of room during the transfer and not
    // before it starts.
    const QByteArray asset = stand_in(current_version(), QStringLiteral("versão nova"), 256 * 1024);
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});

    const QString outcome = run_job(*backend({}));
    // Only the start is compared, as the message may go on after the cause. The part file written
    // so far has to be gone, or it would keep the disk full for the next try.
    QVERIFY2(outcome.startsWith(fetch_failure(QStringLiteral("o disco está cheio"))), qPrintable(outcome));
    QCOMPARE(entries_of(tools_folder_), QStringList());
#endif
}

void TestYtDlpFetch::a_copy_a_running_job_uses_is_not_replaced_under_it() {
    QDir().mkpath(tools_folder_);
    // The older copy, run by a job of another copy of the program: it waits for a line, then answers.
    const QByteArray older = "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + OLD_VERSION.toLatin1() +
                             "; exit 0;; esac\nread line\necho \"velho $line\"\n";
    install_copy(own_copy(), older);
    // Opened before the replacement, so this handle stays on the old file. It reads the old bytes
    // afterwards only if the new copy was put under the name as a separate file; writing into the
    // old one would show up here.
    QFile held(own_copy());
    QVERIFY(held.open(QIODevice::ReadOnly));
    QProcess running;
    // Started directly and not through a back-end, so the program is given no hold that would tell
    // it the copy is in use.
    running.start(own_copy(), {});
    QVERIFY(running.waitForStarted());

    const QByteArray newer = stand_in(current_version(), QStringLiteral("versão nova"));
    hosts_->set_release({newer, sums_naming(sha256_hex(newer))});
    // The back-end is told of no copy although one lies in the folder, so the job fetches and
    // takes over the name while the old script is still waiting.
    QCOMPARE(run_job(*backend({})), QStringLiteral("versão nova"));

    // The running copy still has its own file, whole; the name leads to the new one.
    QCOMPARE(held.readAll(), older);
    // The script is blocked on reading a line until now. Its answer, "velho x", shows that the
    // rest of it could still be run after the name had changed hands.
    running.write("x\n");
    running.closeWriteChannel();
    QVERIFY(running.waitForFinished());
    QCOMPARE(running.readAllStandardOutput(), QByteArray("velho x\n"));
    QCOMPARE(file_bytes(own_copy()), newer);
}

void TestYtDlpFetch::a_copy_this_program_runs_keeps_its_name_until_the_run_ends() {
#ifdef Q_OS_LINUX
    // python reads a zipapp's modules from its name while it runs, so a new file under that name breaks
    // the run; this stand-in reads its own name once it is let go, as python does.
    QDir().mkpath(tools_folder_);
    // Two empty files serve as signals between the test and the script: the script makes the first
    // once its run is under way, then waits until the test makes the second.
    const QByteArray started = QFile::encodeName(root_->filePath(QStringLiteral("iniciado")));
    const QByteArray go = QFile::encodeName(root_->filePath(QStringLiteral("pode-seguir")));
    const QByteArray older = "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + current_version().toLatin1() +
                             "; exit 0;; esac\ntouch '" + started + "'\nwhile [ ! -e '" + go +
                             "' ]; do sleep 0.05; done\n"
                             "if grep -q velha \"$0\"; then echo 'vostrel-title:\"versão velha\"'; "
                             "else echo 'vostrel-title:\"trocada\"'; fi\nexit 1\n";
    install_copy(own_copy(), older);
    stamp_checked(own_copy(), 1);
    const QByteArray newer = stand_in(current_version(), QStringLiteral("versão nova"));
    hosts_->set_release({newer, sums_naming(sha256_hex(newer))});

    const std::shared_ptr<YtDlpBackend> first = backend(own_copy());
    QString first_outcome;
    std::thread first_job([&] { first_outcome = run_job(*first); });
    // Waits for the run itself, not just for the thread: before this file appears the first job
    // might still be choosing its copy, and the test would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFile::decodeName(started)), 30000);
    // Another copy of the program, whose look at the release is due, while the first job runs.
    stamp_checked(own_copy(), 25);
    // A back-end and keeper of their own, so the second can learn that the copy is in use only
    // through what the two share outside their objects.
    const std::shared_ptr<YtDlpBackend> second = backend(own_copy());
    const JobHooks hooks{[] { return false; }, {}, {}};
    ExtractorOptions options;
    options.output_folder = root_->path();
    // Opening is enough to make the keeper look at the release. The returned downloader is dropped
    // at once, so it cannot keep a grip on the copy into the later steps.
    second->open_downloader(options, hooks);
    // Read while the first script is still waiting, since after the release of the signal a swap
    // would no longer be wrong. The comparison waits until the thread has been joined, so a
    // failure cannot leave the test with the thread running.
    const QByteArray under_the_name = file_bytes(own_copy());
    write_file(QFile::decodeName(go), {});
    // After the join the outcome written by the thread can be read without a lock.
    first_job.join();

    QCOMPARE(first_outcome, QStringLiteral("versão velha"));
    QCOMPARE(under_the_name, older);
    // Once the run has ended, the next job's look replaces it.
    QCOMPARE(run_job(*second), QStringLiteral("versão nova"));
    QCOMPARE(file_bytes(own_copy()), newer);
#endif
}

void TestYtDlpFetch::the_own_copy_never_runs_a_python3_of_the_current_folder() {
    // The zipapp starts through "/usr/bin/env python3", which takes an empty PATH entry for the current
    // folder; the version is read in the temporary folder, where anyone may leave a python3.
    if (find_tool(QStringLiteral("python3"), QString()).isEmpty()) {
        QSKIP("no python3 here");
    }
    QTemporaryDir shared;
    const QByteArray ran = QFile::encodeName(root_->filePath(QStringLiteral("python3-alheio-rodou")));
    // Answers with a well-formed version, so a version read through it would look like a success;
    // the marker file is what gives it away.
    install_copy(shared.filePath(QStringLiteral("python3")), "#!/bin/sh\ntouch '" + ran + "'\necho 2026.12.20\n");
    QDir().mkpath(tools_folder_);
    install_copy(own_copy(), "#!/usr/bin/env python3\nimport sys\nif '--version' in sys.argv:\n    print('" +
                                 current_version().toLatin1() +
                                 "')\n    sys.exit(0)\nprint('vostrel-title:\"em m\\u00e3os\"')\nsys.exit(1)\n");
    stamp_checked(own_copy(), 1);
    const QByteArray saved_path = qgetenv("PATH");
    const QByteArray saved_temporary = qgetenv("TMPDIR");
    // The leading colon makes an empty first entry, so a lookup from the temporary folder would
    // meet the planted python3 ahead of the real one.
    qputenv("PATH", ":" + saved_path);
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    const QString outcome = run_job(*backend(own_copy()));
    // Both variables go back before anything is compared, for a failed comparison leaves the
    // function at once.
    qputenv("PATH", saved_path);
    qputenv("TMPDIR", saved_temporary);

    QCOMPARE(outcome, QStringLiteral("em mãos"));
    QVERIFY(!QFileInfo::exists(QFile::decodeName(ran)));
}

void TestYtDlpFetch::the_own_copy_is_known_under_a_folder_named_with_extra_slashes() {
    // As the per-user data folder reads when XDG_DATA_HOME ends in "/"; the probe names the copy it finds
    // in it cleanly.
    const QString named = root_->path() + QStringLiteral("//ferramentas");
    QDir().mkpath(tools_folder_);
    install_copy(own_copy(), stand_in(current_version(), QStringLiteral("em mãos")));
    // Due for a check, so being replaced by the newer release is the visible sign that the copy
    // was recognised.
    stamp_checked(own_copy(), 25);
    const QByteArray newer = stand_in(current_version(), QStringLiteral("versão nova"));
    hosts_->set_release({newer, sums_naming(sha256_hex(newer))});
    const QString found = find_tool_in(QStringLiteral("yt-dlp"), {named});
    QCOMPARE(found, own_copy());

    YtDlpBackend yt_dlp(ExtractorTools{found, {}, {}, {}}, TOOL_SILENCE_LIMIT,
                        std::make_shared<YtDlpKeeper>(KeeperSettings{named, shipped_yt_dlp_source()}));
    QCOMPARE(run_job(yt_dlp), QStringLiteral("versão nova"));  // kept current as the program's own
    QCOMPARE(yt_dlp.tool_owner(), ToolOwner::program);
}

void TestYtDlpFetch::what_an_ended_program_left_in_the_tools_folder_goes_data() {
    QTest::addColumn<QString>("tail");  // after the copy's name
    QTest::addColumn<int>("minutes_untouched");
    QTest::addColumn<bool>("kept");
    // A part file goes by its age, since a recent one may belong to a transfer of another running
    // copy of the program. A copy moved aside goes by whether something still runs it, so it can
    // be removed even when it is new. The last row begins with the copy's name but has neither
    // ending, and must stay.
    QTest::newRow("the part file of a program ended mid-transfer")
        << QStringLiteral(".0123456789ab.part") << 60 << false;
    QTest::newRow("the part file a transfer is writing") << QStringLiteral(".0123456789ab.part") << 0 << true;
    QTest::newRow("a copy moved aside that nothing runs any more") << QStringLiteral(".01234567.antigo") << 0 << false;
    QTest::newRow("a file of another name") << QStringLiteral("-notas.txt") << 60 << true;
}

void TestYtDlpFetch::what_an_ended_program_left_in_the_tools_folder_goes() {
    QFETCH(QString, tail);
    QFETCH(int, minutes_untouched);
    QFETCH(bool, kept);
    QDir().mkpath(tools_folder_);
    install_copy(own_copy(), stand_in(current_version(), QStringLiteral("em mãos")));
    stamp_checked(own_copy(), 1);  // nothing to fetch: the job only uses the copy
    const QString left = own_copy() + tail;
    // Written before its time is set, because writing would bring the modification time back to
    // now. For 60 minutes the time is moved back by 3600 seconds.
    write_file(left, "left behind");
    QFile file(left);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutes_untouched),
                             QFileDevice::FileModificationTime));
    file.close();

    // The tidying happens as part of an ordinary job, with no fetch needed to set it off.
    QCOMPARE(run_job(*backend(own_copy())), QStringLiteral("em mãos"));
    QCOMPARE(QFileInfo::exists(left), kept);
    QVERIFY(QFileInfo::exists(own_copy()));
}

void TestYtDlpFetch::no_yt_dlp_and_no_network_names_both_causes() {
    hosts_.reset();  // nothing answers on the release hosts
    QString link;
    SiteConfig config;
    {
        const FakeSite site;  // gone before the job: its port refuses
        // Configuration and link are copied out so that they outlive the site. The address stays
        // valid in form, but the connection to it is refused.
        config = site.config(QStringLiteral("127.0.0.1"));
        link = site.url(QStringLiteral("/watch?v=") + FakeSite::VIDEO_ID);
    }
    Backends backends{
        std::make_shared<StreamAdapter>(std::make_shared<SiteStreamBackend>(config, QString()), QString()),
        std::make_shared<ExtractorAdapter>(backend({})),
        {true, true},
        QString::fromUtf16(UPGRADE_INSTRUCTION)};
    RecordingReporter reporter{QStringLiteral("192")};
    download_content({link, root_->path(), QStringLiteral("mp4_360")}, backends, reporter);

    const QStringList lines = reporter.error.split(u'\n');
    // Checked before the lines are indexed, so a short report fails with its text shown and does
    // not read past the list.
    QVERIFY2(lines.size() > 3, qPrintable(reporter.error));
    QVERIFY2(lines[1].startsWith(QStringLiteral("cliente embutido: Erro ")), qPrintable(lines[1]));
    // The first line is the heading and each method has a line after it, the built-in client
    // before yt-dlp. The reason for the failed fetch has to reach the user and not be lost behind
    // the other method's error.
    QCOMPARE(lines[2], QStringLiteral("yt-dlp: Erro com yt-dlp: ") + fetch_failure(QStringLiteral("sem conexão")));
    QVERIFY(lines.contains(QStringLiteral("3. Atualizar as bibliotecas: ") +
                           QString::fromUtf16(NO_YT_DLP_UPGRADE_INSTRUCTION)));
    QCOMPARE(entries_of(tools_folder_), QStringList());
}

void TestYtDlpFetch::a_cause_no_method_can_mend_fetches_no_yt_dlp_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("in_hand");  // a yt-dlp on this computer: what it answers a run; empty: none
    QTest::addColumn<QString>("cause");
    // When yt-dlp was not run, or found the same cause, a second line would only repeat the first;
    // a different cause is worth its own line.
    QTest::addColumn<QString>("second");  // the yt-dlp's line; empty: the one cause stands alone
    QTest::addColumn<bool>("planted");    // a file the program never checked lies where it keeps its own copy
    const QString private_video = QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    const QString full_disk =
        QStringLiteral("o arquivo é maior que o espaço livre no disco; libere espaço no disco ou escolha outra pasta");
    QTest::newRow("a private video, no yt-dlp here")
        << QStringLiteral("private") << QByteArray() << private_video << QString() << false;
    QTest::newRow("a full disk, no yt-dlp here")
        << QStringLiteral("full disk") << QByteArray() << full_disk << QString() << false;
    QTest::newRow("a private video, a yt-dlp here that finds it private too")
        << QStringLiteral("private")
        << QByteArray("echo \"ERROR: [youtube] M4gD1WSo5mA: Private video. Sign in if you've been granted access\" >&2")
        << private_video << QString() << false;
    QTest::newRow("a private video, an old yt-dlp here that meets another cause")
        << QStringLiteral("private")
        << QByteArray("echo 'ERROR: [youtube] M4gD1WSo5mA: HTTP Error 429: Too Many Requests' >&2") << private_video
        << QStringLiteral("yt-dlp: Erro do yt-dlp: ") + QString::fromUtf16(SITE_RATE_LIMIT_TEXT) << false;
    // Its words are those of a yt-dlp the site has outrun: a job that could fetch would replace it.
    QTest::newRow("a private video, a yt-dlp here that the site has outrun")
        << QStringLiteral("private")
        << QByteArray("echo 'ERROR: [youtube] M4gD1WSo5mA: Requested format is not available' >&2") << private_video
        << QStringLiteral(
               "yt-dlp: Erro do yt-dlp: o formato pedido não está disponível para este vídeo; escolha outro formato ou "
               "tente outro vídeo")
        << false;
    QTest::newRow("a private video, an unchecked file where the program keeps its copy")
        << QStringLiteral("private") << QByteArray() << private_video << QString() << true;
}

void TestYtDlpFetch::a_cause_no_method_can_mend_fetches_no_yt_dlp() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, in_hand);
    QFETCH(QString, cause);
    QFETCH(QString, second);
    QFETCH(bool, planted);
    // A release that a fetch would take: only the job's own decision keeps it from being asked.
    const QByteArray asset = stand_in(current_version(), QStringLiteral("versão nova"));
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});
    FakeSite site;
    if (fault == u"private") {
        site.set_player(
            QByteArray(R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"This video is private"}})"));
    } else {  // a file larger than the disk's room is refused before its first byte
        // The announced size is 1 shifted left by 50, which is 1125899906842624 bytes or 1 PiB,
        // more than the test disk is expected to have free. Nothing of that size is ever sent, as
        // the refusal comes from the number alone.
        site.set_player(QStringLiteral("Aula"),
                        {{18, QStringLiteral("clip.mp4"),
                          QStringLiteral("video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""), 360, qint64(1) << 50}},
                        {});
    }
    QString found;
    if (!in_hand.isEmpty()) {
        // An old one: a job that could fetch would replace it first.
        found = root_->filePath(QStringLiteral("yt-dlp"));
        // The row's shell line becomes the body of a run, after the version answer and before the
        // failing exit. With an old version and, in one row, the words of an outrun yt-dlp, the
        // script gives the job two reasons to fetch that it has to pass over.
        install_copy(found, "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + OLD_VERSION.toLatin1() +
                                "; exit 0;; esac\n" + in_hand + "\nexit 1\n");
    }
    // If this file were run, its rate limit message would appear as a second line in the report,
    // and that row expects none. It has no stamp beside it, so nothing vouches for it.
    const QByteArray planted_script = "#!/bin/sh\necho 'ERROR: HTTP Error 429: Too Many Requests' >&2\nexit 1\n";
    if (planted) {
        QDir().mkpath(tools_folder_);
        install_copy(own_copy(), planted_script);
    }
    Backends backends{
        std::make_shared<StreamAdapter>(
            std::make_shared<SiteStreamBackend>(site.config(QStringLiteral("127.0.0.1")), QString()), QString()),
        std::make_shared<ExtractorAdapter>(backend(found)),
        {true, true},
        QString::fromUtf16(UPGRADE_INSTRUCTION)};
    const QString destination = root_->filePath(QStringLiteral("destino"));
    QDir().mkpath(destination);
    RecordingReporter reporter{QStringLiteral("192")};
    download_content(
        {site.url(QStringLiteral("/watch?v=") + FakeSite::VIDEO_ID), destination, QStringLiteral("mp4_360")}, backends,
        reporter);

    const QStringList lines = reporter.error.split(u'\n');
    QVERIFY2(lines.size() > 4, qPrintable(reporter.error));
    QCOMPARE(lines[0], QStringLiteral("Todos os métodos falharam:"));
    QCOMPARE(lines[1], QStringLiteral("cliente embutido: Erro do cliente embutido: ") + cause);
    QCOMPARE(lines[2], second);
    // An empty line separates the causes from the advice. With one cause that line is number 2 and
    // the advice starts at 3; with a second cause everything moves down by one, to 4.
    QCOMPARE(lines[second.isEmpty() ? 3 : 4], QStringLiteral("Tente:"));
    // No request at all, not even for the sums: a newer yt-dlp cannot open a private video or make
    // room on a disk.
    QCOMPARE(hosts_->requests(), QStringList());
    if (planted) {
        QCOMPARE(file_bytes(own_copy()), planted_script);  // neither run nor replaced
    } else {
        // The tools folder is made when a fetch first needs it, so its absence is another sign
        // that none was begun.
        QVERIFY(!QFileInfo::exists(tools_folder_));
    }
}

void TestYtDlpFetch::a_tools_folder_that_cannot_be_made_is_named_without_its_path() {
    // A file where the tools folder's parent should be: the folder cannot be made, even by root.
    write_file(root_->filePath(QStringLiteral("dados")), "um arquivo");
    // Has to be changed before the back-end is made, since the folder's name is handed to the
    // keeper at that point. init sets the usual path again for the next test.
    tools_folder_ = root_->filePath(QStringLiteral("dados/ferramentas"));
    const QByteArray asset = stand_in(current_version(), QStringLiteral("versão nova"));
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});
    // The built-in client fails for a reason that another method might overcome, so the job goes
    // on to yt-dlp and tries to fetch it.
    Backends backends{std::make_shared<FakeBackend>(QStringLiteral("cliente embutido"),
                                                    FakeBackend::fails(QStringLiteral("o site recusou o cliente"))),
                      std::make_shared<ExtractorAdapter>(backend({})),
                      {true, true},
                      QString::fromUtf16(UPGRADE_INSTRUCTION)};
    RecordingReporter reporter{QStringLiteral("192")};
    download_content(
        {QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA"), root_->path(), QStringLiteral("mp4_360")},
        backends, reporter);
    const QStringList lines = reporter.error.split(u'\n');
    QVERIFY2(lines.size() > 3, qPrintable(reporter.error));
    // The whole line is compared, so a path added to the message anywhere would make this fail.
    QCOMPARE(lines[2], QStringLiteral("yt-dlp: Erro com yt-dlp: ") +
                           fetch_failure(QStringLiteral("a pasta das ferramentas do programa não pôde ser criada")));
}

void TestYtDlpFetch::with_no_yt_dlp_a_refused_job_fetches_one_and_saves_the_file() {
    // This test saves a real file, for which the scripts are not enough; where one of the tools is
    // missing it is skipped and not failed.
    SKIP_WITHOUT_TOOLS(QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    QTemporaryDir media;
    test_media::make_clip(media.filePath(QStringLiteral("abcdefghijk.mp4")));
    const LoopbackHttpServer clip_server(LoopbackHttpServer::folder(media.path()));
    // The release: this machine's yt-dlp behind a stand-in that names a current version.
    const QByteArray asset = "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + current_version().toLatin1() +
                             "; exit 0;; esac\nexec '" + QFile::encodeName(test_media::yt_dlp()) + "' \"$@\"\n";
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});

    Backends backends{std::make_shared<FakeBackend>(QStringLiteral("cliente embutido"),
                                                    FakeBackend::fails(QStringLiteral("o site recusou o cliente"))),
                      std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(
                          ExtractorTools{{}, test_media::ffmpeg(), test_media::ffprobe(), {}}, TOOL_SILENCE_LIMIT,
                          std::make_shared<YtDlpKeeper>(KeeperSettings{tools_folder_, shipped_yt_dlp_source()}))),
                      {true, true},
                      QString::fromUtf16(UPGRADE_INSTRUCTION)};
    const QString destination = root_->filePath(QStringLiteral("destino"));
    QDir().mkpath(destination);
    RecordingReporter reporter{QStringLiteral("192")};
    download_content({clip_server.url(QStringLiteral("/abcdefghijk.mp4")), destination, QStringLiteral("mp4_360")},
                     backends, reporter);

    QCOMPARE(reporter.error, QString());
    // The file has to land in the chosen folder and have content. An empty error alone would not
    // show that anything was written.
    QVERIFY(reporter.saved.startsWith(destination + u'/'));
    QVERIFY(QFileInfo(reporter.saved).size() > 0);
    QVERIFY(reporter.statuses.contains(QString::fromUtf16(FETCHING_YT_DLP_STATUS)));
    // The release's exact bytes are kept, so the next job can start from this copy.
    QCOMPARE(file_bytes(own_copy()), asset);
}

void TestYtDlpFetch::the_build_this_machine_runs_is_fetched_data() {
    QTest::addColumn<QByteArray>("python");  // what a stand-in python3 prints; "none": no python3; "fails": exit 1
    QTest::addColumn<QString>("cpu");        // as QSysInfo names the processor
    QTest::addColumn<QString>("outcome");    // the build that ran (its file's name), or the job's failure

    const QString needs = QStringLiteral("o yt-dlp precisa do Python 3.11 ou mais novo");
    // Versions have to be compared number by number: 9 is less than 11, though as text "3.9" sorts
    // after "3.11". So 3.11.2 gets the zipapp and 3.9.2 the standalone build, or on a processor
    // without one a failure that tells the user what to install.
    QTest::newRow("python3 3.11: the zipapp") << QByteArray("Python 3.11.2") << "x86_64"
                                              << "yt-dlp";
    QTest::newRow("python3 3.9: the standalone build") << QByteArray("Python 3.9.2") << "x86_64"
                                                       << "yt-dlp_linux";
    QTest::newRow("no python3") << QByteArray("none") << "x86_64"
                                << "yt-dlp_linux";
    QTest::newRow("a python3 that fails") << QByteArray("fails") << "x86_64"
                                          << "yt-dlp_linux";
    QTest::newRow("python3 3.9 on aarch64") << QByteArray("Python 3.9.2") << "arm64"
                                            << "yt-dlp_linux_aarch64";
    QTest::newRow("python3 3.9 where the release has no standalone build")
        << QByteArray("Python 3.9.2") << "riscv64"
        << needs + QStringLiteral(
                       ", e o python3 deste computador é o 3.9.2: atualize o python3 (para este "
                       "processador, riscv64, não há um yt-dlp que dispense o Python)");
    QTest::newRow("a python3 that fails, and no standalone build")
        << QByteArray("fails") << "riscv64"
        << QStringLiteral(
               "o python3 deste computador não funciona: falhou ao dizer a sua versão; reinstale o "
               "python3 (para este processador, riscv64, não há um yt-dlp que dispense o Python)");
    QTest::newRow("no python3, and no standalone build")
        << QByteArray("none") << "riscv64"
        << needs + QStringLiteral(
                       " (python3), que não foi encontrado neste computador: instale o python3 (para este "
                       "processador, riscv64, não há um yt-dlp que dispense o Python)");
}

void TestYtDlpFetch::the_build_this_machine_runs_is_fetched() {
    QFETCH(QByteArray, python);
    QFETCH(QString, cpu);
    QFETCH(QString, outcome);

    // PATH will consist of this one folder, so the python3 of the machine cannot answer for the
    // row's. For "none" the folder stays empty.
    const QString tools_on_path = root_->filePath(QStringLiteral("bin"));
    QDir().mkpath(tools_on_path);
    if (python != "none") {
        install_copy(QDir(tools_on_path).filePath(QStringLiteral("python3")),
                     python == "fails" ? QByteArray("#!/bin/sh\nexit 1\n") : "#!/bin/sh\necho '" + python + "'\n");
    }
    // Each build of the release answers with its own name.
    FakeRelease release;
    const QStringList builds{QStringLiteral("yt-dlp"), QStringLiteral("yt-dlp_linux"),
                             QStringLiteral("yt-dlp_linux_aarch64")};
    for (const QString& build : builds) {
        // The build's file name is used as its title, so what run_job returns says which build was
        // chosen and run.
        const QByteArray bytes = stand_in(current_version(), build);
        release.sums += sha256_hex(bytes) + "  " + build.toLatin1() + '\n';
        release.files.insert(build, bytes);
    }
    hosts_->set_release(release);

    const QByteArray saved_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools_on_path));
    KeeperSettings settings{tools_folder_, shipped_yt_dlp_source(), {}, true};
    // Set by hand, as is the processor below, so that the rows do not depend on the machine that
    // runs the tests.
    settings.source.asset_name = QStringLiteral("yt-dlp");  // as on Linux
    settings.cpu_architecture = cpu;
    YtDlpBackend yt_dlp(ExtractorTools{}, TOOL_SILENCE_LIMIT, std::make_shared<YtDlpKeeper>(settings));
    const QString ran = run_job(yt_dlp);
    qputenv("PATH", saved_path);

    QCOMPARE(ran, outcome);
    if (!builds.contains(outcome)) {
        // The check of python3 and processor comes before any request, so a machine that could run
        // none of the builds downloads nothing.
        QCOMPARE(hosts_->requests(), QStringList());  // nothing asked where nothing can run
        QCOMPARE(entries_of(tools_folder_), QStringList());
        return;
    }
    // Kept under the name the probe looks for, whichever build it is.
    QCOMPARE(file_bytes(QDir(tools_folder_).filePath(QStringLiteral("yt-dlp"))), release.files.value(outcome));
    QVERIFY(hosts_->requests().contains(ASSET_HOST + QStringLiteral(" /assets/") + outcome));
    for (const QString& other : builds) {
        // List entries are compared whole, so a request for `yt-dlp_linux` does not count as one
        // for `yt-dlp`. Exactly one of the three builds may have been asked for.
        QCOMPARE(hosts_->requests().contains(ASSET_HOST + QStringLiteral(" /assets/") + other), other == outcome);
    }
}

void TestYtDlpFetch::the_advice_says_whose_yt_dlp_it_is_data() {
    QTest::addColumn<QString>("found");  // "own", "user" or "" (none)
    QTest::addColumn<QString>("advice");
    QTest::newRow("the program's own copy") << "own" << QString::fromUtf16(OWN_YT_DLP_UPGRADE_INSTRUCTION);
    QTest::newRow("one of the user's") << "user" << QString::fromUtf16(UPGRADE_INSTRUCTION);
    QTest::newRow("none") << "" << QString::fromUtf16(NO_YT_DLP_UPGRADE_INSTRUCTION);
}

void TestYtDlpFetch::the_advice_says_whose_yt_dlp_it_is() {
    QFETCH(QString, found);
    QFETCH(QString, advice);
    QDir().mkpath(tools_folder_);
    // Both copies are on disk in every row, so the advice must follow the path the back-end was
    // given and not whatever happens to lie in the tools folder.
    install_copy(own_copy(), stand_in(current_version(), QStringLiteral("em mãos")));
    const QString users = root_->filePath(QStringLiteral("yt-dlp"));
    install_copy(users, stand_in(current_version(), QStringLiteral("do usuário")));
    const QString path = found == u"own" ? own_copy() : found == u"user" ? users : QString();
    QCOMPARE(ExtractorAdapter(backend(path)).upgrade_instruction(), advice);
}

// The adapters are made anew on each call but the back-end is the caller's, so what it learned in
// one job is still there in the next. A test that calls this twice with the same back-end relies
// on that.
RecordingReporter TestYtDlpFetch::run_whole_job(const std::shared_ptr<YtDlpBackend>& yt_dlp,
                                                const QString& link) const {
    Backends backends{std::make_shared<FakeBackend>(QStringLiteral("cliente embutido"),
                                                    FakeBackend::fails(QStringLiteral("o site recusou o cliente"))),
                      std::make_shared<ExtractorAdapter>(yt_dlp),
                      {true, true},
                      QString::fromUtf16(UPGRADE_INSTRUCTION)};
    const QString destination = root_->filePath(QStringLiteral("destino"));
    QDir().mkpath(destination);
    RecordingReporter reporter{QStringLiteral("192")};
    download_content({link, destination, QStringLiteral("mp4_360")}, backends, reporter);
    return reporter;
}

void TestYtDlpFetch::a_yt_dlp_the_site_has_outrun_is_replaced_at_once_data() {
    QTest::addColumn<QByteArray>("error_output");  // of the user's yt-dlp
    QTest::addColumn<bool>("outrun");
    // This error ends several rows but does not mark an outrun yt-dlp by itself in any of them;
    // there it is the warning before it that counts.
    const QByteArray forbidden = "ERROR: unable to download video data: HTTP Error 403: Forbidden\n";
    QTest::newRow("n challenge solving failed")
        << "WARNING: [youtube] M4gD1WSo5mA: n challenge solving failed: Some formats may be missing. Ensure you "
           "have a supported JavaScript runtime and challenge solver script distribution installed.\n" +
               forbidden
        << true;
    QTest::newRow("Signature solving failed")
        << "WARNING: [youtube] M4gD1WSo5mA: Signature solving failed: Some formats may be missing.\n" + forbidden
        << true;
    QTest::newRow("Requested format is not available")
        << QByteArray(
               "ERROR: [youtube] M4gD1WSo5mA: Requested format is not available. Use --list-formats for a "
               "list of available formats\n")
        << true;
    QTest::newRow("Only images are available")
        << QByteArray(
               "WARNING: Only images are available for download. use --list-formats to see them\n"
               "ERROR: [youtube] M4gD1WSo5mA: No video formats found!\n")
        << true;
    // The same final error as in the first row that expects no fetch. The extraction warning ahead
    // of it makes the difference: the video looks missing because yt-dlp could not solve the
    // site's script, not because it is gone.
    QTest::newRow("This video is not available after a challenge warning")
        << QByteArray(
               "WARNING: [youtube] M4gD1WSo5mA: nsig extraction failed: You may experience throttling for "
               "some formats\nERROR: [youtube] M4gD1WSo5mA: This video is not available\n")
        << true;
    QTest::newRow("no longer supported in this application or device")
        << QByteArray("ERROR: [youtube] M4gD1WSo5mA: YouTube is no longer supported in this application or device.\n")
        << true;
    // The site's own words about a video: a newer yt-dlp would meet the same.
    QTest::newRow("This video is not available alone: no fetch")
        << QByteArray("ERROR: [youtube] M4gD1WSo5mA: This video is not available\n") << false;
    QTest::newRow("the bot check: no fetch")
        << QByteArray("ERROR: [youtube] M4gD1WSo5mA: Sign in to confirm you're not a bot. Use --cookies\n") << false;
}

void TestYtDlpFetch::a_yt_dlp_the_site_has_outrun_is_replaced_at_once() {
    QFETCH(QByteArray, error_output);
    QFETCH(bool, outrun);
    SKIP_WITHOUT_TOOLS(QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    QTemporaryDir media;
    test_media::make_clip(media.filePath(QStringLiteral("abcdefghijk.mp4")));
    const LoopbackHttpServer clip_server(LoopbackHttpServer::folder(media.path()));
    // The user's own yt-dlp on PATH, current by the calendar, which the site has outrun all the same.
    const QString log = root_->filePath(QStringLiteral("execucoes-do-usuario"));
    const QString errors = root_->filePath(QStringLiteral("erros"));
    write_file(errors, error_output);
    QDir().mkpath(root_->filePath(QStringLiteral("bin")));
    const QString users = root_->filePath(QStringLiteral("bin/yt-dlp"));
    // Eleven days old, so its age gives no reason to fetch, and only the error output can send the
    // job to the release.
    install_copy(users, failing_stand_in(earlier_version(), log, errors));
    QFile touched(users);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // Moved three days back so that even rewriting the same bytes would show as a newer time. The
    // file is closed before its time is read for the later comparisons.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
    touched.close();
    const QByteArray users_bytes = file_bytes(users);
    const QDateTime users_time = QFileInfo(users).lastModified();
    const QByteArray asset = working_release(current_version());
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});

    const auto yt_dlp = std::make_shared<YtDlpBackend>(
        ExtractorTools{users, test_media::ffmpeg(), test_media::ffprobe(), {}}, TOOL_SILENCE_LIMIT,
        std::make_shared<YtDlpKeeper>(KeeperSettings{tools_folder_, shipped_yt_dlp_source()}));
    const QString link = clip_server.url(QStringLiteral("/abcdefghijk.mp4"));
    const RecordingReporter first = run_whole_job(yt_dlp, link);

    // One run and no retry of the same copy, whether or not a fetch follows.
    QCOMPARE(runs_logged(log), 1);
    QCOMPARE(file_bytes(users), users_bytes);  // the user's copy is never changed
    QCOMPARE(QFileInfo(users).lastModified(), users_time);
    // For the site's own refusals the job ends with the error. The host stood ready with a working
    // release, so an empty request log means that the job chose not to ask.
    if (!outrun) {
        QVERIFY(!first.error.isEmpty());
        QCOMPARE(hosts_->requests(), QStringList());
        QVERIFY(!QFileInfo::exists(own_copy()));
        return;
    }
    QCOMPARE(first.error, QString());
    QVERIFY(QFileInfo(first.saved).size() > 0);
    QCOMPARE(file_bytes(own_copy()), asset);
    const QString why = QString::fromUtf16(OUTRUN_YT_DLP_STATUS);
    QVERIFY2(first.statuses.contains(why), qPrintable(first.statuses.join(u'|')));
    QVERIFY(!first.statuses.contains(QString::fromUtf16(FETCHING_YT_DLP_STATUS)));  // it says why instead
    // The regular expression has to match a whole entry. If no download status was reported its
    // index is -1, and the comparison fails then as well, so this checks both that the line is
    // there and that the explanation came first.
    QVERIFY2(first.statuses.indexOf(why) < first.statuses.indexOf(QRegularExpression(QStringLiteral("Baixando: .*"))),
             qPrintable(first.statuses.join(u'|')));

    // For as long as the program runs, its own copy in place of the user's.
    const RecordingReporter second = run_whole_job(yt_dlp, link);
    // The second job starts straight from the program's copy: the user's log stays at one run and
    // the reason for the change is not announced again.
    QCOMPARE(second.error, QString());
    QVERIFY(!second.statuses.contains(why));
    QCOMPARE(runs_logged(log), 1);
    QCOMPARE(yt_dlp->tool_owner(), ToolOwner::program);
    QCOMPARE(file_bytes(users), users_bytes);
}

void TestYtDlpFetch::an_outrun_job_runs_yt_dlp_once_more_at_most_data() {
    QTest::addColumn<bool>("own_copy_failed");  // the copy that failed first: the program's own, or the user's
    QTest::addColumn<QString>("release");       // "fails too", "the failed copy", "older"
    // Runs are counted in the release's own log. When the release is the failed copy itself its
    // script writes to the first log instead, so this one stays at 0 and a second run would show
    // as 2 in the other.
    QTest::addColumn<int>("release_runs");      // runs of the release beyond its version read
    QTest::newRow("the fetched copy fails the same way: its cause, no third run")
        << false << QStringLiteral("fails too") << 1;
    QTest::newRow("the release is the program's copy that failed: no second run")
        << true << QStringLiteral("the failed copy") << 0;
    QTest::newRow("the release is older than the user's copy that failed: no second run")
        << false << QStringLiteral("older") << 0;
}

void TestYtDlpFetch::an_outrun_job_runs_yt_dlp_once_more_at_most() {
    QFETCH(bool, own_copy_failed);
    QFETCH(QString, release);
    QFETCH(int, release_runs);
    const QString errors = root_->filePath(QStringLiteral("erros"));
    write_file(errors,
               "ERROR: [youtube] M4gD1WSo5mA: Requested format is not available. Use --list-formats for a "
               "list of available formats\n");
    const QString first_log = root_->filePath(QStringLiteral("primeira"));
    const QString release_log = root_->filePath(QStringLiteral("lancamento"));
    const QByteArray failed = failing_stand_in(earlier_version(), first_log, errors);
    QString first = root_->filePath(QStringLiteral("yt-dlp"));
    if (own_copy_failed) {
        QDir().mkpath(tools_folder_);
        first = own_copy();
        stamp_checked(first, 1);  // checked lately: the calendar would not look at the release today
    }
    install_copy(first, failed);
    const QByteArray asset =
        release == u"the failed copy"
            ? failed
            : failing_stand_in(release == u"older" ? version_days_ago(21) : current_version(), release_log, errors);
    hosts_->set_release({asset, sums_naming(sha256_hex(asset))});

    const std::shared_ptr<YtDlpBackend> yt_dlp = backend(first);
    const RecordingReporter outcome = run_whole_job(yt_dlp, QStringLiteral("http://127.0.0.1:9/watch?v=M4gD1WSo5mA"));

    QCOMPARE(runs_logged(first_log), 1);
    QCOMPARE(runs_logged(release_log), release_runs);
    // The failure the user reads is yt-dlp's own cause in every row, not one about the fetch or
    // about the release being no better.
    QVERIFY2(outcome.error.contains(QStringLiteral("yt-dlp: Erro do yt-dlp: o formato pedido não está disponível")),
             qPrintable(outcome.error));
    // The copy that failed stays as it was, including the program's own when the release turns out
    // to have the same bytes.
    QCOMPARE(file_bytes(first), failed);
    const QString sums = RELEASE_HOST + QStringLiteral(" /yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS");
    QCOMPARE(hosts_->requests().first(), sums);  // looked at the release at once, whatever the calendar said
    // Ownership follows the copy in use at the end: fetched and run, it is the program's; with the
    // same release as before it remains so; with an older release passed over, the user's copy
    // stays in use.
    QCOMPARE(yt_dlp->tool_owner(), release == u"fails too" ? ToolOwner::program
                                   : own_copy_failed       ? ToolOwner::program
                                                           : ToolOwner::user);
}

int main(int argc, char* argv[]) {
#ifdef Q_OS_LINUX
    // The reason it gives back is only used later, in initTestCase, so the test run still starts
    // and reports a skip where the hosts cannot be redirected.
    skip_reason = point_release_hosts_at_loopback();
#endif
    QCoreApplication application(argc, argv);
    TestYtDlpFetch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_yt_dlp_fetch.moc"
