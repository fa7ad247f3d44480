#pragma once

#include "failure.h"

#include <QString>

#include <optional>
#include <system_error>

// Portuguese words for the common ways a write, a tool or a connection fails, each with what to do, and
// the system's own (often English) detail kept after them for the log:
// "o disco está cheio; libere espaço no disco ou escolha outra pasta (No space left on device)".

inline constexpr char16_t DISK_FULL[] = u"o disco está cheio; libere espaço no disco ou escolha outra pasta";

// A write that failed for a reason the system did not name.
inline constexpr char16_t WRITE_FAILED[] =
    u"não foi possível gravar na pasta escolhida; escolha outra pasta, por exemplo Documentos ou Música";

// The words every connection failure that means "no network here" shares.
inline constexpr char16_t NO_NETWORK[] = u"não foi possível conectar ao site; verifique a conexão com a internet";

// "words (detail)", or the words alone without a detail: the form of every such text.
QString words_with_detail(const QString& words, const QString& detail);

// The error the system gave for the last failed call of this thread (errno; GetLastError on Windows).
// Read it right after the call: later calls may change it.
std::error_code last_system_error();

// The failure `code` stands for, with `detail` (the system's own words) for the log; nothing when `code`
// is not a common case.
std::optional<Failure> known_file_failure(std::error_code code, const QString& detail);

// A write into the chosen folder that failed with `code`: the known failure, or WRITE_FAILED.
Failure write_failure(std::error_code code, const QString& detail);

// `detail` prefixed with the words for `code`, or `detail` alone when `code` is not a common case.
QString file_failure_text(std::error_code code, const QString& detail);

// The first common failure that a tool's or the system's English `text` names (as the C library, Windows,
// Python and OpenSSL word them), `text` its detail; nothing when it names none.
std::optional<Failure> system_failure_in(const QString& text);

// The words of that failure.
std::optional<QString> system_failure_words(const QString& text);

// `detail` prefixed with those words, or `detail` alone.
QString tool_failure_text(const QString& detail);
