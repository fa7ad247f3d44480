#include "backends/backend_texts.h"
#include "extractor/yt_dlp_backend.h"
#include "support/fake_release_hosts.h"
#include "support/test_files.h"
#include "tool_update/deno_keeper.h"
#include "tool_update/deno_release.h"
#include "tool_update/tool_fetch_error.h"

#ifdef Q_OS_LINUX
#include "support/test_zip.h"
#include "tool_update/single_entry_zip.h"
#endif

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

// Both the file name in the release requests and the name in the checksum line; it has to agree
// with what the source made in keeper() asks for.
const QString ASSET = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
const QString DENO_LINE = QStringLiteral("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)");

QByteArray sha256_hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A stand-in for Deno: it writes each run's first argument to `runs`, names its version and ends with `code`.
QByteArray deno_stand_in(const QString& runs, int code = 0, const QByteArray& more = {}) {
    // The run is appended with >>, so two runs leave two lines and a test can count them. `more`
    // stands after the version line, which lets a script answer first and then delete itself. The
    // path is in single quotes and must not hold one.
    return "#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(runs) + "'\necho '" + DENO_LINE.toLatin1() + "'\n" + more +
           "exit " + QByteArray::number(code) + "\n";
}

// A current yt-dlp that writes its arguments to `arguments` (one a line) and answers with a title.
QByteArray yt_dlp_stand_in(const QString& arguments) {
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy.MM.dd"));
    // The version question is answered before the arguments are written, so it cannot overwrite
    // the record of a job. A run of the other kind records one argument a line, prints a title and
    // ends with 1; run_job() expects the title "ok" in spite of that exit code.
    return "#!/bin/sh\ncase \" $* \" in *' --version '*) echo " + yesterday.toLatin1() +
           "; exit 0;; esac\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(arguments) +
           "'\necho 'vostrel-title:\"ok\"'\nexit 1\n";
}

