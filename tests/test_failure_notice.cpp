/*
 * Feeds failures from the site, network, disk, yt-dlp, ffmpeg and the program itself through the
 * labelling step and checks the single Portuguese line a person reads. A failure value is thrown
 * inside a labelled attempt, comes out as a DownloadError, and its text is compared with the
 * expected line while the job context collects the log. The technical detail must turn up in that
 * log. Some cases build the value directly, others get it from a real loopback transfer or from
 * shell scripts standing in for the tools.
 */
#include "backends/extractor_adapter.h"
#include "backends/labelled_attempt.h"
#include "base/site_refusal_texts.h"
#include "base/system_failure.h"
#include "download/download_error.h"
#include "extractor/yt_dlp_backend.h"
#include "extractor/yt_dlp_output.h"
#include "media/ffmpeg_run.h"
#include "media/media_error.h"
#include "stream/blocking_http.h"
#include "stream/network_failure.h"
#include "stream/player_response.h"
#include "stream/stream_backend.h"
#include "stream/stream_failure.h"
#include "support/fake_job_context.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// Lets a Failure travel in a QVariant, which is how Qt Test stores the cells of a data table; the
// Failure column and its QFETCH need this.
Q_DECLARE_METATYPE(Failure)

namespace {

// The same path is given to the attempts and written into the destination failures' details, so a
// notice that let it through would be caught by its slashes.
const QString FOLDER = QStringLiteral("/home/ana/Músicas");
// The label that notices print after "Erro do" or "Erro com"; the expected prefixes in the tables
// spell it out again, so both must change together.
const QString STREAM_NAME = QStringLiteral("cliente embutido");

// The failure the built-in client meets when the site answers `playability` for the video.
Failure site_verdict(const QByteArray& playability) {
    // The argument is pasted in unquoted as the value of playabilityStatus, so it must be a
    // complete JSON object. The status is 200, which leaves the body to decide the failure.
    return read_player_answer(200, R"({"playabilityStatus":)" + playability + "}", QStringLiteral("abcdefghijk"))
        .failure;
}

// yt-dlp's failure as its downloader makes it from `error_output`.
Failure yt_dlp_verdict(const QByteArray& error_output) {
    // Falls back to the unknown failure when yt_dlp_failure recognises nothing. The argument of
    // value_or is evaluated either way, so the fallback is built even when it is not used.
    return yt_dlp_failure(error_output).value_or(unknown_yt_dlp_failure(yt_dlp_error_text(error_output)));
}

// The notice's line for `failure` met by back-end `name`, as its own kind of failure or another; what
// reached the log goes to `logged`.
QString notice_line(const QString& name, bool own_error, const Failure& failure, QStringList* logged = nullptr) {
    // Each call gets a fresh context, so the log handed back belongs to this attempt alone. If the
    // attempt throws nothing, the result is an empty string and the caller's comparison fails.
    FakeJobContext context;
    QString shown;
    try {
        // The template argument names the error type that counts as the back-end's own. A
        // StreamBackendError is expected to give "Erro do cliente embutido: ", while a MediaError
        // carrying the same value gives "Erro com cliente embutido: ".
        run_labelled_attempt<StreamBackendError>(name, context, FOLDER, [&] {
            if (own_error) {
                throw StreamBackendError(failure);
            }
            throw MediaError(failure);
        });
    } catch (const DownloadError& labelled) {
        shown = labelled.text();
    }
    if (logged != nullptr) {
        *logged = context.logged();
    }
    return shown;
}

// A person's line holds none of the site's, the system's or a tool's own words, codes or paths.
void verify_plain_portuguese(const QString& shown) {
    // Static, so the pattern is built once for all rows. The word boundaries let Portuguese words
    // pass that merely contain an English one, such as "disco" with its "is", and "vídeo" differs
    // from "video" by its accent.
    static const QRegularExpression english(
        QStringLiteral(R"(\b(the|is|this|video|private|error|failed|not|found|space|left|denied|file|system|sign|)"
                       R"(bot|temporary|name|resolution|urlopen|forbidden|requests|unable|invalid|data|input|debug|)"
                       R"(supported|application|device|visitorData)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    // A failed QVERIFY2 returns from this helper, not from the test that called it; the failure is
    // still recorded, but the caller runs on.
    QVERIFY2(!english.match(shown).hasMatch(), qPrintable(shown));
    // Any digit is refused, which covers status codes, retry counts and speeds alike. A notice
    // that needs a number would therefore fail here, as would one holding a slash or backslash.
    QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral(R"(\d|HTTP|Errno|MiB|KiB|[/\\])"))), qPrintable(shown));
}

}  // namespace

