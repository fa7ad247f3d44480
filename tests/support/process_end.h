#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <csignal>
#endif

// Whether the process `pid` has ended (or is only a zombie waiting to be reaped) within ten seconds.
inline bool ends_soon(qint64 pid) {
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return true;  // already gone
    }
    const DWORD waited = WaitForSingleObject(process, 10000);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0;
#else
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
        const bool zombie = stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        if (::kill(static_cast<pid_t>(pid), 0) != 0 || zombie) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
#endif
}

// The command lines of the running processes that contain `text` (Linux; elsewhere none are seen).
inline QStringList processes_naming(const QString& text) {
    QStringList found;
#ifdef Q_OS_LINUX
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ")) {
            continue;
        }
        const QString line = QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
        if (line.contains(text)) {
            found.append(line);
        }
    }
#else
    Q_UNUSED(text)
#endif
    return found;
}
