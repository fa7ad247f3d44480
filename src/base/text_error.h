#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure that carries a human-readable text; every layer's kinds of failure derive from it.
class TextError : public std::exception {
public:
    explicit TextError(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}

    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};

// The text of any caught failure, for error lines shown to the user.
QString failure_text(const std::exception& failure);
