// The main window's level: loading, search, filters, tags, selection order,
// size, arrangement, zoom, deleting and flags; the navigation tree and the
// breadcrumb.
#include "main_window_fixture.h"

#include "gui/mainwindow/navigation_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTimeZone>
#include <QTreeWidget>

using window_test::WindowFixture;

namespace {

// Builds a row in memory only, without touching the catalogue. The creation time is a UTC string,
// so 12:00 on 1 May is 21:00 in Tokyo. The default name shares no text with the queries below, so
// a case that uses it is decided by its path, flags or time.
ItemRow row_of(const QString& type, const QString& path, const QString& name = QStringLiteral("名前"))
{
    ItemRow row;
    row.item_type = type;
    row.file_path = path;
    row.display_name = name;
    row.created_at = QStringLiteral("2024-05-01 12:00:00");
    return row;
}

// Flattens the tree depth first, parent before children, with two spaces of indent per level.
// Nesting and order can then be checked with one list comparison: a folder inside a folder of a
// desk has depth 2 and reads as four spaces and its name.
QStringList tree_texts(QTreeWidget* tree)
{
    QStringList texts;
    // The lambda calls itself, so it needs a declared type: with auto its name could not be used
    // in its own initializer. It captures by reference and must stay within this function.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* entry, int depth) {
        texts << QString(depth * 2, QLatin1Char(' ')) + entry->text(0);
        for (int i = 0; i < entry->childCount(); ++i) {
            walk(entry->child(i), depth + 1);
        }
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        walk(tree->topLevelItem(i), 0);
    }
    return texts;
}

QStringList list_texts(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts << list->item(i)->text();
    }
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once per row of its
// _data partner. Each test builds its own WindowFixture on the shared home and expects a fresh
// catalogue there, with one desk of id 1. Many tests write straight to the database and then call
// load_items or load_desks, which is what brings such rows into the window.
class TestMainWindowLevel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the settings are pinned before any window
    // is built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void matches_data();
    void matches();
    void load_shows_the_level_and_counts();
    void counts_return_after_a_timed_message();
    void tag_list_filters_whole_values();
    void clear_search_and_filters_resets_all();
    void resize_is_held_to_limits_data();
    void resize_is_held_to_limits();
    void arrange_by_data();
    void arrange_by();
    void zoom_entry_sets_the_view_scale();
    void selection_order_is_the_order_of_selecting();
    void delete_mixed_selection();
    void delete_declined_changes_nothing();
    void toggle_flag_sets_all_then_clears_all();
    void properties_commands_need_exactly_one_item();
    void moves_are_stored_at_once();

    void first_start_shows_the_main_desk();
    void levels_open_at_their_top_left();
    void desks_added_and_renamed_data();
    void desks_added_and_renamed();
    void last_desk_cannot_be_deleted();
    void deleting_the_current_desk_shows_the_first();
    void desk_question_names_the_desk_and_its_items_data();
    void desk_question_names_the_desk_and_its_items();
    void folders_nest_in_the_tree_and_breadcrumb();
    void folder_with_contents_is_not_deleted();
    void deleting_a_nested_folder_shows_its_parent();
    void folder_loop_in_the_catalogue_is_safe();
    void go_up_leaves_a_folder();
    void background_follows_the_desk();
    void rebuilding_the_tree_clears_search_and_tag();

private:
    // Outlives every fixture, because Qt Test runs all the slots on one object of this class.
    TempHome m_home;
};

// ---- search, tag and filter ------------------------------------------------------

