#pragma once

#include "download/download_error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

// Small helpers the tests share: whole files in and out, stand-in scripts, and the text an attempt
// failed with.

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// A shell script at `path` that runs `body`, made executable: a stand-in for a tool. Returns `path`.
inline QString write_script(const QString& path, const QByteArray& body) {
    write_file(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text `attempt` failed with as a DownloadError, or "" when it succeeded.
inline QString failure_of(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const DownloadError& failure) {
        return failure.text();
    }
    return {};
}
