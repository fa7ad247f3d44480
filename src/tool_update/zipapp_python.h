#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// yt-dlp's zipapp (its release for systems other than Windows) runs on the system's python3, which must be
// 3.11 or later.

// What `python3 --version` printed ("Python 3.11.7") is new enough for it.
bool python_runs_zipapp(const QByteArray& version_output);

// Why the zipapp could not run here, in Portuguese; nothing when python3 is there and new enough. Runs
// python3 once: not for the UI thread.
std::optional<QString> zipapp_python_problem(const std::function<bool()>& cancelled);
