/*
 * Maps a Qt network error code to a Failure in Portuguese, using one table for both kinds of peer.
 * network_failure first looks in the detail for a missing TLS backend, then has cause_of find the
 * row of the code, and takes from it the words for the site or for the release host. A code
 * without a row gets that peer's general words. network_failure_text reduces the site's result to
 * one text.
 */
#include "network_failure.h"

#include "base/system_failure.h"

#include <array>

namespace {

constexpr char16_t NO_TLS[] =
    u"o suporte a conexões seguras (TLS) não está disponível neste computador; reinstale o Vostrel-Tube Downloader";
constexpr char16_t REFUSED[] = u"o site recusou a conexão; verifique a conexão com a internet e tente de novo";
constexpr char16_t CONNECTION_CUT[] = u"a conexão com o site caiu; verifique a conexão com a internet e tente de novo";
constexpr char16_t NO_SAFE_CONNECTION[] =
    u"a conexão segura com o site falhou; confira a data e a hora do computador e a rede";
constexpr char16_t SITE_MISLED[] =
    u"o site respondeu de um jeito que este programa não aceita; tente de novo mais tarde";
constexpr char16_t PROXY[] = u"o proxy da rede não permitiu a conexão; confira as configurações de proxy do computador";
constexpr char16_t OTHER[] = u"a conexão com o site falhou; verifique a conexão com a internet e tente de novo";

// The release host's short words, as the fetch's line ends ("não foi possível baixar o yt-dlp: sem conexão").
constexpr char16_t FETCH_NO_CONNECTION[] = u"sem conexão";
constexpr char16_t FETCH_CUT[] = u"a transferência foi interrompida";
constexpr char16_t FETCH_CERTIFICATE[] = u"o certificado do servidor não pôde ser verificado";
constexpr char16_t FETCH_OTHER[] = u"falha de rede";

// N counts the closing zero, which the view must leave out: "sem conexão" has 11 characters, so N
// is 12 and the length 11. The view copies nothing and stays valid because the texts are static
// arrays.
template <std::size_t N>
constexpr QStringView words(const char16_t (&text)[N]) {
    return {text, qsizetype(N - 1)};
}

// The proxy row fills all five places; a longer list needs a higher number to compile.
constexpr std::size_t MOST_ERRORS = 5;

struct NetworkCause {
    std::array<QNetworkReply::NetworkError, MOST_ERRORS> errors;  // the unused ones stay NoError
    QStringView site_words;
    QStringView release_words;
};

// Rows are searched from the top and the first match wins, so a code belongs in one row only.
constexpr std::array NETWORK_CAUSES{
    NetworkCause{{QNetworkReply::HostNotFoundError}, words(NO_NETWORK), words(FETCH_NO_CONNECTION)},
    NetworkCause{{QNetworkReply::ConnectionRefusedError}, words(REFUSED), words(FETCH_NO_CONNECTION)},
    NetworkCause{{QNetworkReply::RemoteHostClosedError}, words(CONNECTION_CUT), words(FETCH_CUT)},
    NetworkCause{{QNetworkReply::TemporaryNetworkFailureError, QNetworkReply::NetworkSessionFailedError,
                  QNetworkReply::UnknownNetworkError},
                 words(CONNECTION_CUT),
                 words(FETCH_NO_CONNECTION)},
    // Our own aborts carry their own failure: a cancel here is Qt's stall limit.
    NetworkCause{{QNetworkReply::TimeoutError, QNetworkReply::OperationCanceledError},
                 words(SITE_SLOW_TEXT),
                 words(FETCH_NO_CONNECTION)},
    NetworkCause{{QNetworkReply::SslHandshakeFailedError}, words(NO_SAFE_CONNECTION), words(FETCH_CERTIFICATE)},
    NetworkCause{{QNetworkReply::TooManyRedirectsError, QNetworkReply::InsecureRedirectError},
                 words(SITE_MISLED),
                 words(FETCH_OTHER)},
    NetworkCause{{QNetworkReply::ProxyConnectionRefusedError, QNetworkReply::ProxyConnectionClosedError,
                  QNetworkReply::ProxyNotFoundError, QNetworkReply::ProxyTimeoutError,
                  QNetworkReply::ProxyAuthenticationRequiredError},
                 words(PROXY),
                 words(FETCH_NO_CONNECTION)},
};

// Points into the static table, so the result needs no owner; null for NoError and for a code no
// row lists.
const NetworkCause* cause_of(QNetworkReply::NetworkError error) {
    for (const NetworkCause& cause : NETWORK_CAUSES) {
        for (const QNetworkReply::NetworkError listed : cause.errors) {
            // Without the second test NoError would match the first row, whose four unused places
            // hold it.
            if (listed == error && listed != QNetworkReply::NoError) {
                return &cause;
            }
        }
    }
    return nullptr;
}

}  // namespace

Failure network_failure(QNetworkReply::NetworkError error, const QString& detail, NetworkPeer peer) {
    // Without a TLS backend Qt fails every secure request with this text, under varying codes.
    if (detail.contains(QLatin1StringView("TLS initialization failed"))) {
        // Decided before the code and the peer are looked at, so both peers get these words, and
        // the kind is program, not network.
        return failure_from_words(FailureKind::program, words(NO_TLS), detail);
    }
    const NetworkCause* cause = cause_of(error);
    if (peer == NetworkPeer::release_host) {
        // The short words go in whole, as they end another sentence; the site's longer ones below
        // pass through failure_from_words.
        return {FailureKind::network, (cause ? cause->release_words : words(FETCH_OTHER)).toString(), {}, detail};
    }
    return failure_from_words(FailureKind::network, cause ? cause->site_words : words(OTHER), detail);
}

// Leaves the peer at its default, the site.
QString network_failure_text(QNetworkReply::NetworkError error, const QString& detail) {
    return words_with_detail(network_failure(error, detail).words(), detail);
}
