#include "network_failure.h"

#include "base/system_failure.h"

namespace {

const char16_t* words_for(QNetworkReply::NetworkError error, const QString& detail) {
    // Without a TLS backend Qt fails every secure request with this text, under varying codes.
    if (detail.contains(QLatin1StringView("TLS initialization failed"))) {
        return u"o suporte a conexões seguras (TLS) não está disponível neste computador";
    }
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return u"o servidor recusou a conexão";
        case QNetworkReply::RemoteHostClosedError:
            return u"o servidor fechou a conexão antes do fim";
        case QNetworkReply::HostNotFoundError:
            return u"servidor não encontrado; verifique a conexão com a internet";
        case QNetworkReply::TimeoutError:
            return u"o servidor demorou demais para responder";
        case QNetworkReply::OperationCanceledError:  // our own aborts carry their own text: this is Qt's stall limit
            return u"o servidor parou de enviar dados";
        case QNetworkReply::SslHandshakeFailedError:
            return u"a conexão segura falhou: o certificado do servidor não pôde ser verificado ou foi recusado";
        case QNetworkReply::TooManyRedirectsError:
            return u"o servidor redirecionou a transferência vezes demais (redirecionamento em ciclo)";
        case QNetworkReply::InsecureRedirectError:
            return u"o servidor redirecionou para um endereço sem criptografia";
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return u"a conexão com a rede caiu";
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return u"o proxy da rede não permitiu a conexão";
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
