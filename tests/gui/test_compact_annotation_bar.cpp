/*
 * Exercises a two-row tool bar whose groups can be dragged to new places, and the colour button
 * that sits in it. The tests build a bar with small_bar or add_editor_groups, move groups by
 * sending it drag events through drop_at or by calling it directly, then read the order back from
 * the bar with layout_text and from the settings with stored_layout. All bars share one settings
 * store, so initTestCase points it at a temporary home before anything is read, and init empties
 * it before each test. Later tests click palette entries, compare drag pictures and measure the
 * full editor bar for clipping.
 */
#include "gui/annotation/compact_annotation_bar.h"

#include "support/recording_dialogs.h"
#include "support/temp_home.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QGridLayout>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QWidgetAction>
#include <QtTest>

#include <memory>

namespace {

// A QSettings cannot be copied; returning the temporary works because C++17 builds it directly in
// the caller's place. Every call opens the same store by the same pair of names, which has to be
// the pair the bar itself uses.
QSettings stored_settings()
{
    return QSettings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore"));
}

// Gives an invalid variant when the key is absent, which is how the tests tell "nothing stored"
// from a stored empty text.
QVariant stored_layout()
{
    return stored_settings().value(CompactAnnotationBar::SETTINGS_KEY);
}

// "a b c|d e": the two rows' keys.
QString layout_text(const CompactAnnotationBar& bar)
{
    // An empty row joins to an empty text, so a bar with all its groups in row 1 reads "|a b c d
    // e".
    return bar.group_keys_in_row(0).join(' ') + '|' + bar.group_keys_in_row(1).join(' ');
}

// Row 0: a b c, row 1: d e; one button each, so drops can land on a child widget.
std::unique_ptr<CompactAnnotationBar> small_bar()
{
    // The order of these calls is the default layout. Tests that restore nothing, or reset the
    // bar, expect "a b c|d e" from it, so a change here shifts most of the expected texts.
    auto bar = std::make_unique<CompactAnnotationBar>();
    for (const char* key : {"a", "b", "c"}) {
        bar->add_group(0, QStringLiteral("Group %1").arg(key), key)->add_action(key, "rect", bar.get(), [] {});
    }
    for (const char* key : {"d", "e"}) {
        bar->add_group(1, QStringLiteral("Group %1").arg(key), key)->add_action(key, "text", bar.get(), [] {});
    }
    return bar;
}

// The annotation editor's groups and controls in their default places.
void add_editor_groups(CompactAnnotationBar& bar)
{
    // The tests look at places and sizes, so the buttons share a slot that does nothing.
    const auto nothing = [] {};
    // The keys and the order of the calls make up the default layout that stored_text_data spells
    // out letter by letter. Renaming a key or moving a group here means changing the text there as
    // well.
    CompactToolGroup* group = bar.add_group(0, "選択・修正", "selection_tools");
    group->add_action("選択", "select", &bar, nothing, true, {}, "注釈を選択・移動・サイズ変更")->setChecked(true);
    group->add_action("内容", "edit", &bar, nothing, false, {}, "文字・付箋・スタンプ・日付印の内容を変更");
    group->add_action("削除", "delete", &bar, nothing, false, QKeySequence::Delete);

    group = bar.add_group(0, "文字・マーカー", "text_marker_tools");
    group->add_action("文字", "text", &bar, nothing, true, {}, "文字注釈を配置");
    group->add_action("付箋", "note", &bar, nothing, true, {}, "付箋を配置");
    group->add_action("蛍光", "highlight", &bar, nothing, true, {}, "蛍光線を描画");

    group = bar.add_group(0, "図形・線", "shape_tools");
    group->add_action("四角", "rect", &bar, nothing, true);
    group->add_action("丸", "ellipse", &bar, nothing, true);
    group->add_action("矢印", "arrow", &bar, nothing, true);
    group->add_action("手書き", "freehand", &bar, nothing, true);

    group = bar.add_group(0, "スタンプ", "stamp_tools");
    group->add_action("文字印", "stamp", &bar, nothing, true);
    group->add_action("日付印", "date_stamp", &bar, nothing, true, {}, "登録済みの日付印を配置");
    group->add_action("日付印管理", "manage", &bar, nothing);

    group = bar.add_group(0, "ページ・保存", "page_save_tools");
    group->add_action("前", "previous", &bar, nothing);
    group->add_action("次", "next", &bar, nothing);
    group->add_action("上書保存", "save", &bar, nothing, false, QKeySequence::Save, "元PDFへ注釈を上書き保存");
    auto* page_label = new QLabel(" 1 / 12 ");
    // The minimum and fixed widths in this function take part in editor_bar_renders_unclipped,
    // where all groups of a row have to fit a window 1400 pixels wide.
    page_label->setMinimumWidth(72);
    group->add_widget(page_label, "ページ");

    group = bar.add_group(1, "図形の枠線・線", "line_format_tools");
    group->add_widget(new ColorPaletteButton("枠線色", "#d32f2f"));
    auto* line_width = new QDoubleSpinBox;
    line_width->setRange(0.5, 20.0);
    line_width->setDecimals(1);
    line_width->setValue(2.0);
    line_width->setSuffix(" pt");
    line_width->setFixedWidth(72);
    group->add_widget(line_width, "太さ");
    auto* line_style = new QComboBox;
    line_style->addItems({"実線", "破線", "点線", "一点鎖線"});
    line_style->setFixedWidth(82);
    group->add_widget(line_style, "線種");
    auto* arrow_style = new QComboBox;
    arrow_style->addItems({"終点矢印", "両端矢印", "始点矢印", "矢印なし"});
    arrow_style->setFixedWidth(86);
    group->add_widget(arrow_style, "矢印");

    group = bar.add_group(1, "図形の塗りつぶし", "fill_format_tools");
    group->add_widget(new QCheckBox("塗りあり"));
    group->add_widget(new ColorPaletteButton("塗り色", "#fff2cc"));
    auto* opacity = new QComboBox;
    opacity->addItems({"10%", "20%", "30%", "40%", "50%", "75%", "100%"});
    // Index 2 is the third entry, "30%".
    opacity->setCurrentIndex(2);
    opacity->setFixedWidth(66);
    group->add_widget(opacity, "透明度");

    group = bar.add_group(1, "蛍光線", "highlight_format_tools");
    group->add_widget(new ColorPaletteButton("蛍光色", "#fff200"));
    auto* highlight_width = new QSpinBox;
    highlight_width->setRange(3, 40);
    highlight_width->setValue(14);
    highlight_width->setSuffix(" pt");
    highlight_width->setFixedWidth(72);
    group->add_widget(highlight_width, "太さ");

    group = bar.add_group(1, "文字・選択書式", "text_format_tools");
    group->add_widget(new ColorPaletteButton("文字色", "#d32f2f"));
    auto* font_size = new QSpinBox;
    font_size->setRange(6, 72);
    font_size->setValue(12);
    font_size->setSuffix(" pt");
    font_size->setFixedWidth(66);
    group->add_widget(font_size, "文字");
    group->add_action("選択へ適用", "style", &bar, nothing, false, {}, "現在の書式を選択中の注釈へ反映");

    group = bar.add_group(1, "選択状態", "selection_status");
    auto* selection = new QLabel("選択: 矢印　ドラッグ=移動 / 緑・橙の端点=向き変更 / 右下=サイズ変更");
    selection->setMinimumWidth(235);
    selection->setWordWrap(true);
    group->add_widget(selection);
}

void show_and_wait(QWidget& widget, int width = 1400)
{
    // The width should leave room to the right of the last group: the drop tests aim 10 pixels
    // inside a row's right end and expect to meet the empty row there.
    widget.resize(width, widget.sizeHint().height());
    widget.show();
    // drop_at finds its target by position, so the layout has to be done before any point is
    // worked out from a group's size.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

std::unique_ptr<QMimeData> group_data(const QString& key)
{
    auto data = std::make_unique<QMimeData>();
    // The key travels as UTF-8 bytes under the bar's own format. Callers dereference the returned
    // pointer within the call to drop_at, so the data lives until the drop has been handled.
    data->setData(GROUP_MIME, key.toUtf8());
    return data;
}

// Delivers a drag over `window_point` and a drop there the way Qt does: to the
// widget under the point, passed up to the first parent that accepts it.
// Returns whether the drop was accepted.
bool drop_at(QWidget& window, QPoint window_point, const QMimeData& data)
{
    // childAt gives null where no child covers the point; the window then takes the events itself.
    QWidget* target = window.childAt(window_point);
    if (!target) {
        target = &window;
    }
    const QPoint local = target->mapFrom(&window, window_point);
    // The enter event has to go first: Qt remembers the widget that accepts it and hands the later
    // move, leave and drop events to that widget.
    QDragEnterEvent enter(local, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(local, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // Drag events start out ignored, so an accepted move means that a handler agreed to it.
    // Without that no drop is sent, only a leave, as in a real drag over a widget that refuses the
    // data.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(QPointF(local), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents(); // let the rows lay out the moved group
    return drop.isAccepted();
}

// Counts the drags a widget starts (a QDrag is made as the source's child).
class DragCounter : public QObject {
public:
    int drags = 0;

protected:
    // Any child added to the watched widget counts, whatever its type, so the filter goes on once
    // the widget is complete. The event is passed on and the widget still handles it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            ++drags;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestCompactAnnotationBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void drop_data();
    void drop();
    void foreign_drag_is_left_alone();
    void stored_text_data();
    void stored_text();
    void restore_data();
    void restore();
    void reset_from_context_menu();
    void add_group_rules();
    void drag_snapshot_data();
    void drag_snapshot();
    void drag_starts_past_drag_distance();
    void palette_swatch_sets_colour();
    void custom_colour_data();
    void custom_colour();
    void set_color_ignores_invalid_values();
    void editor_bar_renders_unclipped();

private:
    // A member of the test object, so the folder that the settings path points into lasts through
    // all the tests.
    TempHome m_home;
};

void TestCompactAnnotationBar::initTestCase()
{
    // QSettings keeps the first user path it computes: pin it to the temporary home.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.file(".config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.file(".config"));
}

void TestCompactAnnotationBar::init()
{
    // This runs before each data row as well as each test, so a layout stored by one row cannot
    // decide the outcome of the next.
    stored_settings().clear();
}

// The half of the target under the pointer decides the place: left goes before it, right goes
// after it, counted without the dragged group. With "a b c", dropping a on the right half of b
// leaves "b c", then inserts a after b and gives "b a c".
void TestCompactAnnotationBar::drop_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");  // a group key, or "row0"/"row1" for the row's empty right end
    QTest::addColumn<double>("fraction"); // where across the target group
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("stored");

    // A group dropped on itself stays where it is, yet the layout is stored: a drop saves even
    // when the order is unchanged.
    QTest::newRow("own right half") << "b" << "b" << 0.8 << "a b c|d e" << true;
    QTest::newRow("own left half") << "b" << "b" << 0.2 << "a b c|d e" << true;
    QTest::newRow("right half of right neighbour swaps") << "a" << "b" << 0.8 << "b a c|d e" << true;
    QTest::newRow("left half of right neighbour") << "a" << "b" << 0.2 << "a b c|d e" << true;
    QTest::newRow("left half of left neighbour swaps") << "c" << "b" << 0.2 << "a c b|d e" << true;
    QTest::newRow("right half of last group") << "a" << "c" << 0.8 << "b c a|d e" << true;
    QTest::newRow("empty end of own row") << "a" << "row0" << 0.0 << "b c a|d e" << true;
    QTest::newRow("empty end of other row") << "a" << "row1" << 0.0 << "b c|d e a" << true;
    QTest::newRow("left half of first group of other row") << "c" << "d" << 0.2 << "a b|c d e" << true;
    QTest::newRow("right half of group of other row") << "d" << "a" << 0.8 << "a d b c|e" << true;
    // The key decides nothing about acceptance: the drop still counts as accepted, but no group
    // moves and nothing is saved.
    QTest::newRow("unknown key ignored") << "zz" << "b" << 0.8 << "a b c|d e" << false;
}

void TestCompactAnnotationBar::drop()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(double, fraction);
    QFETCH(QString, expected);
    QFETCH(bool, stored);

    auto bar = small_bar();
    bar->restore_layout();
    show_and_wait(*bar);

    QPoint point;
    if (target.startsWith("row")) {
        // The last character of "row0" or "row1" is the row number. This works as long as no group
        // key in the rows begins with "row".
        GroupDropRow* row = bar->row_widgets[target.back().digitValue()];
        point = row->mapTo(bar.get(), QPoint(row->width() - 10, row->height() / 2));
    } else {
        CompactToolGroup* group = bar->groups.value(target);
        // Mid-height lands on the group's button, so the drop passes through a child.
        point = group->mapTo(bar.get(), QPoint(qRound(group->width() * fraction), group->height() / 3));
    }
    // The point is in the bar's coordinates, and drop_at converts it again for whichever child
    // lies under it.
    QVERIFY(drop_at(*bar, point, *group_data(dragged)));
    QCOMPARE(layout_text(*bar), expected);
    QCOMPARE(stored_layout().isValid(), stored);

    // What a drop stores is what the next editor's bar shows.
    auto next = small_bar();
    next->restore_layout();
    QCOMPARE(layout_text(*next), expected);
}

void TestCompactAnnotationBar::foreign_drag_is_left_alone()
{
    auto bar = small_bar();
    show_and_wait(*bar);
    QMimeData text;
    // The text is the key of a real group on purpose: only the data format tells this drag from
    // one of the bar's own.
    text.setText("b");
    CompactToolGroup* group = bar->groups.value("b");
    QVERIFY(!drop_at(*bar, group->mapTo(bar.get(), QPoint(group->width() - 2, 5)), text));
    GroupDropRow* row = bar->row_widgets[1];
    // The empty part of a row is a drop target of its own, so it is checked apart from a group.
    QVERIFY(!drop_at(*bar, row->mapTo(bar.get(), QPoint(row->width() - 10, row->height() / 2)), text));
    QCOMPARE(layout_text(*bar), QString("a b c|d e"));
    QVERIFY(!stored_layout().isValid());
}

void TestCompactAnnotationBar::stored_text_data()
{
    // Here the stored text itself is compared, spaces after the commas included, and not only the
    // order it stands for. The raw literals of a row join into one line without breaks.
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");

    // Dropping the first group on itself changes no order but makes the bar save, which gives the
    // text of the default layout.
    QTest::newRow("default places")
        << "selection_tools" << "selection_tools" << 0.8
        << R"([["selection_tools", "text_marker_tools", "shape_tools", "stamp_tools", "page_save_tools"], )"
           R"(["line_format_tools", "fill_format_tools", "highlight_format_tools", "text_format_tools", )"
           R"("selection_status"]])";
    // The left half of the first group is the way to the front of a row, since only there does a
    // drop go before everything else.
    QTest::newRow("status moved up, first of its row")
        << "selection_status" << "selection_tools" << 0.2
        << R"([["selection_status", "selection_tools", "text_marker_tools", "shape_tools", "stamp_tools", )"
           R"("page_save_tools"], ["line_format_tools", "fill_format_tools", "highlight_format_tools", )"
           R"("text_format_tools"]])";
}

void TestCompactAnnotationBar::stored_text()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(double, fraction);
    QFETCH(QString, text);

    CompactAnnotationBar bar;
    add_editor_groups(bar);
    bar.restore_layout();
    show_and_wait(bar);
    CompactToolGroup* group = bar.groups.value(target);
    // Four pixels below the group's top edge is enough, because only the horizontal position picks
    // the side.
    QVERIFY(drop_at(bar, group->mapTo(&bar, QPoint(qRound(group->width() * fraction), 4)), *group_data(dragged)));
    QCOMPARE(stored_layout().toString(), text);
}

void TestCompactAnnotationBar::restore_data()
{
    // Expected texts follow from three steps: known keys are taken in stored order, each at its
    // first mention, then the groups not named are added at the end of their default rows, in
    // default order.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing") << QVariant() << "a b c|d e";
    QTest::newRow("empty") << QVariant("") << "a b c|d e";
    QTest::newRow("not JSON") << QVariant("[[\"c\", ") << "a b c|d e";
    QTest::newRow("empty list") << QVariant("[]") << "a b c|d e";
    // A list with fewer than two rows is refused as a whole; otherwise c, a and b would show in
    // that order.
    QTest::newRow("one row only") << QVariant(R"([["c", "a", "b"]])") << "a b c|d e";
    QTest::newRow("object") << QVariant(R"({"0": ["c"], "1": ["a"]})") << "a b c|d e";
    QTest::newRow("stored order") << QVariant(R"([["c", "a"], ["e", "b", "d"]])") << "c a|e b d";
    // Only the first two rows are read. The third names b and c, which therefore count as not
    // named and follow "e d" in row 0, their default row.
    QTest::newRow("third row ignored") << QVariant(R"([["e", "d"], ["a"], ["b", "c"]])") << "e d b c|a";
    QTest::newRow("unknown key dropped") << QVariant(R"([["zz", "c", "a"], ["b", "d", "e"]])") << "c a|b d e";
    // Row 0 takes d from the text, then a and c, which nothing named; row 1 takes b, then e.
    QTest::newRow("unnamed groups follow in their default rows") << QVariant(R"([["d"], ["b"]])") << "d a c|b e";
    QTest::newRow("empty upper row") << QVariant(R"([[], ["a", "b", "c", "d", "e"]])") << "|a b c d e";
    // The second a in row 0 and the one in row 1 are passed over. That leaves b for row 1, and c,
    // d and e go to their default rows.
    QTest::newRow("key named twice keeps its first place") << QVariant(R"([["a", "a"], ["a", "b"]])") << "a c|b d e";
    // A row that is no list counts as empty, and entries that are no text are skipped, so b is the
    // one key read from this value.
    QTest::newRow("row that is not a list") << QVariant(R"(["a", ["b", 7, null]])") << "a c|b d e";
}

void TestCompactAnnotationBar::restore()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    // An invalid variant stands for a missing key. It is not written, and init has already emptied
    // the store.
    if (value.isValid()) {
        QSettings settings = stored_settings();
        settings.setValue(CompactAnnotationBar::SETTINGS_KEY, value);
        settings.sync();
    }
    auto bar = small_bar();
    bar->restore_layout();
    QCOMPARE(layout_text(*bar), expected);
    // Restoring reads; it never rewrites what is stored.
    QCOMPARE(stored_layout(), value);

