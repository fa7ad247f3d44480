/*
 * Checks how the program finds its tools and what it reports about them, by building small folder
 * trees in a temporary place and pointing PATH and the current folder at them. Most lookups are
 * given a folder beside the program and one on PATH, and for yt-dlp also a tools folder; the
 * expected result is a path inside the tree, or empty when nothing should be found. The rest
 * checks the lines of the setup report and the PATH that a tool is started with. PATH and the
 * current folder belong to the whole process, so init() saves them and cleanup() puts them back
 * around each row.
 */
#include "app/setup_report.h"
#include "app/startup_probe.h"
#include "config/build_config.h"
#include "process/tool_locator.h"
#include "support/test_files.h"
#include "tool_update/deno_keeper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The file a real program of that name has on this system.
#ifdef Q_OS_WIN
const char* const PROGRAM = "yt-dlp.exe";
#else
const char* const PROGRAM = "yt-dlp";
#endif

// Entries are file names; a trailing "/" makes a folder, a leading "-" a file without execute permission,
// a leading "#" a script (as npm's launcher for Deno is).
void lay_out(const QString& folder, const QStringList& entries) {
    // Done even for an empty list, so callers can pass no entries just to have the folder exist. A
    // folder that already exists keeps its files.
    QDir().mkpath(folder);
    for (QString entry : entries) {
        // Tables write PROGRAM for the real file name, so a row reads the same on each system:
        // "-PROGRAM" becomes "-yt-dlp", or "-yt-dlp.exe" on Windows. Marks at either end survive
        // the replacement and are read afterwards.
        entry.replace(QStringLiteral("PROGRAM"), QString::fromLatin1(PROGRAM));
        if (entry.endsWith(u'/')) {
            QDir(folder).mkpath(entry);
            continue;
        }
        // A "#" script keeps its execute permission, so its first bytes are the only thing that
        // sets it apart from a program.
        const bool executable = !entry.startsWith(u'-');
        const QByteArray content = entry.startsWith(u'#') ? "#!/usr/bin/env node\n" : "MZ";
        // Just one leading mark is cut off, so an entry cannot be both a script and without
        // execute permission.
        QFile file(QDir(folder).filePath(entry.startsWith(u'-') || entry.startsWith(u'#') ? entry.mid(1) : entry));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            // A tree that is not as described would make the results meaningless, and a QVERIFY in
            // this free function would only return to the caller, so the run is aborted.
            qFatal("cannot write %s", qPrintable(file.fileName()));
        }
        // This sets the whole permission set and does not add to it, so leaving out ExeOwner
        // really yields a file that may not be run.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner |
                            (executable ? QFile::ExeOwner : QFile::Permissions()));
    }
}

}  // namespace

// The tool lookup as a function of what two folders hold and of PATH.
class TestToolLocator final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void finds_only_a_real_program_data();
    void finds_only_a_real_program();
    void the_probe_finds_deno_as_the_other_tools_data();
    void the_probe_finds_deno_as_the_other_tools();
    void the_probe_finds_the_packaged_deno_beside_the_program();
    void the_probe_passes_over_a_deno_launcher_script_data();
    void the_probe_passes_over_a_deno_launcher_script();
    void the_probe_finds_yt_dlp_beside_then_in_the_tools_folder_then_on_path_data();
    void the_probe_finds_yt_dlp_beside_then_in_the_tools_folder_then_on_path();
    void the_log_tells_each_version_and_where_each_tool_came_from();
    void a_tool_runs_with_only_the_absolute_folders_of_path_data();
    void a_tool_runs_with_only_the_absolute_folders_of_path();

private:
    // What init() found before the current row; the tests also use saved_current_ to leave their
    // temporary folder early.
    QByteArray saved_path_;
    QString saved_current_;
};

// Qt Test calls this before each row of a table, not just once per test function.
void TestToolLocator::init() {
    saved_path_ = qgetenv("PATH");
    saved_current_ = QDir::currentPath();
}

// Runs after a row that failed too, so a comparison that returns early cannot pass its PATH on to
// the next row.
void TestToolLocator::cleanup() {
    qputenv("PATH", saved_path_);
    QDir::setCurrent(saved_current_);
}

