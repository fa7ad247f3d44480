#pragma once

#include <QString>

#include <optional>

// What the first of the common system failures named in `detail` means, in Portuguese ("o disco está
// cheio" for "No space left on device"); nothing when it names none.
std::optional<QString> portuguese_reason(const QString& detail);

// `detail` (a tool's or the system's own words, usually English) led by what it means in Portuguese
// when it holds one of the common system failures ("o disco está cheio: … No space left on device");
// otherwise `detail` unchanged.
QString with_portuguese_reason(const QString& detail);
