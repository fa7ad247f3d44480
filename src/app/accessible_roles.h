#pragma once

#include <QString>
#include <QWidget>

// What assistive technology is told of the form's widgets where Qt's own interfaces say too little:
// a row of radio buttons is a named group ("Formato"), and the footer's clickable label is a link with
// its press action. Installed once, before the widgets are asked about.
void install_accessible_roles();

// A plain row of choices, read as a group named `name` by assistive technology.
class ChoiceGroup final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChoiceGroup)

public:
    ChoiceGroup(const QString& name, QWidget* parent);
};
