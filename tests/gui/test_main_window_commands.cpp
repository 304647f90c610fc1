// The main window's commands: menus and their enabling rules, moves and
// copies, the property panel's wiring, merge and split commands, and the
// context menus of the desk and its items.
#include "main_window_fixture.h"

#include "gui/mainwindow/property_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

using window_test::WindowFixture;

namespace {

// Indexes into PropertyPanel's fact_labels. The order here has to match the order of the panel's
// labels: a fact inserted in the panel before UPDATED needs its name inserted here too, or the
// checks read the neighbouring label.
enum Fact { TYPE, FILE_NAME, PATH, SIZE, PAGE_COUNT, MODIFIED, CREATED, UPDATED };

// The texts of a menu's entries; a submenu as "title/" followed by its entries.
QStringList texts_of(const QMenu& menu, const QString& prefix = QString())
{
    // Depth first, in menu order, so one flat list fixes the order, the number and the nesting of
    // the entries at once.
    QStringList texts;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            texts << prefix + "—";
        } else if (action->menu()) {
            // The submenu's own line comes before its entries, and each level adds its title to
            // the prefix: 表示倍率 gives "表示倍率/", then "表示倍率/25%". A disabled submenu reads the same
            // as an enabled one.
            texts << prefix + action->text() + "/";
            texts << texts_of(*action->menu(), prefix + action->text() + "/");
        } else {
            // Since a disabled entry gets " (off)", an expected text without it also asserts that
            // the entry is enabled. Check marks are not part of the text; tests on them ask
            // isChecked().
            texts << prefix + action->text() + (action->isEnabled() ? "" : " (off)");
        }
    }
    return texts;
}

// The entry at "submenu/…/text" (entry texts may hold " / " themselves).
QAction* entry_at(const QMenu& menu, const QString& path)
{
    // Compares whole entry texts instead of splitting the path at slashes. "メインデスク/📁 案件 / 見積"
    // enters メインデスク and then looks for the single entry "📁 案件 / 見積"; a split at each slash would
    // look for a submenu that does not exist.
    for (QAction* action : menu.actions()) {
        if (action->text() == path && !action->menu()) {
            return action;
        }
        const QString prefix = action->text() + '/';
        if (action->menu() && path.startsWith(prefix)) {
            // A submenu that fits the prefix but lacks the entry does not end the search: the loop
            // goes on with its later siblings.
            if (QAction* found = entry_at(*action->menu(), path.mid(prefix.size()))) {
                return found;
            }
        }
    }
    // In an on_menu hook a null result is the same as closing the menu without a choice, so a
    // misspelt path shows up only in the checks that follow.
    return nullptr;
}

// Emits the signal without showing the menu: the slots connected to aboutToShow run, but no popup
// appears and nothing waits for a user. Tests call it wherever a menu's texts, checks or submenus
// must be up to date.
void open_menu(QMenu* menu)
{
    emit menu->aboutToShow();
}

// Reads the buttons in layout order. Layout items without a widget, such as spacers, give a null
// pointer, which qobject_cast passes on as null, so they are skipped. Call it again after the
// selection changes rather than keeping the pointers.
QList<QPushButton*> suggestion_buttons(const PropertyPanel& panel)
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < panel.tag_suggestion_layout->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(panel.tag_suggestion_layout->itemAt(i)->widget())) {
            buttons << button;
        }
    }
    return buttons;
}

} // namespace

// Each test builds its own WindowFixture over the shared m_home and drives the window through its
// actions, panels and menu hooks, then compares the database rows, the shown items and the
// recorded boxes. Qt Test finds the private slots by name: a slot ending in _data fills the table
// for the test of the same name, which then runs once for each row.
class TestMainWindowCommands : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the settings are pinned to m_home before any window is
    // built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void menus_and_shared_actions();
    void enabling_rules_data();
    void enabling_rules();
    void save_shortcut_follows_the_selection();
    void flag_texts_follow_the_selection();
    void transfer_submenus_data();
    void transfer_submenus();
    void desk_menu_switches_desks_and_backgrounds();
    void zoom_entry_already_shown_changes_nothing();
    void ribbon_and_status_bar_visibility();

    void destinations_list_desks_and_nested_folders();
    void moves_data();
    void moves();
    void copies_are_independent_rows();

    void property_panel_shows_the_selection();
    void property_panel_saves_data();
    void property_panel_saves();
    void tag_suggestions_come_from_every_desk();
    void colour_label_repaints_without_reload();
    void revert_shows_the_stored_values();

    void merge_and_split_need_the_right_selection_data();
    void merge_and_split_need_the_right_selection();
    void merge_command_writes_the_chosen_file();
    void split_command_puts_pages_in_a_row();
    void merge_and_split_failures_change_nothing_data();
    void merge_and_split_failures_change_nothing();

    void item_menu_entries_data();
    void item_menu_entries();
    void item_menu_flags_change_the_clicked_item_only();
    void item_menu_unstacks_without_asking();
    void item_menu_moves_the_selection_with_the_clicked_item();
    void item_menu_copies_the_path_and_shows_properties();
    void desk_menu_acts_at_the_clicked_point();

private:
    // A member and not a local, because each fixture is built on it and it has to outlive them
    // all.
    TempHome m_home;
};

// ---- menus ---------------------------------------------------------------------------

