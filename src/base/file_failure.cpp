/*
 * Turns a failed file operation into Portuguese words followed by the detail it came with. One
 * table serves two ways in: file_failure_text matches an error code, tool_failure_text looks for
 * the C library's English text inside a message. Both scan from the top, take the first match and
 * hand the detail back unchanged when nothing matches.
 */
#include "file_failure.h"

#include <QtGlobal>

#include <array>
#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

struct CommonFailure {
    std::errc condition;
    const char16_t* words;
    const char* c_library_text;  // glibc's text, which tools print whatever the locale
};

// The disk-full entry must stay first: file_failure_text takes COMMON_FAILURES[0] for a full
// quota.
constexpr std::array COMMON_FAILURES{
    CommonFailure{std::errc::no_space_on_device, u"o disco está cheio", "No space left on device"},
    CommonFailure{std::errc::file_too_large, u"o arquivo ficou grande demais para o disco", "File too large"},
    CommonFailure{std::errc::read_only_file_system, u"a pasta é somente leitura", "Read-only file system"},
    CommonFailure{std::errc::permission_denied, u"sem permissão para gravar na pasta", "Permission denied"},
    CommonFailure{std::errc::operation_not_permitted, u"sem permissão para gravar na pasta", "Operation not permitted"},
    CommonFailure{std::errc::filename_too_long, u"o nome do arquivo é longo demais", "File name too long"},
    CommonFailure{std::errc::no_such_file_or_directory, u"a pasta não existe mais", "No such file or directory"},
    CommonFailure{std::errc::io_error, u"erro de leitura ou gravação no disco", "Input/output error"},
};

}  // namespace

QString words_with_detail(const QString& words, const QString& detail) {
    return detail.isEmpty() ? words : words + QStringLiteral(" (") + detail + u')';
}

std::error_code last_system_error() {
#ifdef Q_OS_WIN
    return {static_cast<int>(::GetLastError()), std::system_category()};
#else
    return {errno, std::generic_category()};
#endif
}

QString file_failure_text(std::error_code code, const QString& detail) {
    // Disk quotas fill up like disks; std::errc has no name for EDQUOT.
#ifdef EDQUOT
    if (code == std::error_code(EDQUOT, std::generic_category())) {
        return words_with_detail(QString::fromUtf16(COMMON_FAILURES[0].words), detail);
    }
#endif
    for (const CommonFailure& failure : COMMON_FAILURES) {
        // Comparing with an std::errc goes through the code's category, so a GetLastError code can
        // match here as well as an errno.
        if (code == failure.condition) {
            return words_with_detail(QString::fromUtf16(failure.words), detail);
        }
    }
    return detail;
}

QString tool_failure_text(const QString& detail) {
    for (const CommonFailure& failure : COMMON_FAILURES) {
        // Case-sensitive, anywhere in the message: "x.mp4: File too large" gives "o arquivo ficou
        // grande demais para o disco (x.mp4: File too large)".
        if (detail.contains(QLatin1StringView(failure.c_library_text))) {
            return words_with_detail(QString::fromUtf16(failure.words), detail);
        }
    }
    return detail;
}
