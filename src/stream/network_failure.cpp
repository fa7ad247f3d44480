#include "network_failure.h"

#include "base/system_failure.h"

#include <array>

namespace {

constexpr char16_t NO_TLS[] =
    u"o suporte a conexões seguras (TLS) não está disponível neste computador; reinstale o Vostrel-Tube Downloader";
constexpr char16_t REFUSED[] = u"o site recusou a conexão; verifique a conexão com a internet e tente de novo";
constexpr char16_t CONNECTION_CUT[] = u"a conexão com o site caiu; verifique a conexão com a internet e tente de novo";
constexpr char16_t SITE_SLOW[] = u"o site demorou demais para responder; tente de novo daqui a pouco";
constexpr char16_t NO_SAFE_CONNECTION[] =
    u"a conexão segura com o site falhou; confira a data e a hora do computador e a rede";
constexpr char16_t SITE_MISLED[] =
    u"o site respondeu de um jeito que este programa não aceita; tente de novo mais tarde";
constexpr char16_t PROXY[] = u"o proxy da rede não permitiu a conexão; confira as configurações de proxy do computador";

constexpr std::array ALL_WORDS{NO_NETWORK,         REFUSED,     CONNECTION_CUT, SITE_SLOW,
                               NO_SAFE_CONNECTION, SITE_MISLED, PROXY,          NO_TLS};

const char16_t* words_for(QNetworkReply::NetworkError error, const QString& detail) {
    // Without a TLS backend Qt fails every secure request with this text, under varying codes.
    if (detail.contains(QLatin1StringView("TLS initialization failed"))) {
        return NO_TLS;
    }
    switch (error) {
        case QNetworkReply::HostNotFoundError:
            return NO_NETWORK;
        case QNetworkReply::ConnectionRefusedError:
            return REFUSED;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return CONNECTION_CUT;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:  // our own aborts carry their own text: this is Qt's stall limit
            return SITE_SLOW;
        case QNetworkReply::SslHandshakeFailedError:
            return NO_SAFE_CONNECTION;
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return SITE_MISLED;
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return PROXY;
        default:
            return nullptr;
    }
}

}  // namespace

QString network_failure_text(QNetworkReply::NetworkError error, const QString& detail) {
    const char16_t* words = words_for(error, detail);
    if (words == nullptr) {
        return detail;
    }
    return words_with_detail(QString::fromUtf16(words), detail);
}

std::optional<QString> network_failure_named_in(const QString& text) {
    for (const char16_t* words : ALL_WORDS) {
        if (const QString known = QString::fromUtf16(words); text.contains(known)) {
            return known;
        }
    }
    return std::nullopt;
}
