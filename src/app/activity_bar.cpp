#include "activity_bar.h"

#include <QPainter>

namespace {
constexpr int STEPS = 100;           // one crossing of the bar takes this many ticks
constexpr double BLOCK_SHARE = 0.2;  // the moving block covers a fifth of the bar
}  // namespace

ActivityBar::ActivityBar(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, &ActivityBar::advance);
}

void ActivityBar::start(int step_interval_ms) {
    running_ = true;
    share_.reset();
    timer_.start(step_interval_ms);
    update();
}

void ActivityBar::stop() {
    running_ = false;
    share_.reset();
    timer_.stop();
    position_ = 0;
    direction_ = 1;
    update();
}

void ActivityBar::show_share(std::optional<double> share) {
    if (!running_ || share == share_) {
        return;
    }
    share_ = share;
    if (share_) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        timer_.start();
    }
    update();
}

void ActivityBar::advance() {
    if (position_ + direction_ < 0 || position_ + direction_ > STEPS) {
        direction_ = -direction_;
    }
    position_ += direction_;
    update();
}

void ActivityBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect groove = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(groove);
    if (!running_) {
        return;
    }
    if (share_) {
        const QRect filled(groove.left() + 1, groove.top() + 1, int((groove.width() - 1) * *share_),
                           groove.height() - 1);
        painter.fillRect(filled, palette().color(QPalette::Highlight));
        return;
    }
    const int block_width = static_cast<int>(groove.width() * BLOCK_SHARE);
    const int travel = groove.width() - block_width;
    const QRect block(groove.left() + 1 + travel * position_ / STEPS, groove.top() + 1, block_width - 1,
                      groove.height() - 1);
    painter.fillRect(block, palette().color(QPalette::Highlight));
}
