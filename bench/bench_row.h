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

// A reference with the ratio the figure aims at.
inline QString with_goal(const QString& reference, double goal) {
    return reference + QStringLiteral("; goal ") + QString::number(goal, 'f', 2) + QStringLiteral(" or less");
}
