/*
 * Turns a caught exception into text, taking TextError's own QString without decoding its UTF-8
 * what().
 */
#include "text_error.h"

QString failure_text(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const TextError*>(&failure)) {
        return own->text();
    }
    return QString::fromLocal8Bit(failure.what());
}