void TestMainWindowCommands::menus_and_shared_actions()
{
    WindowFixture f(m_home);
    QStringList titles;
    for (QAction* action : f.w().menuBar()->actions()) {
        titles << action->text();
    }
    // Comparing the whole list checks order and count as well as the titles. The letter after & is
    // the menu's keyboard mnemonic, so changing one fails here too.
    QCOMPARE(titles, QStringList({"ファイル(&F)", "編集(&E)", "表示(&V)", "文書(&D)", "デスク(&K)", "ツール(&T)",
                                  "ヘルプ(&H)"}));
    // Nothing is selected at start: the commands on a selection are off.
    QCOMPARE(texts_of(*f.menu("file_menu")),
             QStringList({"PDF・画像を追加", "開く (off)", "新規フォルダー", "—", "QuillFernを終了(&X)"}));
    // Paste and select all stay enabled without a selection; undo and redo are off because a new
    // window has nothing to undo. The positions in this list, separators included, are the indexes
    // used for edit_menu further down.
    QCOMPARE(texts_of(*f.menu("edit_menu")),
             QStringList({"元に戻す (off)", "やり直し (off)", "—", "すべて選択(&A)", "選択を解除 (off)", "—",
                          "貼り付け(&P)", "削除 (off)", "—",
                          "名前の変更(&M) (off)", "プロパティ(&R) (off)", "—", "束ねる (off)", "束をばらす (off)", "—",
                          "選択項目を小さく (off)", "選択項目を大きく (off)"}));
    // The zoom steps in this order are also what zoom_entry_already_shown_changes_nothing relies
    // on when it picks entries by index: 1 is 50% and 3 is 100%.
    QCOMPARE(texts_of(*f.menu("view_menu")),
             QStringList({"リボンUI", "ステータスバー", "—", "ナビ", "文書情報", "タグ", "背景", "—", "拡大", "縮小",
                          "表示倍率/",
                          "表示倍率/25%", "表示倍率/50%", "表示倍率/75%", "表示倍率/100%", "表示倍率/125%",
                          "表示倍率/150%", "表示倍率/200%", "全体を表示", "並べ替え・整列/", "並べ替え・整列/等間隔に整列",
                          "並べ替え・整列/—", "並べ替え・整列/名前順", "並べ替え・整列/日付の古い順",
                          "並べ替え・整列/日付の新しい順", "—", "表示を更新", "ペインを初期配置へ戻す"}));
    QCOMPARE(texts_of(*f.menu("desk_menu")),
             QStringList({"新しいデスク", "デスク名を変更", "現在のデスクを削除", "—", "新規フォルダー", "上の階層 (off)", "—",
                          "デスクを切り替え/", "デスク背景/"}));
    QCOMPARE(texts_of(*f.menu("tools_menu")),
             QStringList({"検索欄へ移動", "検索・絞り込みを解除", "表示を更新", "—", "PDF結合", "PDF分割", "—",
                          "文字認識（OCR）", "検索可能なPDFとして保存", "新しいスキャンを自動で文字認識する"}));
    QCOMPARE(texts_of(*f.menu("help_menu")), QStringList({"管理データフォルダーを開く", "—", "QuillFernについて"}));

    // One action object on the ribbon and in the menus.
    QCOMPARE(f.menu("file_menu")->actions()[0], f.action("import_action"));
    // These compare pointers, not texts: two actions with the same wording would pass the lists
    // above and still fail here. Separators count in the index, so 削除 is number 7 although it is
    // only the sixth command.
    QCOMPARE(f.menu("edit_menu")->actions()[7], f.action("delete_action"));
    QCOMPARE(f.menu("document_menu")->actions().last(), f.action("delete_action"));
    QCOMPARE(f.menu("document_menu")->actions()[1], f.action("rename_action"));
    QCOMPARE(f.menu("document_menu")->actions()[3], f.action("save_action"));
    QCOMPARE(f.menu("tools_menu")->actions()[2], f.action("refresh_action"));
    QCOMPARE(f.menu("arrange_menu")->actions()[0], f.action("arrange_action"));
    // Standard keys are compared through QKeySequence, which resolves them for the running
    // platform; the commands below them have fixed keys.
    QCOMPARE(f.action("import_action")->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(f.action("delete_action")->shortcut(), QKeySequence(QKeySequence::Delete));
    QCOMPARE(f.action("stack_action")->shortcut(), QKeySequence("Ctrl+G"));
    QCOMPARE(f.action("unstack_action")->shortcut(), QKeySequence("Ctrl+Shift+G"));
    QCOMPARE(f.action("go_up_action")->shortcut(), QKeySequence("Alt+Up"));
    QCOMPARE(f.action("properties_action")->shortcut(), QKeySequence("Ctrl+I"));
    QCOMPARE(f.action("rename_action")->shortcut(), QKeySequence("F2"));
    QCOMPARE(f.action("refresh_action")->shortcut(), QKeySequence("F5"));
    QCOMPARE(f.action("zoom_in_action")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
    QCOMPARE(f.action("zoom_out_action")->shortcut(), QKeySequence(QKeySequence::ZoomOut));
    // shortcuts() returns the whole list, so an additional binding fails as well as a missing one.
    // Redo must offer both of its keys, with Ctrl+Y as the primary one.
    QCOMPARE(f.action("undo_action")->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
    QCOMPARE(f.action("redo_action")->shortcuts(),
             (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
    // count() counts the text "QMenu" wherever it occurs, also inside "QMenuBar", so adding or
    // removing a selector in the menu bar's style sheet changes this number.
    QCOMPARE(f.w().menuBar()->styleSheet().count("QMenu"), 7);
}

void TestMainWindowCommands::enabling_rules_data()
{
    // Each letter of a selection is looked up in the id table of enabling_rules; the order of the
    // letters is the order of selecting.
    QTest::addColumn<QString>("selection"); // p pdf, i image, s stack, t second stack, f folder
    QTest::addColumn<QString>("enabled");   // o open, d delete, r rename, p properties, v save, g stack, u unstack,
                                            // c clear, z make smaller and larger
    QTest::newRow("nothing") << "" << "";
    // Rename, properties and save need exactly one item, so their letters vanish in the rows with
    // two or more. One item cannot be stacked, so there is no g.
    QTest::newRow("one document") << "p" << "odrpvcz";
    QTest::newRow("two documents") << "pi" << "odgcz";
    // A stack and a document can be stacked together, and the stack among them can also be taken
    // apart, so g and u are both on.
    QTest::newRow("one stack and an image") << "si" << "odgucz";
    // The folder does not count as something to stack: one stack is left, which is not enough for
    // g. Unstacking needs only one stack somewhere in the selection.
    QTest::newRow("one stack and a folder") << "sf" << "oducz";
    // With a second stack in the selection g goes off, although the stack and the document alone
    // would allow it, as the row "si" shows.
    QTest::newRow("two stacks and a document") << "stp" << "oducz";
    QTest::newRow("one folder") << "f" << "odrpvcz";
}

void TestMainWindowCommands::enabling_rules()
{
    QFETCH(QString, selection);
    QFETCH(QString, enabled);
    WindowFixture f(m_home);
    // m.pdf and n.pdf are there only to fill the two stacks; they are never selected themselves.
    const QList<qint64> docs = f.add({f.pdf("p.pdf"), f.image("i.png"), f.pdf("m.pdf"), f.pdf("n.pdf")});
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, {docs[2]}, "束", 50, 50);
    const qint64 second = f.db().create_stack(f.desk(), std::nullopt, {docs[3]}, "束2", 90, 90);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "f", "", 40, 40);
    // The stacks and the folder were written straight to the database, so the level has to be read
    // again before they can be selected.
    f.level().load_items();
    const QHash<QChar, qint64> ids = {{'p', docs[0]}, {'i', docs[1]}, {'s', stack}, {'t', second}, {'f', folder}};
    // An empty selection text leaves the list empty, which is the "nothing" row.
    QList<qint64> chosen;
    for (const QChar c : selection) {
        chosen << ids.value(c);
    }
    // A menu opened with the opposite selection leaves nothing behind.
    f.select(chosen.isEmpty() ? QList<qint64>{docs[0], docs[1]} : QList<qint64>{});
    open_menu(f.menu("edit_menu"));
    f.select(chosen);
    // The same state before and after any menu opens.
    for (QMenu* menu : {static_cast<QMenu*>(nullptr), f.menu("file_menu"), f.menu("edit_menu"), f.menu("view_menu"),
                        f.menu("document_menu")}) {
        // The first round has no menu and checks what the change of selection did on its own, as
        // the shortcuts depend on it. The later rounds run on without a reset, so a menu that
        // alters a shared action also fails the menus after it.
        if (menu) {
            open_menu(menu);
        }
        // The letter z stands twice, because making smaller and making larger follow one rule. A
        // hash keyed by letter would lose one of them.
        const QList<QPair<QChar, QAction*>> actions = {
            {'o', f.action("open_action")},     {'d', f.action("delete_action")}, {'r', f.action("rename_action")},
            {'p', f.action("properties_action")}, {'v', f.action("save_action")}, {'g', f.action("stack_action")},
            {'u', f.action("unstack_action")},  {'c', f.action("clear_selection_action")},
            {'z', f.action("shrink_action")},   {'z', f.action("grow_action")}};
        for (const auto& [key, action] : actions) {
            // The check works both ways: an action whose letter is missing from the row has to be
            // disabled. The message names the action and the menu opened last, since one row makes
            // fifty comparisons.
            QVERIFY2(action->isEnabled() == enabled.contains(key),
                     qPrintable(QStringLiteral("%1 in %2").arg(action->text(), menu ? menu->title() : "no menu")));
        }
    }
}

void TestMainWindowCommands::save_shortcut_follows_the_selection()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    // Spies on the panel's request instead of the stored row, so an unwanted save is noticed even
    // if it would write the same values.
    QSignalSpy saves(f.part<PropertyPanel>("property_panel"), &PropertyPanel::save_requested);
    f.select({docs[0], docs[1]});
    open_menu(f.menu("edit_menu"));
    // trigger() on a disabled QAction emits nothing, just as its shortcut would do nothing, so no
    // request may arrive while two documents are selected.
    f.action("save_action")->trigger();
    QCOMPARE(saves.size(), 0);
    f.select({docs[1]});
    f.action("save_action")->trigger(); // no menu opened since: on all the same
    QCOMPARE(saves.size(), 1);
    // The request carries the id of the item to save, which must be the one selected now and not
    // one of the earlier pair.
    QCOMPARE(saves[0][0].toLongLong(), docs[1]);
    f.select({docs[0], docs[1]});
    f.action("save_action")->trigger();
    QCOMPARE(saves.size(), 1);
}

void TestMainWindowCommands::flag_texts_follow_the_selection()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.pdf("c.pdf")});
    // The first two documents get both flags and the third none, so the later selections can be
    // uniform or mixed.
    f.db().update_item(docs[0], {{"favorite", 1}, {"unread", 1}});
    f.db().update_item(docs[1], {{"favorite", 1}, {"unread", 1}});
    f.level().load_items();
    open_menu(f.menu("document_menu"));
    QVERIFY(!f.action("favorite_action")->isEnabled());
    QCOMPARE(f.action("favorite_action")->text(), QString("お気に入りに追加"));

    // When the whole selection has a flag, the entry offers to remove it; when none has it, as
    // with important here, the entry offers to set it.
    f.select({docs[0], docs[1]});
    open_menu(f.menu("document_menu"));
    QCOMPARE(f.action("favorite_action")->text(), QString("お気に入りを解除"));
    QCOMPARE(f.action("important_action")->text(), QString("重要に設定"));
    QCOMPARE(f.action("unread_action")->text(), QString("既読にする"));

    // One document without the flag is enough to turn the text back to adding.
    f.select({docs[0], docs[1], docs[2]});
    open_menu(f.menu("document_menu"));
    QCOMPARE(f.action("favorite_action")->text(), QString("お気に入りに追加"));
    // The command sets one value for the whole selection and does not flip each item: the two that
    // were favourites already stay at 1.
    f.action("favorite_action")->trigger();
    for (qint64 id : docs) {
        QCOMPARE(f.row(id).favorite, 1);
    }
    // Selecting again keeps this check independent of what the command did to the selection.
    f.select(docs);
    open_menu(f.menu("document_menu"));
    QCOMPARE(f.action("favorite_action")->text(), QString("お気に入りを解除"));
}

