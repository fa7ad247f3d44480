#pragma once

#include <QString>

// Where the jobs write what happened, for a user to send when a download fails.
class JobLog {
public:
    virtual ~JobLog() = default;

    // Adds `text` (one line or several); may be called from any thread.
    virtual void append(const QString& text) = 0;
    // Where a person finds it, as the notice names it.
    virtual QString location() const = 0;
};
