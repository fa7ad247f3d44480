#pragma once

#include <QLabel>

// A label that works as a link: a press of the left mouse button, or Enter or Space while it has the
// keyboard's focus, which Tab gives it, reports a click. To assistive technology it is a link
// (accessible_roles.h).
class ClickableLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClickableLabel)

public:
    explicit ClickableLabel(const QString& text, QWidget* parent = nullptr);
    // What a click does; assistive technology's press action comes here.
    void activate() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
