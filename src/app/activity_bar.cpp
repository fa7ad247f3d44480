/*
 * Paints a bar that is empty when stopped, shows a moving block while the share is unknown and
 * fills up once it is known. start, stop and show_share change the state, then ask for a repaint
 * and announce the new value; the timer drives advance, which only moves the block. The accessible
 * object keeps no state of its own and reads the widget each time it is asked.
 */
#include "activity_bar.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {
constexpr int STEPS = 100;           // one crossing of the bar takes this many ticks
constexpr double BLOCK_SHARE = 0.2;  // the moving block covers a fifth of the bar
constexpr int PERCENT = 100;

// A progress bar to assistive technology: the share done in percent, or a range of 0 to 0 while the
// share is unknown, as a busy QProgressBar tells it.
class AccessibleActivityBar final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleActivityBar(ActivityBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            // The cast picks the value interface's part of the object. With two base classes that
            // part has its own address, which a plain conversion of this to void* would miss.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value && bar()->share()) {
            return QString::number(currentValue().toInt()) + u'%';
        }
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return ActivityBar::percent_of(bar()->share()); }
    void setCurrentValue(const QVariant& /*value*/) override {}  // it shows, nobody sets it
    // While running without a share the maximum equals the minimum, 0, which marks the bar as
    // busy. A stopped bar has the range 0 to 100 with the value 0.
    QVariant maximumValue() const override { return bar()->is_running() && !bar()->share() ? 0 : PERCENT; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    const ActivityBar* bar() const { return static_cast<const ActivityBar*>(widget()); }
};

// Qt asks installed factories about objects of other classes too; nullptr leaves those to the next
// factory.
QAccessibleInterface* accessible_activity_bar(const QString& class_name, QObject* object) {
    auto* bar = qobject_cast<ActivityBar*>(object);
    return bar != nullptr && class_name == QLatin1String("ActivityBar") ? new AccessibleActivityBar(bar) : nullptr;
}

}  // namespace

ActivityBar::ActivityBar(QWidget* parent) : QWidget(parent) {
    // A static initializer runs once, so the factory is installed with the first bar and not again
    // for each further one.
    static const bool accessible = (QAccessible::installFactory(accessible_activity_bar), true);
    Q_UNUSED(accessible)
    connect(&timer_, &QTimer::timeout, this, &ActivityBar::advance);
}

// Cuts off rather than rounds, so 0.999 gives 99 and 100 appears only when the share reaches 1.
int ActivityBar::percent_of(std::optional<double> share) { return share ? int(*share * PERCENT) : 0; }

// Reads share_, so call it after the new share is stored.
void ActivityBar::tell_assistive_technology() {
    QAccessibleValueChangeEvent changed(this, percent_of(share_));
    QAccessible::updateAccessibility(&changed);
}

void ActivityBar::start(int step_interval_ms) {
    running_ = true;
    share_.reset();
    timer_.start(step_interval_ms);
    update();
    tell_assistive_technology();
}

void ActivityBar::stop() {
    running_ = false;
    share_.reset();
    timer_.stop();
    position_ = 0;
    direction_ = 1;
    update();
    tell_assistive_technology();
}

// Figures that come after stop are ignored, and an unchanged share causes neither a repaint nor an
// announcement.
void ActivityBar::show_share(std::optional<double> share) {
    if (!running_ || share == share_) {
        return;
    }
    share_ = share;
    if (share_) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        // Without an argument the timer takes up the interval that start gave it.
        timer_.start();
    }
    update();
    tell_assistive_technology();
}

void ActivityBar::advance() {
    // Turns before the step that would leave the range: at position 100 moving right, the
    // direction flips and the block goes to 99.
    if (position_ + direction_ < 0 || position_ + direction_ > STEPS) {
        direction_ = -direction_;
    }
    position_ += direction_;
    update();
}

void ActivityBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // so it is made smaller to keep the right and bottom edges visible.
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
    // For a groove 200 wide the block width is 40 and the travel 160: position 0 starts at x = 1,
    // and position 100 at 161, ending at 199, just inside the border. Multiplying before the
    // division matters, as position_ / STEPS alone would be 0 until the last step.
    const QRect block(groove.left() + 1 + travel * position_ / STEPS, groove.top() + 1, block_width - 1,
                      groove.height() - 1);
    painter.fillRect(block, palette().color(QPalette::Highlight));
}