// Puts the script `bytes` at `path`, runnable.
QString install(const QString& path, const QByteArray& bytes) {
    // The file is written first because permissions can be set only on one that exists; without
    // the owner's execute right the system would refuse to start the script.
    write_file(path, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

#ifdef Q_OS_LINUX
// Hidden and system entries are listed too, so a hidden part file or a broken link left behind
// would show up in a comparison.
QStringList entries_of(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Deno's zip as its release has it: the one entry, with the extra fields Info-ZIP writes.
TestZipEntry as_released(const QByteArray& deno) {
    TestZipEntry entry{"deno", deno};
    entry.extra = info_zip_extra();
    return entry;
}

QByteArray deno_zip(const QByteArray& deno) { return make_test_zip({as_released(deno)}); }
#endif

// QSKIP works inside a test function, not in main, so the reason waits here until initTestCase()
// reads it. Empty means the tests can run.
QString skip_reason;  // set in main, before any thread starts

}  // namespace

// Deno for yt-dlp: the one the program finds, checked before it is handed over, or on Linux the program's own,
// fetched from a fake of Deno's release under its real names, checked and unpacked.
class TestDenoFetch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void a_job_without_deno_fetches_a_checked_one_and_hands_it_to_yt_dlp();
    void a_refused_deno_is_neither_kept_nor_run_data();
    void a_refused_deno_is_neither_kept_nor_run();
    void a_cancel_while_deno_is_fetched_ends_the_job_with_nothing_kept();
    void a_deno_that_is_gone_or_does_not_start_is_one_line_data();
    void a_deno_that_is_gone_or_does_not_start_is_one_line();
    void a_taken_away_own_copy_is_one_line_and_not_fetched_again();
    void a_try_after_a_known_cause_fetches_no_deno();
    void the_zip_reader_takes_only_one_plain_file_data();
    void the_zip_reader_takes_only_one_plain_file();

private:
    // The Deno keeper over the test's tools folder, and a back-end with a current yt-dlp stand-in.
    std::shared_ptr<DenoKeeper> keeper(const DenoSettings& settings = {}) const;
    // An empty `found` stands for a machine without Deno. The yt-dlp script is written again at
    // the same path on each call, so two back-ends in one test share its record of arguments.
    std::shared_ptr<YtDlpBackend> backend(const QString& found, std::shared_ptr<DenoKeeper> deno) const;
    // Runs a job, which may fetch tools when `fetch_tool`; the arguments yt-dlp was given, with the job's
    // status lines in `statuses` and its log lines in `log`.
    QStringList run_job(YtDlpBackend& backend, QStringList* statuses = nullptr, bool fetch_tool = true,
                        QStringList* log = nullptr) const;
    // Where the fetched Deno is expected: the version is part of the file name, which lets a copy
    // of another version lie beside it.
    QString own_copy() const { return QDir(tools_folder_).filePath(QStringLiteral("deno-2.9.6")); }
    void serve(const QByteArray& zip, FakeRelease::Fault fault = FakeRelease::Fault::none);

    std::unique_ptr<FakeReleaseHosts> hosts_;
    std::unique_ptr<QTemporaryDir> root_;
    // Kept apart from root_, so the scripts and their records do not count when a test checks that
    // root_ is empty.
    std::unique_ptr<QTemporaryDir> stand_ins_;
    // Only a path until something is stored there, so its mere existence tells a test that a file
    // or folder was kept.
    QString tools_folder_;
    QString deno_runs_;  // where every stand-in Deno writes that it ran
};

// A skip here makes QTest skip the tests that follow, so they need no check of their own for the
// system or the hosts.
void TestDenoFetch::initTestCase() {
#ifndef Q_OS_LINUX
    QSKIP("Deno is fetched on Linux only, and the stand-ins are shell scripts");
#endif
    // Filled when main could not point the release hosts at this machine; the run then counts as
    // skipped, not failed.
    if (!skip_reason.isEmpty()) {
        QSKIP(qPrintable(skip_reason));
    }
    trust_only_the_release_test_ca();
}

// Runs before each test and each data row, so the request list, the folders and the record of
// Deno's runs start empty.
void TestDenoFetch::init() {
    hosts_ = std::make_unique<FakeReleaseHosts>();
    // A failed check in init() keeps the test itself from running, so a server that does not
    // listen is reported as that and not as a wrong refusal text.
    QVERIFY(hosts_->listening());
    root_ = std::make_unique<QTemporaryDir>();
    stand_ins_ = std::make_unique<QTemporaryDir>();
    tools_folder_ = root_->filePath(QStringLiteral("ferramentas"));  // made when first needed
    deno_runs_ = stand_ins_->filePath(QStringLiteral("deno-rodou"));
}

// QTest calls this after a failed test as well; dropping the temporary folders deletes them with
// what the row left inside.
void TestDenoFetch::cleanup() {
    hosts_.reset();
    root_.reset();
    stand_ins_.reset();
}

// A new keeper remembers nothing of earlier jobs, so calling this twice in a test plays a program
// that was closed and started again.
std::shared_ptr<DenoKeeper> TestDenoFetch::keeper(const DenoSettings& settings) const {
    DenoSettings in_test = settings;
    // The folder and the source are set over whatever the caller gave; the bounds and the program
    // folder pass through from `settings`.
    in_test.tools_folder = tools_folder_;
    // The processor is fixed rather than asked of the machine, so the file requested is ASSET
    // wherever the tests run.
    in_test.source = shipped_deno_source(QStringLiteral("x86_64"));
    return std::make_shared<DenoKeeper>(in_test);
}

std::shared_ptr<YtDlpBackend> TestDenoFetch::backend(const QString& found, std::shared_ptr<DenoKeeper> deno) const {
    const QString yt_dlp = install(stand_ins_->filePath(QStringLiteral("yt-dlp")),
                                   yt_dlp_stand_in(stand_ins_->filePath(QStringLiteral("argumentos"))));
    // The two empty places are ffmpeg and ffprobe, which these jobs do without; `found` takes
    // Deno's place.
    return std::make_shared<YtDlpBackend>(ExtractorTools{yt_dlp, {}, {}, found}, TOOL_SILENCE_LIMIT, nullptr,
                                          VERSION_READ_LIMIT, std::move(deno));
}

QStringList TestDenoFetch::run_job(YtDlpBackend& backend, QStringList* statuses, bool fetch_tool,
                                   QStringList* log) const {
    const QString arguments = stand_ins_->filePath(QStringLiteral("argumentos"));
    // Without this, a job that did not start yt-dlp would be judged by the arguments of the job
    // before it.
    QFile::remove(arguments);
    // The job is never cancelled and its progress is ignored. Of the steps only the fetching of
    // Deno is noted, so an empty `statuses` afterwards means that it was not announced. Both lists
    // may be null.
    JobHooks hooks{[] { return false; },
                   {},
                   [statuses](JobStep step) {
                       if (statuses && step == JobStep::fetching_deno) {
                           statuses->append(QString::fromUtf16(FETCHING_DENO_STATUS));
                       }
                   },
                   [log](const QString& line) {
                       if (log) {
                           log->append(line);
                       }
                   }};
    ExtractorOptions options;
    options.fetch_tool = fetch_tool;
    options.output_folder = root_->path();
    options.output_template = QStringLiteral("%(title)s.%(ext)s");
    options.format_selection = QStringLiteral("best");
    const std::unique_ptr<ExtractorDownloader> downloader = backend.open_downloader(options, hooks);
    const ExtractorInfo info = downloader->fetch_information(QStringLiteral("http://127.0.0.1:9/watch?v=M4gD1WSo5mA"));
    // QVERIFY returns without a value and cannot be used in a function that gives back a list;
    // qFatal ends the whole test program instead. Past this point a test may take it that yt-dlp
    // ran.
    if (info.title != u"ok") {
        qFatal("yt-dlp did not run");
    }
    // The last line end would leave an empty piece, which is skipped. An empty argument would be
    // dropped the same way and move those after it up by one.
    return QString::fromUtf8(file_bytes(arguments)).split(u'\n', Qt::SkipEmptyParts);
}

// Publishes `zip` with a checksum that matches it, so a refusal has to come from `fault`, the
// settings or the zip's own content.
void TestDenoFetch::serve(const QByteArray& zip, FakeRelease::Fault fault) {
    FakeRelease release{zip, {}, fault, {}, ASSET};
    // The line has the form sha256sum writes: the hash, two blanks, the file name, a line end.
    release.files.insert(ASSET + QStringLiteral(".sha256sum"), sha256_hex(zip) + "  " + ASSET.toLatin1() + '\n');
    hosts_->set_release(release);
}

// Follows a whole fetch: old leftovers in the folder, one job that downloads, then a second job on
// the same back-end that has to do with what is there.
void TestDenoFetch::a_job_without_deno_fetches_a_checked_one_and_hands_it_to_yt_dlp() {
#ifdef Q_OS_LINUX
    const QByteArray deno = deno_stand_in(deno_runs_);
    serve(deno_zip(deno));
    // What an older build and a program ended mid-transfer left: the copy of another version, a part file.
    QDir().mkpath(tools_folder_);
    write_file(QDir(tools_folder_).filePath(QStringLiteral("deno-2.8.1")), "older");
    QFile part(own_copy() + QStringLiteral(".0123456789ab.part"));
    QVERIFY(part.open(QIODevice::WriteOnly));
    // Dated an hour back, so it looks abandoned and not like a transfer still under way. The time
    // can be set only while the file is open, hence before close().
    QVERIFY(part.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    part.close();
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend({}, keeper());

    QStringList statuses;
    const QStringList arguments = run_job(*yt_dlp, &statuses);
    QCOMPARE(statuses, QStringList{QString::fromUtf16(FETCHING_DENO_STATUS)});
    // The option and its value are two arguments in a row. value() gives an empty string past the
    // end, so an option without a value fails the comparison and does not crash.
    const qsizetype option = arguments.indexOf(QStringLiteral("--js-runtimes"));
    QVERIFY2(option >= 0, qPrintable(arguments.join(u' ')));
    QCOMPARE(arguments.value(option + 1), QStringLiteral("deno:") + own_copy());
    QCOMPARE(yt_dlp->failure_advice(), QString());

    // The one file kept is Deno itself, whole and runnable; the zip is gone, and what was left behind.
    QCOMPARE(entries_of(tools_folder_), QStringList{QStringLiteral("deno-2.9.6")});
    QCOMPARE(file_bytes(own_copy()), deno);
    QVERIFY(QFileInfo(own_copy()).isExecutable());
    // The published checksum first, then the zip, each sent on to the asset host.
    const QString released = RELEASE_HOST + QStringLiteral(" /denoland/deno/releases/download/v2.9.6/") + ASSET;
    const QString served = ASSET_HOST + QStringLiteral(" /assets/") + ASSET;
    const QString sums = QStringLiteral(".sha256sum");
    QCOMPARE(hosts_->requests(), (QStringList{released + sums, served + sums, released, served}));

    // The next job finds it there: nothing fetched again, its version not asked again.
    QCOMPARE(run_job(*yt_dlp).value(option + 1), QStringLiteral("deno:") + own_copy());
    // Four is two files times two hosts, all from the first job. The record of runs is appended
    // to, so a second version question would show as a second line.
    QCOMPARE(hosts_->requests().size(), 4);
    QCOMPARE(file_bytes(deno_runs_), QByteArray("--version\n"));
#endif
}

void TestDenoFetch::a_refused_deno_is_neither_kept_nor_run_data() {
    // The test body turns this key into a spoiled zip, a tighter bound or another checksum file. A
    // key that no branch knows would serve a good release and fail the row.
    QTest::addColumn<QString>("fault");
    // The bare cause; the test puts the sentence around it with fetch_failure() and the note that
    // yt-dlp ran without Deno.
    QTest::addColumn<QString>("cause");
    QTest::newRow("a wrong checksum") << "wrong hash"
                                      << "a soma de verificação não confere";
    QTest::newRow("no checksum published") << "no sums"
                                           << "o servidor de downloads recusou o pedido; tente de novo mais tarde";
    QTest::newRow("a checksum that cannot be read") << "unreadable sums"
                                                    << "a soma de verificação publicada com ele não pôde ser lida";
    // The same cause as for a page of HTML: in both files no line gives a hash for the wanted
    // name.
    QTest::newRow("a checksum for another file") << "sums of another"
                                                 << "a soma de verificação publicada com ele não pôde ser lida";
    QTest::newRow("a redirect off GitHub's hosts") << "off host"
                                                   << "o endereço levou para fora do GitHub";
    QTest::newRow("an entry that climbs out of the folder") << "climbs"
                                                            << "o zip traz um caminho que sai da pasta";
    QTest::newRow("an entry that is a link") << "link"
                                             << "o zip traz um link em vez de um arquivo";
    QTest::newRow("a second entry") << "two entries"
                                    << "o zip traz mais arquivos do que o esperado";
    QTest::newRow("a zip over its bound") << "zip too large"
                                          << "o arquivo passa do tamanho máximo";
    QTest::newRow("a Deno that states more than the bound") << "states too much"
                                                            << "o conteúdo do zip passa do tamanho máximo";
    // Unlike the row before, the size written in the zip is harmless here, so the lie comes out
    // only as the data are unpacked.
    QTest::newRow("a Deno that unpacks to more than it states")
        << "inflates too much"
        << "o conteúdo do zip não confere com o que ele declara";
}

void TestDenoFetch::a_refused_deno_is_neither_kept_nor_run() {
#ifdef Q_OS_LINUX
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    const QByteArray deno = deno_stand_in(deno_runs_);
    DenoSettings settings;
    // The good zip is the starting point; the branches change one thing about it or about how it
    // is served.
    QByteArray zip = deno_zip(deno);
    FakeRelease::Fault release_fault = FakeRelease::Fault::none;
    const QByteArray big(2 * 1024 * 1024, '\0');  // deflates to a few KB
    if (fault == u"climbs") {
        zip = make_test_zip({{"../deno", deno}});
    } else if (fault == u"link") {
        // The Unix mode sits in the high 16 bits of the attributes: 0120777 is a symbolic link,
        // and the entry's data, /bin/sh, are its target.
        zip = make_test_zip({{"deno", "/bin/sh", 0x031E, 0120777u << 16}});
    } else if (fault == u"two entries") {
        zip = make_test_zip({{"deno", deno}, {"LEIA-ME", "mais"}});
    } else if (fault == u"zip too large") {
        release_fault = FakeRelease::Fault::unannounced;  // counted as the bytes come
        // One byte under the zip's size, so a bound that is off by one would let it through.
        settings.policy.max_asset_bytes = zip.size() - 1;
    } else if (fault == u"states too much") {
        // The zip states 2,097,152 bytes and the bound is 2,097,151, the closest size that has to
        // be refused.
        settings.max_unpacked_bytes = big.size() - 1;
        zip = make_test_zip({{"deno", big}});
    } else if (fault == u"inflates too much") {
        settings.max_unpacked_bytes = big.size() - 1;
        TestZipEntry lying{"deno", big};
        // The stated 1024 bytes pass the bound, so the directory gives no reason to refuse. The
        // data then go on for 2 MiB, and the cause names the mismatch, not the bound.
        lying.stated_size = 1024;
        zip = make_test_zip({lying});
    } else if (fault == u"off host") {
        release_fault = FakeRelease::Fault::off_host;
    }
    serve(zip, release_fault);
    // Replaces the release from serve(), which carries a right checksum file. "no sums" fits none
    // of the branches inside and so stays without that file; "sums of another" does not end in
    // "sums" and is named by itself.
    if (fault.endsWith(u"sums") || fault == u"wrong hash" || fault == u"sums of another") {
        FakeRelease release{zip, {}, release_fault, {}, ASSET};
        const QString published = ASSET + QStringLiteral(".sha256sum");
        if (fault == u"wrong hash") {
            // A well-formed line with the hash of one byte more, so nothing but the comparison of
            // hashes can refuse it.
            release.files.insert(published, sha256_hex(zip + "x") + "  " + ASSET.toLatin1() + '\n');
        } else if (fault == u"unreadable sums") {
            release.files.insert(published, "<html>Not Found</html>\n");
        } else if (fault == u"sums of another") {
            // The hash is right and only the name is another's, which shows that a hash is not
            // taken without looking at its name.
            release.files.insert(published, sha256_hex(zip) + "  deno-aarch64-unknown-linux-gnu.zip\n");
        }
        hosts_->set_release(release);
    }

    const std::shared_ptr<YtDlpBackend> yt_dlp = backend({}, keeper(settings));
    const QStringList arguments = run_job(*yt_dlp);

    // yt-dlp still runs, without Deno, and the notice would say why.
    QVERIFY2(!arguments.contains(QStringLiteral("--js-runtimes")), qPrintable(arguments.join(u' ')));
    QCOMPARE(yt_dlp->failure_advice(),
             fetch_failure(QStringLiteral("Deno"), cause) + QStringLiteral("; o yt-dlp rodou sem ele"));
    // Nothing kept, in the tools folder or beside it, and nothing run.
    QVERIFY2(!QFileInfo::exists(tools_folder_), qPrintable(entries_of(tools_folder_).join(u' ')));
    // Not even an empty tools folder is left, for init() does not make it and a listing would show
    // it.
    QCOMPARE(entries_of(root_->path()), QStringList());
    // The version question alone would have made this file, so a refused Deno was not started even
    // to be checked.
    QVERIFY(!QFileInfo::exists(deno_runs_));
#endif
}

// Cancels from inside the transfer itself, so the moment does not depend on timing.
void TestDenoFetch::a_cancel_while_deno_is_fetched_ends_the_job_with_nothing_kept() {
#ifdef Q_OS_LINUX
    serve(deno_zip(deno_stand_in(deno_runs_)));
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend({}, keeper());
    // The user presses Cancelar as the zip's first bytes come.
    std::atomic<bool> cancelled = false;
    // The first hook answers whether the job is cancelled and the second, called with progress,
    // sets the flag, so the next question is answered with yes. The flag is atomic, so it holds
    // whichever threads call the hooks.
    const JobHooks hooks{[&cancelled] { return cancelled.load(); },
                         [&cancelled](const TransferProgress&) { cancelled = true; }};
    ExtractorOptions options;
    options.output_folder = root_->path();
    QString outcome;
    try {
        // Deno is fetched within this call, so the cancel comes out of it as an exception. If
        // nothing is thrown, `outcome` stays empty and the comparison fails.
        yt_dlp->open_downloader(options, hooks);
    } catch (const TextError& failure) {
        outcome = failure.text();
    }
    QCOMPARE(outcome, QStringLiteral("download cancelado"));
    // Proves that bytes had begun to come; otherwise a job that ended before the transfer could
    // pass.
    QVERIFY(cancelled);
    QVERIFY2(!QFileInfo::exists(tools_folder_), qPrintable(entries_of(tools_folder_).join(u' ')));
    QVERIFY(!QFileInfo::exists(deno_runs_));
#endif
}

void TestDenoFetch::a_deno_that_is_gone_or_does_not_start_is_one_line_data() {
    QTest::addColumn<QString>("deno");  // "fails", "goes after its check", "gone"
    // Chooses the folder of the Deno found, and with it the advice: reinstall Deno, or reinstall
    // the program that brought it.
    QTest::addColumn<bool>("beside_the_program");
    QTest::addColumn<QString>("line");  // after "o Deno (PATH) "
    QTest::newRow("one on PATH that exits with an error")
        << "fails" << false << "não inicia: libere-o no antivírus ou reinstale o Deno; o yt-dlp rodou sem ele";
    QTest::newRow("one on PATH taken away after its check")
        << "goes after its check" << false
        << "sumiu, talvez apagado pelo antivírus: libere-o no antivírus ou reinstale o Deno; o yt-dlp rodou sem ele";
    // No script is put at the path here, yet the back-end is still told that Deno was found there.
    QTest::newRow("the packaged one taken away since the start")
        << "gone" << true
        << "sumiu, talvez apagado pelo antivírus: libere-o no antivírus ou reinstale o Vostrel-Tube Downloader; o "
           "yt-dlp rodou sem ele";
    QTest::newRow("the packaged one that exits with an error")
        << "fails" << true
        << "não inicia: libere-o no antivírus ou reinstale o Vostrel-Tube Downloader; o yt-dlp rodou sem ele";
}

// Needs no zip and so is built on other systems too, where initTestCase() has already skipped it.
void TestDenoFetch::a_deno_that_is_gone_or_does_not_start_is_one_line() {
    QFETCH(QString, deno);
    QFETCH(bool, beside_the_program);
    QFETCH(QString, line);
    const QString folder =
        stand_ins_->filePath(beside_the_program ? QStringLiteral("programa") : QStringLiteral("bin"));
    QDir().mkpath(folder);
    const QString found = QDir(folder).filePath(QStringLiteral("deno"));
    if (deno != u"gone") {
        // "fails" ends with 1 after printing its version. "goes after its check" prints it,
        // removes its own file through $0 and ends with 0, so the check passes and the file is
        // missing when it is to be handed to yt-dlp.
        install(found, deno_stand_in(deno_runs_, deno == u"fails" ? 1 : 0,
                                     deno == u"goes after its check" ? "rm -f \"$0\"\n" : ""));
    }
    DenoSettings settings;
    // Set in every row, so only the place of `found` makes the difference: inside "programa" it is
    // the packaged Deno, inside "bin" one of the user's.
    settings.program_folder = stand_ins_->filePath(QStringLiteral("programa"));
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend(found, keeper(settings));

    const QStringList arguments = run_job(*yt_dlp);
    QVERIFY2(!arguments.contains(QStringLiteral("--js-runtimes")), qPrintable(arguments.join(u' ')));
    QCOMPARE(yt_dlp->failure_advice(), QStringLiteral("o Deno (") + found + QStringLiteral(") ") + line);
    // One found is never replaced by a fetched one, and one that failed is not asked again.
    run_job(*yt_dlp);
    QCOMPARE(hosts_->requests(), QStringList());
    // One line after two jobs means the version was asked once. In the "gone" row no script
    // existed to write anything, and the record reads as empty.
    QCOMPARE(file_bytes(deno_runs_), deno == u"gone" ? QByteArray() : QByteArray("--version\n"));
}

void TestDenoFetch::a_taken_away_own_copy_is_one_line_and_not_fetched_again() {
#ifdef Q_OS_LINUX
    serve(deno_zip(deno_stand_in(deno_runs_)));
    // Both jobs below share this keeper; a new one would fetch again, as the end of the test
    // shows.
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend({}, keeper());
    QVERIFY(run_job(*yt_dlp).contains(QStringLiteral("deno:") + own_copy()));
    // Counted after the first fetch, to be compared once the copy has been taken away.
    const qsizetype asked = hosts_->requests().size();

    QVERIFY(QFile::remove(own_copy()));  // as an antivirus does
    QVERIFY(!run_job(*yt_dlp).contains(QStringLiteral("--js-runtimes")));
    // The advice differs from that for a Deno found on the machine: there is nothing to reinstall,
    // since the program downloads another when it is next opened.
    QCOMPARE(yt_dlp->failure_advice(),
             QStringLiteral("o Deno (") + own_copy() +
                 QStringLiteral(") sumiu, talvez apagado pelo antivírus: libere-o no antivírus; o programa baixa "
                                "outro quando for aberto de novo; o yt-dlp rodou sem ele"));
    QCOMPARE(hosts_->requests().size(), asked);
    // A program started anew fetches it again.
    QVERIFY(run_job(*backend({}, keeper())).contains(QStringLiteral("deno:") + own_copy()));
#endif
}

void TestDenoFetch::a_try_after_a_known_cause_fetches_no_deno() {
#ifdef Q_OS_LINUX
    // The built-in client found the video private: the yt-dlp on the machine is tried, with nothing fetched.
    serve(deno_zip(deno_stand_in(deno_runs_)));
    const std::shared_ptr<YtDlpBackend> yt_dlp = backend({}, keeper());
    QStringList statuses;
    QStringList log;
    // `false` forbids this job to fetch. The ban belongs to the job and not to the keeper, which
    // the later job on the same back-end relies on.
    QVERIFY(!run_job(*yt_dlp, &statuses, false, &log).contains(QStringLiteral("--js-runtimes")));
    QCOMPARE(statuses, QStringList());
    QCOMPARE(hosts_->requests(), QStringList());
    QVERIFY2(log.join(u'\n').contains(u"não foi baixado"), qPrintable(log.join(u'\n')));
    // A Deno left out on purpose is noted in the log but is not a failure, so the user gets no
    // advice about it.
    QCOMPARE(yt_dlp->failure_advice(), QString());
    QVERIFY(!QFileInfo::exists(own_copy()));

    // A job of its own, which may fetch, still does.
    QVERIFY(run_job(*yt_dlp).contains(QStringLiteral("deno:") + own_copy()));
    QCOMPARE(hosts_->requests().size(), 4);
#endif
}

// Each row is one zip and the refusal it has to get. Most spoil a single thing, so the text tells
// which check caught it.
void TestDenoFetch::the_zip_reader_takes_only_one_plain_file_data() {
#ifdef Q_OS_LINUX
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("refusal");  // empty: unpacked

    const QByteArray deno = "o programa";
    // An entry with the helper's defaults, for rows where the name or the number of entries
    // matters.
    const auto entry = [&deno](const QByteArray& name) { return TestZipEntry{name, deno}; };
    // Starts from the entry as released and lets the row change it, so what is refused is the
    // change and not the rest. `deno` is captured by reference, which holds since the zips are
    // made before this function returns.
    const auto spoiled = [&deno](const std::function<void(TestZipEntry&)>& spoil) {
        TestZipEntry one = as_released(deno);
        spoil(one);
        return make_test_zip({one});
    };
    const auto climbs = QStringLiteral("o zip traz um caminho que sai da pasta");
    const auto malformed = QStringLiteral("o zip está malformado");
    const auto mismatch = QStringLiteral("o conteúdo do zip não confere com o que ele declara");
    QTest::newRow("as Info-ZIP makes it") << spoiled([](TestZipEntry&) {}) << "";
    // A descriptor repeats the CRC and the sizes after the data, as in zips written in one pass;
    // such a zip is still good.
    QTest::newRow("with a descriptor after the data")
        << spoiled([](TestZipEntry& one) { one.descriptor = true; }) << "";
    // The entry is replaced as a whole, so the extra field from as_released() goes as well.
    QTest::newRow("stored, as made on Windows")
        << spoiled([](TestZipEntry& one) { one = {"deno", one.data, 0x0014, 0x20, 0, 0}; }) << "";
    QTest::newRow("climbing with ..") << make_test_zip({entry("../deno")}) << climbs;
    // Counted out, the path enters one folder and leaves two, which ends one above the start
    // although it begins harmlessly.
    QTest::newRow("climbing from a folder") << make_test_zip({entry("bin/../../deno")}) << climbs;
    QTest::newRow("an absolute path") << make_test_zip({entry("/usr/bin/deno")}) << climbs;
    QTest::newRow("a drive") << make_test_zip({entry("C:deno")}) << climbs;
    // Refused on Linux as well, where a backslash is an ordinary letter in a file name.
    QTest::newRow("a backslash") << make_test_zip({entry("..\\deno")}) << climbs;
    QTest::newRow("another name") << make_test_zip({entry("deno2")}) << "o zip não traz o arquivo esperado";
    QTest::newRow("a folder") << make_test_zip({entry("deno/")}) << "o zip traz uma pasta em vez de um arquivo";
    QTest::newRow("a link") << spoiled([](TestZipEntry& one) { one.external_attributes = 0120777u << 16; })
                            << "o zip traz um link em vez de um arquivo";
    // The file type is again in the high 16 bits: 020666 is a character device, neither a file, a
    // folder nor a link.
    QTest::newRow("a device") << spoiled([](TestZipEntry& one) { one.external_attributes = 020666u << 16; })
                              << "o zip traz algo que não é um arquivo comum";
    // Added with |=, so the other attributes stay as released: the folder bit alone is enough for
    // a refusal.
    QTest::newRow("a folder by its DOS bit") << spoiled([](TestZipEntry& one) { one.external_attributes |= 0x10; })
                                             << "o zip traz uma pasta em vez de um arquivo";
    // Both have the expected name, so it is the number of entries that is refused.
    QTest::newRow("two entries") << make_test_zip({entry("deno"), entry("deno")})
                                 << "o zip traz mais arquivos do que o esperado";
    QTest::newRow("no entry") << make_test_zip({}) << "o zip não traz nenhum arquivo";
    QTest::newRow("encrypted") << spoiled([](TestZipEntry& one) { one.flags = 1; })
                               << "o zip está cifrado ou usa um formato que o programa não lê";
    QTest::newRow("a newer method") << spoiled([](TestZipEntry& one) { one.method = 14; })
                                    << "o zip usa uma compressão que o programa não lê";
    QTest::newRow("a newer version needed")
        << spoiled([](TestZipEntry& one) { one.version_needed = 45; }) << "o zip usa um formato que o programa não lê";
    // By the zip format, this value says that the real size stands in a Zip64 field.
    QTest::newRow("Zip64 sizes") << spoiled([](TestZipEntry& one) { one.stated_size = 0xFFFFFFFF; })
                                 << "o zip usa um formato que o programa não lê (Zip64)";
    // The name is written twice in a zip. The directory says "deno" and the header before the data
    // says otherwise, so checking just one of them would miss it.
    QTest::newRow("a local header of another name")
        << spoiled([](TestZipEntry& one) { one.local_name = "../x"; }) << malformed;
    // The data are 10 bytes and 11 are stated, so the end of the data comes one byte early.
    QTest::newRow("a size that is not the data's")
        << spoiled([](TestZipEntry& one) { one.stated_size = quint32(one.data.size() + 1); }) << mismatch;
    QTest::newRow("a CRC that is not the data's") << spoiled([](TestZipEntry& one) { one.stated_crc = 1; }) << mismatch;
    // The directory's end record stands at the end of a zip, and the first 40 bytes do not reach
    // it.
    QTest::newRow("cut short") << make_test_zip({entry("deno")}).left(40) << "o arquivo baixado não é um zip";
    QTest::newRow("not a zip") << QByteArray(4096, 'x') << "o arquivo baixado não é um zip";
    // The end record announces a comment of three bytes and two are left, so it does not close
    // exactly at the end of the file.
    QTest::newRow("a comment the file does not end with")
        << make_test_zip({entry("deno")}, "abc").chopped(1) << "o arquivo baixado não é um zip";
#endif
}

void TestDenoFetch::the_zip_reader_takes_only_one_plain_file() {
#ifdef Q_OS_LINUX
    QFETCH(QByteArray, zip);
    QFETCH(QString, refusal);
    QBuffer archive(&zip);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QByteArray unpacked;
    QBuffer out(&unpacked);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString refused;
    try {
        // The bound of 1 MiB is far above the ten bytes of content, so no row here is refused for
        // its size. The last argument answers that nobody cancelled.
        unpack_only_entry(archive, QStringLiteral("deno"), 1024 * 1024, out, [] { return false; });
    } catch (const ZipError& error) {
        refused = error.text();
    }
    QCOMPARE(refused, refusal);
    // A directory that is wrong writes nothing; data that is wrong is found out as it is unpacked.
    const bool found_in_the_data =
        refusal.isEmpty() || refusal == u"o conteúdo do zip não confere com o que ele declara";
    // With a mismatch, bytes have already gone to `out` when the error is thrown, so a caller has
    // to discard the output after a ZipError.
    QCOMPARE(unpacked.isEmpty(), !found_in_the_data);
    if (refusal.isEmpty()) {
        QCOMPARE(unpacked, QByteArray("o programa"));
    }
#endif
}

int main(int argc, char* argv[]) {
#ifdef Q_OS_LINUX
    // Comes before the application object and the first job. A reason is not reported here, since
    // QTest is not running yet.
    skip_reason = point_release_hosts_at_loopback();
#endif
    // Sockets and child processes need an application object, so it has to exist before qExec()
    // starts the tests.
    QCoreApplication application(argc, argv);
    TestDenoFetch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_deno_fetch.moc"
