/*
 * Builds a plain two-row toolbar: the bar creates titled groups, and a group turns actions into
 * buttons and hosts other controls. The order on screen is the order of the calls, since add_group
 * ignores the key and restore_layout does nothing. The namespace lets these classes exist beside
 * global ones of the same names. Widgets are parented to the bar or to a group and are deleted
 * with it.
 */
#pragma once

// Stand-in for the compact annotation toolbar until its module is in the tree:
// the few operations the annotation editor calls, without drags or storage.

#include "gui/widgets/ribbon_ui.h"

#include <QAction>
#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace compact_bar_standin {

class ColorPaletteButton : public QToolButton {
    Q_OBJECT
public:
    // A name that QColor cannot read leaves the colour invalid until a valid one is set.
    ColorPaletteButton(const QString& text, const QString& color, QWidget* parent = nullptr)
        : QToolButton(parent)
        , _color(color)
    {
        setText(text);
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    QColor color() const { return _color; }
    QString color_name() const { return _color.name(); }
    // An unreadable name becomes an invalid QColor, which the other overload ignores, so the
    // previous colour stays.
    void set_color(const QString& value) { set_color(QColor(value)); }
    void set_color(const QColor& value)
    {
        if (value.isValid()) {
            _color = value;
        }
    }

signals:
    void colorChanged(const QString& color);

private:
    QColor _color;
};

class CompactToolGroup : public QFrame {
    Q_OBJECT
public:
    explicit CompactToolGroup(const QString& title, QWidget* parent = nullptr)
        : QFrame(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(3, 2, 3, 1);
        content = new QWidget(this);
        content_layout = new QHBoxLayout(content);
        content_layout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(content);
        column->addWidget(new QLabel(title, this), 0, Qt::AlignHCenter);
    }

    // The action belongs to the group, and its button follows it through setDefaultAction, so
    // callers change the action rather than the button.
    template <typename Receiver, typename Slot>
    QAction* add_action(const QString& text, const QString& icon_name, const Receiver* context, Slot slot,
                        bool checkable = false, const QKeySequence& shortcut = {}, const QString& tooltip = {})
    {
        auto* action = new QAction(make_icon(icon_name), text, this);
        action->setCheckable(checkable);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
        }
        // Left unset, the tooltip of a QAction falls back to its text.
        if (!tooltip.isEmpty()) {
            action->setToolTip(tooltip);
        }
        connect(action, &QAction::triggered, context, std::move(slot));
        auto* button = new QToolButton(content);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        content_layout->addWidget(button);
        return action;
    }
    // Without a label the control goes straight into the row; with one it is put in a box below
    // its caption. Either way the control itself is returned, not the box.
    QWidget* add_widget(QWidget* widget, const QString& label = {})
    {
        if (label.isEmpty()) {
            content_layout->addWidget(widget);
            return widget;
        }
        auto* box = new QWidget(content);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(1, 0, 1, 0);
        column->addWidget(new QLabel(label, box), 0, Qt::AlignHCenter);
        column->addWidget(widget);
        content_layout->addWidget(box);
        return widget;
    }
    void add_separator() {}

    QWidget* content = nullptr;
    QHBoxLayout* content_layout = nullptr;
};

class CompactAnnotationBar : public QFrame {
    Q_OBJECT
public:
    explicit CompactAnnotationBar(QWidget* parent = nullptr)
        : QFrame(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(3, 2, 3, 2);
        // The loop variable is a reference to the pointer, so the assignment fills the member
        // array.
        for (auto*& row : rows) {
            row = new QHBoxLayout;
            // The stretch keeps the groups to the left and must stay last, as add_group inserts
            // just before it.
            row->addStretch(1);
            column->addLayout(row);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    CompactToolGroup* add_group(int row, const QString& title, const QString& = {})
    {
        // The row is a bare layout without a widget of its own, so the bar is the parent.
        auto* group = new CompactToolGroup(title, this);
        // Row numbers outside 0 and 1 go to the nearest row, so 5 means the second one.
        QHBoxLayout* layout = rows[std::clamp(row, 0, 1)];
        layout->insertWidget(layout->count() - 1, group);
        return group;
    }
    void restore_layout() {}

private:
    std::array<QHBoxLayout*, 2> rows{};
};

} // namespace compact_bar_standin
