#pragma once

#include <QAction>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QPoint>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include "gui/widgets/ribbon_ui.h"

#include <array>

class QDrag;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;

class CompactAnnotationBar;
class CompactToolGroup;

// MIME type of a group drag; the data is the dragged group's key in UTF-8.
inline constexpr char GROUP_MIME[] = "application/x-quillfern-annotation-group";

inline constexpr std::array<const char*, 25> THEME_COLORS = {
    "#000000", "#404040", "#7f7f7f", "#bfbfbf", "#ffffff", "#1f4e78", "#5b9bd5", "#9dc3e6", "#ddebf7",
    "#843c0c", "#ed7d31", "#f4b183", "#fce4d6", "#7f6000", "#ffc000", "#ffd966", "#fff2cc", "#375623",
    "#70ad47", "#a9d18e", "#e2f0d9", "#7030a0", "#a64dff", "#c9a7eb", "#eadcf8",
};

inline constexpr std::array<const char*, 12> STANDARD_COLORS = {
    "#c00000", "#ff0000", "#ff6600", "#ffc000", "#ffff00", "#92d050",
    "#00b050", "#00b0f0", "#0070c0", "#002060", "#7030a0", "#ff00ff",
};

// A swatch: a rounded square of `color` with a grey outline on a transparent ground.
QIcon _color_icon(const QColor& color, int size = 24);

// A grid of swatch buttons, filled row by row.
class PaletteGrid : public QWidget {
    Q_OBJECT
public:
    explicit PaletteGrid(const QStringList& colors, int columns = 6, QWidget* parent = nullptr);

signals:
    void colorSelected(const QString& color);
};

// A tool button showing its colour; pressing it opens a palette menu of theme
// colours, standard colours and "その他の色…" (the colour dialog).
class ColorPaletteButton : public QToolButton {
    Q_OBJECT
public:
    explicit ColorPaletteButton(const QString& text, const QString& color, QWidget* parent = nullptr);

    QColor color() const { return _color; }
    QString color_name() const { return _color.name(); }
    // Takes `value` when it is a valid colour and refreshes the icon; emits nothing.
    void set_color(const QString& value);
    void set_color(const QColor& value);
    // The colour dialog, titled "{caption}を選択"; a choice emits colorChanged.
    void choose_custom_color();

    QMenu* palette_menu() const { return _menu; }

signals:
    void colorChanged(const QString& color);

private:
    void _pick(const QString& color);
    void _refresh();

    QColor _color;
    QString _caption;
    QMenu* _menu = nullptr;
};

// The title of a group, and the handle by which it is dragged.
class GroupDragHandle : public QLabel {
    Q_OBJECT
public:
    GroupDragHandle(const QString& title, CompactToolGroup* group);

    // The drag a move past the drag distance runs (not yet started): the group's
    // key as GROUP_MIME data and a snapshot of the group at most 420 pixels wide.
    QDrag* _make_drag(const QPoint& hot_spot);

    CompactToolGroup* group = nullptr;
    QPoint drag_start;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A titled group of small tool buttons and controls; drops onto it place the
// dragged group before or after it.
class CompactToolGroup : public QFrame {
    Q_OBJECT
public:
    CompactToolGroup(const QString& group_key, const QString& title, CompactAnnotationBar* owner,
                     QWidget* parent = nullptr);

    // Creates an action (parented to the group) shown as a small tool button
    // whose trigger calls `slot` on `context` (any Qt-connectable callable).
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

    // Adds a control, with a small centred caption above it when `label` is not empty.
    QWidget* add_widget(QWidget* widget, const QString& label = {});
    void add_separator();

    QString group_key;
    CompactAnnotationBar* owner = nullptr;
    QWidget* content = nullptr;
    QHBoxLayout* content_layout = nullptr;
    GroupDragHandle* title_label = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _add_tool_button(QAction* action);
};

// One row of groups, packed to the left; a drop outside any group lands
// between the groups nearest the pointer.
class GroupDropRow : public QWidget {
    Q_OBJECT
public:
    GroupDropRow(CompactAnnotationBar* owner, int row_index, QWidget* parent = nullptr);

    CompactAnnotationBar* owner = nullptr;
    int row_index = 0;
    QHBoxLayout* row_layout = nullptr;  // groups, then a closing stretch

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The annotation editor's two-row toolbar. The owner adds every group, then
// calls restore_layout() once; each completed group drag stores the layout.
class CompactAnnotationBar : public QFrame {
    Q_OBJECT
public:
    static constexpr char SETTINGS_KEY[] = "annotation_toolbar/group_layout_v1";

    using Layout = std::array<QStringList, 2>;

    explicit CompactAnnotationBar(QWidget* parent = nullptr);

    // Adds a group at the end of `row` (clamped to 0..1); the key is the title
    // when none is given. A key already in use throws std::logic_error.
    CompactToolGroup* add_group(int row, const QString& title, const QString& group_key = {});

    QStringList group_keys_in_row(int row_index) const;
    Layout current_layout() const;
    int row_of_group(const CompactToolGroup* group) const;
    int index_of_group(const CompactToolGroup* group) const;
    // Where a drop at `x_position` (row coordinates) goes: before the first
    // group whose middle lies right of it, else at the end.
    int insertion_index(int row_index, int x_position) const;

    void move_group(const QString& group_key, int target_row, int target_index, bool save = true);

    void save_layout();
    void restore_layout();
    void reset_layout();

    // The context menu with its one entry, "カテゴリー配置を初期状態へ戻す".
    QMenu* _make_context_menu();

    QSettings settings;
    QMap<QString, CompactToolGroup*> groups;
    Layout default_layout;
    std::array<GroupDropRow*, 2> row_widgets{};
    std::array<QHBoxLayout*, 2> rows{};

private:
    void _apply_layout(const Layout& requested);
    void _take_out(CompactToolGroup* group);
    void _show_context_menu(const QPoint& position);
};