void TestMainWindowCommands::transfer_submenus_data()
{
    QTest::addColumn<bool>("pdfs");
    QTest::addColumn<bool>("other_desk");
    QTest::addColumn<QStringList>("move_entries");
    QTest::addColumn<QStringList>("copy_entries");
    // Another desk exists in this row, so the reason shown can only be the missing PDFs.
    QTest::newRow("images only") << false << true << QStringList({"PDFを選択してください (off)"})
                                 << QStringList({"PDFを選択してください (off)"});
    QTest::newRow("one desk") << true << false << QStringList({"移動先のデスクがありません (off)"})
                              << QStringList({"コピー先のデスクがありません (off)"});
    // The current desk is not offered as a destination, so only 別室 is listed.
    QTest::newRow("another desk") << true << true << QStringList({"別室"}) << QStringList({"別室"});
}

void TestMainWindowCommands::transfer_submenus()
{
    QFETCH(bool, pdfs);
    QFETCH(bool, other_desk);
    QFETCH(QStringList, move_entries);
    QFETCH(QStringList, copy_entries);
    WindowFixture f(m_home);
    const qint64 other = other_desk ? f.db().add_desk("別室") : 0;
    // The image stands between the two PDFs: with three items selected, the messages below have to
    // say 2件.
    const QList<qint64> docs = pdfs ? f.add({f.pdf("a.pdf"), f.image("b.png"), f.pdf("c.pdf")})
                                    : f.add({f.image("a.png"), f.image("b.png")});
    f.select(docs);
    open_menu(f.menu("document_menu"));
    QCOMPARE(texts_of(*f.menu("move_to_desk_menu")), move_entries);
    QCOMPARE(texts_of(*f.menu("copy_to_desk_menu")), copy_entries);
    // In these rows the only entry is a disabled hint, so there is nothing to trigger.
    if (!pdfs || !other_desk) {
        return;
    }
    // Copy, then move: only the PDFs, in selection order.
    f.menu("copy_to_desk_menu")->actions()[0]->trigger();
    QCOMPARE(f.status(), QString("2件を「別室」へコピーしました"));
    QCOMPARE(f.db().list_items(other, std::nullopt).size(), 2);
    // The copies belong to the other desk; this level still has its two PDFs and the image.
    QCOMPARE(f.level_rows().size(), 3);
    // Only the move asks for confirmation; the copy above ran with no answer queued.
    f.boxes.answers << QMessageBox::Yes;
    // The submenu was filled before the copy and is not opened again, so the copy must have left
    // both its entries and the selection usable.
    f.menu("move_to_desk_menu")->actions()[0]->trigger();
    QCOMPARE(f.boxes.shown.last().title, QString("PDFを別デスクへ移動"));
    QCOMPARE(f.boxes.shown.last().text, QString("2件のPDFを「別室」へ移動しますか？\n\n"
                                                "元のPDFファイル自体は移動しません。QuillFern上の配置先だけを変更します。"));
    QCOMPARE(f.status(), QString("2件を「別室」へ移動しました"));
    // The image alone stays behind. A moved document keeps its id and gets a new desk_id, while
    // the copy above created rows of its own.
    QCOMPARE(f.level().items().keys(), QList<qint64>{docs[1]});
    QCOMPARE(f.row(docs[2]).desk_id, other);
}

void TestMainWindowCommands::desk_menu_switches_desks_and_backgrounds()
{
    WindowFixture f(m_home);
    const qint64 second = f.db().add_desk("二番");
    const qint64 folder = f.db().add_folder(1, std::nullopt, "箱", "", 40, 40);
    // Starting inside a folder makes the later switch prove two things: the desk changes, and the
    // folder of the old desk is left.
    f.navigation().load_desks(1, folder);
    f.navigation().set_background_value("grid");
    open_menu(f.menu("desk_menu"));
    // Only the desk menu itself is opened; both of its submenus must be filled by that.
    QCOMPARE(texts_of(*f.menu("switch_desk_menu")), QStringList({"メインデスク", "二番"}));
    QVERIFY(f.menu("switch_desk_menu")->actions()[0]->isChecked());
    QVERIFY(!f.menu("switch_desk_menu")->actions()[1]->isChecked());
    QCOMPARE(texts_of(*f.menu("background_menu")), QStringList({"ベージュ", "ホワイト", "グレー", "ダーク", "方眼", "コルク"}));
    QVERIFY(f.menu("background_menu")->actions()[4]->isChecked());
    // Entry 5 is コルク, and what gets stored is the value "cork", not the text of the menu.
    f.menu("background_menu")->actions()[5]->trigger();
    QCOMPARE(f.db().get_desk(1)->background, QString("cork"));
    f.menu("switch_desk_menu")->actions()[1]->trigger();
    QCOMPARE(f.level().current_desk_id(), std::optional<qint64>(second));
    QVERIFY(!f.level().current_folder_id());
    open_menu(f.menu("desk_menu")); // rebuilt on opening
    QVERIFY(f.menu("switch_desk_menu")->actions()[1]->isChecked());
    // Still two entries after the second opening: the old ones have to be cleared before the
    // submenu is filled, or there would be four.
    QCOMPARE(f.menu("switch_desk_menu")->actions().size(), 2);
}