// Reads the report twice, before and after the versions are known, then once more for a probe that
// found nothing. The origin shown for each tool follows from the folder its path lies in: the
// tools folder, the program's folder, or else PATH.
void TestToolLocator::the_log_tells_each_version_and_where_each_tool_came_from() {
#ifdef Q_OS_WIN
    QSKIP("the stand-in Deno is a shell script");
#else
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("programa"));
    const QString tools = root.filePath(QStringLiteral("ferramentas"));
    const QString path = root.filePath(QStringLiteral("no_path"));
    for (const QString& folder : {program, tools, path}) {
        QDir().mkpath(folder);
    }
    const QString deno = write_script(QDir(program).filePath(QStringLiteral("deno")),
                                      "echo 'deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)'\necho 'v8 14.0'\n");
    // Filled in by hand instead of by probing. No yt-dlp or ffmpeg file is created, yet their
    // paths are expected in the report as given.
    ProbeResult probe;
    probe.yt_dlp = QDir(tools).filePath(QStringLiteral("yt-dlp"));
    probe.tools_folder = tools;
    probe.deno = deno;
    probe.ffmpeg = QDir(path).filePath(QStringLiteral("ffmpeg"));
    // The report gets a lambda that refers to this variable, so changing it later changes what the
    // report sees. It has to be declared before the report in order to outlive it.
    std::pair<QString, std::optional<QString>> in_hand;  // being read
    SetupReport report(probe, program, [&in_hand] { return in_hand; }, std::make_shared<DenoKeeper>(DenoSettings{}));

    QStringList lines = report.lines();
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Vostrel-Tube Downloader ") + QString::fromUtf16(build_config::PROGRAM_VERSION));
    QVERIFY2(lines[1].startsWith(QStringLiteral("Sistema: ")) && lines[1].contains(QSysInfo::kernelVersion()),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("Qt: ") + QString::fromLatin1(qVersion())), qPrintable(lines[2]));
    // While the pair is still empty, the yt-dlp line falls back on the path from the probe and
    // says that the version has not been read.
    QCOMPARE(lines[3], QStringLiteral("yt-dlp: versão ainda não lida, ") + probe.yt_dlp +
                           QStringLiteral(" (cópia do programa, na pasta de ferramentas)"));
    QCOMPARE(lines[4], QStringLiteral("Deno: versão ainda não lida, ") + deno + QStringLiteral(" (ao lado do programa)"));
    QCOMPARE(lines[5], QStringLiteral("ffmpeg: ") + probe.ffmpeg + QStringLiteral(" (do PATH)"));

    report.read_versions([] { return false; });
    // The copy in hand now differs from the one probed. The line must follow it, in version and
    // path, and since /usr/bin is neither the tools folder nor the program's, the origin changes
    // to PATH.
    in_hand = {QStringLiteral("/usr/bin/yt-dlp"), QStringLiteral("2025.11.12")};
    lines = report.lines();
    QCOMPARE(lines[3], QStringLiteral("yt-dlp: 2025.11.12, /usr/bin/yt-dlp (do PATH)"));
    QCOMPARE(lines[4], QStringLiteral("Deno: deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu), ") + deno +
                           QStringLiteral(" (ao lado do programa)"));

    // An empty function and a null keeper are accepted here: the report must still give its lines
    // when no tool was found. The first three, on program, system and Qt, are skipped.
    const SetupReport bare(ProbeResult{}, program, {}, nullptr);
    QCOMPARE(bare.lines().mid(3), QStringList({QStringLiteral("yt-dlp: não encontrado (o programa baixa a sua "
                                                              "cópia quando precisar)"),
                                               QStringLiteral("Deno: não encontrado"),
                                               QStringLiteral("ffmpeg: não encontrado")}));
#endif
}

void TestToolLocator::finds_only_a_real_program_data() {
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QStringList>("on_path");
    QTest::addColumn<bool>("relative_path");
    QTest::addColumn<QString>("found");

    const QString program = QStringLiteral("PROGRAM");
    const QStringList batch_files{QStringLiteral("yt-dlp.cmd"), QStringLiteral("yt-dlp.bat")};
    QTest::newRow("beside the program") << QStringList{program} << QStringList{} << false << "beside";
    QTest::newRow("on PATH") << QStringList{} << QStringList{program} << false << "on_path";
    QTest::newRow("beside comes first") << QStringList{program} << QStringList{program} << false << "beside";
    // A batch file runs its arguments through cmd.exe, where "&" in a link starts another command.
    QTest::newRow("batch files beside are passed over") << batch_files << QStringList{program} << false << "on_path";
    // Neither folder holds a real program here, so the lookup must come back empty instead of
    // settling for a file whose name merely starts with yt-dlp.
    QTest::newRow("batch files and scripts alone are no tool")
        << batch_files + QStringList{QStringLiteral("yt-dlp.com"), QStringLiteral("yt-dlp.ps1")} << batch_files << false
        << "";
    QTest::newRow("a folder of that name") << QStringList{QStringLiteral("PROGRAM/")} << QStringList{} << false << "";
    // The program does exist in that folder and the test makes its parent current, so a search of
    // the relative entry would find it.
    QTest::newRow("a relative PATH entry is never searched") << QStringList{} << QStringList{program} << true << "";
#ifndef Q_OS_WIN
    // The file beside the program has the right name but no execute permission; the search must go
    // on to PATH and not stop there with an empty result.
    QTest::newRow("a file that may not be run")
        << QStringList{QStringLiteral("-PROGRAM")} << QStringList{program} << false << "on_path";
#endif
}

