/*
 * Lays tool groups out in two rows, lets the user drag them about by their titles and keeps the
 * arrangement in QSettings. A drag carries nothing but the group's key; a drop on a group or on a
 * row turns the pointer position into an index and ends in move_group, which moves the widget and
 * stores the result. The row layouts are the sole record of the current order, so index queries
 * and saving read them back, while `groups` finds a widget by key and default_layout remembers
 * where each group was added. Groups have to exist before restore_layout runs, because a stored
 * key without a group is dropped. The colour button works apart from this and reports a choice
 * through colorChanged.
 */
#include "gui/annotation/compact_annotation_bar.h"

#include "core/json_format.h"
#include "gui/widgets/dialogs.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <stdexcept>

namespace {

// The # selectors match the object names set in the constructors below, so renaming one there
// silently loses its style.
const char* const BAR_STYLE_SHEET =
    "#CompactAnnotationBar { background: #eef2f5; border-bottom: 1px solid #9ea8b1; }\n"
    "#CompactAnnotationGroup { background: #ffffff; border: 1px solid #cbd2d8; border-radius: 3px; }\n"
    "#CompactAnnotationGroupTitle { color: #48545f; background: #edf2f7; font-size: 9px;"
    " border-top: 1px solid #d8dde2; min-height: 13px; max-height: 13px; }\n"
    "#CompactAnnotationGroupTitle:hover { background: #d7e9f8; color: #184f7e; }\n"
    "#CompactControlLabel { color: #4e5963; font-size: 8px; min-height: 10px; max-height: 10px; }\n"
    "QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 0; font-size: 9px; }\n"
    "QToolButton:hover { background: #e3eff9; border-color: #8cb8dc; }\n"
    "QToolButton:checked { background: #cfe6f8; border-color: #4e95cd; }\n"
    "QComboBox, QSpinBox, QDoubleSpinBox { min-height: 22px; max-height: 24px; font-size: 9px; }\n"
    "QCheckBox { font-size: 9px; spacing: 2px; }\n";

constexpr int DRAG_IMAGE_MAX_WIDTH = 420;

// A row that was emptied by drags stays this tall, so groups can be dropped back.
constexpr int EMPTY_ROW_HEIGHT = 24;

// N is deduced from the argument, which lets the two palettes of different length share this
// function.
template <std::size_t N>
QStringList color_list(const std::array<const char*, N>& colors)
{
    QStringList list;
    for (const char* color : colors) {
        list << QString::fromLatin1(color);
    }
    return list;
}

bool is_group_drag(const QMimeData* data)
{
    return data && data->hasFormat(QString::fromLatin1(GROUP_MIME));
}

// Takes a group drag (enter, move or drop); anything else is left to the default handling.
bool accept_group_drag(QDropEvent* event)
{
    if (!is_group_drag(event->mimeData())) {
        return false;
    }
    event->acceptProposedAction();
    return true;
}

// Reverses the toUtf8() of _make_drag. The drop handlers call it only after accept_group_drag has
// found the format present.
QString dragged_key(const QMimeData* data)
{
    return QString::fromUtf8(data->data(QString::fromLatin1(GROUP_MIME)));
}

QString settings_key()
{
    return QString::fromLatin1(CompactAnnotationBar::SETTINGS_KEY);
}

} // namespace

QIcon _color_icon(const QColor& color, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so the corners outside the rounded square must be
    // cleared first.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the icon; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(QStringLiteral("#666666")), 1));
        painter.setBrush(color);
        // The inset of 2 on each side leaves room for the outline: size 20 gives a 16 by 16
        // square.
        painter.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), 3, 3);
    }
    return QIcon(pixmap);
}

// ---------------------------------------------------------------------------
// Palette

PaletteGrid::PaletteGrid(const QStringList& colors, int columns, QWidget* parent)
    : QWidget(parent)
{
    // At least one column, since the count divides the index below.
    columns = std::max(columns, 1);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < colors.size(); ++i) {
        const QString color = colors[i];
        auto* swatch = new QToolButton(this);
        swatch->setFixedSize(23, 23);
        swatch->setIcon(_color_icon(QColor(color), 20));
        swatch->setIconSize(QSize(20, 20));
        swatch->setToolTip(color);
        // The colour is captured by value because the loop variable is gone by the time of the
        // click.
        connect(swatch, &QToolButton::clicked, this, [this, color] { emit colorSelected(color); });
        // With 5 columns, colour 7 lands in row 1, column 2, both counted from 0.
        grid->addWidget(swatch, i / columns, i % columns);
    }
}

