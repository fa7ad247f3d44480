#include "system_failure.h"

#include <QStringView>
#include <QtGlobal>

#include <array>
#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Room for the longest list, the four texts for a failed name lookup; shorter lists leave empty
// views at their end.
constexpr std::size_t MAX_TEXTS = 4;

// Shared by the entries for permission_denied and operation_not_permitted, so both read the same
// to the user.
constexpr char16_t NO_PERMISSION[] =
    u"sem permissão para gravar na pasta escolhida; escolha outra pasta, por exemplo Documentos ou Música";

// A text named in a header, taken whole by its size.
template <std::size_t N>
constexpr QStringView shared_words(const char16_t (&text)[N]) {
    return {text, qsizetype(N - 1)};
}

struct CommonFailure {
    // Empty for failures recognised by their text alone, such as a failed certificate check;
    // file_failure_text passes over those.
    std::optional<std::errc> condition;  // the system's code for it, where it has one
    QStringView words;
    std::array<QStringView, MAX_TEXTS> texts;  // how tools and systems word it in English
};

// The first match of a text wins, so a more telling entry comes before a vaguer one it may appear with.
// Made when the program starts, not by the compiler: a view of a text of another file is no constant
// expression where QStringView checks its pointer (a Debug build with UBSan).
const std::array COMMON_FAILURES{
    CommonFailure{std::errc::no_space_on_device,
                  shared_words(DISK_FULL),
                  {u"No space left on device", u"There is not enough space on the disk", u"Disk quota exceeded"}},
    CommonFailure{std::errc::file_too_large,
                  u"o arquivo ficou grande demais para o disco; escolha uma pasta em outro disco",
                  {u"File too large"}},
    CommonFailure{std::errc::read_only_file_system,
                  u"a pasta escolhida é somente leitura; escolha outra pasta, por exemplo Documentos ou Música",
                  {u"Read-only file system"}},
    CommonFailure{std::errc::permission_denied, NO_PERMISSION, {u"Permission denied", u"Access is denied"}},
    CommonFailure{std::errc::operation_not_permitted, NO_PERMISSION, {u"Operation not permitted"}},
    CommonFailure{std::errc::filename_too_long,
                  u"o nome do arquivo é longo demais; escolha uma pasta mais perto da raiz do disco",
                  {u"File name too long"}},
    CommonFailure{std::errc::io_error,
                  u"erro de leitura ou gravação no disco; verifique o disco ou escolha outra pasta",
                  {u"Input/output error"}},
    CommonFailure{std::errc::connection_refused,
                  u"a conexão foi recusada; verifique a conexão com a internet",
                  {u"Connection refused", u"actively refused"}},
    CommonFailure{std::errc::connection_reset,
                  u"a conexão foi interrompida pelo servidor; verifique a conexão com a internet e tente de novo",
                  {u"Connection reset"}},
    CommonFailure{std::errc::network_unreachable, shared_words(NO_NETWORK), {u"Network is unreachable"}},
    CommonFailure{std::nullopt,
                  shared_words(NO_NETWORK),
                  {u"Name or service not known", u"Temporary failure in name resolution",
                   u"No address associated with hostname", u"getaddrinfo failed"}},
    CommonFailure{std::nullopt,
                  u"o certificado do site não pôde ser verificado; confira a data e a hora do computador e a rede",
                  {u"CERTIFICATE_VERIFY_FAILED", u"certificate verify failed"}},
    CommonFailure{std::errc::timed_out,
                  u"o tempo de espera se esgotou; verifique a conexão com a internet e tente de novo",
                  {u"timed out"}},
    // Last: a missing file is named in many messages that have a more telling cause.
    CommonFailure{std::errc::no_such_file_or_directory,
                  u"a pasta escolhida não existe mais; escolha a pasta de novo",
                  {u"No such file or directory"}},
};

#ifdef Q_OS_WIN
// Windows' own causes that have no std::errc of their own (the C library calls them "no such file").
struct WindowsFailure {
    DWORD code;
    QStringView words;
};
constexpr std::array WINDOWS_FAILURES{
    WindowsFailure{ERROR_INVALID_NAME, u"o nome tem caracteres que o Windows não aceita; escolha outra pasta"},
    WindowsFailure{ERROR_INVALID_DRIVE, u"a unidade da pasta escolhida não existe; escolha outra pasta"},
    WindowsFailure{ERROR_NOT_READY, u"a unidade da pasta escolhida não está pronta; conecte-a ou escolha outra pasta"},
};
#endif

}  // namespace

// Looks for the Portuguese words, not the English ones: a text built by words_with_detail gives
// back its words without the bracketed detail. Nothing is returned when no table entry's words
// occur in it.
std::optional<QString> system_failure_named_in(const QString& text) {
#ifdef Q_OS_WIN
    for (const WindowsFailure& failure : WINDOWS_FAILURES) {
        if (text.contains(failure.words)) {
            return failure.words.toString();
        }
    }
#endif
    for (const CommonFailure& failure : COMMON_FAILURES) {
        if (text.contains(failure.words)) {
            return failure.words.toString();
        }
    }
    return std::nullopt;
}

QString words_with_detail(const QString& words, const QString& detail) {
    return detail.isEmpty() ? words : words + QStringLiteral(" (") + detail + u')';
}

// The category travels with the number, because the same number means different things as an errno
// and as a GetLastError value.
std::error_code last_system_error() {
#ifdef Q_OS_WIN
    return {static_cast<int>(::GetLastError()), std::system_category()};
#else
    return {errno, std::generic_category()};
#endif
}

QString file_failure_text(std::error_code code, const QString& detail) {
#ifdef Q_OS_WIN
    // The table holds GetLastError values, so a generic code with an equal number must not be
    // looked up in it. This runs before the common table, whose broader conditions could otherwise
    // claim the code with less exact words.
    if (code.category() == std::system_category()) {
        for (const WindowsFailure& failure : WINDOWS_FAILURES) {
            if (static_cast<DWORD>(code.value()) == failure.code) {
                return words_with_detail(failure.words.toString(), detail);
            }
        }
    }
#endif
    // Disk quotas fill up like disks; std::errc has no name for EDQUOT.
#ifdef EDQUOT
    if (code == std::error_code(EDQUOT, std::generic_category())) {
        // Entry 0 is the disk-full one and has to stay at the top of the table for this.
        return words_with_detail(COMMON_FAILURES[0].words.toString(), detail);
    }
#endif
    for (const CommonFailure& failure : COMMON_FAILURES) {
        // The condition is checked for a value before it is read, since some entries have none.
        if (failure.condition && code == *failure.condition) {
            return words_with_detail(failure.words.toString(), detail);
        }
    }
    return detail;
}

// Table order decides, not the position in the text: a message with both "timed out" and
// "Connection reset" gets the words for the reset, whose entry stands earlier.
std::optional<QString> system_failure_words(const QString& text) {
    for (const CommonFailure& failure : COMMON_FAILURES) {
        for (const QStringView english : failure.texts) {
            // Every text contains the empty string, so without the first test the unused fourth
            // place of the disk-full entry would match any message that has none of its three
            // texts. Case is ignored: "permission denied" matches like "Permission denied".
            if (!english.isEmpty() && text.contains(english, Qt::CaseInsensitive)) {
                return failure.words.toString();
            }
        }
    }
    return std::nullopt;
}

QString tool_failure_text(const QString& detail) {
    const std::optional<QString> words = system_failure_words(detail);
    // An unrecognised message passes through unchanged, so the tool's own words are not lost.
    return words ? words_with_detail(*words, detail) : detail;
}