void TestToolLocator::finds_only_a_real_program() {
    QFETCH(QStringList, beside);
    QFETCH(QStringList, on_path);
    QFETCH(bool, relative_path);
    QFETCH(QString, found);

    QTemporaryDir root;
    const QString beside_folder = root.filePath(QStringLiteral("beside"));
    const QString path_folder = root.filePath(QStringLiteral("on_path"));
    lay_out(beside_folder, beside);
    lay_out(path_folder, on_path);
    // Makes the relative entry "on_path" lead to the real folder. Without this the relative row
    // would pass simply because nothing was there.
    QDir::setCurrent(root.path());
    qputenv("PATH",
            QFile::encodeName(relative_path ? QStringLiteral("on_path") : QDir::toNativeSeparators(path_folder)));

    // The path is cleaned because the comparison is between strings; an empty "found" expects an
    // empty result.
    const QString expected =
        found.isEmpty() ? QString() : QDir::cleanPath(root.filePath(found + u'/' + QString::fromLatin1(PROGRAM)));
    const QString result = find_tool(QStringLiteral("yt-dlp"), beside_folder);
    // Waiting for cleanup() would be too late, as root is removed on return from this function,
    // before cleanup() runs.
    QDir::setCurrent(saved_current_);  // Windows cannot remove a folder that is current
    QCOMPARE(result, expected);
}

void TestToolLocator::the_probe_finds_deno_as_the_other_tools_data() {
    QTest::addColumn<QString>("where");  // "beside", "on_path", "current" (the current folder only)
    QTest::newRow("beside the program") << "beside";
    QTest::newRow("on PATH") << "on_path";
    QTest::newRow("only in the current folder") << "current";
}

void TestToolLocator::the_probe_finds_deno_as_the_other_tools() {
    QFETCH(QString, where);
#ifdef Q_OS_WIN
    const QString deno = QStringLiteral("deno.exe");
#else
    const QString deno = QStringLiteral("deno");
#endif
    QTemporaryDir root;
    lay_out(root.filePath(where), {deno});
    // Ensures the PATH folder exists in the rows that put deno elsewhere; in the "on_path" row the
    // deno laid out just above stays in place.
    lay_out(root.filePath(QStringLiteral("on_path")), {});
    QDir().mkpath(root.filePath(QStringLiteral("current")));
    QDir::setCurrent(root.filePath(QStringLiteral("current")));  // "current" is also a relative PATH entry
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(root.filePath(QStringLiteral("on_path")))) +
                        QFile::encodeName(QDir::listSeparator()) + "current");
    // Only the "beside" row creates this folder. In the others the probe is given one that does
    // not exist and has to carry on to PATH.
    const QString found = probe_backends(root.filePath(QStringLiteral("beside"))).deno;
    QDir::setCurrent(saved_current_);
    // In the "current" row deno lies in the very folder the process stands in, and still nothing
    // may be found.
    QCOMPARE(found, where == u"current" ? QString() : QDir::cleanPath(root.filePath(where + u'/' + deno)));
}

// The Windows package as built (under wine, dev.sh names its folder): its own deno.exe is the one handed over.
void TestToolLocator::the_probe_finds_the_packaged_deno_beside_the_program() {
    const QString package = QDir::fromNativeSeparators(qEnvironmentVariable("VOSTREL_WINDOWS_PACKAGE"));
    if (package.isEmpty()) {
        QSKIP("no Windows package named (VOSTREL_WINDOWS_PACKAGE)");
    }
    const QString packaged = QDir(package).filePath(QStringLiteral("deno.exe"));
    // A missing file has size 0 and fails here as well, so the comparison below cannot succeed
    // with two paths to nothing. The 1 MiB floor also rules out a small launcher in place of the
    // program.
    QVERIFY2(QFileInfo(packaged).size() > 1024 * 1024, qPrintable(packaged));
    // Compared as QFileInfo and not as text, so a different spelling of the same path does not
    // count as a difference.
    QCOMPARE(QFileInfo(probe_backends(package).deno), QFileInfo(packaged));
}

