#pragma once

#include <QSignalSpy>
#include <QStringList>

// The first argument of every emission a spy recorded, as text (the status lines a window showed).
inline QStringList signal_texts(const QSignalSpy& spy) {
    QStringList texts;
    for (const QList<QVariant>& call : spy) {
        texts.append(call.at(0).toString());
    }
    return texts;
}
