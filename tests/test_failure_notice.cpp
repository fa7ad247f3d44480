/*
 * Checks the one-line notice shown when a download attempt fails. Each table row supplies a raw
 * failure text and the exact line expected from it; the test throws the text inside
 * `run_labelled_attempt`, catches the relabelled `DownloadError` and compares its text. It then
 * checks that foreign words, codes and paths stayed out of the line and that the raw text reached
 * the fake context's log. A last test calls `notice_cause` directly with a failure that has no
 * known cause.
 */
#include "backends/labelled_attempt.h"
#include "base/site_refusal_texts.h"
#include "base/system_failure.h"
#include "download/download_error.h"
#include "extractor/yt_dlp_output.h"
#include "stream/network_failure.h"
#include "stream/stream_backend.h"
#include "support/fake_job_context.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Passed to the code under test as the chosen folder and also built into some failure texts. Its
// slashes matter: if the path leaked into a notice, the slash check in the table test would catch
// it.
const QString FOLDER = QStringLiteral("/home/ana/Músicas");

// A back-end's text after yt-dlp failed with `error_output`, as the extractor words it: the known cause, then
// yt-dlp's own report.
QString yt_dlp_text(const QByteArray& error_output) {
    // With no recognised cause, `value_or` leaves the part before the colon empty and the text
    // begins with ": ". The rows built here therefore depend on the recogniser as well as on the
    // notice: each expects a line that names a cause.
    return yt_dlp_failure_cause(error_output).value_or(QString()) + QStringLiteral(": ") +
           yt_dlp_error_text(error_output);
}

}  // namespace

// Qt Test runs the private slots as tests, except that a slot ending in `_data` supplies the rows
// for the slot of the same name without the suffix. Renaming one of the pair means renaming the
// other.
class TestFailureNotice final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void each_cause_is_one_portuguese_line_with_what_to_do_data();
    void each_cause_is_one_portuguese_line_with_what_to_do();
    void a_text_without_a_known_cause_is_kept_without_the_folder();
};

