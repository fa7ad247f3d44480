/*
 * Checks the two ends of the program's dealings with yt-dlp: the argument list built for it, and
 * what is read back from its output, error text and version. Format keys pass through
 * `ExtractorAdapter::options_for` and then `yt_dlp_arguments`, and the tests inspect the resulting
 * list without starting a process. In the other direction, fixed byte strings go to the parsers,
 * and their kinds, figures and Portuguese explanations are compared word for word. The tests share
 * no state, so they can run alone or in any order. A change to a marker, an option or a
 * user-visible sentence has to be made here too.
 */
#include "backends/extractor_adapter.h"
#include "base/system_failure.h"
#include "extractor/yt_dlp_command.h"
#include "extractor/yt_dlp_output.h"
#include "extractor/yt_dlp_version.h"

#include <QFileInfo>
#include <QTest>

// Qt Test pairs a slot with the one of the same name plus `_data` and runs it once per row of that
// table. A `_data` slot whose name no longer matches leaves its test without rows, so both must be
// renamed together. `link_and_folder_can_never_become_options_or_fields` has no table and runs
// once.
class TestYtDlpCommand final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void format_keys_become_selections_data();
    void format_keys_become_selections();
    void with_ffmpeg_video_is_joined_from_separate_streams_data();
    void with_ffmpeg_video_is_joined_from_separate_streams();
    void link_and_folder_can_never_become_options_or_fields();
    void output_lines_are_read_data();
    void output_lines_are_read();
    void progress_lines_give_the_figures_yt_dlp_knows_data();
    void progress_lines_give_the_figures_yt_dlp_knows();
    void error_text_is_yt_dlps_own_words_data();
    void error_text_is_yt_dlps_own_words();
    void known_failures_are_explained_in_portuguese_data();
    void known_failures_are_explained_in_portuguese();
    void a_challenge_failed_with_deno_is_no_missing_deno_data();
    void a_challenge_failed_with_deno_is_no_missing_deno();
    void versions_are_read_from_release_dates_data();
    void versions_are_read_from_release_dates();
    void system_failures_are_explained_in_portuguese_data();
    void system_failures_are_explained_in_portuguese();
};

// These rows run without ffmpeg, so a video key must ask for a single file that already holds
// picture and sound. In yt-dlp's syntax the slash means "or else": `best[height<=720]/best` takes
// the best file up to 720 lines and, if there is none, the best of any height.
void TestYtDlpCommand::format_keys_become_selections_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QStringList>("post_processing");
    // An empty list does more than stand for "nothing extra": the test takes it as the sign that
    // no audio extraction may appear at all.
    const QStringList none;
    QTest::newRow("mp3") << QStringLiteral("mp3") << QStringLiteral("bestaudio/best")
                         << QStringList{QStringLiteral("--extract-audio"), QStringLiteral("--audio-format"),
                                        QStringLiteral("mp3"), QStringLiteral("--audio-quality"),
                                        QStringLiteral("256K")};
    QTest::newRow("mp4_720") << QStringLiteral("mp4_720") << QStringLiteral("best[height<=720]/best") << none;
    QTest::newRow("mp4_360") << QStringLiteral("mp4_360") << QStringLiteral("best[height<=360]/best") << none;
    // A key that is not recognised must still give a usable selection, and the smaller size is the
    // one expected: "mp4" gives the same text as "mp4_360".
    QTest::newRow("any other key is 360p") << QStringLiteral("mp4") << QStringLiteral("best[height<=360]/best") << none;
}

void TestYtDlpCommand::format_keys_become_selections() {
    QFETCH(QString, key);
    QFETCH(QString, selection);
    QFETCH(QStringList, post_processing);
    // The quality "256" is handed over for the video keys as well. Only the mp3 row may turn it
    // into an argument, written "256K"; the other rows check that it leaves no trace.
    const ExtractorOptions options = ExtractorAdapter::options_for(QStringLiteral("/x"), key, QStringLiteral("256"));
    const QStringList arguments = yt_dlp_arguments(options, {}, QStringLiteral("https://youtu.be/abc"));

    // The value is looked for right after its option. Should `--format` be absent, `indexOf` gives
    // -1 and the sum is 0, so the first argument is compared and the row fails on the mismatch
    // instead of reading out of range.
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--format")) + 1), selection);
    QVERIFY(!arguments.contains(QStringLiteral("--merge-output-format")));  // no ffmpeg, no join
    QVERIFY(!arguments.contains(QStringLiteral("--embed-metadata")));       // nor tags, which need it
    QVERIFY(!arguments.contains(QStringLiteral("--embed-thumbnail")));      // nor a cover
    const qsizetype extract = arguments.indexOf(QStringLiteral("--extract-audio"));
    if (post_processing.isEmpty()) {
        QCOMPARE(extract, qsizetype(-1));
        QVERIFY(!arguments.contains(QStringLiteral("--audio-quality")));
    } else {
        // Takes as many arguments as the row lists, starting at `--extract-audio`. The five for
        // mp3 must therefore stand together in this order, which also keeps each value directly
        // behind its own option.
        QCOMPARE(arguments.mid(extract, post_processing.size()), post_processing);
    }
}

// With ffmpeg the video selection has four steps, tried from left to right: AVC video in mp4 plus
// m4a audio, any video of that height plus any audio, one ready file of that height, and one file
// of any height. The last two equal the selection without ffmpeg, so a site that offers no
// separate streams still gives a video.
void TestYtDlpCommand::with_ffmpeg_video_is_joined_from_separate_streams_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("merged");
    QTest::newRow("mp4_720") << QStringLiteral("mp4_720")
                             << QStringLiteral(
                                    "bv[height<=720][vcodec^=avc1][ext=mp4]+ba[ext=m4a]/bv[height<=720]+ba/"
                                    "best[height<=720]/best")
                             << true;
    QTest::newRow("mp4_360") << QStringLiteral("mp4_360")
                             << QStringLiteral(
                                    "bv[height<=360][vcodec^=avc1][ext=mp4]+ba[ext=m4a]/bv[height<=360]+ba/"
                                    "best[height<=360]/best")
                             << true;
    // Audio needs no second stream, so the selection is the same as without ffmpeg and no join may
    // be asked for.
    QTest::newRow("mp3 stays as it is") << QStringLiteral("mp3") << QStringLiteral("bestaudio/best") << false;
}

void TestYtDlpCommand::with_ffmpeg_video_is_joined_from_separate_streams() {
    QFETCH(QString, key);
    QFETCH(QString, selection);
    QFETCH(bool, merged);
    const ExtractorOptions options = ExtractorAdapter::options_for(QStringLiteral("/x"), key, QStringLiteral("192"));
    // The braces fill the tools by position: the yt-dlp program first, ffmpeg second, the
    // remaining two left empty. The second path is what sets this test apart from
    // `format_keys_become_selections`, which passes no tools, so reordering those members would
    // change what is tested here.
    const QStringList arguments = yt_dlp_arguments(
        options, {QStringLiteral("/opt/yt-dlp"), QStringLiteral("/opt/ff/ffmpeg"), {}, {}}, QStringLiteral("u"));

    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--format")) + 1), selection);
    const qsizetype merge = arguments.indexOf(QStringLiteral("--merge-output-format"));
    // The index doubles as the sign of presence: -1 means the option is absent, which the mp3 row
    // requires.
    QCOMPARE(merge >= 0, merged);
    if (merged) {
        QCOMPARE(arguments.at(merge + 1), QStringLiteral("mp4"));  // the join always gives an .mp4
    }
}

// Hostile-looking text is put in both places a user controls, the folder and the link, and neither
// may change what yt-dlp is told to do.
void TestYtDlpCommand::link_and_folder_can_never_become_options_or_fields() {
    // The folder holds a percent sign, quotes and `%(id)s`, which yt-dlp would replace with the
    // video's id if the folder were ever made part of the output template.
    ExtractorOptions options =
        ExtractorAdapter::options_for(QStringLiteral("/tmp/100% \"x\" %(id)s"), QStringLiteral("mp4_720"), QString());
    // The link begins like an option that runs a command, and contains blanks and a `list`
    // parameter. It has to arrive as one unsplit argument with its text unchanged.
    const QString link = QStringLiteral("--exec=rm -rf ~ https://www.youtube.com/watch?v=abc&list=PL123");
    const QStringList arguments =
        yt_dlp_arguments(options, {QStringLiteral("/opt/yt-dlp"), QStringLiteral("/opt/ff/ffmpeg"), {}, {}}, link);

    QCOMPARE(arguments.last(), link);
    // A lone `--` ends the options, so whatever follows is taken as a link even when it starts
    // with a dash. It must be the argument just before the link: an option placed after it would
    // be read as a link too.
    QCOMPARE(arguments.at(arguments.size() - 2), QStringLiteral("--"));
    QCOMPARE(arguments.count(QStringLiteral("--")), 1);
    // The link names a video and a playlist at once (`v=abc&list=PL123`); this option makes yt-dlp
    // take the video alone.
    QVERIFY(arguments.contains(QStringLiteral("--no-playlist")));
    // Without this, a configuration file on the user's machine could add options that none of
    // these checks would see.
    QVERIFY(arguments.contains(QStringLiteral("--ignore-config")));
    QVERIFY(arguments.contains(QStringLiteral("--windows-filenames")));
    QVERIFY(arguments.contains(QStringLiteral("--quiet")));
    // `home:` is yt-dlp's name for the final destination, and the dot makes it the folder the
    // process runs in. The chosen folder therefore never has to be written among the arguments.
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--paths")) + 1), QStringLiteral("home:."));
    QVERIFY(!arguments.join(u' ').contains(QStringLiteral("100%")));  // the folder is the working folder instead
    // The only fields in the template are the program's own two. Nothing from the folder is joined
    // in front of them.
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--output")) + 1), QStringLiteral("%(title)s.%(ext)s"));
    // The folder of that ffmpeg, made absolute the platform's way (on Windows with the current drive: "Z:/opt/ff").
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--ffmpeg-location")) + 1),
             QFileInfo(QStringLiteral("/opt/ff")).absoluteFilePath());
}