class TestFailureNotice final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two must be renamed together.
    void each_failure_is_one_portuguese_line_with_what_to_do_data();
    void each_failure_is_one_portuguese_line_with_what_to_do();
    void a_reworded_detail_keeps_the_cause_and_its_advice();
    void a_text_thrown_without_a_value_keeps_its_notice_data();
    void a_text_thrown_without_a_value_keeps_its_notice();
    void a_tool_s_own_words_stay_in_the_log_data();
    void a_tool_s_own_words_stay_in_the_log();
};

// The values of a row must be streamed in the order the columns are added and with exactly their
// types, which is why the kind is converted to int to match its column.
void TestFailureNotice::each_failure_is_one_portuguese_line_with_what_to_do_data() {
    QTest::addColumn<bool>("own_error");  // the back-end's own kind of failure, or another
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    const QString stream = QStringLiteral("Erro do cliente embutido: ");
    const QString other = QStringLiteral("Erro com cliente embutido: ");
    const auto kind = [](FailureKind of) { return int(of); };

    // This row and the next share the status LOGIN_REQUIRED; the reason alone separates a private
    // video from an age limit, and each has its own advice.
    QTest::newRow("the video: private") << true
                                        << site_verdict(
                                               R"({"status":"LOGIN_REQUIRED","reason":"This video is private"})")
                                        << kind(FailureKind::video)
                                        << stream + QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    QTest::newRow("the video: age")
        << true << site_verdict(R"({"status":"LOGIN_REQUIRED","reason":"Sign in to confirm your age"})")
        << kind(FailureKind::video)
        << stream + QStringLiteral(
                        "o vídeo tem restrição de idade e só abre com login no site; este programa não entra na sua "
                        "conta, tente outro vídeo");
    // The failure and the expected line use the same constant, so this checks that the site text
    // passes through unchanged, with the site's English words left to the log.
    QTest::newRow("the site: bot check") << true
                                         << failure_from_words(FailureKind::site, SITE_BOT_CHECK_TEXT,
                                                               QStringLiteral("Sign in to confirm you’re not a bot"))
                                         << kind(FailureKind::site) << stream + QString::fromUtf16(SITE_BOT_CHECK_TEXT);
    QTest::newRow("the site: refused stream")
        << true << http_status_failure(403, QStringLiteral("o servidor respondeu HTTP 403")) << kind(FailureKind::site)
        << stream + QStringLiteral("o site recusou a transferência do vídeo; tente de novo mais tarde");
    // The retry wrapper must keep the kind and cause of the failure it wraps: the 503 still reads
    // as a site in trouble, and "5 tentativas" stays out of the notice.
    QTest::newRow("the site: busy after retries")
        << true
        << dropped_failure(http_status_failure(503, QStringLiteral("o servidor respondeu HTTP 503")),
                           QStringLiteral("a transferência caiu e não pôde ser retomada (5 tentativas)"))
        << kind(FailureKind::site) << stream + QStringLiteral("o site está com problemas; tente de novo mais tarde");
    // A transfer that keeps ending early is expected to count as a network failure, so the advice
    // is to check the connection, unlike the 503 above that goes through the same wrapper.
    QTest::newRow("the site: a file cut again and again")
        << true
        << dropped_failure(cut_short_failure(QStringLiteral("a transferência terminou antes do fim do arquivo")),
                           QStringLiteral("a transferência caiu e não pôde ser retomada (5 tentativas)"))
        << kind(FailureKind::network)
        << stream + QStringLiteral(
                        "a conexão com o site caiu várias vezes; verifique a conexão com a internet e tente de novo");
    // The words given to told_as do not appear in the expected line, because the cause comes from
    // the network error code and not from the wording added on the way.
    QTest::newRow("the network: no network")
        << true
        << network_failure(QNetworkReply::HostNotFoundError, QStringLiteral("Host www.youtube.com not found"))
               .told_as(QStringLiteral("falha de rede"))
        << kind(FailureKind::network)
        << stream + QStringLiteral("não foi possível conectar ao site; verifique a conexão com a internet");
    // Expects the same line as the row before: a host that cannot be found gets the same advice
    // whether or not retries were made.
    QTest::newRow("the network: no network after retries")
        << true
        << dropped_failure(network_failure(QNetworkReply::HostNotFoundError, QStringLiteral("Host x not found")),
                           QStringLiteral("a transferência caiu e não pôde ser retomada (5 tentativas)"))
        << kind(FailureKind::network)
        << stream + QStringLiteral("não foi possível conectar ao site; verifique a conexão com a internet");
    // The error code selects the full-disk advice. The detail carries a path, a work folder and
    // English words, each of which would fail the plain-language check if shown.
    QTest::newRow("the destination: full disk")
        << true
        << write_failure(std::make_error_code(std::errc::no_space_on_device),
                         FOLDER + QStringLiteral("/.vostrel-HrBlXo/stream.mp4: No space left on device"))
               .told_as(QStringLiteral("não foi possível gravar o arquivo"))
        << kind(FailureKind::destination)
        << stream + QStringLiteral("o disco está cheio; libere espaço no disco ou escolha outra pasta");
    // The wording added here speaks of a work folder, yet the notice must name the chosen folder,
    // since that is the one the person can change.
    QTest::newRow("the destination: read-only, in an inner folder")
        << true
        << write_failure(std::make_error_code(std::errc::read_only_file_system),
                         FOLDER + QStringLiteral(": Read-only file system"))
               .told_as(QStringLiteral("não foi possível criar uma pasta de trabalho"))
        << kind(FailureKind::destination)
        << stream + QStringLiteral(
                        "a pasta escolhida é somente leitura; escolha outra pasta, por exemplo Documentos ou Música");
    // With own_error false the value is thrown as a MediaError, so the line starts with "Erro com"
    // although the kind and advice are still those of a destination failure.
    QTest::newRow("the destination: no permission, another kind of failure")
        << false
        << write_failure(std::make_error_code(std::errc::permission_denied),
                         FOLDER + QStringLiteral("/audio.mp3: Permission denied"))
        << kind(FailureKind::destination)
        << other + QStringLiteral(
                       "sem permissão para gravar na pasta escolhida; escolha outra pasta, por exemplo Documentos ou "
                       "Música");
    // A plain standard exception is expected to become a program failure; its what() text is for
    // the log, and the person gets a general line.
    QTest::newRow("the program: a fault of its own")
        << false << failure_of(std::runtime_error("std::bad_variant_access")) << kind(FailureKind::program)
        << other + QStringLiteral(
                       "ocorreu um erro interno do programa; tente de novo e, se continuar, instale a última versão do "
                       "Vostrel-Tube Downloader");

    const QString yt_dlp = QStringLiteral("Erro do yt-dlp: ");
    // Expects the same sentence after the prefix as the built-in client's private row, though
    // yt-dlp words the cause differently.
    QTest::newRow("yt-dlp: private")
        << true
        << yt_dlp_verdict(
               "ERROR: [youtube] abcdefghijk: Private video. Sign in if you've been granted access to "
               "this video\n")
        << kind(FailureKind::video) << yt_dlp + QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    QTest::newRow("yt-dlp: no network")
        << true
        << yt_dlp_verdict(
               "ERROR: [youtube] abcdefghijk: Unable to download API page: <urlopen error [Errno -3] "
               "Temporary failure in name resolution>\n")
        << kind(FailureKind::network)
        << yt_dlp + QStringLiteral("não foi possível conectar ao site; verifique a conexão com a internet");
    QTest::newRow("yt-dlp: rate limit") << true
                                        << yt_dlp_verdict(
                                               "ERROR: [youtube] abcdefghijk: HTTP Error 429: Too Many Requests\n")
                                        << kind(FailureKind::site) << yt_dlp + QString::fromUtf16(SITE_RATE_LIMIT_TEXT);
    QTest::newRow("yt-dlp: unreadable page")
        << true << yt_dlp_verdict("ERROR: [youtube] abcdefghijk: Unable to extract initial player response\n")
        << kind(FailureKind::tool)
        << yt_dlp + QStringLiteral(
                        "o yt-dlp não reconheceu ou não conseguiu ler a página do vídeo; quase sempre é um yt-dlp "
                        "antigo demais para o site");
    // yt-dlp's sentence must not be quoted to the person, so the general line points to the log,
    // where the test body then looks for the detail.
    QTest::newRow("yt-dlp: an error it names in words of its own")
        << true
        << yt_dlp_verdict(
               "ERROR: [youtube] abcdefghijk: YouTube is no longer supported in this application or "
               "device.\n")
        << kind(FailureKind::tool)
        << yt_dlp + QStringLiteral("o yt-dlp também não conseguiu baixar este vídeo; os detalhes estão no registro");
}