void TestMainWindowCommands::zoom_entry_already_shown_changes_nothing()
{
    WindowFixture f(m_home);
    // Scaling the view directly leaves the zoom box at 100% while the view really stands at 1.15,
    // so the two disagree on purpose.
    f.view()->scale(1.15, 1.15); // the mouse wheel
    f.menu("zoom_menu")->actions()[3]->trigger(); // "100%", already shown
    QVERIFY(qFuzzyCompare(f.view()->transform().m11(), 1.15));
    f.menu("zoom_menu")->actions()[1]->trigger();
    // The chosen zoom replaces the scale instead of multiplying it: 1.15 times 0.5 would leave
    // 0.575.
    QCOMPARE(f.view()->transform().m11(), 0.5);
    QCOMPARE(f.part<QComboBox>("zoom_combo")->currentText(), QString("50%"));
}

void TestMainWindowCommands::ribbon_and_status_bar_visibility()
{
    WindowFixture f(m_home);
    f.action("ribbon_visible_action")->trigger();
    QVERIFY(!f.part<QToolBar>("MainRibbonToolbar")->isVisible());
    // The shared commands keep working through their shortcuts and menus.
    f.dialogs.answers << QString("中");
    f.action("new_folder_action")->trigger();
    QCOMPARE(f.level_rows().size(), 1);
    // Both bars are switched here without their actions, so the check marks are right only if
    // opening the view menu reads the real visibility.
    f.part<QToolBar>("MainRibbonToolbar")->show();
    f.w().statusBar()->hide();
    open_menu(f.menu("view_menu"));
    QVERIFY(f.action("ribbon_visible_action")->isChecked());
    QVERIFY(!f.action("status_bar_action")->isChecked());
}

// ---- moving and copying ------------------------------------------------------------------

void TestMainWindowCommands::destinations_list_desks_and_nested_folders()
{
    WindowFixture f(m_home);
    const qint64 other = f.db().add_desk("別室");
    const qint64 project = f.db().add_folder(1, std::nullopt, "案件", "", 40, 40);
    f.db().add_folder(1, project, "見積", "", 40, 40);
    f.db().add_folder(1, std::nullopt, "archive", "", 40, 40);
    // A and B become each other's parent, so neither can be reached from the top of the desk and a
    // plain walk up the parents would never end. Both still have to be listed, each path stopping
    // before it repeats: "A / B" and "B / A".
    const qint64 loop_a = f.db().add_folder(other, std::nullopt, "A", "", 40, 40);
    const qint64 loop_b = f.db().add_folder(other, loop_a, "B", "", 40, 40);
    f.db().update_item(loop_a, {{"parent_folder_id", loop_b}});
    QMenu menu;
    // The result is keyed by the menu's own actions, so the entry found by entry_at leads straight
    // to its destination.
    const QHash<QAction*, MoveDestination> destinations = f.w().populate_move_destination_menu(&menu, {});
    QCOMPARE(texts_of(menu), QStringList({"メインデスク/", "メインデスク/デスク直下", "メインデスク/—",
                                          "メインデスク/📁 archive", "メインデスク/📁 案件",
                                          "メインデスク/📁 案件 / 見積", "別室/", "別室/デスク直下", "別室/—",
                                          "別室/📁 A / B", "別室/📁 B / A"}));
    // Nested folders are entries of the desk's submenu with their path as text, not further
    // submenus. The label used in messages has the desk in front and drops the folder sign.
    const MoveDestination nested = destinations.value(entry_at(menu, "メインデスク/📁 案件 / 見積"));
    QCOMPARE(nested.desk_id, 1);
    QCOMPARE(nested.label, QString("メインデスク / 案件 / 見積"));
    const MoveDestination top = destinations.value(entry_at(menu, "別室/デスク直下"));
    QCOMPARE(top.desk_id, other);
    // No folder id means the top level of the desk, which is how デスク直下 is told apart from a
    // folder.
    QVERIFY(!top.folder_id);
    QCOMPARE(top.label, QString("別室 / デスク直下"));
}

void TestMainWindowCommands::moves_data()
{
    QTest::addColumn<QString>("case_name");
    QTest::newRow("stacked document out, its stack dissolved") << "stack";
    QTest::newRow("folder in the selection stays") << "folder";
    QTest::newRow("declined") << "declined";
    QTest::newRow("destination folder vanished") << "vanished folder";
    QTest::newRow("destination desk vanished") << "vanished desk";
}

void TestMainWindowCommands::moves()
{
    QFETCH(QString, case_name);
    WindowFixture f(m_home);
    const qint64 other = f.db().add_desk("別室");
    const qint64 target_folder = f.db().add_folder(other, std::nullopt, "受け", "", 40, 40);
    // The three documents, the folder and the stack leave four items on the level, because c.pdf
    // is inside the stack.
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.image("b.png"), f.pdf("c.pdf")});
    const qint64 folder = f.db().add_folder(1, std::nullopt, "箱", "", 900, 40);
    const qint64 stack = f.db().create_stack(1, std::nullopt, {docs[2]}, "束", 600, 40);
    f.level().load_items();

    if (case_name == "stack") {
        f.boxes.answers << QMessageBox::Yes;
        // The return value is the number of documents moved, not the number asked for.
        QCOMPARE(f.w().move_documents_to_location({docs[2]}, other, target_folder, "別室 / 受け"), 1);
        QCOMPARE(f.boxes.shown[0].title, QString("文書を移動"));
        QCOMPARE(f.boxes.shown[0].text,
                 QString("1件の文書を\n「別室 / 受け」へ移動しますか？\n\n束に入っている文書は束から取り出されます。"));
        // No is the default button, so pressing Enter at once moves nothing.
        QCOMPARE(f.boxes.shown[0].default_button, QMessageBox::No);
        // c.pdf was the stack's only document. Taking it out leaves the stack empty, and the empty
        // stack is deleted instead of staying on the desk.
        QVERIFY(!f.db().get_item(stack));
        QCOMPARE(f.row(docs[2]).parent_folder_id, std::optional<qint64>(target_folder));
        QCOMPARE(f.status(), QString("1件を「別室 / 受け」へ移動しました"));
        QVERIFY(!f.level().items().contains(stack));
    } else if (case_name == "folder") {
        f.boxes.answers << QMessageBox::Yes;
        // The folder sits in the middle of the list, so the count shows that it is skipped without
        // stopping the move of the image after it. With no folder and no label given, the message
        // names the top of the desk.
        QCOMPARE(f.w().move_documents_to_location({docs[0], folder, docs[1]}, other), 2);
        QVERIFY(f.boxes.shown[0].text.startsWith("2件の文書を\n「別室 / デスク直下」"));
        QCOMPARE(f.row(folder).desk_id, 1);
        QCOMPARE(f.row(docs[1]).desk_id, other);
    } else if (case_name == "declined") {
        f.boxes.answers << QMessageBox::No;
        QCOMPARE(f.w().move_documents_to_location({docs[0]}, other), 0);
        QCOMPARE(f.row(docs[0]).desk_id, 1);
    } else if (case_name == "vanished folder") {
        // The folder disappears before the call, as when a menu still holds an old destination.
        // The question is asked all the same, but the document must stay where it is and not land
        // at the top of the other desk.
        f.db().delete_item(target_folder);
        f.boxes.answers << QMessageBox::Yes;
        QCOMPARE(f.w().move_documents_to_location({docs[0]}, other, target_folder, "別室 / 受け"), 0);
        QCOMPARE(f.row(docs[0]).desk_id, 1);
        QCOMPARE(f.status(), QString("0件を「別室 / 受け」へ移動しました"));
    } else {
        // As above with the whole desk gone: no document may end up with a desk_id that no longer
        // exists, because no desk would show it.
        f.db().delete_desk(other);
        f.boxes.answers << QMessageBox::Yes;
        QCOMPARE(f.w().move_documents_to_location({docs[0], docs[1]}, other, std::nullopt, "別室 / デスク直下"), 0);
        QCOMPARE(f.row(docs[0]).desk_id, 1);
        QCOMPARE(f.row(docs[1]).desk_id, 1);
        // a.pdf, b.png, the folder and the stack are all still shown.
        QCOMPARE(f.level().items().size(), 4);
        // The direct copy and move to a desk have to make the same check on their own; the last
        // line shows that no rows were created under the deleted desk's id.
        f.transfers().copy_pdfs_to_desk({docs[0]}, other);
        f.transfers().move_pdfs_to_desk({docs[0]}, other);
        QCOMPARE(f.row(docs[0]).desk_id, 1);
        QCOMPARE(f.db().list_items(other, std::nullopt).size(), 0);
    }
}