void TestMainWindowLevel::matches_data()
{
    QTest::addColumn<ItemRow>("row");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("shown");

    // One row carries the hard cases for text: a name in fullwidth letters, tags split by both an
    // ideographic comma and a semicolon, and a memo with a sharp s. The lambda is called on the
    // spot so that the row can be const.
    const ItemRow pdf = [] {
        ItemRow row = row_of("document", "/docs/Quarterly.pdf", "Ｒｅｐｏｒｔ 2024");
        row.tags = "見積書、Report; 議会";
        row.memo = "Straße plans";
        return row;
    }();
    // Has the same item type as the PDF row, so the type filters can tell the two apart only by
    // the path. The upper-case extension makes the image filter ignore case.
    const ItemRow image = row_of("document", "/docs/photo.JPG", "photo");
    const ItemRow folder = [] {
        ItemRow row = row_of("folder", "quillfern://folder/1b2c", "案件");
        row.favorite = 1;
        return row;
    }();
    const ItemRow stack = row_of("stack", "quillfern://stack/9f8e", "束");

    QTest::newRow("empty query") << pdf << "" << "" << "すべて" << true;
    QTest::newRow("query of spaces") << pdf << "   " << "" << "すべて" << true;
    QTest::newRow("fullwidth letters fold to fullwidth") << pdf << "ｒｅｐｏｒｔ" << "" << "すべて" << true;
    // Here neither the name nor the path holds fullwidth letters, so the query itself has to be
    // brought to plain letters as well as to lower case.
    QTest::newRow("fullwidth query finds plain letters") << image << "ＰＨＯＴＯ" << "" << "すべて" << true;
    // Only the name can give this match. The tag Report is followed by a semicolon, not by a space
    // and 2024, so the fullwidth name must be reduced to "report 2024".
    QTest::newRow("plain query finds fullwidth letters") << pdf << "report 2024" << "" << "すべて" << true;
    // Lower casing leaves the sharp s as it is. Full case folding turns "Straße plans" into
    // "strasse plans", which contains the folded query.
    QTest::newRow("full folding: sharp s") << pdf << "STRASSE" << "" << "すべて" << true;
    // The match spans two fields: the name ends in "2024" and the path starts with "/docs". It
    // holds only while the searched text puts the path right after the name with a single space
    // between them.
    QTest::newRow("across name and path") << pdf << "2024 /docs" << "" << "すべて" << true;
    QTest::newRow("path") << pdf << "quarterly" << "" << "すべて" << true;
    QTest::newRow("substring of a tag") << pdf << "見積" << "" << "すべて" << true;
    QTest::newRow("memo") << pdf << "plans" << "" << "すべて" << true;
    QTest::newRow("no match") << pdf << "invoice" << "" << "すべて" << false;
    QTest::newRow("locator of folders") << folder << "folder" << "" << "すべて" << true;
    QTest::newRow("locator of stacks") << stack << "stack" << "" << "すべて" << true;

    QTest::newRow("tag whole value") << pdf << "" << "見積書" << "すべて" << true;
    // The search field finds this same text inside a tag, as a case above shows, but the tag
    // filter compares whole values, and 見積 is not equal to 見積書.
    QTest::newRow("tag is not a substring") << pdf << "" << "見積" << "すべて" << false;
    QTest::newRow("tag case folded") << pdf << "" << "REPORT" << "すべて" << true;
    QTest::newRow("tag after semicolon") << pdf << "" << "議会" << "すべて" << true;
    QTest::newRow("tag missing") << image << "" << "議会" << "すべて" << false;

    QTest::newRow("pdf only: pdf") << pdf << "" << "" << "PDFのみ" << true;
    QTest::newRow("pdf only: image") << image << "" << "" << "PDFのみ" << false;
    QTest::newRow("pdf only: folder") << folder << "" << "" << "PDFのみ" << false;
    QTest::newRow("images only: image") << image << "" << "" << "画像のみ" << true;
    QTest::newRow("images only: pdf") << pdf << "" << "" << "画像のみ" << false;
    QTest::newRow("images only: stack") << stack << "" << "" << "画像のみ" << false;
    QTest::newRow("favourites: folder") << folder << "" << "" << "お気に入り" << true;
    QTest::newRow("favourites: pdf") << pdf << "" << "" << "お気に入り" << false;
    QTest::newRow("important") << pdf << "" << "" << "重要" << false;
    QTest::newRow("unread") << [] { ItemRow r = row_of("stack", "quillfern://stack/1"); r.unread = 1; return r; }()
                            << "" << "" << "未読" << true;

    // The clock says 2024-05-02 08:30 in Tokyo (UTC 2024-05-01 23:30).
    const auto added_at = [](const char* created) {
        ItemRow row = row_of("document", "/docs/a.pdf");
        row.created_at = created;
        return row;
    };
    // 00:10 UTC is 09:10 in Tokyo, forty minutes after the set clock. It still counts, because the
    // local dates are compared and not the times.
    QTest::newRow("added today, local date") << added_at("2024-05-02 00:10:00") << "" << "" << "今日追加" << true;
    // 23:20 UTC on 1 May is 08:20 on 2 May in Tokyo. Comparing the stored date text with the local
    // date would miss it.
    QTest::newRow("after local midnight, UTC still yesterday")
        << added_at("2024-05-01 23:20:00") << "" << "" << "今日追加" << true;
    // This is 23:59:59 on 1 May in Tokyo, the last second before the local day begins at 15:00:00
    // UTC.
    QTest::newRow("before local midnight") << added_at("2024-05-01 14:59:59") << "" << "" << "今日追加" << false;
    QTest::newRow("added this month") << added_at("2024-05-01 00:00:01") << "" << "" << "今月追加" << true;
    // The stored text says April, but nine hours later it is 08:59:59 on 1 May in Tokyo, so the
    // month too has to be taken from local time.
    QTest::newRow("first local hours of the month")
        << added_at("2024-04-30 23:59:59") << "" << "" << "今月追加" << true;
    // One second before the local month begins: 23:59:59 on 30 April in Tokyo.
    QTest::newRow("added last month") << added_at("2024-04-30 14:59:59") << "" << "" << "今月追加" << false;
    // The query alone would match this row and the filter alone rejects it, so both conditions
    // have to hold.
    QTest::newRow("search and filter together") << pdf << "report" << "" << "画像のみ" << false;
}

void TestMainWindowLevel::matches()
{
    QFETCH(ItemRow, row);
    QFETCH(QString, search);
    QFETCH(QString, tag);
    QFETCH(QString, filter);
    QFETCH(bool, shown);
    WindowFixture f(m_home);
    // The level asks this function for the time, so it has to be replaced before matches() is
    // called. The value carries its own zone, which keeps the date cases independent of the zone
    // of the machine running the test.
    f.level().now = [] {
        return QDateTime(QDate(2024, 5, 2), QTime(8, 30), QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    };
    f.part<QLineEdit>("search_edit")->setText(search);
    f.part<QComboBox>("filter_combo")->setCurrentText(filter);
    // A combo box that is not editable ignores setCurrentText when no entry has that text. Without
    // this check a misspelt filter would leave the default in place, and the cases that expect
    // true could pass without testing anything.
    QCOMPARE(f.part<QComboBox>("filter_combo")->currentText(), filter);
    if (!tag.isEmpty()) {
        // The entry belongs to no list and ends with this block, so the handler can take its text
        // but must not keep the pointer. An empty tag column means that no tag is active.
        QListWidgetItem entry(tag);
        f.level().on_tag_clicked(&entry);
    }
    QCOMPARE(f.level().matches(row), shown);
}

void TestMainWindowLevel::load_shows_the_level_and_counts()
{
    WindowFixture f(m_home);
    const QList<qint64> top = f.add({f.pdf("a.pdf", 3), f.image("b.png"), f.pdf("c.pdf")});
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "#efd89a", 500, 40);
    const qint64 inside = f.db().add_document(f.desk(), folder, f.path("a.pdf"), "a.pdf", 40, 40);
    // Stacking takes b.png and c.pdf off the level, which leaves a.pdf, the folder and the stack.
    // The document inside the folder belongs to the next level down.
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, {top[1], top[2]}, "束", 300, 300);
    f.level().load_items();

    QCOMPARE(f.level().items().size(), 3); // a.pdf, the folder, the stack; not the members nor the inside
    QVERIFY(f.level().items().contains(top[0]));
    QVERIFY(f.level().items().contains(folder));
    QVERIFY(!f.level().items().contains(inside));
    QCOMPARE(f.item(stack)->stack_count, 2);
    QCOMPARE(f.item(top[0])->page_count, 3);
    QCOMPARE(f.item(top[0])->pos(), QPointF(40, 40));
    QCOMPARE(f.item(top[0])->picture().width(), 180); // the first page's thumbnail
    QCOMPARE(f.status(), QString("表示: 3件 / 選択: 0件"));

    f.select({top[0], stack});
    QCOMPARE(f.status(), QString("表示: 3件 / 選択: 2件"));

    // Opening a folder makes it the current level: the items are replaced by its contents and the
    // breadcrumb gains its name.
    f.commands().open_item(folder);
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(folder));
    QCOMPARE(f.level().items().keys(), QList<qint64>{inside});
    QCOMPARE(f.part<QLabel>("breadcrumb")->text(), QString("  / メインデスク / 箱  "));
}

