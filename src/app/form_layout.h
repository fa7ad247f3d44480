#pragma once

#include <QBoxLayout>
#include <QWidget>

// Box-layout helpers for the form. A padding belongs to the element it surrounds, so a hidden
// element takes its padding away with it.
namespace form_layout {

// A container whose children stack from the top, with `pady` pixels above and below them.
inline QWidget* make_section(QWidget* parent, int pady, QVBoxLayout*& layout) {
    auto* section = new QWidget(parent);
    layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, pady, 0, pady);
    layout->setSpacing(0);
    return section;
}

// Makes `row` a row whose children line up from the left, with `pady` pixels above and below them.
inline QWidget* make_row_of(QWidget* row, int pady, QHBoxLayout*& layout) {
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, pady, 0, pady);
    layout->setSpacing(0);
    return row;
}

inline QWidget* make_row(QWidget* parent, int pady, QHBoxLayout*& layout) {
    return make_row_of(new QWidget(parent), pady, layout);
}

// Adds `widget` to a vertical stack with `pady` pixels of space above and below it.
inline void add_padded(QBoxLayout* layout, QWidget* widget, int pady, Qt::Alignment alignment = {}) {
    layout->addSpacing(pady);
    layout->addWidget(widget, 0, alignment);
    layout->addSpacing(pady);
}

// Width of `chars` average characters in the font the widget will show, as the form's sizes are given.
// Polishing first applies the font set for the widget's kind, which a widget under construction lacks.
inline int chars_wide(QWidget* widget, int chars) {
    widget->ensurePolished();
    return widget->fontMetrics().averageCharWidth() * chars;
}

}  // namespace form_layout
