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

// What this machine's python3 is to the zipapp.
struct ZipappPython {
    enum class State { fit, missing, old, broken };
    State state = State::fit;
    QString problem;  // why the zipapp cannot run on it, in Portuguese, naming what this machine has
    QString version;  // as it named itself ("3.9.2"), for an old one
};

// Runs python3 once (found on the absolute folders of PATH): not for the UI thread. Only a python3 that
// names its version is old or new: one that is there but does not start, fails, hangs or answers something
// else is broken. A read that was cancelled counts as fit: nothing was learnt, and the job stops at its
// next look.
ZipappPython zipapp_python(const std::function<bool()>& cancelled,
                           std::chrono::milliseconds limit = PYTHON_VERSION_READ_LIMIT);
