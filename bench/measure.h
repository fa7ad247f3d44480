#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

// Small measuring helpers for the benchmark (Linux: memory comes from /proc).
namespace measure {

inline double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

// Milliseconds `work` takes, median of `runs`.
inline double median_ms(int runs, const std::function<void()>& work) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// Milliseconds each of `works` takes in each of `runs`, the works taking turns so that a change of the
// machine's load meets all of them alike.
inline QList<QList<double>> interleaved_ms(int runs, const QList<std::function<void()>>& works) {
    QList<QList<double>> times(works.size());
    for (int i = 0; i < runs; ++i) {
        for (qsizetype w = 0; w < works.size(); ++w) {
            QElapsedTimer timer;
            timer.start();
            works[w]();
            times[w].append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    return times;
}

// The medians of interleaved_ms.
inline QList<double> interleaved_median_ms(int runs, const QList<std::function<void()>>& works) {
    QList<double> medians;
    for (const QList<double>& one : interleaved_ms(runs, works)) {
        medians.append(median(one));
    }
    return medians;
}

// The median of the ratios of runs taken in turns: on a machine whose load comes and goes, steadier
// than the ratio of two medians, as each ratio compares runs made moments apart.
inline double median_ratio(const QList<double>& measured, const QList<double>& reference) {
    QList<double> ratios;
    for (qsizetype i = 0; i < std::min(measured.size(), reference.size()); ++i) {
        ratios.append(measured[i] / reference[i]);
    }
    return median(ratios);
}

// A field of /proc/self/status in KiB: "VmRSS" now, "VmHWM" the peak.
inline qint64 status_kib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

}  // namespace measure