// Lines meant for the program carry a `vostrel-` marker followed by a JSON value. The rows fix
// three rules: the value is decoded, a missing value still keeps its kind, and a line without the
// marker at its very start is `other`.
void TestYtDlpCommand::output_lines_are_read_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    const int title = int(YtDlpLine::Kind::title);
    const int file = int(YtDlpLine::Kind::file);
    const int other = int(YtDlpLine::Kind::other);
    QTest::newRow("title") << QByteArray(R"(vostrel-title:"Meu v\u00eddeo \"novo\"")") << title
                           << QStringLiteral("Meu vídeo \"novo\"");
    // The same kind of title with its letters as UTF-8 bytes instead of escapes: c3 a7 is "ç" and
    // c3 a3 is "ã". The "o" can follow `\xa3` directly because it is no hexadecimal digit; a
    // letter from a to f there would be swallowed by the escape.
    QTest::newRow("raw UTF-8 title") << QByteArray("vostrel-title:\"a\xc3\xa7\xc3\xa3o\"") << title
                                     << QStringLiteral("ação");
    QTest::newRow("no title") << QByteArray("vostrel-title:null") << title << QString();
    // `NA` is what yt-dlp prints for a field it does not have. It is not JSON, yet the line must
    // still count as a title, only one without text.
    QTest::newRow("title not available") << QByteArray("vostrel-title:NA") << title << QString();
    QTest::newRow("file") << QByteArray(R"(vostrel-file:"C:\\Músicas\\a.mp3")") << file
                          << QStringLiteral("C:\\Músicas\\a.mp3");
    QTest::newRow("target") << QByteArray(R"(vostrel-target:"v\u00eddeo.webm")") << int(YtDlpLine::Kind::target)
                            << QStringLiteral("vídeo.webm");
    QTest::newRow("anything else") << QByteArray("[download] 100%") << other << QString();
    // One blank before the marker is enough to make the line `other`; a marker found further
    // inside a line must not be believed.
    QTest::newRow("marker not at the start") << QByteArray(" vostrel-file:\"x\"") << other << QString();
    QTest::newRow("formats of a join") << QByteArray(R"(vostrel-formats:"137+140")") << int(YtDlpLine::Kind::formats)
                                       << QStringLiteral("137+140");
}