    // The rows really hold the groups: each one is a child of its row's widget.
    for (int row = 0; row < 2; ++row) {
        // The bar's list of keys, the parent of each widget and row_of_group are three views of
        // one layout, and a move that updates only some of them would pass the text comparison
        // above.
        for (const QString& key : bar->group_keys_in_row(row)) {
            QCOMPARE(bar->groups.value(key)->parentWidget(), bar->row_widgets[row]);
            QCOMPARE(bar->row_of_group(bar->groups.value(key)), row);
        }
    }
}

void TestCompactAnnotationBar::reset_from_context_menu()
{
    auto bar = small_bar();
    // First a goes to the front of row 1, giving "b c|a d e", then e to the front of row 0. Both
    // calls save, so there is a stored layout for the reset to remove.
    bar->move_group("a", 1, 0);
    bar->move_group("e", 0, 0);
    QCOMPARE(layout_text(*bar), QString("e b c|a d"));
    QVERIFY(stored_layout().isValid());

    // The menu is taken straight from the bar and owned here, which avoids popping it up and
    // waiting in its event loop.
    std::unique_ptr<QMenu> menu(bar->_make_context_menu());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QString("カテゴリー配置を初期状態へ戻す"));
    menu->actions().first()->trigger();

    QCOMPARE(layout_text(*bar), QString("a b c|d e"));
    // A reset removes the key and does not store the default order, so a later change of the
    // defaults would reach a bar that was reset.
    QVERIFY(!stored_settings().contains(CompactAnnotationBar::SETTINGS_KEY));
    auto next = small_bar();
    next->restore_layout();
    QCOMPARE(layout_text(*next), QString("a b c|d e"));
}

