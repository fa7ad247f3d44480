#pragma once

#include "base/text_error.h"

// A failure of a download step; each layer that passes one on wraps the text in its own prefix.
class DownloadError final : public TextError {
public:
    using TextError::TextError;
};
