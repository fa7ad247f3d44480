#pragma once

#include <QFile>
#include <QIODevice>

#include <mutex>

// Where one range's bytes go: the part file from `at` on. The ranges of a stream arrive at once over
// several connections into the one part file, each at its own offset; `lock` keeps each write at its
// place. Writes that fail keep the system's words for why as the error string.
class PartWindow final : public QIODevice {
public:
    PartWindow(QFile& part, std::mutex& lock, qint64 at);

    bool isSequential() const override { return true; }
    // Where the next byte goes: the end of what this window wrote.
    qint64 at() const { return at_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QFile& part_;
    std::mutex& lock_;
    qint64 at_;
};