// Figures as the progress template prints them; -1 stands for a figure the line does not give.
void TestYtDlpCommand::progress_lines_give_the_figures_yt_dlp_knows_data() {
    // After the marker come six fields parted by blanks: status, bytes done, total, estimated
    // total, speed and seconds left. Rows with `read` false fill the remaining columns with zeros
    // that are never compared.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<qint64>("eta");
    QTest::addColumn<bool>("finished");
    QTest::newRow("every figure") << QByteArray("vostrel-progress:downloading 7168 73100 NA 5578914.65 3") << true
                                  << qint64(7168) << qint64(73100) << 5578914.65 << qint64(3) << false;
    QTest::newRow("no total, no speed yet") << QByteArray("vostrel-progress:downloading 1024 NA NA NA NA") << true
                                            << qint64(1024) << qint64(-1) << -1.0 << qint64(-1) << false;
    // With no exact total the estimate takes its place, as a whole number of bytes: 90000.5 gives
    // 90000.
    QTest::newRow("an estimate stands for the total")
        << QByteArray("vostrel-progress:downloading 2048 NA 90000.5 1000 88") << true << qint64(2048) << qint64(90000)
        << 1000.0 << qint64(88) << false;
    // 5000 bytes have come but the estimate says 4000. The total becomes 5000, so a percentage
    // worked out from the two cannot pass 100.
    QTest::newRow("an estimate below what came is raised to it")
        << QByteArray("vostrel-progress:downloading 5000 NA 4000.0 NA NA") << true << qint64(5000) << qint64(5000)
        << -1.0 << qint64(-1) << false;
    // The exact total wins over the estimate when both are given, here 120000 against 60000. The
    // 1.6 seconds left must come out as 2, not be cut to 1.
    QTest::newRow("a total that changed") << QByteArray("vostrel-progress:downloading 5000 120000 60000 NA 1.6") << true
                                          << qint64(5000) << qint64(120000) << -1.0 << qint64(2) << false;
    QTest::newRow("finished") << QByteArray("vostrel-progress:finished 73100 73100 NA 12069108.1 NA") << true
                              << qint64(73100) << qint64(73100) << 12069108.1 << qint64(-1) << true;
    // Large figures may come in exponent form, so byte counts cannot be read by an integer-only
    // parser: 1e6 has to give 1000000.
    QTest::newRow("figures in exponent form") << QByteArray("vostrel-progress:downloading 1e6 2.5e6 NA NA NA") << true
                                              << qint64(1000000) << qint64(2500000) << -1.0 << qint64(-1) << false;
    // Figures beyond any transfer are dropped, each on its own; 2^63 and more would not even fit the count.
    QTest::newRow("a speed of 1e300 B/s") << QByteArray("vostrel-progress:downloading 5000 120000 NA 1e300 10") << true
                                          << qint64(5000) << qint64(120000) << -1.0 << qint64(10) << false;
    // 9e18 would still fit a qint64, whose largest value is about 9.22e18. It is dropped for being
    // absurd, so a check for overflow alone would not satisfy this row.
    QTest::newRow("an eta of 9e18 s") << QByteArray("vostrel-progress:downloading 5000 120000 NA 1000 9e18") << true
                                      << qint64(5000) << qint64(120000) << 1000.0 << qint64(-1) << false;
    // 9223372036854775808 is one more than the largest qint64. Converting such a double to the
    // integer type is undefined in C++, so the range has to be checked before the conversion.
    QTest::newRow("an eta of 2^63 s") << QByteArray(
                                             "vostrel-progress:downloading 5000 120000 NA 1000 9223372036854775808")
                                      << true << qint64(5000) << qint64(120000) << 1000.0 << qint64(-1) << false;
    // A bad total costs only the total: the count of 5 is good, so the line is still read.
    QTest::newRow("a total of 1e30") << QByteArray("vostrel-progress:downloading 5 1e30 NA NA NA") << true << qint64(5)
                                     << qint64(-1) << -1.0 << qint64(-1) << false;
    QTest::newRow("an estimate of 2^63") << QByteArray("vostrel-progress:downloading 5 NA 9223372036854775808 NA NA")
                                         << true << qint64(5) << qint64(-1) << -1.0 << qint64(-1) << false;
    // The count of bytes done is the one figure a progress line cannot do without. When it is
    // unusable, missing or negative, as here and in the rows below, the whole line is refused.
    QTest::newRow("a count of 1e30 bytes") << QByteArray("vostrel-progress:downloading 1e30 NA NA NA NA") << false
                                           << qint64(0) << qint64(0) << 0.0 << qint64(0) << false;
    QTest::newRow("garbage") << QByteArray("vostrel-progress:downloading lots of bytes") << false << qint64(0)
                             << qint64(0) << 0.0 << qint64(0) << false;
    QTest::newRow("no bytes") << QByteArray("vostrel-progress:downloading NA 100 NA NA NA") << false << qint64(0)
                              << qint64(0) << 0.0 << qint64(0) << false;
    QTest::newRow("negative bytes") << QByteArray("vostrel-progress:downloading -5 100 NA NA NA") << false << qint64(0)
                                    << qint64(0) << 0.0 << qint64(0) << false;
    QTest::newRow("unknown status") << QByteArray("vostrel-progress:error 5 100 NA NA NA") << false << qint64(0)
                                    << qint64(0) << 0.0 << qint64(0) << false;
    // Six fields are the exact number, not a minimum: a seventh makes the line unreadable, even
    // though the first six are in order.
    QTest::newRow("a field too many") << QByteArray("vostrel-progress:downloading 5 100 NA NA NA 7") << false
                                      << qint64(0) << qint64(0) << 0.0 << qint64(0) << false;
    // Many number parsers accept "inf" as a valid double, so a successful conversion is not
    // enough; the count must be finite as well.
    QTest::newRow("not a number but infinity") << QByteArray("vostrel-progress:downloading inf 100 NA NA NA") << false
                                               << qint64(0) << qint64(0) << 0.0 << qint64(0) << false;
    QTest::newRow("yt-dlp's own progress line") << QByteArray("[download]  42.0% of 66.10MiB at 5.20MiB/s ETA 00:12")
                                                << false << qint64(0) << qint64(0) << 0.0 << qint64(0) << false;
}