void TestMainWindowLevel::counts_return_after_a_timed_message()
{
    WindowFixture f(m_home);
    // A first start notes the reset layout for three seconds.
    QCOMPARE(f.status(), QString("ペインを初期配置へ戻しました"));
    // The macro runs the event loop while it waits, so the timer of the message can fire. Six
    // seconds is twice the time of the message, which leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("表示: 0件 / 選択: 0件"), 6000);

    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.image("b.png")});
    f.select({ids[0], ids[1]});
    // The clipboard may hold content from outside this test, and files in it would be pasted
    // instead of giving the message.
    QGuiApplication::clipboard()->clear();
    f.commands().paste_files_at_center();
    QCOMPARE(f.status(), QString("クリップボードに対応ファイルがありません"));
    // The counts have to be worked out again, or kept, with the selection still in them: two shown
    // and two selected, not the text from before the items were added.
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QString("表示: 2件 / 選択: 2件"), 6000);
}

void TestMainWindowLevel::tag_list_filters_whole_values()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.pdf("c.pdf")});
    f.db().update_item(ids[0], {{"tags", "Report, 見積"}});
    f.db().update_item(ids[1], {{"tags", "report"}});
    f.db().update_item(ids[2], {{"tags", "見積書"}});
    const qint64 other_desk = f.db().add_desk("別");
    // A tag on another desk. It must stay out of the list, which covers the current desk only.
    const qint64 elsewhere = f.db().add_document(other_desk, std::nullopt, f.path("a.pdf"), "a.pdf", 40, 40);
    f.db().update_item(elsewhere, {{"tags", "よそ"}});
    f.level().load_items();

    // Spellings that differ in case stay separate entries here, and upper case sorts first. The
    // next line relies on this order, since item 1 has to be the lower-case "report".
    QCOMPARE(list_texts(f.part<QListWidget>("tag_list")), QStringList({"Report", "report", "見積", "見積書"}));
    f.level().on_tag_clicked(f.part<QListWidget>("tag_list")->item(1));
    QCOMPARE(f.level().active_tag(), QString("report"));
    // The list keeps both spellings apart, but the filter folds case, so choosing one of them
    // shows the rows of both. Sets are compared because the order does not matter here.
    QCOMPARE(QSet<qint64>(f.level().items().keyBegin(), f.level().items().keyEnd()), QSet<qint64>({ids[0], ids[1]}));
    QListWidgetItem estimate(QStringLiteral("見積"));
    f.level().on_tag_clicked(&estimate);
    // The first row carries 見積 as one of its two tags. The third has 見積書, which only begins with
    // it, and stays hidden.
    QCOMPARE(f.level().items().keys(), QList<qint64>{ids[0]});
    f.level().clear_tag();
    QCOMPARE(f.level().items().size(), 3);
}

void TestMainWindowLevel::clear_search_and_filters_resets_all()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.image("b.png")});
    f.db().update_item(ids[0], {{"tags", "x"}});
    // The query, the filter and the tag would each hide b.png alone. The count of two at the end
    // therefore shows that none of the three is still in force.
    f.part<QLineEdit>("search_edit")->setText("a.pdf");
    f.part<QComboBox>("filter_combo")->setCurrentText("PDFのみ");
    QListWidgetItem tag(QStringLiteral("x"));
    f.level().on_tag_clicked(&tag);
    QCOMPARE(f.level().items().size(), 1);

    f.level().clear_search_and_filters();
    QVERIFY(f.part<QLineEdit>("search_edit")->text().isEmpty());
    QCOMPARE(f.part<QComboBox>("filter_combo")->currentText(), QString("すべて"));
    QVERIFY(f.level().active_tag().isEmpty());
    QCOMPARE(f.level().items().size(), 2);
}

// ---- size, arrangement, zoom ------------------------------------------------------

void TestMainWindowLevel::resize_is_held_to_limits_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("result");
    QTest::newRow("larger") << 1.0 << 1.15 << 1.15;
    // 2.4 times 1.15 is 2.76, which is cut to the upper limit of 2.5. In the next case 0.5 / 1.15
    // is about 0.435, which is raised to the lower limit of 0.45.
    QTest::newRow("held at the top") << 2.4 << 1.15 << 2.5;
    QTest::newRow("held at the bottom") << 0.5 << 1 / 1.15 << 0.45;
    QTest::newRow("one step up and down") << 1.15 << 1 / 1.15 << 1.0;
}

void TestMainWindowLevel::resize_is_held_to_limits()
{
    QFETCH(double, start);
    QFETCH(double, factor);
    QFETCH(double, result);
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    f.db().update_scale(ids[0], start);
    f.level().load_items();
    f.select({ids[0]});
    f.level().resize_selected(factor);
    // The product of 1.15 and 1 / 1.15 need not be exactly 1.0 in floating point, so the
    // comparison allows for rounding. Both the item on screen and the stored row must have the new
    // scale.
    QVERIFY(qFuzzyCompare(f.item(ids[0])->scale(), result));
    QVERIFY(qFuzzyCompare(f.row(ids[0]).scale, result));
    QCOMPARE(f.row(ids[1]).scale, 1.0); // not selected
}