void TestFailureNotice::each_cause_is_one_portuguese_line_with_what_to_do_data() {
    // The columns must exist before the first row, and each row must stream a bool and two
    // QStrings in this order. `QFETCH` later looks the columns up by these names and types.
    QTest::addColumn<bool>("own_error");  // the back-end's own kind of failure, or another
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");
    // The two labels differ by one word: "Erro do" is expected when the back-end throws its own
    // error type, "Erro com" when another kind of error passes through it. The first column of
    // each row must agree with the label used in its last.
    const QString stream_label = QStringLiteral("Erro do cliente embutido: ");
    const QString other_label = QStringLiteral("Erro com cliente embutido: ");
    QTest::newRow("private") << true
                             << QString::fromUtf16(SITE_PRIVATE_TEXT) + QStringLiteral(": This video is private")
                             << stream_label + QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    QTest::newRow("age") << true
                         << QString::fromUtf16(SITE_AGE_RESTRICTED_TEXT) +
                                QStringLiteral(": Sign in to confirm your age")
                         << stream_label + QStringLiteral(
                                               "o vídeo tem restrição de idade e só abre com login no site; este "
                                               "programa não entra na sua conta, tente outro vídeo");
    QTest::newRow("bot check") << true
                               << QString::fromUtf16(SITE_BOT_CHECK_TEXT) +
                                      QStringLiteral(": Sign in to confirm you’re not a bot")
                               << stream_label + QStringLiteral(
                                                     "o site pediu para confirmar que você não é um robô (está "
                                                     "bloqueando esta conexão); tente de novo daqui a meia hora ou "
                                                     "em outra rede");
    // The failure has three layers: what was being done, the known cause, and the system's own
    // English message. Only the cause and its advice are expected in the notice, so both the "não
    // foi possível gravar" opening and "No space left on device" must go.
    QTest::newRow("full disk") << true
                               << QStringLiteral("não foi possível gravar o arquivo: ") +
                                      file_failure_text(std::make_error_code(std::errc::no_space_on_device),
                                                        QStringLiteral("No space left on device"))
                               << stream_label +
                                      QStringLiteral(
                                          "o disco está cheio; libere espaço no disco ou escolha outra pasta");
    QTest::newRow("read-only, in an inner folder")
        << true
        << QStringLiteral("não foi possível criar uma pasta de trabalho em ") + FOLDER + QStringLiteral(": ") +
               file_failure_text(std::make_error_code(std::errc::read_only_file_system),
                                 QStringLiteral("Read-only file system"))
        << stream_label + QStringLiteral(
                              "a pasta escolhida é somente leitura; escolha outra pasta, por exemplo Documentos ou "
                              "Música");
    // A failure that is not of the back-end's own type, hence `false` and the "Erro com" label.
    // The cause after the label is worked out in the same way.
    QTest::newRow("no permission") << false
                                   << QStringLiteral("não foi possível criar o arquivo do MP3: ") +
                                          file_failure_text(std::make_error_code(std::errc::permission_denied),
                                                            QStringLiteral("Permission denied"))
                                   << other_label + QStringLiteral(
                                                        "sem permissão para gravar na pasta escolhida; escolha outra "
                                                        "pasta, por exemplo Documentos ou Música");
    // Here the network message is in Portuguese and holds a host name; the next row's is in
    // English. Both expect the same line, so the notice must not depend on the language of that
    // message.
    QTest::newRow("no network") << true
                                << QStringLiteral("falha de rede: ") +
                                       network_failure_text(QNetworkReply::HostNotFoundError,
                                                            QStringLiteral("Servidor www.youtube.com não encontrado"))
                                << stream_label + QStringLiteral(
                                                      "não foi possível conectar ao site; verifique a conexão com a "
                                                      "internet");
    QTest::newRow("no network after retries")
        << true
        << QStringLiteral("a transferência caiu e não pôde ser retomada (5 tentativas): ") +
               network_failure_text(QNetworkReply::HostNotFoundError, QStringLiteral("Host x not found"))
        << stream_label + QStringLiteral("não foi possível conectar ao site; verifique a conexão com a internet");
    // The same words, "o servidor respondeu HTTP", occur in three rows with different results: 503
    // after retries means the site has problems, a bare 403 means it refused the transfer, and 404
    // while fetching yt-dlp blames the download server. Both the code and the text before it
    // matter.
    QTest::newRow("server busy after retries")
        << true
        << QStringLiteral("a transferência caiu e não pôde ser retomada (5 tentativas): o servidor respondeu HTTP 503")
        << stream_label + QStringLiteral("o site está com problemas; tente de novo mais tarde");
    QTest::newRow("stream refused in small ranges")
        << true << QStringLiteral("o servidor respondeu HTTP 403")
        << stream_label + QStringLiteral("o site recusou a transferência do vídeo; tente de novo mais tarde");
    // The figures are all shorter than three digits, so of the later checks only the one for KiB
    // and MiB would notice them if they leaked.
    QTest::newRow("slow transfer") << true
                                   << QStringLiteral(
                                          "a transferência ficou lenta demais: menos de 8 KiB em 30 s (2 MiB de 9 MiB)")
                                   << stream_label + QStringLiteral(
                                                         "a conexão ficou lenta demais; verifique a conexão com a "
                                                         "internet e tente de novo");

    const QString yt_dlp = QStringLiteral("Erro do yt-dlp: ");
    QTest::newRow("yt-dlp: private")
        << true
        << yt_dlp_text(
               "ERROR: [youtube] abcdefghijk: Private video. Sign in if you've been granted access to this "
               "video\n")
        << yt_dlp + QStringLiteral("o vídeo é privado; só quem publicou pode assistir");
    // The expected line reuses the site constant, so this row requires that text to follow the
    // label unchanged.
    QTest::newRow("yt-dlp: bot check")
        << true
        << yt_dlp_text(
               "ERROR: [youtube] abcdefghijk: Sign in to confirm you're not a bot. Use --cookies-from-browser "
               "or --cookies for the authentication.\n")
        << yt_dlp + QString::fromUtf16(SITE_BOT_CHECK_TEXT);
    QTest::newRow("yt-dlp: no network")
        << true
        << yt_dlp_text(
               "ERROR: [youtube] abcdefghijk: Unable to download API page: <urlopen error [Errno -3] "
               "Temporary failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary failure "
               "in name resolution')))\n")
        << yt_dlp + QStringLiteral("não foi possível conectar ao site; verifique a conexão com a internet");
    // Put together by hand instead of through `yt_dlp_text`, because "Conversion failed!" says
    // nothing about a disk; the cause has to be placed in front.
    QTest::newRow("yt-dlp: full disk") << true
                                       << QString::fromUtf16(DISK_FULL) +
                                              QStringLiteral(": ERROR: Postprocessing: Conversion failed!")
                                       << yt_dlp + QString::fromUtf16(DISK_FULL);
    QTest::newRow("yt-dlp: forbidden")
        << true << yt_dlp_text("ERROR: unable to download video data: HTTP Error 403: Forbidden\n")
        << yt_dlp + QStringLiteral("o site recusou o acesso ao vídeo; tente de novo mais tarde");
    QTest::newRow("yt-dlp: rate limit") << true
                                        << yt_dlp_text(
                                               "ERROR: [youtube] abcdefghijk: HTTP Error 429: Too Many Requests\n")
                                        << yt_dlp + QString::fromUtf16(SITE_RATE_LIMIT_TEXT);
    QTest::newRow("yt-dlp: format")
        << true << yt_dlp_text("ERROR: [youtube] abcdefghijk: Requested format is not available\n")
        << yt_dlp + QStringLiteral(
                        "o formato pedido não está disponível para este vídeo; escolha outro formato ou tente outro "
                        "vídeo");
    QTest::newRow("yt-dlp: unreadable page")
        << true << yt_dlp_text("ERROR: [youtube] abcdefghijk: Unable to extract initial player response\n")
        << yt_dlp + QStringLiteral(
                        "o yt-dlp não reconheceu ou não conseguiu ler a página do vídeo; quase sempre é um yt-dlp "
                        "antigo demais para o site");
    // The path lies outside `FOLDER`, so replacing the chosen folder is not enough to hide it. The
    // expected line drops the path altogether and rewords the cause.
    QTest::newRow("yt-dlp: a file it was not asked for")
        << false
        << QStringLiteral(
               "o yt-dlp apontou como resultado um arquivo fora da sua pasta de trabalho; nada foi usado nem "
               "apagado: /etc/passwd")
        << QStringLiteral(
               "Erro com yt-dlp: o yt-dlp apontou como resultado um arquivo que não lhe foi pedido; nada "
               "foi usado nem apagado");
    QTest::newRow("yt-dlp that does not start")
        << false
        << QStringLiteral("não foi possível iniciar o yt-dlp (/opt/ferramentas/yt-dlp): execve: Permission denied")
        << QStringLiteral(
               "Erro com yt-dlp: não foi possível iniciar o yt-dlp; ele pode estar danificado ou bloqueado pelo "
               "antivírus");
    // The expected line keeps the step that failed, unlike the disk and network rows, because the
    // advice concerns fetching the tool and not the video.
    QTest::newRow("yt-dlp not fetched") << false
                                        << QStringLiteral(
                                               "não foi possível baixar o yt-dlp: o servidor respondeu HTTP 404")
                                        << QStringLiteral(
                                               "Erro com yt-dlp: não foi possível baixar o yt-dlp: o servidor de "
                                               "downloads recusou o pedido; tente de novo mais tarde");
}