// An unreadable colour name falls back to black. As the setters also refuse invalid colours,
// _color stays valid for the whole life of the button.
ColorPaletteButton::ColorPaletteButton(const QString& text, const QString& color, QWidget* parent)
    : QToolButton(parent)
    , _color(QColor::isValidColorName(color) ? QColor(color) : QColor(Qt::black))
    , _caption(text)
{
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(23, 23));
    setMinimumSize(50, 43);
    setMaximumHeight(46);
    setPopupMode(QToolButton::InstantPopup);

    _menu = new QMenu(this);
    // Adds one section to the menu: a disabled entry as its heading, then the grid wrapped in a
    // QWidgetAction, which is how a menu can hold a widget and which takes ownership of the grid.
    const auto add_palette = [this](const QString& heading, const QStringList& colors, int columns) {
        _menu->addAction(heading)->setEnabled(false);
        auto* grid = new PaletteGrid(colors, columns, _menu);
        connect(grid, &PaletteGrid::colorSelected, this, &ColorPaletteButton::_pick);
        auto* holder = new QWidgetAction(_menu);
        holder->setDefaultWidget(grid);
        _menu->addAction(holder);
        _menu->addSeparator();
    };
    add_palette(QStringLiteral("テーマの色"), color_list(THEME_COLORS), 5);
    add_palette(QStringLiteral("標準の色"), color_list(STANDARD_COLORS), 6);
    connect(_menu->addAction(QStringLiteral("その他の色…")), &QAction::triggered, this,
            &ColorPaletteButton::choose_custom_color);
    setMenu(_menu);

    _refresh();
}

void ColorPaletteButton::set_color(const QString& value)
{
    if (QColor::isValidColorName(value)) {
        set_color(QColor(value));
    }
}

void ColorPaletteButton::set_color(const QColor& value)
{
    if (!value.isValid()) {
        return;
    }
    _color = value;
    _refresh();
}

// A cancelled dialog or an invalid result changes nothing and emits nothing.
void ColorPaletteButton::choose_custom_color()
{
    const std::optional<QColor> chosen = dialog::get_color(this, _caption + QStringLiteral("を選択"), _color);
    if (!chosen || !chosen->isValid()) {
        return;
    }
    set_color(*chosen);
    emit colorChanged(color_name());
}

// A click on a swatch is handled by the swatch and triggers no menu action, so the menu has to be
// closed here.
void ColorPaletteButton::_pick(const QString& color)
{
    set_color(color);
    _menu->close();
    // Listeners get the normalised name of the stored colour rather than the text that came from
    // the swatch.
    emit colorChanged(color_name());
}

void ColorPaletteButton::_refresh()
{
    setIcon(_color_icon(_color, 25));
    setToolTip(_caption + QStringLiteral(": ") + color_name());
}

// ---------------------------------------------------------------------------
// Groups and their drag handle

GroupDragHandle::GroupDragHandle(const QString& title, CompactToolGroup* group)
    : QLabel(QStringLiteral("\u283F ") + title, group)
    , group(group)
{
    setAlignment(Qt::AlignCenter);
    setObjectName(QStringLiteral("CompactAnnotationGroupTitle"));
    setAttribute(Qt::WA_Hover); // the hover rule of the style sheet
    setCursor(Qt::SizeAllCursor);
    setToolTip(QStringLiteral("この見出しをドラッグすると、カテゴリーを上下段へ移動・並べ替えできます。"));
}

QDrag* GroupDragHandle::_make_drag(const QPoint& hot_spot)
{
    // The handle is the drag source and parent; the drag owns the MIME data once it is set.
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(GROUP_MIME), group->group_key.toUtf8());
    drag->setMimeData(data);

    QPixmap snapshot = group->grab();
    // The pixmap's width is in device pixels while the limit is in logical ones. At a ratio of 2,
    // a snapshot of 1000 pixels counts as 500, is scaled to 840 and, with the ratio set again,
    // shows 420 wide.
    const qreal ratio = snapshot.devicePixelRatio();
    if (snapshot.width() / ratio > DRAG_IMAGE_MAX_WIDTH) {
        snapshot = snapshot.scaledToWidth(qRound(DRAG_IMAGE_MAX_WIDTH * ratio), Qt::SmoothTransformation);
        snapshot.setDevicePixelRatio(ratio);
    }
    drag->setPixmap(snapshot);
    drag->setHotSpot(hot_spot);
    return drag;
}

void GroupDragHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        drag_start = event->position().toPoint();
    }
    QLabel::mousePressEvent(event);
}

// Runs the drag to its end: exec() returns only when the drag is over, so by then a drop on the
// bar has already moved the group.
void GroupDragHandle::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button as its cause, so the held buttons are tested here,
    // unlike in the press handler.
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint position = event->position().toPoint();
    // Keeps a click with a slightly unsteady hand from starting a drag. The distance adds both
    // axes: 6 across and 5 down count as 11.
    if ((position - drag_start).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // Qt deletes the drag once it has run.
    _make_drag(position)->exec(Qt::MoveAction);
}

CompactToolGroup::CompactToolGroup(const QString& group_key, const QString& title, CompactAnnotationBar* owner,
                                   QWidget* parent)
    : QFrame(parent)
    , group_key(group_key)
    , owner(owner)
{
    setObjectName(QStringLiteral("CompactAnnotationGroup"));
    // Fixed in both directions, the group keeps its size hint and spare width goes to the stretch
    // at the end of the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 1);
    layout->setSpacing(0);

    content = new QWidget(this);
    content_layout = new QHBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(1);
    layout->addWidget(content);

    title_label = new GroupDragHandle(title, this);
    layout->addWidget(title_label);
}

void CompactToolGroup::_add_tool_button(QAction* action)
{
    auto* button = new QToolButton(content);
    // The default action ties the two together: the button shows the action's text, icon, checked
    // and enabled state, and a click triggers it.
    button->setDefaultAction(action);
    button->setObjectName(action->text());
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(22, 22));
    button->setMinimumSize(45, 42);
    button->setMaximumSize(58, 44);
    button->setAutoRaise(true);
    content_layout->addWidget(button);
}

// Returns the control itself even when it gets wrapped in a container with its caption, so callers
// can go on using it. Hiding that control later leaves the caption visible.
QWidget* CompactToolGroup::add_widget(QWidget* widget, const QString& label)
{
    if (label.isEmpty()) {
        content_layout->addWidget(widget);
        return widget;
    }
    auto* container = new QWidget(content);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(0);
    auto* caption = new QLabel(label, container);
    caption->setAlignment(Qt::AlignCenter);
    caption->setObjectName(QStringLiteral("CompactControlLabel"));
    layout->addWidget(caption);
    layout->addWidget(widget);
    content_layout->addWidget(container);
    return widget;
}

void CompactToolGroup::add_separator()
{
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMaximumHeight(40);
    content_layout->addWidget(line);
}

// Qt delivers moves and the drop only to a widget that accepted the drag on entry, which is why
// all three handlers go through accept_group_drag.
void CompactToolGroup::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accept_group_drag(event)) {
        QFrame::dragEnterEvent(event);
    }
}

void CompactToolGroup::dragMoveEvent(QDragMoveEvent* event)
{
    if (!accept_group_drag(event)) {
        QFrame::dragMoveEvent(event);
    }
}

void CompactToolGroup::dropEvent(QDropEvent* event)
{
    if (!accept_group_drag(event)) {
        QFrame::dropEvent(event);
        return;
    }
    // The index still counts the dragged group at its old place; move_group corrects for that. On
    // a target at index 1 and 100 wide, x = 70 gives 2 and x = 30 gives 1. Dropping a group on
    // itself therefore leaves it where it was, whichever half is hit.
    int index = owner->index_of_group(this);
    if (event->position().x() > width() / 2.0) {
        ++index;
    }
    owner->move_group(dragged_key(event->mimeData()), owner->row_of_group(this), index);
}

// ---------------------------------------------------------------------------
// Rows

GroupDropRow::GroupDropRow(CompactAnnotationBar* owner, int row_index, QWidget* parent)
    : QWidget(parent)
    , owner(owner)
    , row_index(row_index)
{
    setAcceptDrops(true);
    setMinimumHeight(EMPTY_ROW_HEIGHT);
    row_layout = new QHBoxLayout(this);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(2);
    // This stretch stays the last item of the row. It packs the groups to the left, and appending
    // at count() - 1 relies on it.
    row_layout->addStretch(1);
}

void GroupDropRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accept_group_drag(event)) {
        QWidget::dragEnterEvent(event);
    }
}

void GroupDropRow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!accept_group_drag(event)) {
        QWidget::dragMoveEvent(event);
    }
}