void TestMainWindowLevel::arrange_by_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("names"); // in grid order
    // Comparing plain character codes would put "Banana" and "D2" before "apple". With case
    // folded, "Banana" falls between "apple" and "cherry", and "d1" comes before "D2". Eleven
    // names fill two rows of the grid and start a third.
    QTest::newRow("by name, case folded") << "name"
                                          << QStringList({"apple", "Banana", "cherry", "d1", "D2", "e", "f", "g",
                                                          "h", "i", "j"});
    // All were added within one second: equal times keep the load order.
    QTest::newRow("newest, equal times") << "newest"
                                         << QStringList({"j", "cherry", "Banana", "apple", "i", "h", "g", "f", "e",
                                                         "D2", "d1"});
    QTest::newRow("by id") << "id"
                           << QStringList({"j", "cherry", "Banana", "apple", "i", "h", "g", "f", "e", "D2", "d1"});
}

void TestMainWindowLevel::arrange_by()
{
    QFETCH(QString, order);
    QFETCH(QStringList, names);
    WindowFixture f(m_home);
    const QStringList added = {"j", "cherry", "Banana", "apple", "i", "h", "g", "f", "e", "D2", "d1"};
    QStringList paths;
    for (const QString& name : added) {
        paths << f.image(name + ".png");
    }
    const QList<qint64> ids = f.add(paths, QPointF(700, 900));
    for (int i = 0; i < ids.size(); ++i) {
        // The files are called name.png, but sorting by name has to use the display name, so it is
        // set apart from the file name. The ids run parallel to the list of added names, which the
        // lookup below depends on.
        f.db().update_item(ids[i], {{"display_name", added[i]}});
    }
    // A hidden row keeps its place.
    const qint64 hidden = f.add_one(f.pdf("hidden.pdf"), QPointF(3000, 3000));
    f.part<QComboBox>("filter_combo")->setCurrentText("画像のみ");
    QCOMPARE(f.level().items().size(), 11);

    f.level().arrange_by(order);
    for (int i = 0; i < names.size(); ++i) {
        const qint64 id = ids[added.indexOf(names[i])];
        // Five columns 230 apart and rows 320 apart, starting at 40, 40. In the order by name "D2"
        // has index 4 and goes to (960, 40), "e" has index 5 and starts the second row at (40,
        // 360), and "j" has index 10 and goes to (40, 680).
        const QPointF expected(40 + (i % 5) * 230, 40 + (i / 5) * 320);
        QCOMPARE(f.item(id)->pos(), expected);
        QCOMPARE(QPointF(f.row(id).x, f.row(id).y), expected); // stored through `moved`
    }
    QCOMPARE(QPointF(f.row(hidden).x, f.row(hidden).y), QPointF(3000, 3000));
}

void TestMainWindowLevel::zoom_entry_sets_the_view_scale()
{
    WindowFixture f(m_home);
    f.part<QComboBox>("zoom_combo")->setCurrentText("125%");
    QCOMPARE(f.view()->transform().m11(), 1.25);
    QCOMPARE(f.view()->transform().m22(), 1.25);
    // A wheel zoom, then the entry already shown: nothing changes.
    f.view()->scale(1.15, 1.15);
    // Setting the text that is already current emits no change signal, so the scale stays at 1.25
    // * 1.15 = 1.4375.
    f.part<QComboBox>("zoom_combo")->setCurrentText("125%");
    QVERIFY(qFuzzyCompare(f.view()->transform().m11(), 1.25 * 1.15));
    f.part<QComboBox>("zoom_combo")->setCurrentText("25%");
    // An entry replaces the scale and does not multiply it, so nothing of the wheel zoom remains.
    QCOMPARE(f.view()->transform().m11(), 0.25);
}

// ---- selection, deleting, flags ------------------------------------------------------

void TestMainWindowLevel::selection_order_is_the_order_of_selecting()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.pdf("c.pdf"), f.pdf("d.pdf")});
    f.select({ids[2], ids[0], ids[3]});
    QCOMPARE(f.selected_ids(), QList<qint64>({ids[2], ids[0], ids[3]}));
    // An item that is deselected loses its place and joins again at the end. With the files by
    // letter, the order goes from c, a, d to c, d, then c, d, b, and last c, d, b, a.
    f.item(ids[0])->setSelected(false);
    f.item(ids[1])->setSelected(true);
    f.item(ids[0])->setSelected(true);
    QCOMPARE(f.selected_ids(), QList<qint64>({ids[2], ids[3], ids[1], ids[0]}));

    // A new stack takes its members in that order.
    f.dialogs.answers << QString("束");
    f.commands().create_stack();
    const QList<ItemRow> stacks = f.level_rows();
    // The four documents are now members of the stack, so the stack is the only row left on the
    // level.
    QCOMPARE(stacks.size(), 1);
    QList<qint64> members;
    for (const ItemRow& member : f.db().list_stack_members(stacks[0].id)) {
        members << member.id;
    }
    QCOMPARE(members, QList<qint64>({ids[2], ids[3], ids[1], ids[0]}));

    // Select all: the load order; clearing empties it.
    f.add({f.pdf("e.pdf")});
    f.level().select_all_items();
    // The stack and e.pdf: the members inside the stack are not items of the level and are not
    // selected.
    QCOMPARE(f.selected_ids().size(), 2);
    QCOMPARE(f.status(), QString("表示: 2件 / 選択: 2件"));
    f.level().clear_item_selection();
    QVERIFY(f.selected_ids().isEmpty());
}

