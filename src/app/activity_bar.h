#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>

// An activity bar: while the share of the work done is unknown, a block that moves back and forth, one
// step per timer tick; once it is known, the bar filled to that share. Assistive technology sees a
// progress bar with the share in percent.
class ActivityBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityBar)

public:
    explicit ActivityBar(QWidget* parent = nullptr);

    void start(int step_interval_ms);
    void stop();
    bool is_running() const { return running_; }
    // While running: a share (0..1) fills the bar to it; none sets the block moving again.
    void show_share(std::optional<double> share);
    std::optional<double> share() const { return share_; }
    // The share in whole percent, 0 while none is known.
    static int percent_of(std::optional<double> share);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    void tell_assistive_technology();

    QTimer timer_;
    bool running_ = false;
    std::optional<double> share_;
    int position_ = 0;  // 0..STEPS, where the block sits along the bar
    int direction_ = 1;
};
