#include "mp3_length.h"

#include "mp4_structure.h"
#include "webm_duration.h"

#include <cmath>

namespace {
constexpr double DURATION_TOLERANCE_S = 0.5;        // an encoder's padding and frame rounding, plus…
constexpr double DURATION_TOLERANCE_SHARE = 0.005;  // …a share of the length for sources that state it loosely
}  // namespace

std::optional<double> stated_seconds(const QString& path) {
    if (const std::optional<double> seconds = mp4_sound_seconds(path)) {
        return seconds;
    }
    return webm_seconds(path);
}

QString short_mp3_text(double mp3_seconds, double source_seconds) {
    const double tolerance = DURATION_TOLERANCE_S + DURATION_TOLERANCE_SHARE * source_seconds;
    if (mp3_seconds >= source_seconds - tolerance) {
        return {};
    }
    return QStringLiteral("o MP3 ficou incompleto (") + QString::number(std::lround(mp3_seconds)) +
           QStringLiteral(" s de ") + QString::number(std::lround(source_seconds)) + QStringLiteral(" s)");
}

Failure short_mp3_failure(const QString& short_text) {
    return {FailureKind::tool, short_text};  // its figures tell how much is missing
}
