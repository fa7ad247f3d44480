#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate activity bar: a block that moves back and forth, one step per timer tick.
class ActivityBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityBar)

public:
    explicit ActivityBar(QWidget* parent = nullptr);

    void start(int step_interval_ms);
    void stop();
    bool is_running() const { return timer_.isActive(); }
    int step_interval() const { return timer_.interval(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    QTimer timer_;
    int position_ = 0;  // 0..STEPS, where the block sits along the bar
    int direction_ = 1;
};
