#include "failure_notice.h"

#include "base/site_refusal_texts.h"
#include "base/system_failure.h"
#include "extractor/yt_dlp_output.h"
#include "stream/network_failure.h"

#include <QDir>
#include <QRegularExpression>

#include <array>

namespace {

struct PlainCause {
    const char16_t* pattern;  // the back-ends' own Portuguese words for a failure that names no outside cause
    const char16_t* words;
};

// Failures the back-ends word in their own terms (a status code, a figure, an inner folder): each becomes
// what it means for the person. First match wins.
constexpr std::array PLAIN_CAUSES{
    PlainCause{u"criar uma pasta de trabalho",
               u"não foi possível gravar na pasta escolhida; escolha outra pasta, por exemplo Documentos ou Música"},
    PlainCause{u"fora da sua pasta de trabalho",
               u"o yt-dlp apontou como resultado um arquivo que não lhe foi pedido; nada foi usado nem apagado"},
    PlainCause{u"não foi possível iniciar o yt-dlp \\(",  // the tool's path follows
               u"não foi possível iniciar o yt-dlp; ele pode estar danificado ou bloqueado pelo antivírus"},
    PlainCause{u"ficou lenta demais",
               u"a conexão ficou lenta demais; verifique a conexão com a internet e tente de novo"},
    // The program fetching its own yt-dlp: the address is the release's, not the video's.
    PlainCause{u"baixar o yt-dlp: o servidor respondeu HTTP",
               u"não foi possível baixar o yt-dlp: o servidor de downloads recusou o pedido; tente de novo mais tarde"},
    PlainCause{u"HTTP 403", u"o site recusou a transferência do vídeo; tente de novo mais tarde"},
    PlainCause{u"HTTP 404", u"o site não encontrou o arquivo do vídeo; tente de novo mais tarde"},
    PlainCause{u"HTTP 5\\d\\d", u"o site está com problemas; tente de novo mais tarde"},
    PlainCause{u"HTTP \\d+", u"o site recusou o pedido; tente de novo mais tarde"},
    PlainCause{u"não pôde ser retomada",
               u"a conexão com o site caiu várias vezes; verifique a conexão com a internet e tente de novo"},
    PlainCause{u"intervalo|tamanho de arquivo|mais dados do que os pedidos|antes do fim do arquivo",
               u"o site interrompeu ou trocou o arquivo durante a transferência; tente de novo"},
    PlainCause{u"grande demais|resposta do site|deixou de oferecer", SITE_ODD_ANSWER_TEXT},
};

std::optional<QString> plain_cause_in(const QString& failure) {
    for (const PlainCause& cause : PLAIN_CAUSES) {
        if (QRegularExpression(QString::fromUtf16(cause.pattern)).match(failure).hasMatch()) {
            return QString::fromUtf16(cause.words);
        }
    }
    return std::nullopt;
}

std::optional<QString> site_refusal_in(const QString& failure) {
    for (const char16_t* text : SITE_REFUSAL_TEXTS) {
        if (const QString refusal = QString::fromUtf16(text); failure.contains(refusal)) {
            return refusal;
        }
    }
    return std::nullopt;
}

// The folder as written in a text: as given, or with the system's separators.
QString without_folder(QString text, const QString& save_path) {
    if (save_path.isEmpty()) {
        return text;
    }
    for (const QString& folder : {save_path, QDir::toNativeSeparators(save_path)}) {
        text.replace(QStringLiteral(" em ") + folder, QStringLiteral(" na pasta escolhida"));
        text.replace(folder, QStringLiteral("a pasta escolhida"));
    }
    return text;
}

}  // namespace

QString notice_cause(const QString& failure, const QString& save_path) {
    // The most telling cause first: a refusal of the site explains the failures that followed from it, a
    // full disk or a closed folder the failed writes.
    for (const auto find :
         {site_refusal_in, yt_dlp_cause_named_in, system_failure_named_in, network_failure_named_in, plain_cause_in}) {
        if (std::optional<QString> cause = find(failure)) {
            return *cause;
        }
    }
    return without_folder(failure, save_path);
}

DownloadError labelled_failure(QStringView label, const QString& name, const QString& failure, JobContext& context,
                               const QString& save_path) {
    context.log(name + QStringLiteral(" falhou: ") + failure);
    return DownloadError(label + name + QStringLiteral(": ") + notice_cause(failure, save_path));
}