void TestMainWindowCommands::copies_are_independent_rows()
{
    WindowFixture f(m_home);
    const qint64 other = f.db().add_desk("別室");
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    f.db().update_item(docs[0], {{"tags", "見積, 重要"}, {"memo", "メモ"}});
    f.transfers().copy_pdfs_to_desk(docs, other);
    const QList<ItemRow> copies = f.db().list_items(other, std::nullopt);
    QCOMPARE(copies.size(), 2);
    // A copy is a new row for the same file: the path is shared and the PDF itself is not
    // duplicated.
    QCOMPARE(copies[0].file_path, f.row(docs[0]).file_path);
    QCOMPARE(copies[0].tags, QString("見積, 重要"));
    // Changing the copy must leave the original alone, so the tags belong to the row and not to
    // the file.
    f.db().update_item(copies[0].id, {{"tags", "別"}});
    QCOMPARE(f.row(docs[0]).tags, QString("見積, 重要"));
    QCOMPARE(f.level_rows().size(), 2); // nothing changes here
}

// ---- property panel ---------------------------------------------------------------------

void TestMainWindowCommands::property_panel_shows_the_selection()
{
    WindowFixture f(m_home);
    const QString image = f.image("small.png", QSize(8, 8));
    {
        QFile file(image); // exactly 1,536 bytes: a PNG with padding after its end
        QVERIFY(file.open(QIODevice::Append));
        // 1536 / 1024 is the 1.5 that the panel has to show. This works only while the small image
        // is below 1536 bytes. The block ends before the file is added, so the QFile is closed and
        // its data written by then.
        file.write(QByteArray(1536 - file.size(), '\0'));
    }
    const QList<qint64> docs = f.add({image, f.pdf("a.pdf", 3), f.pdf("b.pdf"), f.pdf("c.pdf")});
    const qint64 stack = f.db().create_stack(1, std::nullopt, {docs[1], docs[2], docs[3]}, "束", 300, 40);
    const qint64 folder = f.db().add_folder(1, std::nullopt, "箱", "", 600, 40);
    f.level().load_items();
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    QVERIFY(!panel.item_id);

    f.select({docs[0]});
    QCOMPARE(panel.item_id, std::optional<qint64>(docs[0]));
    QCOMPARE(panel.fact_labels[TYPE]->text(), QString("画像"));
    QCOMPARE(panel.fact_labels[SIZE]->text(), QString("1.5 KB"));
    // An image has no page count; the panel shows a dash and not 0 or 1.
    QCOMPARE(panel.fact_labels[PAGE_COUNT]->text(), QString("-"));
    QVERIFY(!panel.thumbnail_label->pixmap().isNull());

    f.select({stack});
    QCOMPARE(panel.fact_labels[TYPE]->text(), QString("書類の束"));
    // For a stack the size label gives the number of documents in it, here three, and not a number
    // of bytes.
    QCOMPARE(panel.fact_labels[SIZE]->text(), QString("3件"));
    QCOMPARE(panel.thumbnail_label->text(), QString("フラットファイル"));

    // Two selected: the last one selected is shown.
    f.select({stack, folder});
    QCOMPARE(panel.item_id, std::optional<qint64>(folder));
    QCOMPARE(panel.fact_labels[TYPE]->text(), QString("フォルダー"));
    QCOMPARE(panel.thumbnail_label->text(), QString("フォルダー"));

    f.level().clear_item_selection();
    QVERIFY(!panel.item_id);
    // Clearing the selection must empty both the id and the preview: an id left behind would let a
    // later save write to an item that is no longer selected.
    QCOMPARE(panel.thumbnail_label->text(), QString("未選択"));
    f.select({folder});
    f.level().load_items(); // every load clears the panel
    QVERIFY(!panel.item_id);
}

void TestMainWindowCommands::property_panel_saves_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("stored_name");
    QTest::addColumn<QString>("stored_tags");
    // A name of blanks alone is empty once trimmed and is replaced by 無題, so no item is left
    // without a name.
    QTest::newRow("empty name") << "   " << "" << "無題" << "";
    // Only the outer blanks go. The separators inside stay as typed, although three different tags
    // are read from them.
    QTest::newRow("tags as typed") << " 報告 " << "  議会、見積; 重要 " << "報告" << "議会、見積; 重要";
}

void TestMainWindowCommands::property_panel_saves()
{
    QFETCH(QString, name);
    QFETCH(QString, tags);
    QFETCH(QString, stored_name);
    QFETCH(QString, stored_tags);
    WindowFixture f(m_home);
    const qint64 id = f.add_one(f.pdf("a.pdf"));
    f.select({id});
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    panel.name_edit->setText(name);
    panel.tags_edit->setText(tags);
    // The memo keeps its outer blanks, unlike the name and the tags.
    panel.memo_edit->setPlainText("  memo  ");
    panel.important_check->setChecked(true);
    panel.save_button->click();
    const ItemRow row = f.row(id);
    QCOMPARE(row.display_name, stored_name);
    QCOMPARE(row.tags, stored_tags);
    QCOMPARE(row.memo, QString("  memo  "));
    QCOMPARE(row.important, 1);
    // The item on the desk has to follow the saved row, or it would show the old name until the
    // next load.
    QCOMPARE(f.item(id)->display_name, stored_name);
    QVERIFY(f.item(id)->important);
    // Saving changes updated_at, so the panel has to show the new time instead of the one read
    // when the item was selected.
    QCOMPARE(panel.fact_labels[UPDATED]->text(), row.updated_at.value_or("-"));
    // The tag list follows; three tags read from one text.
    QCOMPARE(f.part<QListWidget>("tag_list")->count(), stored_tags.isEmpty() ? 0 : 3);
}

