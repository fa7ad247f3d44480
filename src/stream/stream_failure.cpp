/*
 * Pairs what went wrong in a transfer with a failure kind and a fixed Portuguese sentence for the
 * user, while the caller's detail goes along for the log. The functions only build and return the
 * value; throwing it, for instance inside a StreamBackendError, is left to the caller. They keep
 * no state, so they can be called in any order and from several threads.
 */
#include "stream_failure.h"

#include "base/site_refusal_texts.h"
#include "network/network_failure.h"

namespace {
constexpr char16_t SLOW[] = u"a conexão ficou lenta demais; verifique a conexão com a internet e tente de novo";
constexpr char16_t REFUSED_TRANSFER[] = u"o site recusou a transferência do vídeo; tente de novo mais tarde";
constexpr char16_t NOT_FOUND[] = u"o site não encontrou o arquivo do vídeo; tente de novo mais tarde";
constexpr char16_t SITE_TROUBLE[] = u"o site está com problemas; tente de novo mais tarde";
constexpr char16_t REFUSED_REQUEST[] = u"o site recusou o pedido; tente de novo mais tarde";
constexpr char16_t CHANGED_FILE[] = u"o site interrompeu ou trocou o arquivo durante a transferência; tente de novo";
// Shared by cut_short_failure and the fallback of dropped_failure: rewording it changes both.
constexpr char16_t DROPPED[] =
    u"a conexão com o site caiu várias vezes; verifique a conexão com a internet e tente de novo";
}  // namespace

Failure slow_transfer_failure(const QString& detail) { return failure_from_words(FailureKind::network, SLOW, detail); }

Failure http_status_failure(int status, const QString& detail) {
    // The exact codes are tested before the range: 403 and 404 get their own words, 503 falls to
    // SITE_TROUBLE, and 429 or 416 to REFUSED_REQUEST.
    const char16_t* words = status == 403   ? REFUSED_TRANSFER
                            : status == 404 ? NOT_FOUND
                            : status >= 500 ? SITE_TROUBLE
                                            : REFUSED_REQUEST;
    return failure_from_words(FailureKind::site, words, detail);
}

Failure changed_file_failure(const QString& detail) {
    return failure_from_words(FailureKind::site, CHANGED_FILE, detail);
}

Failure odd_answer_failure(const QString& detail) {
    return failure_from_words(FailureKind::site, SITE_ODD_ANSWER_TEXT, detail);
}

Failure silent_server_failure(const QString& detail) {
    return failure_from_words(FailureKind::network, SITE_SLOW_TEXT, detail);
}

Failure cut_short_failure(const QString& detail) { return failure_from_words(FailureKind::network, DROPPED, detail); }

Failure dropped_failure(const Failure& last, const QString& detail) {
    // A cause of its own (no network, a busy server, a cut connection) says what the drops were.
    if (last.kind != FailureKind::unknown) {
        return last.told_as(detail);
    }
    // An unknown cause has no useful words for the user, so its log text is appended to the
    // detail, after a colon, to keep it traceable.
    return failure_from_words(FailureKind::network, DROPPED, detail + QStringLiteral(": ") + last.log_text());
}

// A cancel, by the user or by the program's close; the window logs which.
Failure closing_failure() { return {FailureKind::program, QStringLiteral("transferência interrompida")}; }
