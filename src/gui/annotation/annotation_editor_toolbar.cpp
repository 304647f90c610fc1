// The annotation editor's command bar: tools, page and save commands, and the
// style controls new and selected annotations take their look from.

#include "gui/annotation/annotation_editor.h"

#include "gui/widgets/error_boundary.h"
#include "gui/widgets/undo_actions.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>

namespace {

// One entry of a style combo box. `label` is decoded as UTF-8 and only shown; `data` is decoded as
// Latin-1, stored in the item and read back by current_style(), so it is the value that reaches
// the records.
struct LabelledValue {
    const char* label;
    const char* data;
};

// The first entry is the starting choice, because a QComboBox makes the first item added to an
// empty box current. Reordering a table changes the default.
constexpr LabelledValue LINE_STYLES[] = {
    {"実線", "solid"}, {"破線", "dash"}, {"点線", "dot"}, {"一点鎖線", "dashdot"}};
// The item painter compares these data values by name: "end", "both" and "start" draw heads, and
// "none" matches no test, which leaves a bare line.
constexpr LabelledValue ARROW_STYLES[] = {
    {"終点矢印", "end"}, {"両端矢印", "both"}, {"始点矢印", "start"}, {"矢印なし", "none"}};
// Percent, where 100 is opaque. _build_toolbar() looks up 30 in this list for its starting value,
// so that step has to stay or the lookup has to change with it.
constexpr int OPACITY_STEPS[] = {10, 20, 30, 40, 50, 75, 100};

// A spin box of points (" pt") of a fixed width.
template <typename Spin, typename Value>
Spin* points_spin(Value low, Value high, Value step, Value start, int width)
{
    auto* spin = new Spin;
    // Range before value: setValue() clamps to the range in force, and a new spin box has Qt's own
    // limits rather than the ones wanted here.
    spin->setRange(low, high);
    spin->setSingleStep(step);
    spin->setValue(start);
    spin->setSuffix(QStringLiteral(" pt"));
    spin->setFixedWidth(width);
    return spin;
}

} // namespace