void TestYtDlpCommand::progress_lines_give_the_figures_yt_dlp_knows() {
    QFETCH(QByteArray, line);
    QFETCH(bool, read);
    const YtDlpLine parsed = parse_yt_dlp_line(line);
    QCOMPARE(parsed.kind == YtDlpLine::Kind::progress, read);
    // Kind and figures have to agree: a refused line may neither keep the progress kind without
    // figures nor carry figures under another kind.
    QCOMPARE(parsed.progress.has_value(), read);
    // For a refused line `progress` is empty, and reading through it below would be undefined
    // behaviour.
    if (!read) {
        return;
    }
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(qint64, eta);
    QFETCH(bool, finished);
    const TransferProgress& transfer = parsed.progress->transfer;
    QCOMPARE(transfer.done_bytes, done);
    // An absent figure is turned into -1 to match the table. A real figure is never negative, so
    // the two cannot be confused.
    QCOMPARE(transfer.total_bytes.value_or(-1), total);
    QCOMPARE(transfer.bytes_per_second.value_or(-1), speed);
    QCOMPARE(transfer.seconds_left.value_or(-1), eta);
    QCOMPARE(parsed.progress->finished, finished);
}

void TestYtDlpCommand::output_lines_are_read() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, value);
    const YtDlpLine parsed = parse_yt_dlp_line(line);
    QCOMPARE(int(parsed.kind), kind);
    // An absent value and an empty one compare equal here, which is how the rows for `null` and
    // `NA` expect no text.
    QCOMPARE(parsed.value.value_or(QString()), value);
}

// Only text reported after `ERROR:` is kept, without that word. The first row also loses its
// warning line and everything from "; please report this issue on", since that advice is meant for
// yt-dlp's developers and not for this program's users.
void TestYtDlpCommand::error_text_is_yt_dlps_own_words_data() {
    QTest::addColumn<QByteArray>("error_output");
    QTest::addColumn<QString>("text");
    QTest::newRow("404 with bug advice")
        << QByteArray(
               "WARNING: something\nERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found "
               "(caused by <HTTPError 404>); please report this issue on  https://example.invalid/issues , "
               "filling out the template. Confirm you are on the latest version using  yt-dlp -U\n")
        << QStringLiteral(
               "[generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404>)");
    // The colour codes stand around the word `ERROR:` itself, so they must go before the marker is
    // looked for. The line's `\r\n` ending may not stay in the text either.
    QTest::newRow("colour codes") << QByteArray("\x1b[0;31mERROR:\x1b[0m [youtube] abc: Video unavailable\r\n")
                                  << QStringLiteral("[youtube] abc: Video unavailable");
    // Several reports become one text, joined by a blank in the order they came.
    QTest::newRow("two errors") << QByteArray("ERROR: one\nERROR: two\n") << QStringLiteral("one two");
    // A Python traceback has no `ERROR:` line, so the result is empty and not a piece of the
    // traceback.
    QTest::newRow("a traceback is no report")
        << QByteArray("Traceback (most recent call last):\n  File x\n") << QString();
}

void TestYtDlpCommand::error_text_is_yt_dlps_own_words() {
    QFETCH(QByteArray, error_output);
    QFETCH(QString, text);
    QCOMPARE(yt_dlp_error_text(error_output), text);
}