void TestFailureNotice::each_failure_is_one_portuguese_line_with_what_to_do() {
    QFETCH(bool, own_error);
    QFETCH(Failure, failure);
    QFETCH(int, kind);
    QFETCH(QString, line);
    // Checked before the attempt runs, so a wrongly sorted failure shows up apart from a wrongly
    // worded notice.
    QCOMPARE(int(failure.kind), kind);
    // The back-end's name is taken from the start of the expected line, so a yt-dlp row must begin
    // with exactly this prefix or it runs under the built-in client's name.
    const QString name = line.startsWith(u"Erro do yt-dlp") ? QStringLiteral("yt-dlp") : STREAM_NAME;
    QStringList logged;
    const QString shown = notice_line(name, own_error, failure, &logged);
    QCOMPARE(shown, line);
    // By now the text equals the expected line, so this guards the table itself, including the
    // lines taken from shared constants, against English words and digits.
    verify_plain_portuguese(shown);
    // What the person does not read goes to the log whole.
    QVERIFY(!failure.detail.isEmpty());
    // An empty string is contained in any string, so this means something only because the detail
    // was found non-empty just before.
    QVERIFY2(logged.join(u'\n').contains(failure.detail), qPrintable(logged.join(u'\n')));
    QVERIFY2(logged.join(u'\n').contains(failure.log_text()), qPrintable(logged.join(u'\n')));
}