// Groups added with 0 hold the tools and commands, those added with 1 the style controls that
// current_style() reads. Apart from tool choice, save and the controls themselves, the commands go
// through run_guarded().
void AnnotationEditorDialog::_build_toolbar()
{
    // current_style() takes a non-null command_bar as the sign that the style controls exist, so
    // nothing below may call it before the last of them has been made.
    command_bar = new CompactAnnotationBar(this);
    tool_group = new QActionGroup(this);
    // Checking one tool unchecks the previous one. Only actions made by add_tool() join this
    // group, so commands such as delete or undo leave the chosen tool alone.
    tool_group->setExclusive(true);

    // Turns a piece of work into a slot that runs it under run_guarded(). `work` is captured by
    // value because the slot outlives this function; the title is asked for at click time.
    auto guarded = [this](auto work) {
        return [this, work] { run_guarded(this, editor_title(), work); };
    };
    // Ties a tool together in one place: its button, its membership of the exclusive group and its
    // entry in tool_actions under the same key that set_tool() receives. A tool added any other
    // way would miss one of these.
    auto add_tool = [this](CompactToolGroup* group, const QString& text, const QString& icon, const QString& tool,
                           const QString& tooltip = {}) {
        QAction* action = group->add_action(text, icon, this, [this, tool] { set_tool(tool); }, true, QKeySequence(),
                                            tooltip);
        tool_group->addAction(action);
        tool_actions.insert(tool, action);
        return action;
    };

    CompactToolGroup* selection = command_bar->add_group(0, QStringLiteral("選択・修正"), QStringLiteral("selection_tools"));
    // An exclusive group starts with nothing checked, so one tool is checked here to make the bar
    // show a choice from the start.
    add_tool(selection, QStringLiteral("選択"), QStringLiteral("select"), QStringLiteral("select"),
             QStringLiteral("注釈を選択・移動・サイズ変更"))
        ->setChecked(true);
    selection->add_action(QStringLiteral("内容"), QStringLiteral("edit"), this,
                          guarded([this] { edit_selected_text(); }), false, QKeySequence(),
                          QStringLiteral("文字・付箋・スタンプ・日付印の内容を変更"));
    delete_action = selection->add_action(QStringLiteral("削除"), QStringLiteral("delete"), this,
                                          guarded([this] { delete_selected(); }), false,
                                          QKeySequence(QKeySequence::Delete));
    // The undo and redo slots read m_history when clicked, not now, so these buttons can be made
    // before _build_history() runs below.
    undo_action = selection->add_action(QStringLiteral("元に戻す"), QStringLiteral("undo"), this,
                                        guarded([this] { m_history->undo(); }));
    redo_action = selection->add_action(QStringLiteral("やり直し"), QStringLiteral("redo"), this,
                                        guarded([this] { m_history->redo(); }));
    set_undo_shortcuts(undo_action, redo_action);
    // A shortcut works through the widgets its action has been added to. Adding the action to the
    // dialog itself keeps the keys working whatever becomes of its button in the bar.
    addAction(undo_action);
    addAction(redo_action);
    _build_history();

    CompactToolGroup* marker = command_bar->add_group(0, QStringLiteral("文字・マーカー"), QStringLiteral("text_marker_tools"));
    add_tool(marker, QStringLiteral("文字"), QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("文字注釈を配置"));
    add_tool(marker, QStringLiteral("付箋"), QStringLiteral("note"), QStringLiteral("note"), QStringLiteral("付箋を配置"));
    add_tool(marker, QStringLiteral("蛍光"), QStringLiteral("highlight"), QStringLiteral("highlight"),
             QStringLiteral("蛍光線を描画"));

    CompactToolGroup* shapes = command_bar->add_group(0, QStringLiteral("図形・線"), QStringLiteral("shape_tools"));
    add_tool(shapes, QStringLiteral("四角"), QStringLiteral("rect"), QStringLiteral("rect"));
    add_tool(shapes, QStringLiteral("丸"), QStringLiteral("ellipse"), QStringLiteral("ellipse"));
    add_tool(shapes, QStringLiteral("矢印"), QStringLiteral("arrow"), QStringLiteral("arrow"));
    add_tool(shapes, QStringLiteral("手書き"), QStringLiteral("freehand"), QStringLiteral("freehand"));

    CompactToolGroup* stamps = command_bar->add_group(0, QStringLiteral("スタンプ"), QStringLiteral("stamp_tools"));
    add_tool(stamps, QStringLiteral("文字印"), QStringLiteral("stamp"), QStringLiteral("stamp"));
    add_tool(stamps, QStringLiteral("日付印"), QStringLiteral("date_stamp"), QStringLiteral("date_stamp"),
             QStringLiteral("登録済みの日付印を配置"));
    stamps->add_action(QStringLiteral("日付印管理"), QStringLiteral("manage"), this,
                       guarded([this] { manage_date_stamps(); }));

    CompactToolGroup* pages = command_bar->add_group(0, QStringLiteral("ページ・保存"), QStringLiteral("page_save_tools"));
    pages->add_action(QStringLiteral("前"), QStringLiteral("previous"), this, guarded([this] { previous_page(); }));
    pages->add_action(QStringLiteral("次"), QStringLiteral("next"), this, guarded([this] { next_page(); }));
    save_action = pages->add_action(QStringLiteral("上書保存"), QStringLiteral("save"), this,
                                    [this] { save_overwrite(); }, false, QKeySequence(QKeySequence::Save),
                                    QStringLiteral("元PDFへ注釈を上書き保存"));
    addAction(save_action);
    page_label = new QLabel(this);
    // Leaves room for the page text, so that short texts of different length do not shift the
    // controls beside it.
    page_label->setMinimumWidth(72);
    pages->add_widget(page_label, QStringLiteral("ページ"));

    CompactToolGroup* line = command_bar->add_group(1, QStringLiteral("図形の枠線・線"), QStringLiteral("line_format_tools"));
    line_color_button = new ColorPaletteButton(QStringLiteral("枠線色"), QStringLiteral("#d32f2f"));
    line->add_widget(line_color_button);
    // The lower limit equals the 0.5 floor that paint_values() applies, so each width offered here
    // is drawn as chosen.
    line_width_spin = points_spin<QDoubleSpinBox>(0.5, 20.0, 0.5, 2.0, 72);
    // One decimal is enough for steps of 0.5, and the starting value of 2.0 survives the rounding.
    line_width_spin->setDecimals(1);
    line->add_widget(line_width_spin, QStringLiteral("太さ"));
    line_style_combo = new QComboBox;
    for (const LabelledValue& style : LINE_STYLES) {
        line_style_combo->addItem(QString::fromUtf8(style.label), QString::fromLatin1(style.data));
    }
    line_style_combo->setFixedWidth(82);
    line->add_widget(line_style_combo, QStringLiteral("線種"));
    arrow_style_combo = new QComboBox;
    for (const LabelledValue& style : ARROW_STYLES) {
        arrow_style_combo->addItem(QString::fromUtf8(style.label), QString::fromLatin1(style.data));
    }
    arrow_style_combo->setFixedWidth(86);
    line->add_widget(arrow_style_combo, QStringLiteral("矢印"));

    CompactToolGroup* fill = command_bar->add_group(1, QStringLiteral("図形の塗りつぶし"), QStringLiteral("fill_format_tools"));
    // Starts unticked, so new shapes have no fill until the user asks for one, whatever fill
    // colour is showing.
    fill_enabled_check = new QCheckBox(QStringLiteral("塗りあり"));
    fill->add_widget(fill_enabled_check);
    fill_color_button = new ColorPaletteButton(QStringLiteral("塗り色"), DEFAULT_FILL_COLOR);
    fill->add_widget(fill_color_button);
    opacity_combo = new QComboBox;
    for (const int step : OPACITY_STEPS) {
        // arg() replaces only the `%1`, and the last percent sign stays as text: 30 gives "30%".
        // The number itself is stored as data, so no label has to be parsed.
        opacity_combo->addItem(QStringLiteral("%1%").arg(step), step);
    }
    // Found by value, not position, so steps can be added before it. If 30 were missing,
    // findData() would give -1, no item would be current and current_style() would keep the
    // default opacity.
    opacity_combo->setCurrentIndex(opacity_combo->findData(30));
    opacity_combo->setFixedWidth(66);
    fill->add_widget(opacity_combo, QStringLiteral("透明度"));

    CompactToolGroup* highlight = command_bar->add_group(1, QStringLiteral("蛍光線"), QStringLiteral("highlight_format_tools"));
    highlight_color_button = new ColorPaletteButton(QStringLiteral("蛍光色"), DEFAULT_HIGHLIGHT_COLOR);
    highlight->add_widget(highlight_color_button);
    // Whole points from 3 up, which lies above the floor of 2 in paint_values().
    highlight_width_spin = points_spin<QSpinBox>(3, 40, 1, 14, 72);
    highlight->add_widget(highlight_width_spin, QStringLiteral("太さ"));

    CompactToolGroup* text = command_bar->add_group(1, QStringLiteral("文字・選択書式"), QStringLiteral("text_format_tools"));
    text_color_button = new ColorPaletteButton(QStringLiteral("文字色"), QStringLiteral("#d32f2f"));
    text->add_widget(text_color_button);
    font_size_spin = points_spin<QSpinBox>(6, 72, 1, 12, 66);
    text->add_widget(font_size_spin, QStringLiteral("文字"));
    // None of the controls above is connected to the selection here. Their values reach existing
    // annotations when this command is used.
    text->add_action(QStringLiteral("選択へ適用"), QStringLiteral("style"), this,
                     guarded([this] { apply_style_to_selected(); }), false, QKeySequence(),
                     QStringLiteral("現在の書式を選択中の注釈へ反映"));

    CompactToolGroup* status = command_bar->add_group(1, QStringLiteral("選択状態"), QStringLiteral("selection_status"));
    selection_label = new QLabel(QStringLiteral("選択: なし"));
    selection_label->setMinimumWidth(235);
    // Wrapping lets a long description grow downwards instead of widening the bar.
    selection_label->setWordWrap(true);
    status->add_widget(selection_label);

    // Comes after the last group and widget, so that the whole bar is there to be arranged.
    command_bar->restore_layout();
}

