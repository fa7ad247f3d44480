#pragma once

#include <QString>

#include <system_error>

// Portuguese words for the common ways a file write fails, with the system's own (often English)
// detail kept after them: "o disco está cheio (No space left on device)".

// "words (detail)", or the words alone without a detail: the form of every such text.
QString words_with_detail(const QString& words, const QString& detail);

// The error the system gave for the last failed call of this thread (errno; GetLastError on Windows).
// Read it right after the call: later calls may change it.
std::error_code last_system_error();

// `detail` prefixed with the words for `code`, or `detail` alone when `code` is not a common case.
QString file_failure_text(std::error_code code, const QString& detail);

// The same for a tool's message that ends in the C library's English text for the error, as ffmpeg's do.
QString tool_failure_text(const QString& detail);