// Catches the failure of a real transfer, then changes its detail alone and expects the same
// notice, which shows that the wording is not read back to find the cause.
void TestFailureNotice::a_reworded_detail_keeps_the_cause_and_its_advice() {
    // A stream that drips below the floor speed, through the client's own transfer: its figures are the
    // detail, which may be worded any way; the notice's cause and advice come from the value.
    const LoopbackHttpServer server([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, QByteArray(64 * 1024, 'x'), "video/mp4");
        // One byte every 300 ms would need over five hours for the 65536 bytes, so the transfer
        // cannot finish before the speed floor acts.
        response.drip_delay_ms = 300;
        response.drip_bytes = 1;
        return response;
    });
    SiteConfig config{
        {}, QUrl(QStringLiteral("http://127.0.0.1/player")), {QStringLiteral("127.0.0.1")}, QStringLiteral("http")};
    // At one byte per 300 ms about 5 bytes arrive in a 1500 ms window, far below 1024. The pauses
    // are well under the 5000 ms stall limit, so slowness ends the transfer and not a stall. The
    // floor is what the log shows as "1 KiB".
    const TransferFloor floor{.floor_bytes = 1024, .floor_window_ms = 1500, .stall_limit_ms = 5000};
    // The deadline is captured by value and starts counting when the lambda is made. Its 20
    // seconds leave ample room for the 1.5-second window while bounding a transfer the floor did
    // not end.
    BlockingHttp http(
        config, [deadline = QDeadlineTimer(20000)] { return deadline.hasExpired(); }, floor);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Stays empty if the transfer throws no StreamBackendError, so it must be checked before it is
    // dereferenced below.
    std::optional<Failure> met;
    try {
        // The last position is inclusive, so 0 to 65535 asks for the whole 65536-byte body.
        http.get_range({QUrl(server.url(QStringLiteral("/media/a.mp4"))), 0, 64 * 1024 - 1}, sink);
    } catch (const StreamBackendError& failure) {
        // Copied out because the exception object is gone once the handler ends.
        met = failure.failure();
    }
    QVERIFY(met.has_value());
    QCOMPARE(int(met->kind), int(FailureKind::network));
    QStringList logged;
    QCOMPARE(notice_line(STREAM_NAME, true, *met, &logged),
             QStringLiteral("Erro do cliente embutido: a conexão ficou lenta demais; verifique a conexão com a "
                            "internet e tente de novo"));
    // The figures are the log's.
    QVERIFY2(logged.join(u'\n').contains(QStringLiteral("1 KiB")), qPrintable(logged.join(u'\n')));
    // Kind and cause stay as they were; the new detail has other words and figures, so an
    // unchanged notice cannot have come from it.
    Failure reworded = *met;
    reworded.detail = QStringLiteral("velocidade abaixo do mínimo: 3 bytes em 1,5 s");
    QCOMPARE(notice_line(STREAM_NAME, true, reworded), notice_line(STREAM_NAME, true, *met));
}