void TestMainWindowLevel::delete_mixed_selection()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("doc.pdf"), f.pdf("m1.pdf"), f.pdf("m2.pdf"), f.image("m3.png")});
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, {ids[1], ids[2], ids[3]}, "束", 100, 200);
    const qint64 full_folder = f.db().add_folder(f.desk(), std::nullopt, "中身あり", "#efd89a", 600, 40);
    f.db().add_document(f.desk(), full_folder, f.path("doc.pdf"), "doc.pdf", 40, 40);
    const qint64 empty_folder = f.db().add_folder(f.desk(), std::nullopt, "空", "#efd89a", 800, 40);
    f.level().load_items();
    // One of each kind, so a single command has to treat them differently: the document, the stack
    // and the empty folder go, while the folder with contents stays.
    f.select({ids[0], stack, full_folder, empty_folder});

    // One answer is enough, since only the first box is a question. The second is a notice about
    // the folder that was kept.
    f.boxes.answers << QMessageBox::Yes;
    f.commands().delete_selected();
    QCOMPARE(f.boxes.shown[0].title, QString("削除"));
    QCOMPARE(f.boxes.shown[0].text, QString("選択項目をデスクから削除します。元ファイルは削除されません。"));
    // This question sets no default button, unlike those for deleting a desk or a folder, which
    // default to No.
    QCOMPARE(f.boxes.shown[0].default_button, QMessageBox::NoButton);
    QCOMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown[1].title, QString("削除しなかったフォルダー"));
    QCOMPARE(f.boxes.shown[1].text, QString("中身があるフォルダーは削除していません。"));

    QVERIFY(!f.db().get_item(ids[0]));
    QVERIFY(!f.db().get_item(stack));
    QVERIFY(!f.db().get_item(empty_folder));
    QVERIFY(f.db().get_item(full_folder));
    QSet<qint64> shown(f.level().items().keyBegin(), f.level().items().keyEnd());
    // Deleting a stack removes only the stack itself. Its three members come back to the level as
    // separate items.
    QCOMPARE(shown, QSet<qint64>({ids[1], ids[2], ids[3], full_folder}));
    // m2.pdf is the second member and lands 28 to the right of the stack's x of 100, at the same
    // y, so the released documents do not cover each other fully.
    QCOMPARE(QPointF(f.row(ids[2]).x, f.row(ids[2]).y), QPointF(128, 200)); // around the stack
    QVERIFY(QFileInfo::exists(f.path("doc.pdf")));
    // The tree lost the empty folder.
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")), QStringList({"メインデスク", "  中身あり"}));
}

void TestMainWindowLevel::delete_declined_changes_nothing()
{
    WindowFixture f(m_home);
    const qint64 id = f.add_one(f.pdf("doc.pdf"));
    f.commands().delete_selected(); // nothing selected: no question
    QVERIFY(f.boxes.shown.isEmpty());
    f.select({id});
    f.boxes.answers << QMessageBox::No;
    f.commands().delete_selected();
    QVERIFY(f.db().get_item(id));
    QVERIFY(f.item(id));
}

void TestMainWindowLevel::toggle_flag_sets_all_then_clears_all()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.pdf("c.pdf")});
    f.db().update_item(ids[0], {{"favorite", 1}});
    f.level().load_items();
    f.select({ids[0], ids[1]});
    // One of the two selected rows already has the flag. A mixed selection is set as a whole,
    // where flipping each row would clear the first.
    f.commands().toggle_selected_flag("favorite");
    QCOMPARE(f.row(ids[0]).favorite, 1);
    QCOMPARE(f.row(ids[1]).favorite, 1);
    QCOMPARE(f.row(ids[2]).favorite, 0);
    QVERIFY(f.item(ids[1])->favorite);
    // The same two are selected again, so the test does not rely on the selection outliving the
    // first toggle. Now both have the flag, and the command clears both.
    f.select({ids[0], ids[1]});
    f.commands().toggle_selected_flag("favorite");
    QCOMPARE(f.row(ids[0]).favorite, 0);
    QCOMPARE(f.row(ids[1]).favorite, 0);
    f.select({ids[2]});
    f.commands().toggle_selected_flag("unread");
    QCOMPARE(f.row(ids[2]).unread, 1);
    QVERIFY(f.item(ids[2])->unread);
}

void TestMainWindowLevel::properties_commands_need_exactly_one_item()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    // The dock is closed first, so that its being visible at the end can only come from the
    // command for a single item.
    f.part<QDockWidget>("DocumentInfoDock")->close();
    f.select({ids[0], ids[1]});
    f.action("properties_action")->trigger();
    f.action("rename_action")->trigger();
    QVERIFY(!f.part<QDockWidget>("DocumentInfoDock")->isVisible());
    f.select({ids[1]});
    f.action("properties_action")->trigger();
    QVERIFY(f.part<QDockWidget>("DocumentInfoDock")->isVisible());
}

void TestMainWindowLevel::moves_are_stored_at_once()
{
    WindowFixture f(m_home);
    const qint64 id = f.add_one(f.pdf("a.pdf"));
    // The position is set directly, with no drag and no save call, so the row has to be written by
    // the item's own move.
    f.item(id)->setPos(321, 123);
    QCOMPARE(QPointF(f.row(id).x, f.row(id).y), QPointF(321, 123));
}

// ---- navigation ------------------------------------------------------------------------

void TestMainWindowLevel::first_start_shows_the_main_desk()
{
    WindowFixture f(m_home);
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")), QStringList({"メインデスク"}));
    QTreeWidgetItem* current = f.part<QTreeWidget>("desk_list")->currentItem();
    QVERIFY(current);
    QCOMPARE(current->data(0, NAV_KIND_ROLE).toString(), QString("desk"));
    QCOMPARE(current->data(0, NAV_DESK_ID_ROLE).toLongLong(), 1);
    // A desk entry leaves the folder role unset instead of storing a zero, so the validity of the
    // value tells whether a folder is meant.
    QVERIFY(!current->data(0, NAV_FOLDER_ID_ROLE).isValid());
    QCOMPARE(f.part<QLabel>("breadcrumb")->text(), QString("  / メインデスク  "));
    QCOMPARE(f.part<QLabel>("breadcrumb")->minimumWidth(), 260);
}

