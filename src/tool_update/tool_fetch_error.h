#pragma once

#include "base/text_error.h"

// A step of fetching a tool failed; its text is one Portuguese line for the job's notice, led by
// "não foi possível baixar o yt-dlp: ".
class ToolFetchError final : public TextError {
public:
    using TextError::TextError;
};

// The line for a fetch that failed for `cause` ("sem conexão").
QString fetch_failure(const QString& cause);