void TestToolLocator::the_probe_passes_over_a_deno_launcher_script_data() {
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QStringList>("on_path");
    QTest::addColumn<QString>("found");  // empty: none
    // npm's "deno" runs the program through node; yt-dlp needs the program itself.
    QTest::newRow("a launcher beside, the program on PATH")
        << QStringList{QStringLiteral("#deno")} << QStringList{QStringLiteral("deno")} << "on_path";
    QTest::newRow("only a launcher on PATH") << QStringList{} << QStringList{QStringLiteral("#deno")} << "";
}

void TestToolLocator::the_probe_passes_over_a_deno_launcher_script() {
#ifdef Q_OS_WIN
    QSKIP("on Windows only deno.exe counts, never npm's deno.cmd");
#endif
    QFETCH(QStringList, beside);
    QFETCH(QStringList, on_path);
    QFETCH(QString, found);
    QTemporaryDir root;
    lay_out(root.filePath(QStringLiteral("beside")), beside);
    lay_out(root.filePath(QStringLiteral("on_path")), on_path);
    // PATH holds this one folder, so a Deno installed on the machine cannot be found in the row
    // that expects none.
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("on_path"))));
    QCOMPARE(probe_backends(root.filePath(QStringLiteral("beside"))).deno,
             found.isEmpty() ? QString() : QDir::cleanPath(root.filePath(found + QStringLiteral("/deno"))));
}

void TestToolLocator::the_probe_finds_yt_dlp_beside_then_in_the_tools_folder_then_on_path_data() {
    QTest::addColumn<QStringList>("holding");  // the folders that hold a yt-dlp
    QTest::addColumn<QString>("found");        // empty: none
    // Each row takes away the folder that won in the row before, so together they prove the whole
    // order and not just the first choice.
    QTest::newRow("beside the program comes first")
        << QStringList{QStringLiteral("beside"), QStringLiteral("tools"), QStringLiteral("on_path")} << "beside";
    QTest::newRow("the program's own copy before PATH")
        << QStringList{QStringLiteral("tools"), QStringLiteral("on_path")} << "tools";
    QTest::newRow("PATH last") << QStringList{QStringLiteral("on_path")} << "on_path";
    QTest::newRow("none") << QStringList{} << "";
}

void TestToolLocator::the_probe_finds_yt_dlp_beside_then_in_the_tools_folder_then_on_path() {
    QFETCH(QStringList, holding);
    QFETCH(QString, found);
    QTemporaryDir root;
    // All three folders are created in each row, and those not named in "holding" stay empty: what
    // decides is the file, not whether the folder exists.
    for (const QString& folder : {QStringLiteral("beside"), QStringLiteral("tools"), QStringLiteral("on_path")}) {
        lay_out(root.filePath(folder),
                holding.contains(folder) ? QStringList{QStringLiteral("PROGRAM")} : QStringList{});
    }
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(root.filePath(QStringLiteral("on_path")))));
    const ProbeResult probe =
        probe_backends(root.filePath(QStringLiteral("beside")), root.filePath(QStringLiteral("tools")));
    QCOMPARE(probe.yt_dlp,
             found.isEmpty() ? QString() : QDir::cleanPath(root.filePath(found + u'/' + QString::fromLatin1(PROGRAM))));
}

void TestToolLocator::a_tool_runs_with_only_the_absolute_folders_of_path_data() {
    QTest::addColumn<QStringList>("path");  // its entries
    QTest::addColumn<QStringList>("kept");
    // Nothing creates this folder, yet it is expected to be kept: an entry is judged by being
    // absolute, not by being there.
    const QString first = QDir::toNativeSeparators(QDir::rootPath() + QStringLiteral("ferramentas"));
    const QString second = QDir::toNativeSeparators(QDir::tempPath());
    QTest::newRow("absolute folders, in their order") << QStringList{first, second} << QStringList{first, second};
    // On Unix an empty PATH entry means the current folder. Joined with ":", this row gives
    // ":/ferramentas:", of which only "/ferramentas" may remain, with no stray separators.
    QTest::newRow("an empty entry: the current folder")
        << QStringList{QString(), first, QString()} << QStringList{first};
    QTest::newRow("the current folder named") << QStringList{QStringLiteral("."), first} << QStringList{first};
    QTest::newRow("a relative folder") << QStringList{first, QStringLiteral("bin")} << QStringList{first};
}

void TestToolLocator::a_tool_runs_with_only_the_absolute_folders_of_path() {
    QFETCH(QStringList, path);
    QFETCH(QStringList, kept);
    qputenv("PATH", QFile::encodeName(path.join(QDir::listSeparator())));
    // The comparison covers the whole value, so order and separators count as well as which
    // folders are kept.
    QCOMPARE(tool_environment().value(QStringLiteral("PATH")), kept.join(QDir::listSeparator()));
}

QTEST_GUILESS_MAIN(TestToolLocator)
#include "test_tool_locator.moc"