void TestCompactAnnotationBar::add_group_rules()
{
    CompactAnnotationBar bar;
    // Without a key the title serves as one. Row numbers outside 0 and 1 are pulled to the nearer
    // row: 7 becomes 1 and -3 becomes 0.
    CompactToolGroup* titled = bar.add_group(0, "蛍光線");
    CompactToolGroup* below = bar.add_group(7, "下", "low");
    CompactToolGroup* above = bar.add_group(-3, "上", "high");
    QCOMPARE(titled->group_key, QString("蛍光線"));
    QCOMPARE(layout_text(bar), QString("蛍光線 high|low"));
    QCOMPARE(below->title_label->text(), QString("⠿ 下"));
    QCOMPARE(above->owner, &bar);

    // The line after the call is reached only if nothing was thrown, and it ends the test there.
    try {
        bar.add_group(1, "別の題", "low");
        QFAIL("a key in use was accepted");
    } catch (const std::logic_error& error) {
        QCOMPARE(QString(error.what()), QString("Duplicate annotation group: low"));
    }
    try {
        bar.add_group(0, "蛍光線");
        QFAIL("a title used as a key twice was accepted");
    } catch (const std::logic_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString("Duplicate annotation group: 蛍光線"));
    }
    // The refused calls must leave no trace: the count is still that of the three groups added at
    // the top.
    QCOMPARE(bar.groups.size(), 3);

    // A key given as its title is stored as it is, non-ASCII characters included.
    bar.save_layout();
    QCOMPARE(stored_layout().toString(), QString(R"([["蛍光線", "high"], ["low"]])"));
    // Positions are limited to the row's ends. 99 puts low last in row 0, and -5 puts high first
    // in row 1, which gives "蛍光線 low|high".
    bar.move_group("low", 0, 99);
    bar.move_group("high", 1, -5);
    QCOMPARE(stored_layout().toString(), QString(R"([["蛍光線", "low"], ["high"]])"));
    // The last argument turns saving off, so the bar changes while the stored text keeps the
    // layout of the move before.
    bar.move_group("蛍光線", 1, 1, false);
    QCOMPARE(layout_text(bar), QString("low|high 蛍光線"));
    QCOMPARE(stored_layout().toString(), QString(R"([["蛍光線", "low"], ["high"]])"));

    // An action's button runs its slot.
    int runs = 0;
    QAction* action = below->add_action("内容", "edit", &bar, [&runs] { ++runs; }, false, {}, "内容を変更");
    auto* button = below->content->findChild<QToolButton*>();
    QVERIFY(button);
    QCOMPARE(button->defaultAction(), action);
    QCOMPARE(action->toolTip(), QString("内容を変更"));
    // The bar has to be on screen for the simulated click to reach the button.
    bar.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void TestCompactAnnotationBar::drag_snapshot_data()
{
    QTest::addColumn<int>("buttons");
    // The flag says whether the group is wider than 420, the width limit for the picture that
    // follows the pointer.
    QTest::addColumn<bool>("scaled");
    QTest::newRow("narrow group as it is") << 2 << false;
    QTest::newRow("wide group scaled to 420") << 14 << true;
}

