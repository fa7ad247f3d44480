#pragma once

#include "failure.h"

#include <QByteArray>
#include <QString>

#include <exception>

// A failure thrown on its way up; every layer's kinds of failure derive from it. It carries the failure's
// value; thrown with a text alone, that text is an unknown kind's cause.
class TextError : public std::exception {
public:
    explicit TextError(QString text) : TextError(failure_from_text(std::move(text))) {}
    explicit TextError(const Failure& failure) : TextError(failure.log_text(), failure) {}

    // The whole text, for the log.
    const QString& text() const noexcept { return text_; }
    const Failure& failure() const noexcept { return failure_; }
    const char* what() const noexcept override { return utf8_.constData(); }

protected:
    // A text of its own beside the value (a labelled line of the notice).
    TextError(QString text, const Failure& failure)
        : text_(std::move(text)), utf8_(text_.toUtf8()), failure_(failure) {}

private:
    QString text_;
    QByteArray utf8_;
    Failure failure_;
};

// The text of any caught failure, for the log.
QString failure_text(const std::exception& failure);

// The value of any caught failure: a TextError's own; anything else is the program's fault, its
// English kept for the log.
Failure failure_of(const std::exception& failure);
