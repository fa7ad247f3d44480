/*
 * Looks for known English error fragments inside a longer message and gives their meaning in
 * Portuguese. The table is searched from top to bottom, and its order decides when a message holds
 * several fragments. One function returns the bare reason, and the other puts it before the
 * original message.
 */
#include "system_error_text.h"

#include <QStringView>

#include <array>

namespace {

// Both views point at string literals, so the table can be built at compile time and owns no text.
struct KnownFailure {
    QStringView english;  // as Linux, Windows, Python or OpenSSL word it
    QStringView portuguese;
};

// The first match wins, so a more telling text comes before a vaguer one it may appear with.
constexpr std::array KNOWN_FAILURES{
    KnownFailure{u"No space left on device", u"o disco está cheio"},
    KnownFailure{u"There is not enough space on the disk", u"o disco está cheio"},
    KnownFailure{u"Disk quota exceeded", u"a cota de disco se esgotou"},
    KnownFailure{u"Read-only file system", u"o disco só permite leitura"},
    KnownFailure{u"Permission denied", u"sem permissão de acesso"},
    KnownFailure{u"Access is denied", u"sem permissão de acesso"},
    KnownFailure{u"File name too long", u"o nome do arquivo é longo demais"},
    KnownFailure{u"Connection refused", u"a conexão foi recusada"},
    KnownFailure{u"actively refused", u"a conexão foi recusada"},
    KnownFailure{u"Connection reset", u"a conexão foi interrompida pelo servidor"},
    KnownFailure{u"Network is unreachable", u"a rede não está acessível"},
    KnownFailure{u"Name or service not known", u"o servidor não foi encontrado"},
    KnownFailure{u"Temporary failure in name resolution", u"o servidor não foi encontrado"},
    KnownFailure{u"No address associated with hostname", u"o servidor não foi encontrado"},
    KnownFailure{u"getaddrinfo failed", u"o servidor não foi encontrado"},
    KnownFailure{u"CERTIFICATE_VERIFY_FAILED", u"o certificado do site não pôde ser verificado"},
    KnownFailure{u"certificate verify failed", u"o certificado do site não pôde ser verificado"},
    KnownFailure{u"timed out", u"o tempo de espera se esgotou"},
};

}  // namespace

// Case is ignored but punctuation is not, which is why the certificate failure is listed both with
// underscores and with blanks. A message with both "Connection reset" and "timed out" gets the
// reason for the reset, which stands earlier.
std::optional<QString> portuguese_reason(const QString& detail) {
    for (const KnownFailure& failure : KNOWN_FAILURES) {
        if (detail.contains(failure.english, Qt::CaseInsensitive)) {
            return failure.portuguese.toString();
        }
    }
    return std::nullopt;
}

// The original words stay in the result, so passing that result in again would add the reason a
// second time.
QString with_portuguese_reason(const QString& detail) {
    const std::optional<QString> reason = portuguese_reason(detail);
    return reason ? *reason + QStringLiteral(": ") + detail : detail;
}
