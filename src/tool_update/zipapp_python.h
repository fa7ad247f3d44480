#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// yt-dlp's zipapp (its release for systems other than Windows) runs on the system's python3, which must be
// 3.11 or later.

// What `python3 --version` printed ("Python 3.11.7") is new enough for it.
bool python_runs_zipapp(const QByteArray& version_output);

// What this machine's python3 is to the zipapp.
struct ZipappPython {
    enum class State { fit, missing, old, broken };
    State state = State::missing;
    QString version;  // as it named itself ("3.9.2"), for an old one
};

// Runs python3 once (found on the absolute folders of PATH): not for the UI thread. One that is there but does
// not start, fails or names no version is broken, not old.
ZipappPython zipapp_python(const std::function<bool()>& cancelled);

// Why the zipapp cannot run on it, in Portuguese, naming what this machine has; empty for a fit one.
QString zipapp_python_problem(const ZipappPython& python);
