#pragma once

#include "base/text_error.h"

// A failure of an ffmpeg step, its text in Portuguese for the user.
class MediaError final : public TextError {
public:
    using TextError::TextError;
};
