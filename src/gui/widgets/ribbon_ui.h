#pragma once

#include <QAction>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <QWidget>

#include <array>

class QHBoxLayout;
class QTabWidget;

// Command icons are drawn at run time from a text glyph, so no icon files ship.
struct IconGlyph {
    const char* name;
    const char* glyph;
};

inline constexpr std::array<IconGlyph, 57> ICON_GLYPHS = {{
    {"add", "+"},
    {"open", "\u25A3"},
    {"folder", "\u25B0"},
    {"stack", "\u25A4"},
    {"up", "\u2191"},
    {"arrange", "\u25A6"},
    {"zoom_in", "+"},
    {"zoom_out", "\u2212"},
    {"fit_all", "\u2922"},
    {"fit_width", "\u2194"},
    {"delete", "\u00D7"},
    {"save", "\u2713"},
    {"merge", "\u21C9"},
    {"split", "\u2301"},
    {"previous", "\u25C0"},
    {"next", "\u25B6"},
    {"page_edit", "\u25A5"},
    {"heading", "H#"},
    {"annotation", "\u270E"},
    {"move_left", "\u2190"},
    {"move_right", "\u2192"},
    {"rotate_left", "\u21B6"},
    {"rotate_right", "\u21B7"},
    {"undo", "\u21BA"},
    {"redo", "\u21BB"},
    {"extract", "\u21E7"},
    {"insert", "\u2295"},
    {"select", "\u2316"},
    {"text", "T"},
    {"note", "\u25B0"},
    {"highlight", "\u25B1"},
    {"rect", "\u25A1"},
    {"ellipse", "\u25CB"},
    {"arrow", "\u279C"},
    {"freehand", "\u3030"},
    {"stamp", "\u5370"},
    {"date_stamp", "\u65E5"},
    {"manage", "\u2699"},
    {"style", "A"},
    {"edit", "\u270E"},
    {"search", "\u2315"},
    {"filter", "\u25BC"},
    {"close", "\u00D7"},
    {"navigation", "N"},
    {"tags", "#"},
    {"background", "BG"},
    {"info", "i"},
    {"layout", "\u25A6"},
    {"thumbnails", "\u25A5"},
    {"line_width", "W"},
    {"line_style", "\u224B"},
    {"fill", "\u25A0"},
    {"opacity", "%"},
    {"arrow_style", "\u21E5"},
    {"text_color", "A"},
    {"print", "\u2399"},
    {"print_preview", "\u2399\u2315"},
}};

// The glyph drawn for an icon name: its table entry, or else the name's first
// two characters (the whole name when shorter).
QString icon_glyph(const QString& name);

// Point size of a glyph: 16 for one character or less, 11 for longer glyphs.
int icon_point_size(const QString& glyph);

// A 38 x 38 rounded square with the name's glyph centred in it.
QIcon make_icon(const QString& name, const QString& color = QStringLiteral("#235a97"));

// An action parented to `parent` with the icon make_icon(icon_name); made
// checkable when asked, given the shortcut and tool tip when not empty.
QAction* make_action(QObject* parent, const QString& text, const QString& icon_name, bool checkable = false,
                     const QKeySequence& shortcut = {}, const QString& tooltip = {});

// A titled box of large tool buttons (label under the icon) and other controls.
class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    explicit RibbonGroup(const QString& title, QWidget* parent = nullptr);

    // Creates an action (parented to the group) shown as a tool button whose
    // trigger calls `slot` on `context` (any Qt-connectable callable).
    template <typename Receiver, typename Slot>
    QAction* add_action(const QString& text, const QString& icon_name, const Receiver* context, Slot slot,
                        bool checkable = false, const QKeySequence& shortcut = {},
                        const QString& tooltip = {})
    {
        QAction* action = make_action(this, text, icon_name, checkable, shortcut, tooltip);
        connect(action, &QAction::triggered, context, std::move(slot));
        _add_tool_button(action);
        return action;
    }

    // Shows an existing action as a tool button; a non-empty text or icon name
    // replaces the action's own (wherever else the action is shown too).
    QAction* add_existing_action(QAction* action, const QString& text = {}, const QString& icon_name = {});

    // Adds a control, with a centred caption above it when `label` is not empty.
    QWidget* add_widget(QWidget* widget, const QString& label = {});

    void add_separator();

    QWidget* content = nullptr;
    QHBoxLayout* content_layout = nullptr;

private:
    void _add_tool_button(QAction* action);
};

// One ribbon page: groups from the left in the order of adding, free space at the right.
class RibbonTab : public QWidget {
    Q_OBJECT
public:
    explicit RibbonTab(QWidget* parent = nullptr);

    RibbonGroup* add_group(const QString& title);
};

// The tabbed command surface: fixed height, all the width it is given.
class RibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr);

    RibbonTab* add_tab(const QString& title);
    void set_current_tab(int index);

    QTabWidget* tabs = nullptr;
};
