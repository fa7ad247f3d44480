/*
 * Supplies Qt's accessibility layer with interfaces for two widget classes. Once the factory is
 * installed, Qt hands it a class name and an object; it returns a new interface, or null to leave
 * the object to Qt's other factories. A press action on the link ends in the label's own
 * activate(), the same path as a click.
 */
#include "accessible_roles.h"

#include "clickable_label.h"

#include <QAccessibleWidget>

#include <mutex>

namespace {

class GroupInterface final : public QAccessibleWidget {
public:
    explicit GroupInterface(QWidget* group) : QAccessibleWidget(group, QAccessible::Grouping) {}
};

// A link: its text is its name, Enter or a reader's press action opens it.
class LinkInterface final : public QAccessibleWidget {
public:
    explicit LinkInterface(ClickableLabel* label) : QAccessibleWidget(label, QAccessible::Link), label_(label) {}

    QString text(QAccessible::Text kind) const override {
        // A name set explicitly on the label wins over its visible text.
        if (kind == QAccessible::Name && label_->accessibleName().isEmpty()) {
            return label_->text();
        }
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            label_->activate();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    ClickableLabel* label_;
};

// The casts are unchecked and rest on the class name alone, so renaming either widget class means
// changing its string here.
QAccessibleInterface* form_interface(const QString& class_name, QObject* object) {
    if (class_name == u"ChoiceGroup") {
        return new GroupInterface(static_cast<QWidget*>(object));
    }
    if (class_name == u"ClickableLabel") {
        return new LinkInterface(static_cast<ClickableLabel*>(object));
    }
    return nullptr;
}

}  // namespace

void install_accessible_roles() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(form_interface); });
}

ChoiceGroup::ChoiceGroup(const QString& name, QWidget* parent) : QWidget(parent) { setAccessibleName(name); }