void TestFailureNotice::a_text_thrown_without_a_value_keeps_its_notice_data() {
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QString>("line");
    // The words "em" plus the folder's path become "na pasta escolhida", so the sentence still
    // reads well. The rest of the text stays, English and digits included, which is why this test
    // does not apply the plain-language check.
    QTest::newRow("a cause of its own, the folder named")
        << QStringLiteral("não foi possível marcar o arquivo em ") + FOLDER + QStringLiteral(": Unknown error 1234")
        << QStringLiteral(
               "Erro do cliente embutido: não foi possível marcar o arquivo na pasta escolhida: Unknown error 1234");
    // The text matches a known site message, but thrown as bare text it must stay of unknown kind
    // and be shown unchanged.
    QTest::newRow("words a table once knew")
        << QString::fromUtf16(SITE_PRIVATE_TEXT)
        << QStringLiteral("Erro do cliente embutido: ") + QString::fromUtf16(SITE_PRIVATE_TEXT);
}

void TestFailureNotice::a_text_thrown_without_a_value_keeps_its_notice() {
    // Code that throws a layer's error with a Portuguese text, as it always could: its text is the cause.
    QFETCH(QString, thrown);
    QFETCH(QString, line);
    FakeJobContext context;
    QString shown;
    try {
        run_labelled_attempt<StreamBackendError>(STREAM_NAME, context, FOLDER,
                                                 [&] { throw StreamBackendError(thrown); });
    } catch (const DownloadError& labelled) {
        shown = labelled.text();
        // Text alone gives no kind, and such a failure must not count as final. These checks run
        // only in the handler; if nothing is thrown, the empty text fails the comparison after it.
        QCOMPARE(int(labelled.failure().kind), int(FailureKind::unknown));
        QVERIFY(!labelled.failure().is_final());
    }
    QCOMPARE(shown, line);
    // The log keeps the thrown text whole, with the folder's path that the notice replaces.
    QVERIFY(context.logged().join(u'\n').contains(thrown));
}

