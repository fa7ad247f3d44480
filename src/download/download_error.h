#pragma once

#include "base/text_error.h"

// A failure of a download step; a back-end's comes as the labelled line of the notice, carrying the
// failure that caused it unchanged.
class DownloadError final : public TextError {
public:
    using TextError::TextError;
    DownloadError(QString line, const Failure& cause) : TextError(std::move(line), cause) {}
};