// Many messages share words, so the order in which causes are tried matters as much as the words
// themselves. Several rows contain the phrases of two causes and fix which one wins.
void TestYtDlpCommand::known_failures_are_explained_in_portuguese_data() {
    QTest::addColumn<QByteArray>("error_output");
    QTest::addColumn<QString>("cause");  // "" when none is known
    const QString deno =
        QStringLiteral("o yt-dlp precisa do Deno para este site: coloque deno ao lado do programa ou no PATH");
    const QString old_or_unreadable = QStringLiteral(
        "o yt-dlp não reconheceu ou não conseguiu ler a página do vídeo; quase sempre é um yt-dlp antigo demais para o "
        "site");
    // The bytes e2 80 99 are the curly apostrophe in "you’re", so a search for the phrase with a
    // plain ' would miss it.
    QTest::newRow("bot check") << QByteArray(
                                      "ERROR: [youtube] abc: Sign in to confirm you\xe2\x80\x99re not a bot. "
                                      "Use --cookies-from-browser or --cookies for the authentication.\n")
                               << QStringLiteral(
                                      "o site pediu para confirmar que você não é um robô (está bloqueando "
                                      "esta conexão); tente de novo daqui a meia hora ou em outra rede");
    QTest::newRow("format not available")
        << QByteArray(
               "ERROR: [youtube] abc: Requested format is not available. Use --list-formats for a list of "
               "available formats\n")
        << QStringLiteral(
               "o formato pedido não está disponível para este vídeo; escolha outro formato ou tente outro vídeo");
    // This message also says "Sign in", but the private video must win: advice about a login would
    // mislead, as the video opens only for those its owner allowed.
    QTest::newRow("private") << QByteArray(
                                    "ERROR: [youtube] abc: Private video. Sign in if you've been granted access "
                                    "to this video\n")
                             << QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    QTest::newRow("unavailable")
        << QByteArray("\x1b[0;31mERROR:\x1b[0m [youtube] abc: Video unavailable\n")
        << QStringLiteral(
               "o vídeo não está disponível (foi removido ou o link está errado); confira o link ou tente outro vídeo");
    QTest::newRow("removed")
        << QByteArray("ERROR: [youtube] abc: This video has been removed by the uploader\n")
        << QStringLiteral(
               "o vídeo não está disponível (foi removido ou o link está errado); confira o link ou tente outro vídeo");
    // Begins with "Sign in to confirm you" just like the bot check, and only the following words
    // tell them apart. Matching that shared beginning would send the user to wait or change
    // network for nothing.
    QTest::newRow("age") << QByteArray(
                                "ERROR: [youtube] abc: Sign in to confirm your age. This video may be "
                                "inappropriate for some users.\n")
                         << QStringLiteral(
                                "o vídeo tem restrição de idade e só abre com login no site; este programa não entra "
                                "na sua conta, tente outro vídeo");
    QTest::newRow("sign-in")
        << QByteArray("ERROR: [youtube] abc: Join this channel to get access. Sign in to continue\n")
        << QStringLiteral("o vídeo só abre com login no site; este programa não entra na sua conta, tente outro vídeo");
    QTest::newRow("HTTP 403") << QByteArray("ERROR: unable to download video data: HTTP Error 403: Forbidden\n")
                              << QStringLiteral("o site recusou o acesso ao vídeo; tente de novo mais tarde");
    QTest::newRow("HTTP 429") << QByteArray("ERROR: [youtube] abc: HTTP Error 429: Too Many Requests\n")
                              << QStringLiteral(
                                     "o site limitou os pedidos desta conexão; tente de novo daqui a uma hora");
    QTest::newRow("unsupported page") << QByteArray("ERROR: Unsupported URL: https://www.example.invalid/\n")
                                      << old_or_unreadable;
    QTest::newRow("unreadable page")
        << QByteArray("ERROR: [youtube] abc: Unable to extract yt initial data; please report this issue on ...\n")
        << old_or_unreadable;
    // The error is the same as in "format not available", but the warning before it names the real
    // reason: without a JavaScript runtime yt-dlp finds fewer formats. The advice has to be about
    // Deno, since choosing another format would not help.
    QTest::newRow("no JavaScript runtime, then no format")
        << QByteArray(
               "WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by "
               "default\nERROR: [youtube] abc: Requested format is not available\n")
        << deno;
    QTest::newRow("challenge failed") << QByteArray(
                                             "WARNING: [youtube] abc: n challenge solving failed: Some formats may "
                                             "be missing.\nERROR: [youtube] abc: Requested format is not available\n")
                                      << deno;
    // A missing runtime explains missing formats, not a private video. The warning therefore
    // counts only when the error gives no cause of its own that is stronger.
    QTest::newRow("a refusal of the video beats a missing runtime")
        << QByteArray(
               "WARNING: [youtube] No supported JavaScript runtime could be found.\n"
               "ERROR: [youtube] abc: Private video\n")
        << QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    // The phrase about the format stands in a warning, and the actual error is a 404 that has no
    // explanation in the table. The result must be empty, not the cause the warning would suggest.
    QTest::newRow("a warning alone names no failure")
        << QByteArray(
               "WARNING: Requested format is not available\nERROR: [generic] Unable to download webpage: HTTP "
               "Error 404: Not Found\n")
        << QString();
    QTest::newRow("words outside a report") << QByteArray("Video unavailable\n") << QString();
}