void TestFailureNotice::a_tool_s_own_words_stay_in_the_log_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("logged");  // what only the log may show
    // The script prints no ERROR line, so the notice starts with "Erro com" and the log must give
    // the exit code. The plain-language check refuses visitorData, which keeps this last line out
    // of the notice.
    QTest::newRow("yt-dlp: an exit code and a last line with a visitor id")
        << QStringLiteral("yt-dlp")
        << QByteArray("echo '[debug] Fetching player: visitorData : CgtZa2xBbWZ3eXh6' >&2\nexit 1\n")
        << QStringLiteral(
               "Erro com yt-dlp: o yt-dlp também não conseguiu baixar este vídeo; os detalhes estão no registro")
        << QStringLiteral("o yt-dlp terminou com o código 1");
    // Here yt-dlp does report an ERROR line, so the same closing sentence comes after "Erro do"
    // instead of "Erro com".
    QTest::newRow("yt-dlp: an error of its own in English")
        << QStringLiteral("yt-dlp")
        << QByteArray(
               "echo 'ERROR: [youtube] abcdefghijk: YouTube is no longer supported in this application or "
               "device.' >&2\nexit 1\n")
        << QStringLiteral(
               "Erro do yt-dlp: o yt-dlp também não conseguiu baixar este vídeo; os detalhes estão no registro")
        << QStringLiteral("YouTube is no longer supported");
    // The shell expands PWD when the script runs, so the full path varies; the expected log text
    // therefore starts at the work folder's name.
    QTest::newRow("ffmpeg: its English with the work folder's name")
        << QStringLiteral("ffmpeg")
        << QByteArray(
               "echo \"$PWD/.vostrel-HrBlXo/video.mp4: Invalid data found when processing input\" >&2\n"
               "exit 1\n")
        << QStringLiteral(
               "Erro do cliente embutido: o ffmpeg não conseguiu juntar vídeo e áudio; tente de novo ou escolha "
               "outro formato")
        << QStringLiteral(".vostrel-HrBlXo/video.mp4: Invalid data found when processing input");
}

// Runs a script in place of the real tool, so the failure passes through process handling and
// output reading before it is labelled, instead of being built by hand.
void TestFailureNotice::a_tool_s_own_words_stay_in_the_log() {
#ifndef Q_OS_LINUX
    QSKIP("the shell-script stand-ins run on Linux only");
#endif
    QFETCH(QString, tool);
    QFETCH(QByteArray, script);
    QFETCH(QString, line);
    QFETCH(QString, logged);
    // Scripts and destination are kept in separate folders, and both objects must outlive the runs
    // because their folders are deleted on destruction.
    QTemporaryDir scripts;
    QTemporaryDir destination;
    FakeJobContext context;
    QString shown;
    if (tool == u"yt-dlp") {
        // A call with --version is answered with success before the row's failing lines are
        // reached. The spaces around the argument list let the pattern match a whole argument even
        // when it is first or last.
        const QString yt_dlp =
            write_script(scripts.filePath(QStringLiteral("yt-dlp")),
                         "case \" $* \" in *' --version '*) echo 2026.12.01; exit 0;; esac\n" + script);
        ExtractorAdapter adapter(std::make_shared<YtDlpBackend>(ExtractorTools{yt_dlp, {}, {}, {}}));
        try {
            // The adapter labels its own failures, so this branch needs no labelled attempt around
            // it.
            adapter.download({QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"), destination.path(),
                              QStringLiteral("mp4_360")},
                             context);
        } catch (const DownloadError& labelled) {
            shown = labelled.text();
        }
    } else {
        const QString ffmpeg = write_script(scripts.filePath(QStringLiteral("ffmpeg")), script);
        try {
            // The MediaError from ffmpeg is rethrown as the back-end's own error with the same
            // failure value; left as it is, it would be labelled "Erro com" and not the expected
            // "Erro do".
            run_labelled_attempt<StreamBackendError>(STREAM_NAME, context, destination.path(), [&] {
                try {
                    // The first text names the task and returns in the notice as "não conseguiu
                    // juntar vídeo e áudio". The callback stays false, so the run ends by the
                    // script's exit code and not by an interruption.
                    run_ffmpeg(ffmpeg, {QStringLiteral("-i"), QStringLiteral("video.mp4")},
                               {QStringLiteral("juntar vídeo e áudio"), QStringLiteral("junção interrompida")},
                               [] { return false; });
                } catch (const MediaError& failure) {
                    throw StreamBackendError(failure.failure());  // as the join step passes it on
                }
            });
        } catch (const DownloadError& labelled) {
            shown = labelled.text();
        }
    }
    QCOMPARE(shown, line);
    verify_plain_portuguese(shown);
    QVERIFY2(context.logged().join(u'\n').contains(logged), qPrintable(context.logged().join(u'\n')));
}

// Starts a QCoreApplication without a display, enough for the network and process work here. The
// moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFailureNotice)
#include "test_failure_notice.moc"