void TestMainWindowCommands::tag_suggestions_come_from_every_desk()
{
    WindowFixture f(m_home);
    const qint64 other = f.db().add_desk("別室");
    QStringList tags;
    // t00 to t80, padded to two digits so that they sort by number also when compared as text.
    for (int i = 0; i < 81; ++i) {
        tags << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    const qint64 elsewhere = f.db().add_document(other, std::nullopt, f.pdf("x.pdf"), "x.pdf", 40, 40);
    f.db().update_item(elsewhere, {{"tags", tags.join(",") + ",report"}});
    const qint64 id = f.add_one(f.pdf("a.pdf"));
    f.db().update_item(id, {{"tags", "Report,budget"}});
    f.level().load_items();
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    const QList<QPushButton*> buttons = suggestion_buttons(panel);
    // Even with report and Report taken as one, there are 83 tags: 81 numbered ones, report and
    // budget. The panel shows 80 of them, so the list is cut.
    QCOMPARE(buttons.size(), 80);
    QCOMPARE(buttons[0]->text(), QString("budget"));
    QCOMPARE(f.part<QListWidget>("tag_list")->count(), 2); // this desk's tags only

    f.select({id});
    // The buttons are looked up again, because the selection has changed since the first list was
    // taken.
    QPushButton* report = nullptr;
    for (QPushButton* button : suggestion_buttons(panel)) {
        if (button->text() == "report") {
            report = button;
        }
    }
    // QVERIFY leaves the test when it fails, so the click below never runs on a null pointer.
    QVERIFY(report);
    report->click();
    // The document already has Report, and the comparison ignores case, so clicking report adds no
    // second tag. Only the separator differs from the stored "Report,budget".
    QCOMPARE(panel.tags_edit->text(), QString("Report, budget"));
}

void TestMainWindowCommands::colour_label_repaints_without_reload()
{
    WindowFixture f(m_home);
    const qint64 folder = f.db().add_folder(1, std::nullopt, "箱", "", 40, 40);
    const qint64 id = f.add_one(f.pdf("a.pdf"), QPointF(400, 40));
    f.select({id});
    // A QPointer becomes null when its object is deleted. Had saving rebuilt the level, the old
    // item would be gone and the check below would fail, where a plain pointer would dangle.
    QPointer<DeskItem> item = f.item(id);
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    panel.color_combo->setCurrentIndex(1); // 赤
    panel.favorite_check->setChecked(true);
    // Saves through the action instead of the panel's button, so both ways of saving are covered
    // in this test.
    f.action("save_action")->trigger(); // Ctrl+S
    QVERIFY(item); // not reloaded
    QCOMPARE(item->color_label, QString("#d64545"));
    QVERIFY(item->favorite);
    QCOMPARE(f.row(id).color_label, QString("#d64545"));

    // A renamed folder shows its new name in the tree.
    f.select({folder});
    panel.name_edit->setText("資料");
    panel.save_button->click();
    // Folders are children of their desk in the tree, so the rename has to reach the navigation as
    // well as the item on the desk.
    QCOMPARE(f.part<QTreeWidget>("desk_list")->topLevelItem(0)->child(0)->text(0), QString("資料"));
}

void TestMainWindowCommands::revert_shows_the_stored_values()
{
    WindowFixture f(m_home);
    const qint64 id = f.add_one(f.pdf("a.pdf"));
    f.db().update_item(id, {{"memo", "保存済み"}});
    f.level().load_items();
    f.select({id});
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    panel.memo_edit->setPlainText("編集中");
    // Revert reads the stored row again and drops the edit. The last line makes sure that the
    // unsaved text was not written on the way.
    panel.revert_button->click();
    QCOMPARE(panel.memo_edit->toPlainText(), QString("保存済み"));
    QCOMPARE(f.row(id).memo, QString("保存済み"));
}

// ---- merge and split commands ---------------------------------------------------------------

void TestMainWindowCommands::merge_and_split_need_the_right_selection_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QString>("selection"); // p pdf, i image
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Two items are selected but only one is a PDF: the count that matters is that of the PDFs,
    // not of the selection.
    QTest::newRow("merge: a pdf and an image") << true << "pi" << "PDF結合" << "結合するPDFを2件以上選択してください。";
    QTest::newRow("split: two pdfs") << false << "pp" << "PDF分割" << "分割するPDFを1件選択してください。";
    QTest::newRow("split: an image") << false << "i" << "PDF分割" << "分割するPDFを1件選択してください。";
}

void TestMainWindowCommands::merge_and_split_need_the_right_selection()
{
    QFETCH(bool, merge);
    QFETCH(QString, selection);
    QFETCH(QString, title);
    QFETCH(QString, text);
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.image("c.png")});
    QList<qint64> chosen;
    int pdfs = 0;
    for (const QChar c : selection) {
        // Each p takes the next PDF, so "pp" selects a.pdf and b.pdf and not the same one twice.
        // There are two PDFs, so a row may hold at most two p.
        chosen << (c == 'i' ? docs[2] : docs[pdfs++]);
    }
    f.select(chosen);
    (merge ? f.action("merge_pdf_action") : f.action("split_pdf_action"))->trigger();
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Information);
    QCOMPARE(f.boxes.shown[0].title, title);
    QCOMPARE(f.boxes.shown[0].text, text);
    // The selection is checked before any file dialog opens, so the user is not asked for a path
    // that cannot be used.
    QVERIFY(f.dialogs.asked.isEmpty());
}

void TestMainWindowCommands::merge_command_writes_the_chosen_file()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf", 2, "A"), f.pdf("b.pdf", 1, "B"), f.image("c.png")});
    // The order of selecting differs from the order of adding, with an image in between. The
    // merged file must have B's page first and then A's two, and must leave out the image.
    f.select({docs[1], docs[2], docs[0]});
    QCOMPARE(f.pdfs().selected_pdf_rows().size(), 2);
    const QString output = f.path("結合済み.pdf");
    f.dialogs.answers << output;
    f.action("merge_pdf_action")->trigger();
    QCOMPARE(f.dialogs.asked[0].kind, RecordingDialogs::Kind::SaveFileName);
    QCOMPARE(f.dialogs.asked[0].title, QString("結合PDFを保存"));
    QCOMPARE(f.dialogs.asked[0].value, f.path("結合済み.pdf")); // beside the first PDF
    QCOMPARE(f.dialogs.asked[0].filter, QString("PDF (*.pdf)"));
    QCOMPARE(f.boxes.shown.last().title, QString("完了"));
    QCOMPARE(f.boxes.shown.last().text, "PDFを結合しました。\n\n保存先：" + QDir::toNativeSeparators(output));
    // The external tools are optional: without them the test still checks the dialog, the message
    // and the new row, but not the contents of the file.
    if (pdf_fixtures::have_tool("qpdf")) {
        QVERIFY(pdf_fixtures::qpdf_check(output));
    }
    if (pdf_fixtures::have_tool("pdftotext")) {
        // An output that cannot be read gives an empty list here, which fails the comparison.
        QCOMPARE(pdf_fixtures::page_texts(output).value_or(QStringList()),
                 pdf_fixtures::labels("B", 1) + pdf_fixtures::labels("A", 2));
    }
    // Stays at its default if no row matches, and the check on its id below then fails.
    ItemRow added;
    for (const ItemRow& row : f.level_rows()) {
        // Compared as a canonical path, so a link somewhere in the temporary folder's path does
        // not hide the row.
        if (row.file_path == QFileInfo(output).canonicalFilePath()) {
            added = row;
        }
    }
    QVERIFY(added.id);
    QCOMPARE(QPointF(added.x, added.y), f.level().visible_center());
    // Cancelled: nothing written, nothing said.
    f.select({docs[0], docs[1]});
    // The success box of the first merge is still in the list, so the count is compared with this
    // value and not with zero. No path is queued for the second dialog, which makes it a cancelled
    // one.
    const int boxes = f.boxes.shown.size();
    f.action("merge_pdf_action")->trigger();
    QCOMPARE(f.boxes.shown.size(), boxes);
}

