#pragma once

#include <QString>

// One line of the benchmark table: a figure against a reference measured in the same run.
struct Row {
    QString figure;
    QString measured;
    QString reference;
    double ratio;
};

inline QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }
