#pragma once

#include <QString>

// Where the jobs write what happened, for a user to send when a download fails.
class JobLog {
public:
    virtual ~JobLog() = default;

    // Adds `text` (one line or several); may be called from any thread.
    virtual void append(const QString& text) = 0;
    // Where a person finds it, as the notice names it: a path they can type or paste.
    virtual QString location() const = 0;
    // The file itself, for the program to open it; empty when the log is no file.
    virtual QString file_path() const { return {}; }
};