void TestCompactAnnotationBar::drag_snapshot()
{
    QFETCH(int, buttons);
    QFETCH(bool, scaled);

    CompactAnnotationBar bar;
    CompactToolGroup* group = bar.add_group(0, "図形・線", "shape_tools");
    for (int i = 0; i < buttons; ++i) {
        group->add_action(QString("四角%1").arg(i), "rect", &bar, [] {});
    }
    show_and_wait(bar, 1600);
    // Checks the row itself: if fonts or icons made the groups narrower or wider, the wrong branch
    // below would be tested without anyone noticing.
    QCOMPARE(group->width() > 420, scaled);

    // Building the drag without running it avoids the loop in which a real drag waits for the
    // mouse.
    std::unique_ptr<QDrag> drag(group->title_label->_make_drag(QPoint(17, 5)));
    QCOMPARE(drag->mimeData()->data(GROUP_MIME), QByteArray("shape_tools"));
    // The hot spot is the press point as given, in both rows; shrinking the picture does not move
    // it.
    QCOMPARE(drag->hotSpot(), QPoint(17, 5));
    const QPixmap image = drag->pixmap();
    // A pixmap counts device pixels, so sizes are divided by the ratio before comparing: at a
    // ratio of 2, a picture 840 pixels wide is 420 wide on screen.
    const qreal ratio = image.devicePixelRatio();
    if (scaled) {
        // With a group 840 wide and 60 high, for example, the picture is 420 by 30. The height
        // below may differ by one for rounding.
        QCOMPARE(qRound(image.width() / ratio), 420);
        // Scaled as a whole: the height shrinks in proportion.
        QVERIFY(qAbs(image.height() / ratio - group->height() * 420.0 / group->width()) <= 1.0);
    } else {
        QCOMPARE(QSize(qRound(image.width() / ratio), qRound(image.height() / ratio)), group->size());
    }
}