void TestMainWindowCommands::split_command_puts_pages_in_a_row()
{
    WindowFixture f(m_home);
    const qint64 id = f.add_one(f.pdf("報告.pdf", 5, "R"));
    const QString out = f.path("pages");
    QDir().mkpath(out);
    f.select({id});
    f.dialogs.answers << out;
    const QPointF centre = f.level().visible_center(); // the view follows the new pages afterwards
    f.action("split_pdf_action")->trigger();
    QCOMPARE(f.dialogs.asked[0].kind, RecordingDialogs::Kind::ExistingDirectory);
    QCOMPARE(f.dialogs.asked[0].title, QString("分割PDFの保存先"));
    QCOMPARE(f.dialogs.asked[0].value, f.docs); // starts beside the PDF
    QCOMPARE(f.boxes.shown.last().title, QString("完了"));
    QCOMPARE(f.boxes.shown.last().text, "5ページに分割しました。\n\n保存先：" + QDir::toNativeSeparators(out));
    const QStringList files = QDir(out).entryList({"*.pdf"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 5);
    QList<ItemRow> pages;
    for (const ItemRow& row : f.level_rows()) {
        if (row.id != id) {
            pages << row;
        }
    }
    // Checked before the loop, which would otherwise index past the end of a shorter list.
    QCOMPARE(pages.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // The first page lies at the centre and each further one 220 to the right at the same
        // height, so the fifth is 880 away. The text check below confirms that the row runs in
        // page order.
        QCOMPARE(QPointF(pages[i].x, pages[i].y), centre + QPointF(i * 220, 0));
        if (pdf_fixtures::have_tool("qpdf")) {
            QVERIFY(pdf_fixtures::qpdf_check(pages[i].file_path));
        }
        if (pdf_fixtures::have_tool("pdftotext")) {
            QCOMPARE(pdf_fixtures::page_texts(pages[i].file_path).value_or(QStringList()),
                     QStringList{QStringLiteral("R page %1").arg(i + 1)});
        }
    }
}

void TestMainWindowCommands::merge_and_split_failures_change_nothing_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("damaged_source");
    QTest::newRow("merge into a folder that cannot be written") << true << false;
    QTest::newRow("merge of a pdf that fails to open") << true << true;
    QTest::newRow("split into a folder that cannot be written") << false << false;
    QTest::newRow("split of a pdf that fails to open") << false << true;
}

void TestMainWindowCommands::merge_and_split_failures_change_nothing()
{
    QFETCH(bool, merge);
    QFETCH(bool, damaged_source);
    WindowFixture f(m_home);
    QList<qint64> docs = f.add({f.pdf("a.pdf", 2)});
    const QString broken = f.path("broken.pdf");
    pdf_fixtures::write_damaged(broken);
    // The second document is either the damaged file or a good b.pdf. A damaged merge thus has one
    // good source before the bad one and fails midway, not at the start.
    docs << (damaged_source ? f.add_one(broken) : f.add_one(f.pdf("b.pdf")));
    // A file stands where a folder would be: not even root can write below it.
    const QString blocked = f.text_file("blocked");
    const QString existing = f.path("existing.pdf");
    // This file is the chosen output of the damaged merge. A failed merge must not have replaced
    // or emptied it, which the comparison of its bytes at the end checks.
    QFile::copy(f.path("a.pdf"), existing);
    const QByteArray existing_bytes = [&] { QFile file(existing); file.open(QIODevice::ReadOnly); return file.readAll(); }();
    const QList<ItemRow> before = f.level_rows();

    if (merge) {
        f.select(docs);
        // With good sources only the target can fail: "blocked" is a file, so blocked/out.pdf
        // cannot be created.
        f.dialogs.answers << (damaged_source ? existing : blocked + "/out.pdf");
        f.action("merge_pdf_action")->trigger();
    } else {
        f.select({docs[damaged_source ? 1 : 0]});
        // The damaged split writes into the documents folder itself, so any page it leaves behind
        // is seen by the listing below.
        f.dialogs.answers << (damaged_source ? f.docs : blocked);
        f.action("split_pdf_action")->trigger();
    }
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(f.boxes.shown[0].title, merge ? QString("結合エラー") : QString("分割エラー"));
    // The wording depends on what failed, so only its presence is checked.
    QVERIFY(!f.boxes.shown[0].text.isEmpty());
    QCOMPARE(f.level_rows().size(), before.size());
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), existing_bytes);
    const QStringList left = QDir(f.docs).entryList(QDir::Files | QDir::Hidden);
    // Neither a temporary file nor an output named after the source may remain. The pattern has an
    // underscore so that broken.pdf, which belongs there, does not match.
    QCOMPARE(left.filter("tmp").size(), 0);
    QCOMPARE(left.filter("broken_").size(), 0);
}

// ---- context menus ---------------------------------------------------------------------------

void TestMainWindowCommands::item_menu_entries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("entries"); // top-level entries, submenus without their contents
    const QStringList head = {"開く", "文書情報", "名前を変更", "保存場所をコピー"};
    const QStringList tail = {"—", "デスクから削除"};
    // Only a PDF offers earlier versions, printing and the copy to another desk; an image keeps
    // text recognition and the move, and folders and stacks have none of these.
    QTest::newRow("pdf") << "pdf"
                         << head + QStringList({"以前の版…", "印刷…", "文字認識（OCR）", "—", "移動先/",
                                                "別のデスクへコピー/", "—", "お気に入り", "重要", "未読にする"})
                                + tail;
    QTest::newRow("image") << "image"
                           << head + QStringList({"文字認識（OCR）", "—", "移動先/", "—", "お気に入り", "重要", "未読にする"})
                                  + tail;
    // The stacking entry appears because two items are selected, even though one of them is the
    // clicked folder.
    QTest::newRow("folder, two selected") << "folder"
                                          << head + QStringList({"—", "お気に入り", "重要", "未読にする",
                                                                 "選択項目を束ねる"})
                                                 + tail;
    // All three flags are set on this stack, so each entry offers the opposite of what the other
    // rows show.
    QTest::newRow("flagged stack") << "stack"
                                   << head + QStringList({"—", "お気に入りを解除", "重要を解除", "既読にする",
                                                          "束のタイトル・色を変更", "束を解除"})
                                          + tail;
}