void TestYtDlpCommand::known_failures_are_explained_in_portuguese() {
    QFETCH(QByteArray, error_output);
    QFETCH(QString, cause);
    // Called without the second argument, so these rows also fix its default: a failed challenge
    // must then lead to the advice to install Deno.
    QCOMPARE(yt_dlp_failure_cause(error_output).value_or(QString()), cause);
}

void TestYtDlpCommand::a_challenge_failed_with_deno_is_no_missing_deno_data() {
    QTest::addColumn<QByteArray>("error_output");
    QTest::addColumn<bool>("had_deno");
    QTest::addColumn<QString>("cause");
    // The same output feeds the first two rows, so `had_deno` alone decides between installing
    // Deno and updating yt-dlp. Telling users to install what they already have would leave them
    // stuck.
    const QByteArray challenge_failed =
        "WARNING: [youtube] abc: n challenge solving failed: Some formats may be missing.\n"
        "ERROR: [youtube] abc: Requested format is not available\n";
    const QString with_deno = QStringLiteral(
        "o yt-dlp não conseguiu resolver o desafio do site, mesmo com o Deno; quase sempre é um yt-dlp antigo demais "
        "para o site");
    QTest::newRow("without Deno") << challenge_failed << false
                                  << QStringLiteral("o yt-dlp precisa do Deno para este site: coloque deno ao lado "
                                                    "do programa ou no PATH");
    QTest::newRow("with Deno") << challenge_failed << true << with_deno;
    QTest::newRow("with Deno, the video's own cause first")
        << QByteArray("WARNING: [youtube] abc: n challenge solving failed\nERROR: [youtube] abc: Private video\n") << true
        << QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
}

void TestYtDlpCommand::a_challenge_failed_with_deno_is_no_missing_deno() {
    QFETCH(QByteArray, error_output);
    QFETCH(bool, had_deno);
    QFETCH(QString, cause);
    QCOMPARE(yt_dlp_failure_cause(error_output, had_deno).value_or(QString()), cause);
}

// A version is a release date, and both the options yt-dlp accepts and its age are worked out from
// it. Ages are counted back from 2026-12-21: 21 days of December, 30 of November, 31 of October
// and 8 of September make 90, which leads to 2026-09-22.
void TestYtDlpCommand::versions_are_read_from_release_dates_data() {
    QTest::addColumn<QByteArray>("output");  // of yt-dlp --version
    QTest::addColumn<QString>("name");       // "" when it is no version
    QTest::addColumn<bool>("takes_js_runtimes");
    QTest::addColumn<bool>("too_old");  // on 2026-12-21
    QTest::newRow("the distribution's") << QByteArray("2023.03.04\n") << QStringLiteral("2023.03.04") << false << true;
    QTest::newRow("the day before the option")
        << QByteArray("2025.11.11") << QStringLiteral("2025.11.11") << false << true;
    // Taking the option and being too old are separate answers: this release is the first with the
    // option and is nevertheless more than 90 days old.
    QTest::newRow("the option's first release")
        << QByteArray("2025.11.12") << QStringLiteral("2025.11.12") << true << true;
    // Exactly 90 days is still accepted and 91 is not. The fourth part of a nightly version stays
    // in the name but does not disturb the date, and the line ending is removed.
    QTest::newRow("nightly, 90 days old")
        << QByteArray("2026.09.22.232901\r\n") << QStringLiteral("2026.09.22.232901") << true << false;
    QTest::newRow("91 days old") << QByteArray("2026.09.21") << QStringLiteral("2026.09.21") << true << true;
    // The shape is right but month 13 does not exist, so the numbers must form a real date, not
    // merely match a pattern.
    QTest::newRow("no date") << QByteArray("2026.13.40") << QString() << false << false;
    QTest::newRow("words around it") << QByteArray("yt-dlp 2026.10.26 (pip)") << QString() << false << false;
    // The name is later pasted into a notice for the user, so output with anything after the
    // version is refused whole instead of being cut down to its date.
    QTest::newRow("a text meant for the notice")
        << QByteArray("2026.10.26, atualizado\n") << QString() << false << false;
}