void TestMainWindowLevel::levels_open_at_their_top_left()
{
    WindowFixture f(m_home);
    const auto top_left = [&] { return f.view()->mapToScene(QPoint(0, 0)); };
    // The corner is allowed to be off by 2 scene units, because scroll bars move in whole pixels
    // and at 50% zoom one pixel covers two units.
    const auto at_origin = [&] {
        const QPointF corner = top_left();
        return std::abs(corner.x()) <= 2 && std::abs(corner.y()) <= 2;
    };
    QVERIFY2(at_origin(), qPrintable(QString("%1, %2").arg(top_left().x()).arg(top_left().y())));

    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
    const qint64 other = f.db().add_desk("別室");
    f.level().load_items();
    // The view is first moved well away from the corner. Otherwise the check after opening the
    // folder would pass even if opening did not scroll at all.
    f.view()->centerOn(2500, 1800);
    QVERIFY(!at_origin());
    f.commands().open_item(folder);
    QVERIFY(at_origin());
    // Reloads within a level keep the place the user scrolled to.
    f.view()->centerOn(2500, 1800);
    const QPointF scrolled = top_left();
    f.level().load_items();
    QCOMPARE(top_left(), scrolled);
    // The next desk is opened at another scale, so returning to the corner has to work for more
    // than the 100% view.
    f.part<QComboBox>("zoom_combo")->setCurrentText("50%");
    f.navigation().switch_to_desk(other);
    QVERIFY(at_origin());
}

void TestMainWindowLevel::desks_added_and_renamed_data()
{
    QTest::addColumn<bool>("rename");
    // An invalid QVariant stands for a cancelled dialog, which differs from an answer of blanks.
    // Neither changes a desk or shows a warning.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("warning");
    // The blanks around the answer are cut off before the desk is stored, so the tree shows the
    // bare name.
    QTest::newRow("add") << false << QVariant("  経理  ") << QStringList({"メインデスク", "作業", "経理"}) << "";
    QTest::newRow("add a taken name") << false << QVariant("作業") << QStringList({"メインデスク", "作業"})
                                      << "追加できません";
    QTest::newRow("add an empty name") << false << QVariant("   ") << QStringList({"メインデスク", "作業"}) << "";
    QTest::newRow("add cancelled") << false << QVariant() << QStringList({"メインデスク", "作業"}) << "";
    QTest::newRow("rename") << true << QVariant("机") << QStringList({"机", "作業"}) << "";
    QTest::newRow("rename to a taken name") << true << QVariant("作業") << QStringList({"メインデスク", "作業"})
                                            << "変更できません";
    // The desk already using this name is the one being renamed, so it does not count as a clash.
    QTest::newRow("rename to its own name") << true << QVariant("メインデスク")
                                            << QStringList({"メインデスク", "作業"}) << "";
}

void TestMainWindowLevel::desks_added_and_renamed()
{
    QFETCH(bool, rename);
    QFETCH(QVariant, answer);
    QFETCH(QStringList, tree);
    QFETCH(QString, warning);
    WindowFixture f(m_home);
    // The second desk gives the clash cases a taken name. The main desk stays current, and it is
    // the one whose name the rename dialog offers.
    f.db().add_desk("作業");
    f.navigation().load_desks();
    f.dialogs.answers << answer;
    if (rename) {
        f.navigation().rename_navigation_item();
        QCOMPARE(f.dialogs.asked[0].title, QString("デスク名を変更"));
        QCOMPARE(f.dialogs.asked[0].value, QString("メインデスク"));
    } else {
        f.navigation().add_desk();
        QCOMPARE(f.dialogs.asked[0].title, QString("新しいデスク"));
        QCOMPARE(f.dialogs.asked[0].label, QString("デスク名"));
    }
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")), tree);
    if (warning.isEmpty()) {
        QVERIFY(f.boxes.shown.isEmpty());
    } else {
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(f.boxes.shown[0].title, warning);
        QCOMPARE(f.boxes.shown[0].text, QString("同じ名前のデスクがあります。"));
    }
    // Only the plain "add" case ends with three desks, so this condition picks the one case in
    // which a desk was really added.
    if (!rename && tree.size() == 3) {
        QCOMPARE(f.part<QTreeWidget>("desk_list")->currentItem()->text(0), QString("経理")); // the new desk is shown
    }
}

void TestMainWindowLevel::last_desk_cannot_be_deleted()
{
    WindowFixture f(m_home);
    f.navigation().delete_desk();
    // No answer is queued, because the only box is a notice: with one desk left the command stops
    // before it asks anything.
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QString("削除できません"));
    QCOMPARE(f.boxes.shown[0].text, QString("最低1つのデスクが必要です。"));
    QCOMPARE(f.db().list_desks().size(), 1);
}

void TestMainWindowLevel::deleting_the_current_desk_shows_the_first()
{
    WindowFixture f(m_home);
    const qint64 second = f.db().add_desk("二");
    const qint64 third = f.db().add_desk("三");
    f.db().add_document(third, std::nullopt, f.pdf("a.pdf"), "a.pdf", 40, 40);
    f.navigation().load_desks();
    f.navigation().switch_to_desk(third);
    QCOMPARE(f.level().current_desk_id(), std::optional<qint64>(third));
    QCOMPARE(f.level().items().size(), 1);

    // The first attempt goes through the command for the current tree entry and the second through
    // the desk command. Both have to ask, and the recorder keeps both boxes, so the accepted
    // question is at index 1.
    f.boxes.answers << QMessageBox::No;
    f.navigation().delete_navigation_item();
    QCOMPARE(f.db().list_desks().size(), 3);

    f.boxes.answers << QMessageBox::Yes;
    f.navigation().delete_desk();
    QCOMPARE(f.boxes.shown[1].title, QString("デスク削除"));
    QVERIFY(f.boxes.shown[1].text.startsWith("デスク「三」を削除します。"));
    // After the third desk is deleted the first one is shown, not the second, which was its
    // neighbour.
    QCOMPARE(f.level().current_desk_id(), std::optional<qint64>(1));
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")), QStringList({"メインデスク", "二"}));
    QVERIFY(QFileInfo::exists(f.path("a.pdf")));
    Q_UNUSED(second);
}