void TestMainWindowCommands::item_menu_entries()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, entries);
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.image("b.png"), f.pdf("c.pdf")});
    const qint64 folder = f.db().add_folder(1, std::nullopt, "箱", "", 900, 40);
    const qint64 stack = f.db().create_stack(1, std::nullopt, {docs[2]}, "束", 600, 40);
    f.db().update_item(stack, {{"favorite", 1}, {"important", 1}, {"unread", 1}});
    f.level().load_items();
    const qint64 clicked = kind == "pdf" ? docs[0] : kind == "image" ? docs[1] : kind == "folder" ? folder : stack;
    f.select(kind == "folder" ? QList<qint64>{docs[0], folder} : QList<qint64>{clicked});
    QStringList shown;
    // The hook takes the place of showing the menu: it gets the finished menu and returns the
    // chosen entry. Null stands for a menu closed without a choice.
    f.dialogs.on_menu = [&](QMenu& menu) -> QAction* {
        for (QAction* action : menu.actions()) {
            // Unlike texts_of, this neither enters submenus nor marks disabled entries.
            shown << (action->isSeparator() ? QString("—") : action->text() + (action->menu() ? "/" : ""));
        }
        return nullptr;
    };
    f.context_menus().show_item_menu(clicked, QPoint(10, 10));
    QCOMPARE(shown, entries);
    QVERIFY(f.boxes.shown.isEmpty()); // nothing chosen, nothing done
}

void TestMainWindowCommands::item_menu_flags_change_the_clicked_item_only()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.pdf("c.pdf")});
    f.select(docs);
    // All three documents are selected, but the flag goes to the clicked one alone. The document
    // menu's flag command, in contrast, changes the whole selection.
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "お気に入り"); };
    f.context_menus().show_item_menu(docs[1], QPoint());
    QCOMPARE(f.row(docs[0]).favorite, 0);
    QCOMPARE(f.row(docs[1]).favorite, 1);
    QCOMPARE(f.row(docs[2]).favorite, 0);
    // The text comes from the clicked item's stored flag, so the entry for adding would no longer
    // be found.
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "お気に入りを解除"); };
    f.context_menus().show_item_menu(docs[1], QPoint());
    QCOMPARE(f.row(docs[1]).favorite, 0);
}

void TestMainWindowCommands::item_menu_unstacks_without_asking()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    const qint64 stack = f.db().create_stack(1, std::nullopt, docs, "束", 100, 200);
    f.level().load_items();
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "束を解除"); };
    f.context_menus().show_item_menu(stack, QPoint());
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY(!f.db().get_item(stack));
    // The stack is gone and its two documents lie on the desk again; unstacking deletes no
    // document.
    QCOMPARE(f.level().items().size(), 2);
}

void TestMainWindowCommands::item_menu_moves_the_selection_with_the_clicked_item()
{
    WindowFixture f(m_home);
    const qint64 target = f.db().add_folder(1, std::nullopt, "案件", "", 1200, 40);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.image("c.png")}, QPointF(100, 100));
    const qint64 folder = f.db().add_folder(1, std::nullopt, "箱", "", 900, 600);
    f.level().load_items();
    f.select({docs[0], docs[1], folder});
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "移動先/メインデスク/📁 案件"); };
    f.boxes.answers << QMessageBox::Yes;
    // A right click on the unselected image adds it to the selection.
    DeskItem* clicked = f.item(docs[2]);
    // (60, 60) is a point inside the item. It is mapped to the scene and then to the viewport, so
    // the event hits the image wherever the view is scrolled.
    const QPoint at = f.view()->mapFromScene(clicked->mapToScene(QPointF(60, 60)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.view()->viewport()->mapToGlobal(at));
    // Goes through the viewport instead of calling show_item_menu, because adding the clicked item
    // to the selection is part of what is tested.
    QApplication::sendEvent(f.view()->viewport(), &event);
    f.deliver();
    QCOMPARE(f.boxes.shown.size(), 1);
    // Four items are selected by now, but the message counts three: the folder is not a document,
    // and its parent stays unchanged below.
    QVERIFY(f.boxes.shown[0].text.startsWith("3件の文書を\n「メインデスク / 案件」へ移動しますか？"));
    for (qint64 id : docs) {
        QCOMPARE(f.row(id).parent_folder_id, std::optional<qint64>(target));
    }
    QCOMPARE(f.row(folder).parent_folder_id, std::nullopt);
    QCOMPARE(f.status(), QString("3件を「メインデスク / 案件」へ移動しました"));
}

void TestMainWindowCommands::item_menu_copies_the_path_and_shows_properties()
{
    WindowFixture f(m_home);
    const qint64 other = f.db().add_desk("別室");
    const qint64 id = f.add_one(f.pdf("a.pdf"));
    // Closed first, so that finding it visible later proves that the rename entry opened it.
    f.part<QDockWidget>("DocumentInfoDock")->close();
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "保存場所をコピー"); };
    f.context_menus().show_item_menu(id, QPoint());
    QCOMPARE(QApplication::clipboard()->text(), f.row(id).file_path);

    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "名前を変更"); };
    f.context_menus().show_item_menu(id, QPoint());
    QVERIFY(f.part<QDockWidget>("DocumentInfoDock")->isVisible());
    QCOMPARE(f.part<PropertyPanel>("property_panel")->item_id, std::optional<qint64>(id));

    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "別のデスクへコピー/別室"); };
    f.context_menus().show_item_menu(id, QPoint());
    QCOMPARE(f.db().list_items(other, std::nullopt).size(), 1);
    QVERIFY(f.boxes.shown.isEmpty()); // copies ask nothing
}

void TestMainWindowCommands::desk_menu_acts_at_the_clicked_point()
{
    WindowFixture f(m_home);
    QStringList shown;
    f.dialogs.on_menu = [&](QMenu& menu) {
        shown = texts_of(menu);
        return entry_at(menu, "新規フォルダー");
    };
    f.dialogs.answers << QString("ここ");
    // The signal carries two points, one for placing the menu and one in the scene. The folder has
    // to land on the second, (500, 300), and not on (5, 5).
    emit f.view()->empty_context_requested(QPoint(5, 5), QPointF(500, 300));
    QCOMPARE(shown, QStringList({"PDF・画像を追加", "新規フォルダー", "貼り付け", "—", "整列"}));
    QCOMPARE(f.level_rows().size(), 1);
    QCOMPARE(QPointF(f.level_rows()[0].x, f.level_rows()[0].y), QPointF(500, 300));

    // Paste with an empty clipboard: silent, unlike the edit menu's paste.
    QApplication::clipboard()->clear();
    f.w().statusBar()->clearMessage(); // the counts come back
    // Read after clearing the message, so this is the permanent text; a message from the paste
    // would replace it and fail the comparison.
    const QString counts = f.status();
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "貼り付け"); };
    f.context_menus().show_desktop_menu(QPoint(), QPointF(700, 700));
    QCOMPARE(f.status(), counts);
    f.action("paste_action")->trigger();
    QCOMPARE(f.status(), QString("クリップボードに対応ファイルがありません"));

    // Paste with a file: at the clicked point.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(f.pdf("p.pdf"))});
    QApplication::clipboard()->setMimeData(data);
    f.context_menus().show_desktop_menu(QPoint(), QPointF(700, 650));
    bool found = false;
    for (const ItemRow& row : f.level_rows()) {
        found = found || (row.display_name == "p.pdf" && QPointF(row.x, row.y) == QPointF(700, 650));
    }
    QVERIFY(found);
    // The clipboard belongs to the application and not to the fixture, so its contents would
    // otherwise outlast this test.
    QApplication::clipboard()->clear();

    // Arrange: the grid by id.
    f.dialogs.on_menu = [](QMenu& menu) { return entry_at(menu, "整列"); };
    f.context_menus().show_desktop_menu(QPoint(), QPointF());
    // Neither the folder nor the pasted file was placed at (270, 40), so only arranging can have
    // put this item there.
    QCOMPARE(QPointF(f.level_rows()[1].x, f.level_rows()[1].y), QPointF(270, 40));
}

// Provides main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindowCommands)
#include "test_main_window_commands.moc"