void TestCompactAnnotationBar::drag_starts_past_drag_distance()
{
    auto bar = small_bar();
    show_and_wait(*bar);
    GroupDragHandle* handle = bar->groups.value("b")->title_label;
    DragCounter counter;
    // Installed after the bar is shown, so children made while the handle was set up are not
    // counted.
    handle->installEventFilter(&counter);
    const QPoint start(handle->width() / 2, handle->height() / 2);
    const int distance = QApplication::startDragDistance();

    // This move is longer than the drag distance, so only the missing button can keep a drag from
    // starting.
    QTest::mouseMove(handle, start + QPoint(distance + 5, 0)); // no button held
    QCOMPARE(counter.drags, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QCOMPARE(handle->drag_start, start);
    QTest::mouseMove(handle, start + QPoint(distance - 1, 0));
    QCOMPARE(counter.drags, 0);
    // The distance is the sum of both directions and the limit itself already counts. With a
    // distance of 10 the move before went 9 and started nothing; this one goes 5 across and 5
    // down, 10 in all.
    QTest::mouseMove(handle, start + QPoint(distance / 2, distance - distance / 2));
    QCOMPARE(counter.drags, 1);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start);
    // A drag on its own changes no layout; only a drop does.
    QCOMPARE(layout_text(*bar), QString("a b c|d e"));
}

