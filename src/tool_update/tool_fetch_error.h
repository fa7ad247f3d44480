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
