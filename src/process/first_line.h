#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// What a tool said when asked a one-line question, such as its version.
struct FirstLine {
    bool started = false;
    bool cancelled = false;          // stopped by the caller before the bound
    bool timed_out = false;          // still without an end when the bound passed
    std::optional<QByteArray> line;  // its first line, when it ended by itself with code 0
};

// Runs `program` in the temporary folder (whatever the current folder holds is none of the tool's
// business) and reads its first line, bounded as a whole by `limit`: a tool that writes a byte now and
// then never ends a line, and no silence limit would catch it.
FirstLine read_first_line(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                          std::chrono::milliseconds limit, const std::function<bool()>& cancelled);
