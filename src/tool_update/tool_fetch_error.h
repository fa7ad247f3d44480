#pragma once

#include "base/text_error.h"

// A step of fetching a tool failed; its text is one Portuguese line for the job's notice, led by
// "não foi possível baixar o yt-dlp: " (or the name of the tool being fetched).
class ToolFetchError final : public TextError {
public:
    using TextError::TextError;
};

// The line for a fetch of yt-dlp that failed for `cause` ("sem conexão").
QString fetch_failure(const QString& cause);
// The same for the tool `tool` ("Deno").
QString fetch_failure(const QString& tool, const QString& cause);

// The failure of a fetch of `tool` that met `cause`: its cause led by the line above.
Failure fetch_failure_of(const Failure& cause, const QString& tool = QStringLiteral("yt-dlp"));
// The same for a cause of the fetch's own, `detail` for the log.
Failure fetch_failure_of(const QString& cause, const QString& detail = {}, FailureKind kind = FailureKind::tool);