void GroupDropRow::dropEvent(QDropEvent* event)
{
    if (!accept_group_drag(event)) {
        QWidget::dropEvent(event);
        return;
    }
    // The event position and the geometry of the groups are both relative to this row, so they can
    // be compared directly.
    const int index = owner->insertion_index(row_index, qRound(event->position().x()));
    owner->move_group(dragged_key(event->mimeData()), row_index, index);
}

// ---------------------------------------------------------------------------
// The bar

CompactAnnotationBar::CompactAnnotationBar(QWidget* parent)
    : QFrame(parent)
    , settings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore"))
{
    setObjectName(QStringLiteral("CompactAnnotationBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(2);
    for (int row = 0; row < 2; ++row) {
        row_widgets[row] = new GroupDropRow(this, row, this);
        // The same layout object as in the row widget, kept here for direct access by row number.
        rows[row] = row_widgets[row]->row_layout;
        layout->addWidget(row_widgets[row]);
    }

    // Set on the bar, the sheet also reaches the groups and controls added later.
    setStyleSheet(QString::fromLatin1(BAR_STYLE_SHEET));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CompactAnnotationBar::_show_context_menu);
}

CompactToolGroup* CompactAnnotationBar::add_group(int row, const QString& title, const QString& group_key)
{
    row = std::clamp(row, 0, 1);
    const QString key = group_key.isEmpty() ? title : group_key;
    // The key identifies a group in drags, lookups and the stored layout, so it must be unique.
    // The check comes before the widget is created, and a throw leaves the bar unchanged.
    if (groups.contains(key)) {
        throw std::logic_error("Duplicate annotation group: " + key.toStdString());
    }
    auto* group = new CompactToolGroup(key, title, this, row_widgets[row]);
    groups.insert(key, group);
    default_layout[row] << key;
    // Inserts before the closing stretch: with two groups the row holds three items, and the new
    // group goes in at index 2.
    rows[row]->insertWidget(rows[row]->count() - 1, group);
    return group;
}

// A row number outside 0 and 1 gives an empty list.
QStringList CompactAnnotationBar::group_keys_in_row(int row_index) const
{
    QStringList keys;
    if (row_index < 0 || row_index > 1) {
        return keys;
    }
    for (int i = 0; i < rows[row_index]->count(); ++i) {
        // The stretch has no widget and is skipped. Since it comes last, a key's position in the
        // list equals its position in the layout, which move_group depends on.
        if (auto* group = qobject_cast<CompactToolGroup*>(rows[row_index]->itemAt(i)->widget())) {
            keys << group->group_key;
        }
    }
    return keys;
}

CompactAnnotationBar::Layout CompactAnnotationBar::current_layout() const
{
    return {group_keys_in_row(0), group_keys_in_row(1)};
}

// A group found in neither row, as after _take_out, is reported in row 0.
int CompactAnnotationBar::row_of_group(const CompactToolGroup* group) const
{
    for (int row = 0; row < 2; ++row) {
        if (group_keys_in_row(row).contains(group->group_key)) {
            return row;
        }
    }
    return 0;
}

int CompactAnnotationBar::index_of_group(const CompactToolGroup* group) const
{
    return std::max<int>(0, group_keys_in_row(row_of_group(group)).indexOf(group->group_key));
}

// With groups 100 wide starting at 0 and 102, the middles are 50 and 152: x = 40 gives 0, x = 60
// gives 1 and x = 200 gives 2. An empty row gives 0.
int CompactAnnotationBar::insertion_index(int row_index, int x_position) const
{
    int count = 0;
    for (const QString& key : group_keys_in_row(row_index)) {
        const QRect box = groups.value(key)->geometry();
        if (box.left() + box.width() / 2.0 > x_position) {
            return count;
        }
        ++count;
    }
    return count;
}

void CompactAnnotationBar::move_group(const QString& group_key, int target_row, int target_index, bool save)
{
    CompactToolGroup* group = groups.value(group_key);
    // A key with no group, which a drop may carry, is ignored.
    if (!group) {
        return;
    }
    target_row = std::clamp(target_row, 0, 1);
    // Both positions must be read before the group is taken out; afterwards it would be found
    // nowhere and count as row 0, index 0.
    const int current_row = row_of_group(group);
    const int current_index = index_of_group(group);
    _take_out(group);
    // In a row A B C, moving A before C asks for index 2. Without A the row is B C, so the place
    // before C is now 1, and the result is B A C.
    if (current_row == target_row && current_index < target_index) {
        --target_index; // the group no longer counts before its new place
    }
    // Measured after the removal. The upper limit is the index of the stretch, so the group cannot
    // end up behind it.
    target_index = std::clamp<int>(target_index, 0, group_keys_in_row(target_row).size());
    group->setParent(row_widgets[target_row]);
    rows[target_row]->insertWidget(target_index, group);
    // Qt hides a widget when its parent changes, so a group that switched rows must be shown
    // again.
    group->show();
    if (save) {
        save_layout();
    }
}

// Stores the layout as a JSON array with one list of keys per row, such as [["a","b"],["c"]], and
// writes it out at once through sync().
void CompactAnnotationBar::save_layout()
{
    json_format::Json value = json_format::Json::array();
    for (const QStringList& row : current_layout()) {
        json_format::Json keys = json_format::Json::array();
        for (const QString& key : row) {
            keys.push_back(key.toStdString());
        }
        value.push_back(std::move(keys));
    }
    settings.setValue(settings_key(), QString::fromStdString(json_format::to_line_text(value)));
    settings.sync();
}

// Text that is missing, unreadable or has fewer than two rows leaves the current arrangement
// alone. Rows past the second are ignored, and nothing is written back.
void CompactAnnotationBar::restore_layout()
{
    const QString stored = settings.value(settings_key()).toString();
    if (stored.isEmpty()) {
        return;
    }
    const std::optional<json_format::Json> value = json_format::try_parse(stored.toStdString());
    if (!value || !value->is_array() || value->size() < 2) {
        return;
    }
    // Entries that are not lists, and items that are not texts, name no group.
    Layout requested;
    for (int row = 0; row < 2; ++row) {
        const json_format::Json& entry = (*value)[row];
        if (!entry.is_array()) {
            continue;
        }
        for (const json_format::Json& key : entry) {
            if (key.is_string()) {
                requested[row] << QString::fromStdString(key.get<std::string>());
            }
        }
    }
    _apply_layout(requested);
}

// Removes the stored value instead of saving the default order, so the next restore_layout finds
// nothing and the order in which groups are added applies.
void CompactAnnotationBar::reset_layout()
{
    _apply_layout(default_layout);
    settings.remove(settings_key());
    settings.sync();
}

// Rebuilds both rows from scratch, so that a group missing from `requested` still gets a place.
// With a default of [a b] [c], a request for [b] [c] gives [b a] [c].
void CompactAnnotationBar::_apply_layout(const Layout& requested)
{
    for (CompactToolGroup* group : std::as_const(groups)) {
        _take_out(group);
    }
    // A key counts once, at its first place; unknown keys are dropped.
    Layout placed;
    QSet<QString> seen;
    const auto place = [&](int row, const QString& key) {
        if (groups.contains(key) && !seen.contains(key)) {
            seen.insert(key);
            placed[row] << key;
        }
    };
    // The request goes first and so decides the order; the defaults then append what is left to
    // the row each group was added to.
    for (int row = 0; row < 2; ++row) {
        for (const QString& key : requested[row]) {
            place(row, key);
        }
    }
    for (int row = 0; row < 2; ++row) {
        for (const QString& key : default_layout[row]) {
            place(row, key);
        }
    }
    for (int row = 0; row < 2; ++row) {
        for (const QString& key : placed[row]) {
            CompactToolGroup* group = groups.value(key);
            group->setParent(row_widgets[row]);
            rows[row]->insertWidget(rows[row]->count() - 1, group);
            group->show();
        }
    }
}

// Removing a widget from a layout that does not hold it does nothing, so both rows can be asked.
// The group keeps its parent and is not deleted; the caller must insert it again.
void CompactAnnotationBar::_take_out(CompactToolGroup* group)
{
    for (QHBoxLayout* row : rows) {
        row->removeWidget(group);
    }
}

QMenu* CompactAnnotationBar::_make_context_menu()
{
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("カテゴリー配置を初期状態へ戻す")), &QAction::triggered, this,
            &CompactAnnotationBar::reset_layout);
    return menu;
}

void CompactAnnotationBar::_show_context_menu(const QPoint& position)
{
    QMenu* menu = _make_context_menu();
    // popup() returns at once, so the menu has to outlive this function. Each request builds a new
    // one, which would otherwise stay until the bar is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The requested position is relative to the bar, while popup() expects screen coordinates.
    menu->popup(mapToGlobal(position));
}