void TestMainWindowLevel::desk_question_names_the_desk_and_its_items_data()
{
    QTest::addColumn<QString>("contents"); // d document, f folder holding a document, s stack of two
    QTest::addColumn<QString>("held");
    QTest::newRow("empty desk") << "" << "このデスクには文書・フォルダー・書類の束がありません。";
    QTest::newRow("one document")
        << "d" << "このデスクの1件の文書・フォルダー・書類の束は、タグ・メモ・色ラベルとともに一覧から消えます。";
    // The folder and its document, the stack and its two members, the loose document.
    QTest::newRow("every depth")
        << "dfs" << "このデスクの6件の文書・フォルダー・書類の束は、タグ・メモ・色ラベルとともに一覧から消えます。";
}

void TestMainWindowLevel::desk_question_names_the_desk_and_its_items()
{
    QFETCH(QString, contents);
    QFETCH(QString, held);
    WindowFixture f(m_home);
    const qint64 desk = f.db().add_desk("見積 2024");
    f.db().add_desk("残す");
    int file = 0;
    // Each call makes a new file with the next number, so no two documents share a path. It
    // returns the id, which the stack needs for its members.
    auto document = [&](std::optional<qint64> folder) {
        const QString path = f.pdf(QStringLiteral("f%1.pdf").arg(++file));
        return f.db().add_document(desk, folder, path, QFileInfo(path).fileName(), 40, 40);
    };
    for (const QChar kind : contents) {
        if (kind == 'd') {
            document(std::nullopt);
        } else if (kind == 'f') {
            document(f.db().add_folder(desk, std::nullopt, "箱", "", 200, 40));
        } else if (kind == 's') {
            f.db().create_stack(desk, std::nullopt, {document(std::nullopt), document(std::nullopt)}, "束", 300, 40);
        }
    }
    // The desk command works on the current desk, so the new desk has to be opened before it is
    // called.
    f.navigation().load_desks(desk);

    f.boxes.answers << QMessageBox::No;
    f.navigation().delete_desk();
    QCOMPARE(f.boxes.shown.size(), 1);
    const auto& asked = f.boxes.shown[0];
    QCOMPARE(asked.title, QString("デスク削除"));
    QCOMPARE(asked.text, "デスク「見積 2024」を削除します。\n" + held + "\n元ファイルは削除されません。\n\n削除しますか？");
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.default_button, QMessageBox::No); // Enter keeps the desk
    QVERIFY(f.db().get_desk(desk));
    // After the answer No the desk must still exist and must also still be the one shown.
    QCOMPARE(f.level().current_desk_id(), std::optional<qint64>(desk));
}

void TestMainWindowLevel::folders_nest_in_the_tree_and_breadcrumb()
{
    WindowFixture f(m_home);
    const qint64 outer = f.db().add_folder(f.desk(), std::nullopt, "案件", "", 40, 40);
    const qint64 inner = f.db().add_folder(f.desk(), outer, "見積", "", 40, 40);
    f.db().add_folder(f.desk(), std::nullopt, "apple", "", 40, 40);
    // Parent row missing (adding into a missing folder is refused, so the row is made to point away).
    const qint64 orphan = f.db().add_folder(f.desk(), std::nullopt, "孤児", "", 40, 40);
    // No folder has this id, so a tree built only from parents that exist would lose the row.
    f.db().update_item(orphan, {{"parent_folder_id", 9999}});
    f.navigation().load_desks(f.desk(), inner);
    // The folder with the unknown parent hangs directly under the desk, where it can still be
    // reached. Siblings come in name order and not in the order of adding, in which 案件 was first.
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")),
             QStringList({"メインデスク", "  apple", "  孤児", "  案件", "    見積"}));
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(inner));
    QCOMPARE(f.part<QLabel>("breadcrumb")->text(), QString("  / メインデスク / 案件 / 見積  "));
    QTreeWidgetItem* current = f.part<QTreeWidget>("desk_list")->currentItem();
    QCOMPARE(current->data(0, NAV_KIND_ROLE).toString(), QString("folder"));
    QCOMPARE(current->data(0, NAV_FOLDER_ID_ROLE).toLongLong(), inner);
    // Opening a nested folder also has to expand its parent, or the current entry would be out of
    // sight in the tree.
    QVERIFY(current->parent()->isExpanded());

    // Renaming a folder to its sibling's name is accepted.
    f.navigation().load_desks(f.desk(), orphan);
    f.dialogs.answers << QString(" apple ");
    f.navigation().rename_navigation_item();
    QCOMPARE(f.dialogs.asked[0].title, QString("フォルダー名を変更"));
    QCOMPARE(f.row(orphan).display_name, QString("apple"));
    // Two siblings are now both called "apple". The current one has to be found again by its id,
    // since the name no longer tells them apart.
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(orphan));
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")),
             QStringList({"メインデスク", "  apple", "  apple", "  案件", "    見積"}));
}

void TestMainWindowLevel::folder_with_contents_is_not_deleted()
{
    WindowFixture f(m_home);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "案件", "", 40, 40);
    f.db().add_document(f.desk(), folder, f.pdf("a.pdf"), "a.pdf", 40, 40);
    f.navigation().load_desks(f.desk(), folder);
    // The check for contents comes before the question, so a single notice appears and no answer
    // is needed.
    f.navigation().delete_navigation_item();
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QString("削除できません"));
    QCOMPARE(f.boxes.shown[0].text, QString("中身があるフォルダーは削除できません。"));
    QVERIFY(f.db().get_item(folder));
}

