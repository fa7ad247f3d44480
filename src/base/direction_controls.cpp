/*
 * Drops the direction marks from a by-value copy, so the caller's text stays as it was.
 */
#include "direction_controls.h"

bool is_direction_control(QChar character) {
    const char16_t code = character.unicode();
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
           code == 0x200F || code == 0x061C;
}

QString without_direction_controls(QString text) {
    text.removeIf(is_direction_control);
    return text;
}