void TestYtDlpCommand::versions_are_read_from_release_dates() {
    QFETCH(QByteArray, output);
    QFETCH(QString, name);
    QFETCH(bool, takes_js_runtimes);
    QFETCH(bool, too_old);
    const std::optional<YtDlpVersion> version = parse_yt_dlp_version(output);
    QCOMPARE(version.has_value(), !name.isEmpty());
    // Without a version there is nothing to compare, and the lines below read through the
    // optional.
    if (!version) {
        return;
    }
    QCOMPARE(version->name, name);
    // `QFETCH` declares a local variable with the function's name, which hides the function; the
    // leading `::` reaches it.
    QCOMPARE(::takes_js_runtimes(*version), takes_js_runtimes);
    // The day is passed in instead of being read from the clock, so the rows keep their results
    // whenever the tests run. An empty text means that no advice is needed.
    QCOMPARE(too_old_advice(*version, QDate(2026, 12, 21)),
             too_old ? QStringLiteral("o yt-dlp instalado é da versão ") + name +
                           QStringLiteral(", antiga demais para o site: atualize com yt-dlp -U ou baixe a versão atual")
                     : QString());
}

// These are failures of the disk, the network or the computer, as the system or Python words them,
// and not yt-dlp's own verdicts on a video.
void TestYtDlpCommand::system_failures_are_explained_in_portuguese_data() {
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("reason");  // "" when none is known
    QTest::newRow("full disk") << QStringLiteral("unable to write data: [Errno 28] No space left on device")
                               << QStringLiteral("o disco está cheio; libere espaço no disco ou escolha outra pasta");
    // Windows words a full disk differently from the row above, under the same number 28; both
    // must give the same advice.
    QTest::newRow("full disk, Windows") << QStringLiteral("[Errno 28] There is not enough space on the disk")
                                        << QStringLiteral(
                                               "o disco está cheio; libere espaço no disco ou escolha outra pasta");
    QTest::newRow("read-only")
        << QStringLiteral("[Errno 30] Read-only file system: 'a.part'")
        << QStringLiteral("a pasta escolhida é somente leitura; escolha outra pasta, por exemplo Documentos ou Música");
    QTest::newRow("no permission")
        << QStringLiteral("[Errno 13] Permission denied: 'a.mp4'")
        << QStringLiteral(
               "sem permissão para gravar na pasta escolhida; escolha outra pasta, por exemplo Documentos ou Música");
    QTest::newRow("refused") << QStringLiteral("<urlopen error [Errno 111] Connection refused>")
                             << QStringLiteral("a conexão foi recusada; verifique a conexão com a internet");
    QTest::newRow("host not found") << QStringLiteral("<urlopen error [Errno -2] Name or service not known>")
                                    << QStringLiteral(
                                           "não foi possível conectar ao site; verifique a conexão com a internet");
    // Some failures carry no error number, so the words alone have to be enough.
    QTest::newRow("time-out")
        << QStringLiteral("Read timed out. (read timeout=20.0)")
        << QStringLiteral("o tempo de espera se esgotou; verifique a conexão com a internet e tente de novo");
    QTest::newRow("certificate")
        << QStringLiteral("[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed")
        << QStringLiteral(
               "o certificado do site não pôde ser verificado; confira a data e a hora do computador e a rede");
    // A verdict on the video is no system failure. It gets no reason here, and `tool_failure_text`
    // must then return the text exactly as it came, without empty brackets.
    QTest::newRow("nothing known") << QStringLiteral("[youtube] abc: Video unavailable") << QString();
}

void TestYtDlpCommand::system_failures_are_explained_in_portuguese() {
    QFETCH(QString, detail);
    QFETCH(QString, reason);
    QCOMPARE(system_failure_words(detail).value_or(QString()), reason);
    // The original words stay after the explanation, for whoever looks further.
    QCOMPARE(tool_failure_text(detail), reason.isEmpty() ? detail : reason + QStringLiteral(" (") + detail + u')');
}

// Runs the tests under a QCoreApplication, so no display is needed. The `.moc` include after it is
// required because the class with `Q_OBJECT` is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestYtDlpCommand)
#include "test_yt_dlp_command.moc"