void TestFailureNotice::each_cause_is_one_portuguese_line_with_what_to_do() {
    QFETCH(bool, own_error);
    QFETCH(QString, failure);
    QFETCH(QString, line);
    // The name is derived from the expected line, which saves a fourth column. Both "Erro do
    // yt-dlp: " and "Erro com yt-dlp: " contain this piece, and no row for the embedded client
    // does.
    const bool yt_dlp = line.contains(u"yt-dlp: ");
    const QString name = yt_dlp ? QStringLiteral("yt-dlp") : QStringLiteral("cliente embutido");
    FakeJobContext context;
    // Stays empty if the attempt ends without throwing, and the comparison below then fails, as no
    // expected line is empty.
    QString shown;
    try {
        // `StreamBackendError` stands for the back-end's own error type in the yt-dlp rows too;
        // only `name` changes between the two back-ends. A row with `own_error` false throws the
        // general `DownloadError` instead.
        run_labelled_attempt<StreamBackendError>(name, context, FOLDER, [&] {
            if (own_error) {
                throw StreamBackendError(failure);
            }
            throw DownloadError(failure);
        });
    } catch (const DownloadError& labelled) {
        shown = labelled.text();
    }
    QCOMPARE(shown, line);
    // The site's, the system's and the tool's own words, codes and paths stay out of the notice…
    static const QRegularExpression english(
        QStringLiteral(R"(\b(the|is|this|video|private|error|failed|not|found|space|left|denied|file|system|sign|)"
                       R"(bot|temporary|name|resolution|urlopen|forbidden|requests|unable)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    // Whole words only, so "Erro" passes although "error" is listed, and "vídeo" passes because of
    // its accent while "video" would not. On failure the captured word is printed.
    QVERIFY2(!english.match(shown).hasMatch(), qPrintable(english.match(shown).captured()));
    // Three digits in a row catch HTTP status codes, and the last class catches both kinds of path
    // separator. Short numbers are allowed.
    QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral(R"(\d{3}|HTTP|Errno|MiB|KiB|[/\\])"))),
             qPrintable(shown));
    // …and go to the log whole.
    QVERIFY2(context.logged().join(u'\n').contains(failure), qPrintable(context.logged().join(u'\n')));
}

void TestFailureNotice::a_text_without_a_known_cause_is_kept_without_the_folder() {
    const QString failure =
        QStringLiteral("não foi possível marcar o arquivo em ") + FOLDER + QStringLiteral(": Unknown error 1234");
    // "em " plus the folder becomes "na pasta escolhida", so the preposition changes along with
    // the path. The rest stays, even the English words and the number 1234, which the table test
    // would refuse: without a known cause they are the only clue left to show.
    QCOMPARE(notice_cause(failure, FOLDER),
             QStringLiteral("não foi possível marcar o arquivo na pasta escolhida: Unknown error 1234"));
}

// Runs the tests with a core application, so no display is needed. The moc include after it is
// required because the `Q_OBJECT` class is defined in a source file, and it must come after the
// class.
QTEST_GUILESS_MAIN(TestFailureNotice)
#include "test_failure_notice.moc"
