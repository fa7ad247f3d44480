/*
 * Composes a failure's texts and derives new failures from it; `led_by` and `told_as` change a
 * copy, leaving the original as it was.
 */
#include "failure.h"

QString Failure::words() const { return action.isEmpty() ? cause : cause + QStringLiteral("; ") + action; }

QString Failure::log_text() const {
    const QString said = words();
    // A detail equal to the words would otherwise be logged twice.
    if (detail.isEmpty() || detail == said) {
        return said;
    }
    return said.isEmpty() ? detail : said + QStringLiteral(": ") + detail;
}

Failure Failure::led_by(const QString& lead) const {
    Failure led = *this;
    led.cause = lead + cause;
    return led;
}

Failure Failure::told_as(const QString& more) const {
    Failure told = *this;
    told.detail = detail.isEmpty() ? more : more + QStringLiteral(": ") + detail;
    return told;
}

Failure failure_from_words(FailureKind kind, QStringView words, QString detail) {
    // "a; b; c" gives cause "a" and action "b; c"; without "; " the whole text is the cause.
    const qsizetype split = words.indexOf(u"; ");
    if (split < 0) {
        return {kind, words.toString(), {}, std::move(detail)};
    }
    return {kind, words.left(split).toString(), words.mid(split + 2).toString(), std::move(detail)};
}

Failure failure_from_text(QString text) { return {FailureKind::unknown, std::move(text)}; }