void TestCompactAnnotationBar::palette_swatch_sets_colour()
{
    ColorPaletteButton button("枠線色", "#d32f2f");
    QCOMPARE(button.color_name(), QString("#d32f2f"));
    QCOMPARE(button.toolTip(), QString("枠線色: #d32f2f"));
    QCOMPARE(button.popupMode(), QToolButton::InstantPopup);
    QCOMPARE(button.menu(), button.palette_menu());

    // The menu: heading, 5 x 5 theme grid, separator, heading, 6 x 2 standard grid, separator, custom entry.
    const QList<QAction*> entries = button.palette_menu()->actions();
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries[0]->text(), QString("テーマの色"));
    QVERIFY(!entries[0]->isEnabled());
    QVERIFY(entries[2]->isSeparator());
    QCOMPARE(entries[3]->text(), QString("標準の色"));
    QVERIFY(!entries[3]->isEnabled());
    QVERIFY(entries[5]->isSeparator());
    QCOMPARE(entries[6]->text(), QString("その他の色…"));
    // The grids sit in the menu as widget actions, at places 1 and 4 of the seven entries, each
    // below its heading.
    auto* theme = qobject_cast<PaletteGrid*>(qobject_cast<QWidgetAction*>(entries[1])->defaultWidget());
    auto* standard = qobject_cast<PaletteGrid*>(qobject_cast<QWidgetAction*>(entries[4])->defaultWidget());
    QVERIFY(theme && standard);

    // Colour number i sits at row i / columns, column i % columns.
    const auto position_of = [](PaletteGrid* grid, const QString& color) {
        auto* layout = qobject_cast<QGridLayout*>(grid->layout());
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* swatch = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
                swatch && swatch->toolTip() == color) {
                int row = 0, column = 0, rows = 0, columns = 0;
                layout->getItemPosition(i, &row, &column, &rows, &columns);
                return QPoint(column, row);
            }
        }
        // No colour can sit at a negative place, so a missing swatch fails the comparison and
        // shows up as (-1, -1).
        return QPoint(-1, -1);
    };
    QCOMPARE(theme->findChildren<QToolButton*>().size(), 25);
    QCOMPARE(standard->findChildren<QToolButton*>().size(), 12);
    // Points are (column, row). In the theme grid with 5 columns, (1, 1) is colour number 6 and
    // (4, 4) is number 24, the last; in the standard grid with 6 columns, (0, 1) is number 6 and
    // (5, 0) is number 5.
    QCOMPARE(position_of(theme, "#5b9bd5"), QPoint(1, 1));
    QCOMPARE(position_of(theme, "#eadcf8"), QPoint(4, 4));
    QCOMPARE(position_of(standard, "#00b050"), QPoint(0, 1));
    QCOMPARE(position_of(standard, "#92d050"), QPoint(5, 0));

    QSignalSpy changed(&button, &ColorPaletteButton::colorChanged);
    button.show();
    // The menu is really opened, because the test also checks that picking a swatch closes it; a
    // click inside a widget action does not do that by itself.
    button.palette_menu()->popup(button.mapToGlobal(QPoint(0, button.height())));
    QTRY_VERIFY(button.palette_menu()->isVisible());
    QToolButton* swatch = nullptr;
    for (QToolButton* candidate : standard->findChildren<QToolButton*>()) {
        if (candidate->toolTip() == "#00b0f0") {
            swatch = candidate;
        }
    }
    QVERIFY(swatch);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), QString("#00b0f0"));
    QCOMPARE(button.color(), QColor("#00b0f0"));
    QCOMPARE(button.toolTip(), QString("枠線色: #00b0f0"));
    QTRY_VERIFY(!button.palette_menu()->isVisible());

    // The icon shows the colour inside a transparent margin.
    const QImage icon = button.icon().pixmap(25, 25).toImage();
    QCOMPARE(icon.pixelColor(12, 12), QColor("#00b0f0"));
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
}