// ---- controls ---------------------------------------------------------------

AnnotationStyle AnnotationEditorDialog::current_style() const
{
    // Starts from the defaults of AnnotationStyle; each control that has a value then replaces one
    // field.
    AnnotationStyle style;
    if (!command_bar) {
        return style;
    }
    style.text_color = text_color_button->color();
    style.font_size = font_size_spin->value();
    style.line_color = line_color_button->color();
    style.line_width = line_width_spin->value();
    // The data is read, not the visible label. A combo box with no current item gives an invalid
    // variant, hence an empty string, and the default stays.
    if (const QString data = line_style_combo->currentData().toString(); !data.isEmpty()) {
        style.line_style = data;
    }
    if (const QString data = arrow_style_combo->currentData().toString(); !data.isEmpty()) {
        style.arrow_style = data;
    }
    style.fill_enabled = fill_enabled_check->isChecked();
    // Taken over even when the fill is off; paint_shape() looks at fill_enabled first, so the
    // colour can wait unused.
    style.fill_color = fill_color_button->color();
    // Validity is tested because toInt() of an invalid variant is 0, which would make the
    // annotation fully transparent.
    if (const QVariant data = opacity_combo->currentData(); data.isValid()) {
        style.opacity = data.toInt();
    }
    style.highlight_color = highlight_color_button->color();
    style.highlight_width = highlight_width_spin->value();
    return style;
}
