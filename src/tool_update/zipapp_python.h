#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// yt-dlp's zipapp (its release for systems other than Windows) runs on the system's python3, which must be
// 3.11 or later.

// A python3 that cannot name its version in this is broken.
inline constexpr std::chrono::seconds PYTHON_VERSION_READ_LIMIT{30};

// Whether what `python3 --version` printed ("Python 3.11.7") is new enough for it; nothing when it
// names no version.
std::optional<bool> python_runs_zipapp(const QByteArray& version_output);

// Why the zipapp could not run here, in Portuguese (python3 missing, broken or too old); nothing when
// python3 is there and new enough, or the read was cancelled. Runs python3 once: not for the UI thread.
std::optional<QString> zipapp_python_problem(const std::function<bool()>& cancelled,
                                             std::chrono::milliseconds limit = PYTHON_VERSION_READ_LIMIT);