void TestCompactAnnotationBar::custom_colour_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("color");
    QTest::newRow("chosen") << QVariant(QColor("#123456")) << "#123456";
    // An invalid answer plays the part of a cancelled dialog: the colour stays and no signal is
    // sent.
    QTest::newRow("cancelled") << QVariant() << "#fff2cc";
}

void TestCompactAnnotationBar::custom_colour()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, color);

    RecordingDialogs dialogs;
    // The answer has to be queued before the menu entry is triggered, since the dialog is asked
    // for within that call.
    dialogs.answers << answer;
    ColorPaletteButton button("塗り色", "#fff2cc");
    QSignalSpy changed(&button, &ColorPaletteButton::colorChanged);
    button.palette_menu()->actions().last()->trigger();

    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].kind, RecordingDialogs::Kind::Color);
    QCOMPARE(dialogs.asked[0].title, QString("塗り色を選択"));
    // The dialog is offered the button's present colour as its starting value.
    QCOMPARE(dialogs.asked[0].value, QString("#fff2cc"));
    QCOMPARE(button.color_name(), color);
    QCOMPARE(changed.size(), answer.isValid() ? 1 : 0);
    if (answer.isValid()) {
        QCOMPARE(changed.first().first().toString(), color);
    }
}

void TestCompactAnnotationBar::set_color_ignores_invalid_values()
{
    ColorPaletteButton button("文字色", "#d32f2f");
    QSignalSpy changed(&button, &ColorPaletteButton::colorChanged);
    // A name that cannot be read, an empty name and an invalid QColor are all dropped, through
    // both forms of set_color, and leave the last good colour.
    button.set_color(QString("not a colour"));
    button.set_color(QString());
    button.set_color(QColor());
    QCOMPARE(button.color_name(), QString("#d32f2f"));
    button.set_color(QString("#00FF00"));
    // Colour names come back in small letters, whatever the case they were set with.
    QCOMPARE(button.color_name(), QString("#00ff00"));
    QCOMPARE(button.toolTip(), QString("文字色: #00ff00"));
    button.set_color(QColor(Qt::blue));
    QCOMPARE(button.color_name(), QString("#0000ff"));
    QCOMPARE(changed.size(), 0); // setting from code is silent
}

