#include "blocking_http.h"

#include "stream_backend.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace {
constexpr int STALL_LIMIT_MS = 30000;  // no byte for this long ends a transfer (connecting included)
constexpr int CANCEL_POLL_MS = 100;
constexpr int MAX_REDIRECTS = 5;
constexpr qint64 READ_BUFFER = qint64(1024) * 1024;  // bounds what Qt holds in memory per reply
}  // namespace

BlockingHttp::BlockingHttp(SiteConfig config, std::function<bool()> cancelled)
    : config_(std::move(config)),
      cancelled_(std::move(cancelled)),
      network_(std::make_unique<QNetworkAccessManager>()) {}

BlockingHttp::~BlockingHttp() = default;

QNetworkRequest BlockingHttp::request_for(const QUrl& url, const Headers& headers) const {
    QNetworkRequest request(url);
    request.setTransferTimeout(STALL_LIMIT_MS);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);  // the HTTP/1.1 path is the tested one
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    return request;
}

void BlockingHttp::wait_for(QNetworkReply& reply_ref, const std::function<void(QNetworkReply&)>& on_data) {
    QNetworkReply* reply = &reply_ref;
    reply->setReadBufferSize(READ_BUFFER);
    QEventLoop loop;
    QString refusal;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        try {
            on_data(*reply);
        } catch (const StreamBackendError& failure) {
            refusal = failure.text();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        if (is_allowed_url(target, config_.media_host_suffixes + QStringList{config_.player_endpoint.host()},
                           config_.required_scheme)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            refusal = QStringLiteral("redirecionamento para um endereço fora do site: ") + target.host();
            reply->abort();
        }
    });
    QTimer cancel_poll;
    QObject::connect(&cancel_poll, &QTimer::timeout, reply, [&] {
        if (cancelled_()) {
            refusal = QStringLiteral("transferência interrompida porque o programa está sendo fechado");
            reply->abort();
        }
    });
    cancel_poll.start(CANCEL_POLL_MS);
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (refusal.isEmpty() && reply->bytesAvailable() > 0 && reply->error() == QNetworkReply::NoError) {
        on_data(*reply);
    }
    if (!refusal.isEmpty()) {
        throw StreamBackendError(refusal);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        throw StreamBackendError(QStringLiteral("o servidor respondeu HTTP ") + QString::number(status), status);
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw StreamBackendError(QStringLiteral("falha de rede: ") + reply->errorString());
    }
}

BlockingHttp::PostAnswer BlockingHttp::post(const QUrl& url, const Headers& headers, const QByteArray& body,
                                            qint64 limit) {
    if (!is_allowed_url(url, {config_.player_endpoint.host()}, config_.required_scheme)) {
        throw StreamBackendError(QStringLiteral("endereço fora do site recusado"));
    }
    PostAnswer answer;
    const std::unique_ptr<QNetworkReply> reply(network_->post(request_for(url, headers), body));
    const auto read = [&](QNetworkReply& arriving) {
        answer.body += arriving.readAll();
        if (answer.body.size() > limit) {
            throw StreamBackendError(QStringLiteral("resposta do site grande demais"));
        }
    };
    try {
        wait_for(*reply, read);
    } catch (const StreamBackendError& failure) {
        if (failure.http_status() == 0) {
            throw;
        }
        read(*reply);  // what was left of the refusal's body
        answer.status = failure.http_status();
        return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return answer;
}

namespace {

// "bytes FIRST-LAST/TOTAL", TOTAL possibly "*".
void read_content_range(const QByteArray& header, BlockingHttp::RangeAnswer& answer) {
    static const QRegularExpression pattern(QStringLiteral(R"(^bytes\s+(\d+)-(\d+)/(\d+|\*)$)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch()) {
        throw StreamBackendError(QStringLiteral("o servidor respondeu sem um intervalo válido"));
    }
    answer.first_byte = match.captured(1).toLongLong();
    if (match.captured(3) != u"*") {
        answer.total = match.captured(3).toLongLong();
    }
}

}  // namespace

BlockingHttp::RangeAnswer BlockingHttp::get_range(const QUrl& url, qint64 first, qint64 last, const Headers& headers,
                                                  QIODevice& sink) {
    if (!is_allowed_url(url, config_.media_host_suffixes, config_.required_scheme)) {
        throw StreamBackendError(QStringLiteral("endereço de stream fora do site recusado: ") + url.host());
    }
    Headers with_range = headers;
    with_range.append({"Range", "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last)});
    RangeAnswer answer;
    const std::unique_ptr<QNetworkReply> reply(network_->get(request_for(url, with_range)));
    bool checked = false;
    const auto check_head = [&](QNetworkReply& arriving) {
        answer.status = arriving.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool known = false;
        const qint64 length = arriving.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known) {
            answer.content_length = length;
        }
        if (answer.status == 206) {
            read_content_range(arriving.rawHeader("Content-Range"), answer);
            if (answer.first_byte != first) {
                throw StreamBackendError(QStringLiteral("o servidor enviou outro intervalo do arquivo"));
            }
        } else if (answer.status == 200 && first != 0) {
            throw StreamBackendError(QStringLiteral("o servidor não atende pedidos de intervalo"));
        }
        checked = true;
    };
    wait_for(*reply, [&](QNetworkReply& arriving) {
        if (!checked) {
            check_head(arriving);
        }
        if (answer.status >= 300) {
            return;  // an error body; wait_for reports the status
        }
        const QByteArray data = arriving.readAll();
        if (answer.status == 206 && answer.bytes_written + data.size() > last - first + 1) {
            throw StreamBackendError(QStringLiteral("o servidor enviou mais dados do que os pedidos"));
        }
        if (sink.write(data) != data.size()) {
            throw StreamBackendError(QStringLiteral("não foi possível gravar o arquivo: ") + sink.errorString());
        }
        answer.bytes_written += data.size();
    });
    if (!checked) {
        check_head(*reply);
    }
    return answer;
}