void TestMainWindowLevel::deleting_a_nested_folder_shows_its_parent()
{
    WindowFixture f(m_home);
    const qint64 outer = f.db().add_folder(f.desk(), std::nullopt, "案件", "", 40, 40);
    const qint64 inner = f.db().add_folder(f.desk(), outer, "見積", "", 40, 40);
    const qint64 innermost = f.db().add_folder(f.desk(), inner, "旧", "", 40, 40);
    f.navigation().load_desks(f.desk(), innermost);
    f.boxes.answers << QMessageBox::Yes;
    f.navigation().delete_navigation_item();
    QCOMPARE(f.boxes.shown[0].title, QString("フォルダー削除"));
    QCOMPARE(f.boxes.shown[0].text, QString("「旧」を削除しますか？"));
    QCOMPARE(f.boxes.shown[0].default_button, QMessageBox::No);
    QVERIFY(!f.db().get_item(innermost));
    // The level shown next is the direct parent, one step up, and not the outer folder or the
    // desk.
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(inner));
    QCOMPARE(f.part<QLabel>("breadcrumb")->text(), QString("  / メインデスク / 案件 / 見積  "));
}

void TestMainWindowLevel::folder_loop_in_the_catalogue_is_safe()
{
    WindowFixture f(m_home);
    const qint64 a = f.db().add_folder(f.desk(), std::nullopt, "A", "", 40, 40);
    const qint64 b = f.db().add_folder(f.desk(), a, "B", "", 40, 40);
    const qint64 c = f.db().add_folder(f.desk(), b, "C", "", 40, 40);
    // Neither A nor B now leads up to the desk, so a walk down from the desk would miss both, and
    // a walk up from C would go round without end unless it notices a folder it has already met.
    f.db().update_item(a, {{"parent_folder_id", b}}); // A and B name each other
    f.navigation().load_desks(f.desk(), c);
    // Both folders of the loop are placed directly under the desk and their link to each other is
    // dropped, while C keeps its place under B.
    QCOMPARE(tree_texts(f.part<QTreeWidget>("desk_list")), QStringList({"メインデスク", "  A", "  B", "    C"}));
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(c));
    // Going up from C gives B and then A. The parent of A is B, which has been met already, so the
    // path ends there and is shown from the outermost name inwards.
    QCOMPARE(f.part<QLabel>("breadcrumb")->text(), QString("  / メインデスク / A / B / C  "));
    f.navigation().go_up();
    // One step up follows the stored parent of C, so it leads to B even though B is part of the
    // loop.
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(b));
}

void TestMainWindowLevel::go_up_leaves_a_folder()
{
    WindowFixture f(m_home);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "案件", "", 40, 40);
    f.navigation().go_up(); // at the top level: nothing
    QVERIFY(!f.level().current_folder_id());
    f.navigation().load_desks(f.desk(), folder);
    f.action("go_up_action")->trigger();
    QVERIFY(!f.level().current_folder_id());
    // The tree's current entry has to follow the level out of the folder, or commands for the
    // current entry would still aim at the folder.
    QCOMPARE(f.part<QTreeWidget>("desk_list")->currentItem()->data(0, NAV_KIND_ROLE).toString(), QString("desk"));
    QCOMPARE(f.part<QLabel>("breadcrumb")->text(), QString("  / メインデスク  "));
}

void TestMainWindowLevel::background_follows_the_desk()
{
    WindowFixture f(m_home);
    const qint64 second = f.db().add_desk("二");
    f.db().set_desk_background(second, "marble"); // not a preset
    f.navigation().load_desks();
    f.navigation().set_background_value("cork");
    QCOMPARE(f.view()->background_name, QString("cork"));
    QCOMPARE(f.db().get_desk(1)->background, QString("cork"));

    f.navigation().switch_to_desk(second);
    QCOMPARE(f.view()->background_name, QString("marble"));
    // The box has no entry for this name and falls back to its first one. That change must not be
    // taken for a choice by the user, or it would overwrite "marble" in the row, which the next
    // line checks.
    QCOMPARE(f.part<QComboBox>("background_combo")->currentIndex(), 0);
    QCOMPARE(f.db().get_desk(second)->background, QString("marble")); // nothing written back
    f.navigation().switch_to_desk(1);
    QCOMPARE(f.part<QComboBox>("background_combo")->currentData().toString(), QString("cork"));
    QCOMPARE(f.view()->background_name, QString("cork"));
}

void TestMainWindowLevel::rebuilding_the_tree_clears_search_and_tag()
{
    WindowFixture f(m_home);
    f.add({f.pdf("a.pdf")});
    f.part<QLineEdit>("search_edit")->setText("a");
    f.part<QComboBox>("filter_combo")->setCurrentText("PDFのみ");
    QListWidgetItem tag(QStringLiteral("x"));
    f.level().on_tag_clicked(&tag);
    // The name for the new folder is queued first, since creating it opens a dialog. Adding a
    // folder rebuilds the tree, and that is what clears the query and the tag.
    f.dialogs.answers << QString("新規");
    f.commands().create_folder(QPointF(500, 300));
    QVERIFY(f.part<QLineEdit>("search_edit")->text().isEmpty());
    QVERIFY(f.level().active_tag().isEmpty());
    // The filter is treated differently from the query and the tag: it keeps its value when the
    // tree is rebuilt.
    QCOMPARE(f.part<QComboBox>("filter_combo")->currentText(), QString("PDFのみ"));
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The class with
// Q_OBJECT is defined in a source file and not in a header, so the moc output has to be included
// after it.
QTEST_MAIN(TestMainWindowLevel)
#include "test_main_window_level.moc"