void TestCompactAnnotationBar::editor_bar_renders_unclipped()
{
    // The editor's full bar; QUILLFERN_SCREENSHOT_DIR keeps the picture for a look.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new CompactAnnotationBar;
    add_editor_groups(*bar);
    bar->restore_layout();
    column->addWidget(bar);
    // The stretch takes the extra height when the window grows. Without it the column would have
    // only the bar to give that height to.
    column->addStretch(1);
    window.resize(1400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Row 0 above row 1; the bar keeps its height when the window grows.
    QVERIFY(bar->row_widgets[0]->geometry().bottom() < bar->row_widgets[1]->geometry().top());
    const int height = bar->height();
    window.resize(1400, 700);
    QTRY_COMPARE(window.height(), 700);
    QCOMPARE(bar->height(), height);

    // No caption or title is squeezed below the room its text needs.
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        // Hidden buttons are left out, since a widget that is not shown need not have been given
        // its final size.
        if (button->isVisible()) {
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
    }
    for (CompactToolGroup* group : std::as_const(bar->groups)) {
        QVERIFY2(group->title_label->width() >= group->title_label->sizeHint().width(),
                 qPrintable(group->title_label->text()));
        // right() is the last column inside the group, so it has to be smaller than the width, not
        // equal to it.
        QVERIFY2(group->geometry().right() < bar->width(), qPrintable(group->group_key));
    }

    const QImage picture = window.grab().toImage();
    QVERIFY(!picture.isNull());
    const QString folder = qEnvironmentVariable("QUILLFERN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QVERIFY(picture.save(QDir(folder).filePath("compact_annotation_bar.png")));
        ColorPaletteButton* colors = bar->findChild<ColorPaletteButton*>();
        colors->palette_menu()->popup(colors->mapToGlobal(QPoint(0, colors->height())));
        QTRY_VERIFY(colors->palette_menu()->isVisible());
        QVERIFY(colors->palette_menu()->grab().save(QDir(folder).filePath("compact_palette_menu.png")));
        colors->palette_menu()->close();
    }
}

QTEST_MAIN(TestCompactAnnotationBar)
#include "test_compact_annotation_bar.moc"
