// The desk's commands follow what the user sees: enabling after every
// selection and level change, zoom commands and the remembered zoom, the
// no-hit note, the marked tag, several items in the property panel, the local
// day of the date filters, the scroll position across reloads, and the desk's
// share of a small window.
#include "main_window_fixture.h"

#include "gui/mainwindow/property_panel.h"

#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimeZone>
#include <QTreeWidget>
#include <QWheelEvent>

#include <ctime>

using window_test::WindowFixture;

namespace {

// Turns the wheel with Ctrl held over the middle of the desk. A delta of 120 is one notch, and its
// sign gives the direction. sendEvent() delivers at once, so the new zoom can be checked right
// after the call.
void turn_wheel(DeskView* view, int delta)
{
    const QPoint at = view->viewport()->rect().center();
    QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

// The scroll bars' values: the part of the desk shown.
QPoint scroll_of(DeskView* view)
{
    return {view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()};
}

// Ids of the cards a test puts on the level.
struct Level {
    QList<qint64> docs; // two PDFs, an image, two more PDFs
    qint64 stack = 0;   // holding the fourth PDF
    qint64 folder = 0;  // empty
};

// Puts six cards on the desk's top level: four of the five documents, the stack and the folder.
// docs[3] lies inside the stack and has no card here, which matters wherever a test counts or
// selects cards.
Level fill_level(WindowFixture& f)
{
    Level level;
    level.docs = f.add({f.pdf("p.pdf"), f.pdf("q.pdf"), f.image("i.png"), f.pdf("m.pdf"), f.pdf("n.pdf")});
    level.stack = f.db().create_stack(f.desk(), std::nullopt, {level.docs[3]}, "束", 700, 40);
    level.folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 940, 40);
    // The stack and the folder were written straight to the database, so the level shows them only
    // after a reload.
    f.level().load_items();
    return level;
}

} // namespace

// Each test starts a WindowFixture of its own, most of them filled by fill_level(), and changes
// one thing the user could change. It then compares what the window shows: actions, combo, panel,
// labels or scroll bars.
class TestMainWindowFollows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { window_test::pin_settings(m_home); }

    void shortcuts_follow_the_selection_data();
    void shortcuts_follow_the_selection();
    void enabling_follows_search_and_level();
    void esc_clears_the_selection();

    void zoom_commands_data();
    void zoom_commands();
    void zoom_combo_follows_the_wheel();
    void zoom_is_remembered_per_desk();

    void no_hits_note_data();
    void no_hits_note();
    void active_tag_is_marked();
    void several_selected_in_the_property_panel();
    void date_filters_use_the_local_day_data();
    void date_filters_use_the_local_day();

    void scroll_is_kept_data();
    void scroll_is_kept();
    void entering_a_level_shows_its_top_left();
    void small_window_keeps_half_for_the_desk();

private:
    TempHome m_home;
};

// ---- enabling (the table of selections is in test_main_window_commands) -------------------

void TestMainWindowFollows::shortcuts_follow_the_selection_data()
{
    // Key and modifiers travel as plain ints, which Qt Test can store without a metatype of their
    // own, and are cast back when the key is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("selected"); // how many PDFs are selected
    QTest::addColumn<QString>("asked"); // the dialog or box the key brings, "" for none
    // Stacking needs at least two cards, deleting at least one. The rows sit on both sides of each
    // limit, and below it the key must bring up nothing at all.
    QTest::newRow("Ctrl+G, two") << int(Qt::Key_G) << int(Qt::ControlModifier) << 2 << "書類を束ねる";
    QTest::newRow("Ctrl+G, one") << int(Qt::Key_G) << int(Qt::ControlModifier) << 1 << "";
    QTest::newRow("Delete, one") << int(Qt::Key_Delete) << int(Qt::NoModifier) << 1 << "削除";
    QTest::newRow("Delete, none") << int(Qt::Key_Delete) << int(Qt::NoModifier) << 0 << "";
}

void TestMainWindowFollows::shortcuts_follow_the_selection()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, selected);
    QFETCH(QString, asked);
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    // The state a menu left behind is the opposite of what is wanted.
    f.select(selected == 0 ? QList<qint64>{level.docs[0], level.docs[1]} : QList<qint64>{});
    // Makes the menu set its actions for the wrong selection. The change of selection that follows
    // has to correct them by itself, because the shortcut is pressed without the menu opening
    // again.
    emit f.menu("edit_menu")->aboutToShow();
    // With `selected` at 0, mid() gives an empty list, which stands for nothing selected.
    f.select(level.docs.mid(0, selected));
    // Declines the deletion: only the question is of interest, and its title is recorded either
    // way.
    f.boxes.default_answer = QMessageBox::No;
    f.view()->setFocus();
    QTest::keyClick(f.view()->viewport(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Dialogs and message boxes are recorded in separate lists. Joining the titles makes the
    // comparison fail when the key brings up the wrong one, or more than one.
    QStringList titles;
    for (const RecordingDialogs::Asked& dialog : std::as_const(f.dialogs.asked)) {
        titles << dialog.title;
    }
    for (const auto& box : std::as_const(f.boxes.shown)) {
        titles << box.title;
    }
    QCOMPARE(titles, asked.isEmpty() ? QStringList() : QStringList{asked});
}

void TestMainWindowFollows::enabling_follows_search_and_level()
{
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    QVERIFY(!f.action("go_up_action")->isEnabled()); // a desk's top level
    f.select({level.docs[0], level.docs[1]});
    // Two documents are enough for stacking; this is the enabled state that the search below has
    // to undo.
    QVERIFY(f.action("stack_action")->isEnabled());
    // A search that hides the selected cards reloads the level: nothing is selected.
    f.part<QLineEdit>("search_edit")->setText("i.png");
    QVERIFY(!f.action("stack_action")->isEnabled());
    QVERIFY(!f.action("open_action")->isEnabled());

    // Goes straight into the folder, so that going up has somewhere to lead.
    f.navigation().load_desks(f.desk(), level.folder);
    QVERIFY(f.action("go_up_action")->isEnabled());
    f.action("go_up_action")->trigger();
    // No folder id means the top level of the desk, where going up must be disabled again.
    QCOMPARE(f.level().current_folder_id(), std::nullopt);
    QVERIFY(!f.action("go_up_action")->isEnabled());
}

void TestMainWindowFollows::esc_clears_the_selection()
{
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    QCOMPARE(f.action("clear_selection_action")->shortcut(), QKeySequence(Qt::Key_Escape));
    // A document and a stack together, so that clearing is not tied to one kind of card.
    f.select({level.docs[0], level.stack});
    f.view()->setFocus();
    QTest::keyClick(f.view()->viewport(), Qt::Key_Escape);
    QCOMPARE(f.selected_ids(), QList<qint64>());
    // With nothing selected there is nothing to clear, so the action turns itself off.
    QVERIFY(!f.action("clear_selection_action")->isEnabled());
    // The panel has to let go of its item too, or it would go on showing a card that is no longer
    // selected.
    QCOMPARE(f.part<PropertyPanel>("property_panel")->item_id, std::nullopt);
}

// ---- zoom ------------------------------------------------------------------------------

void TestMainWindowFollows::zoom_commands_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("command"); // an action's name, or keys
    QTest::addColumn<QString>("shown");   // the combo's figure afterwards
    // Whether zooming in and out is still possible at the new figure: in is off at 200%, the top
    // of the list, and out is off at 25%, the bottom.
    QTest::addColumn<bool>("in_enabled");
    QTest::addColumn<bool>("out_enabled");
    QTest::newRow("ribbon in") << "100%" << "zoom_in_action" << "125%" << true << true;
    QTest::newRow("ribbon out") << "100%" << "zoom_out_action" << "75%" << true << true;
    // Above 150% the next entry is 200%; the steps follow the list and are not a fixed 25 points.
    QTest::newRow("in to the top") << "150%" << "zoom_in_action" << "200%" << false << true;
    QTest::newRow("out to the bottom") << "50%" << "zoom_out_action" << "25%" << true << false;
    QTest::newRow("in at the top") << "200%" << "zoom_in_action" << "200%" << false << true;
    QTest::newRow("Ctrl++") << "100%" << "Ctrl++" << "125%" << true << true;
    // The = key zooms in as well, so that on layouts where + shares that key the user need not
    // press Shift.
    QTest::newRow("Ctrl+=") << "75%" << "Ctrl+=" << "100%" << true << true;
    QTest::newRow("Ctrl+-") << "100%" << "Ctrl+-" << "75%" << true << true;
}

// Sets the starting figure through the combo, runs the command and compares four things that must
// agree: the combo's text, the view's scale and the two enabled states.
void TestMainWindowFollows::zoom_commands()
{
    QFETCH(QString, start);
    QFETCH(QString, command);
    QFETCH(QString, shown);
    QFETCH(bool, in_enabled);
    QFETCH(bool, out_enabled);
    WindowFixture f(m_home);
    auto* combo = f.part<QComboBox>("zoom_combo");
    combo->setCurrentText(start);
    // The table mixes two kinds of command: names ending in _action are triggered directly,
    // anything else is read as a key sequence and typed on the desk.
    if (command.endsWith("_action")) {
        f.action(qPrintable(command))->trigger();
    } else {
        f.view()->setFocus();
        const QKeySequence keys(command);
        // A QKeySequence can hold several chords; these hold one, taken apart into key and
        // modifiers. "Ctrl++" becomes the plus key with Ctrl.
        QTest::keyClick(f.view()->viewport(), Qt::Key(keys[0].key()), keys[0].keyboardModifiers());
    }
    QCOMPARE(combo->currentText(), shown);
    // "125%" without its last character is 125, which is a scale of 1.25. The scale is compared as
    // well as the text, since the combo could change without the view following.
    QCOMPARE(f.view()->transform().m11(), shown.chopped(1).toInt() / 100.0);
    QCOMPARE(f.action("zoom_in_action")->isEnabled(), in_enabled);
    QCOMPARE(f.action("zoom_out_action")->isEnabled(), out_enabled);
}

void TestMainWindowFollows::zoom_combo_follows_the_wheel()
{
    WindowFixture f(m_home);
    auto* combo = f.part<QComboBox>("zoom_combo");
    turn_wheel(f.view(), 120);
    // One notch multiplies the scale by 1.15.
    QCOMPARE(f.level().zoom_text(), QString("115%"));
    // 115% is not in the list, so no entry may stay chosen. If 100% were still the current one,
    // picking it again would be no change for the combo and the view would stay at 115%.
    QCOMPARE(combo->currentIndex(), -1);
    // Back to a figure of the list: its entry is chosen, so choosing it again changes nothing.
    turn_wheel(f.view(), -120);
    // A notch back divides by the same 1.15, which returns to the listed 100%.
    QCOMPARE(combo->currentText(), QString("100%"));
    // Off the list again at 115%, for the menu entry that follows.
    turn_wheel(f.view(), 120);
    // Every entry zooms now, the one that was shown before the wheel too.
    f.menu("zoom_menu")->actions()[3]->trigger(); // "100%"
    QCOMPARE(f.view()->transform().m11(), 1.0);
    QCOMPARE(combo->currentText(), QString("100%"));
    // The buttons step from the wheel's figure to the next entry.
    turn_wheel(f.view(), 120);
    // From 115% the next larger entry is 125%. A step counted from the last chosen entry, 100%,
    // would give the same figure, but one added to the wheel's scale would not.
    f.action("zoom_in_action")->trigger();
    QCOMPARE(combo->currentText(), QString("125%"));
}

void TestMainWindowFollows::zoom_is_remembered_per_desk()
{
    WindowFixture f(m_home);
    const qint64 first = f.desk();
    f.part<QComboBox>("zoom_combo")->setCurrentText("150%");
    const qint64 second = f.db().add_desk("二つ目");
    f.navigation().load_desks(second);
    QCOMPARE(f.level().zoom_text(), QString("100%")); // a desk never zoomed
    // One notch out from 100% is 1 / 1.15, about 0.8696, displayed as 87%.
    turn_wheel(f.view(), -120);
    QCOMPARE(f.level().zoom_text(), QString("87%"));
    // Returning must bring back the first desk's 150% and not carry over the 87% just set on the
    // second.
    f.navigation().switch_to_desk(first);
    QCOMPARE(f.view()->transform().m11(), 1.5);
    QVERIFY(f.window->close());

    // Stands for the next start of the program: the new window knows only what was stored. Its
    // constructor runs before the assignment destroys the old window, which is why that one is
    // closed first.
    f.window = std::make_unique<MainWindowV08>();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // The desk that was open at closing comes up again, with its own zoom.
    QCOMPARE(f.level().current_desk_id(), first);
    QCOMPARE(f.view()->transform().m11(), 1.5);
    QCOMPARE(f.part<QComboBox>("zoom_combo")->currentText(), QString("150%"));
    f.navigation().switch_to_desk(second);
    // The exact factor is remembered, not the rounded figure: 0.87 would miss 1 / 1.15 by about
    // 0.0004, far more than the tolerance.
    QVERIFY(qAbs(f.view()->transform().m11() - 1 / 1.15) < 1e-9);
    QCOMPARE(f.level().zoom_text(), QString("87%"));
    QSettings settings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore"));
    // Reads the stored value itself: it is kept under a key for the desk, as the factor 1.5 and
    // not as the text "150%".
    QCOMPARE(settings.value(DeskLevel::zoom_key(first)).toDouble(), 1.5);
}

// ---- search, tags, selection in the panel, dates -------------------------------------

void TestMainWindowFollows::no_hits_note_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("note");
    QTest::newRow("hits") << true << "p.pdf" << "すべて" << false;
    QTest::newRow("search without hits") << true << "請求書" << "すべて" << true;
    // None of the cards from fill_level() is marked important, so this filter alone hides them
    // all.
    QTest::newRow("filter without hits") << true << "" << "重要" << true;
    // Either condition alone would leave cards: the search finds i.png and the filter finds PDFs.
    // Only together do they leave none.
    QTest::newRow("search and filter without hits") << true << "i.png" << "PDFのみ" << true;
    // An empty level is not a failed search, so without a search or filter the note stays away;
    // with a search, as in the next row, it appears.
    QTest::newRow("empty level, no search") << false << "" << "すべて" << false;
    QTest::newRow("empty level, search") << false << "p" << "すべて" << true;
}

void TestMainWindowFollows::no_hits_note()
{
    QFETCH(bool, filled);
    QFETCH(QString, search);
    QFETCH(QString, filter);
    QFETCH(bool, note);
    WindowFixture f(m_home);
    if (filled) {
        fill_level(f);
    }
    f.part<QLineEdit>("search_edit")->setText(search);
    f.part<QComboBox>("filter_combo")->setCurrentText(filter);
    auto* label = f.part<QLabel>("no_hits_label");
    QCOMPARE(label->isVisible(), note);
    // The wording is fixed, so it can be compared even in the rows where the label is hidden.
    QCOMPARE(label->text(), QString("該当する項目はありません"));
    if (note) {
        // Over the middle of the desk.
        const QPoint middle = f.view()->viewport()->rect().center();
        QVERIFY(qAbs(label->geometry().center().x() - middle.x()) <= 2);
        QVERIFY(qAbs(label->geometry().center().y() - middle.y()) <= 2);
    }
    // With search and filter gone the note has to disappear, whether the level holds cards or is
    // empty.
    f.level().clear_search_and_filters();
    QVERIFY(!label->isVisible());
}

void TestMainWindowFollows::active_tag_is_marked()
{
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    // One field holds several tags separated by commas. The two documents carry the same word in
    // different case, which gives two entries in the tag list but one filter.
    f.db().update_item(level.docs[0], {{"tags", "議会, Report"}});
    f.db().update_item(level.docs[1], {{"tags", "report"}});
    f.level().load_items();
    auto* tags = f.part<QListWidget>("tag_list");
    // An entry counts as marked only when it is both bold and has a background; either one alone
    // is not enough.
    const auto marked = [tags] {
        QStringList texts;
        for (int i = 0; i < tags->count(); ++i) {
            if (tags->item(i)->font().bold() && tags->item(i)->background().style() != Qt::NoBrush) {
                texts << tags->item(i)->text();
            }
        }
        return texts;
    };
    // An exact match tells "Report" from "report". value(0) gives null when there is no such
    // entry, which the next check catches before the pointer is used.
    QListWidgetItem* entry = tags->findItems("Report", Qt::MatchExactly).value(0);
    QVERIFY(entry);
    QTest::mouseClick(tags->viewport(), Qt::LeftButton, {}, tags->visualItemRect(entry).center());
    QCOMPARE(f.level().active_tag(), QString("Report"));
    // Choosing "Report" also finds the document tagged "report", as the filter ignores case; the
    // untagged cards are hidden.
    QCOMPARE(f.level().items().size(), 2);
    // Both forms the filter shows are marked, and stay so across a reload.
    QCOMPARE(marked(), (QStringList{"Report", "report"}));
    QVERIFY(tags->currentItem() && tags->currentItem()->isSelected());
    f.level().load_items();
    QCOMPARE(marked(), (QStringList{"Report", "report"}));
    f.level().clear_tag();
    QCOMPARE(marked(), QStringList());
    // Clearing the tag has to remove the list's own selection too, not only the bold marking.
    QVERIFY(tags->selectedItems().isEmpty());
}

void TestMainWindowFollows::several_selected_in_the_property_panel()
{
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    auto* panel = f.part<PropertyPanel>("property_panel");
    f.select({level.docs[0]});
    // isHidden() asks whether the note itself was hidden, so the result does not depend on the
    // panel around it being on screen.
    QVERIFY(panel->selection_note->isHidden());
    QVERIFY(panel->name_edit->isEnabled());
    // The order counts: the folder comes last, and the panel shows the last one selected.
    f.select({level.docs[0], level.docs[1], level.folder});
    QVERIFY(!panel->selection_note->isHidden());
    QVERIFY(panel->selection_note->text().startsWith("3件を選択中です。"));
    QCOMPARE(panel->item_id, level.folder); // the last one selected
    QCOMPARE(panel->name_edit->text(), QString("箱"));
    // The fields still show the folder's values, but editing is locked while several items are
    // selected, so a save cannot quietly change just one of them.
    for (QWidget* control : QList<QWidget*>{panel->name_edit, panel->tags_edit, panel->memo_edit, panel->save_button}) {
        QVERIFY(!control->isEnabled());
    }
    f.select({level.docs[1]});
    QVERIFY(panel->selection_note->isHidden());
    QVERIFY(panel->name_edit->isEnabled());
    // No selection is the third case besides one and several: the note must not appear for it
    // either.
    f.scene()->clearSelection();
    QVERIFY(panel->selection_note->isHidden());
}

void TestMainWindowFollows::date_filters_use_the_local_day_data()
{
    // Tokyo is nine hours ahead of UTC all year. The local 1 June therefore runs from 2024-05-31
    // 15:00:00 to 2024-06-01 14:59:59 UTC, and the local June from that same start to 2024-06-30
    // 14:59:59. The rows sit on and next to these limits.
    QTest::addColumn<QString>("created_at"); // UTC, as the catalogue writes it
    QTest::addColumn<bool>("today");
    QTest::addColumn<bool>("this_month");
    // The clock: 2024-06-01 08:30 in Tokyo, 2024-05-31 23:30 UTC.
    QTest::newRow("08:10 local, UTC still the day before") << "2024-05-31 23:10:00" << true << true;
    QTest::newRow("local midnight") << "2024-05-31 15:00:00" << true << true;
    QTest::newRow("a second before local midnight") << "2024-05-31 14:59:59" << false << false;
    QTest::newRow("earlier in May") << "2024-05-20 03:00:00" << false << false;
    QTest::newRow("later today") << "2024-06-01 14:59:59" << true << true;
    // One second after the end of the local day: no longer today, but still June. A filter going
    // by the UTC date would count it as 1 June.
    QTest::newRow("tomorrow") << "2024-06-01 15:00:00" << false << true;
    QTest::newRow("last local second of June") << "2024-06-30 14:59:59" << false << true;
    // Still 30 June by UTC but midnight of 1 July in Tokyo, so the month has ended too.
    QTest::newRow("July in Tokyo") << "2024-06-30 15:00:00" << false << false;
}

void TestMainWindowFollows::date_filters_use_the_local_day()
{
    QFETCH(QString, created_at);
    QFETCH(bool, today);
    QFETCH(bool, this_month);
    // Kept so that the zone can be put back at the end, as TZ applies to the whole process and the
    // tests that follow run in it too.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // Makes the C library read TZ again; changing the variable alone need not affect its local
    // time conversions.
    tzset();
    WindowFixture f(m_home);
    // Fixes the level's clock, so the result does not depend on the day the test is run.
    f.level().now = [] { return QDateTime(QDate(2024, 6, 1), QTime(8, 30)); }; // local time
    // Confirms that the zone took effect: 08:30 in Tokyo is 23:30 UTC of the day before. In
    // another zone the rows below would be judged against the wrong day.
    QCOMPARE(f.level().now().toUTC(), QDateTime(QDate(2024, 5, 31), QTime(23, 30), QTimeZone::utc()));
    // The row is built by hand and handed straight to matches(), so it needs neither a catalogue
    // entry nor an existing file.
    ItemRow row;
    row.item_type = "document";
    row.file_path = "/docs/a.pdf";
    row.created_at = created_at;
    f.part<QComboBox>("filter_combo")->setCurrentText("今日追加");
    QCOMPARE(f.level().matches(row), today);
    f.part<QComboBox>("filter_combo")->setCurrentText("今月追加");
    QCOMPARE(f.level().matches(row), this_month);
    // An unset TZ and an empty one are different states; a null value means it was unset, so it is
    // removed instead of being set to nothing.
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
    tzset();
}

// ---- scroll position -----------------------------------------------------------------

void TestMainWindowFollows::scroll_is_kept_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("new folder") << "new folder";
    QTest::newRow("folder renamed in the panel") << "folder renamed";
    QTest::newRow("desk renamed in the tree") << "desk renamed";
    QTest::newRow("items deleted") << "delete";
    QTest::newRow("document moved into a folder") << "move";
    QTest::newRow("flag toggled") << "flag";
}

// Scrolls away from the start, carries out one operation that changes the desk's contents or its
// name, and expects the scroll bars to show the same values afterwards.
void TestMainWindowFollows::scroll_is_kept()
{
    QFETCH(QString, operation);
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    f.view()->horizontalScrollBar()->setValue(f.view()->horizontalScrollBar()->value() + 260);
    f.view()->verticalScrollBar()->setValue(f.view()->verticalScrollBar()->value() + 180);
    // Read back from the bars and not calculated: a bar limits the value to its range, so the
    // position reached may be less than the one asked for.
    const QPoint before = scroll_of(f.view());
    if (operation == "new folder") {
        // The answer has to wait in the queue before the action is triggered, since the name is
        // asked for during the call.
        f.dialogs.answers << QString("新しい箱");
        f.action("new_folder_action")->trigger();
        QVERIFY(f.db().list_folders(f.desk()).size() == 2);
    } else if (operation == "folder renamed") {
        f.select({level.folder});
        auto* panel = f.part<PropertyPanel>("property_panel");
        panel->name_edit->setText("改名した箱");
        // Saves as the panel's own button would. The check after it makes sure the rename took
        // place, as an operation that did nothing would keep the scroll position too.
        panel->_emit_save();
        QCOMPARE(f.row(level.folder).display_name, QString("改名した箱"));
    } else if (operation == "desk renamed") {
        f.dialogs.answers << QString("改名したデスク");
        f.part<QPushButton>("rename_navigation_button")->click();
        QCOMPARE(f.db().get_desk(f.desk())->name, QString("改名したデスク"));
    } else if (operation == "delete") {
        f.select({level.docs[0], level.docs[2]});
        f.boxes.answers << QMessageBox::Yes;
        f.action("delete_action")->trigger();
        // Six cards less the two deleted. The document inside the stack has no card and is not
        // counted.
        QCOMPARE(f.level().items().size(), 4);
    } else if (operation == "move") {
        f.boxes.default_answer = QMessageBox::Yes;
        QCOMPARE(f.transfers().move_documents_to_location({level.docs[1]}, f.desk(), level.folder, "箱"), 1);
        // The moved document now belongs to the folder, so its card has left this level.
        QVERIFY(!f.item(level.docs[1]));
    } else if (operation == "flag") {
        f.select({level.docs[0]});
        f.action("unread_action")->trigger();
    }
    // Lets queued work run first, so that a scroll change arriving late is caught as well.
    QCoreApplication::processEvents();
    QCOMPARE(scroll_of(f.view()), before);
}

void TestMainWindowFollows::entering_a_level_shows_its_top_left()
{
    WindowFixture f(m_home);
    const Level level = fill_level(f);
    // The scene point in the view's upper left corner; it is close to (0, 0) when a level is shown
    // from its start.
    const auto top_left = [&f] { return f.view()->mapToScene(QPoint(0, 0)); };
    f.view()->horizontalScrollBar()->setValue(f.view()->horizontalScrollBar()->value() + 300);
    // Makes sure the view really moved. If the desk could not scroll, the check after entering the
    // folder would pass without proving anything.
    QVERIFY(top_left().x() > 200);
    f.commands().open_item(level.folder);
    QCOMPARE(f.level().current_folder_id(), level.folder);
    // Allows for a pixel of rounding between view and scene. On failure the horizontal figure is
    // printed, as that is the direction scrolled before.
    QVERIFY2(top_left().manhattanLength() < 2, qPrintable(QString::number(top_left().x())));
    f.view()->verticalScrollBar()->setValue(f.view()->verticalScrollBar()->value() + 300);
    // Going up counts as entering a level too: the desk starts from its top left and does not
    // return to the 300 scrolled earlier.
    f.action("go_up_action")->trigger();
    QVERIFY2(top_left().manhattanLength() < 2, qPrintable(QString::number(top_left().y())));
}

// ---- a small window ------------------------------------------------------------------

void TestMainWindowFollows::small_window_keeps_half_for_the_desk()
{
    WindowFixture f(m_home);
    // Docks made wide in a large window.
    auto* navigation = f.part<QDockWidget>("DeskNavigationDock");
    auto* information = f.part<QDockWidget>("DocumentInfoDock");
    f.w().resizeDocks({navigation, information}, {420, 420}, Qt::Horizontal);
    QCoreApplication::processEvents();
    // The docks must really be wide first; otherwise the small window would have nothing to take
    // back from them.
    QVERIFY(navigation->width() > 400);
    f.w().resize(1024, 640);
    QCoreApplication::processEvents();
    // The window must actually reach this size. Docks that insisted on their width would hold it
    // wider, and the shares below would be measured against the wrong total.
    QCOMPARE(f.w().size(), QSize(1024, 640));
    const int desk = f.w().centralWidget()->width();
    // The desk's part is worked out from the window's full width, with 2 pixels allowed for
    // rounding.
    QVERIFY2(desk >= 1024 * MainWindow::DESK_SHARE - 2, qPrintable(QString::number(desk)));
    QVERIFY(navigation->width() < 420 && information->width() < 420);
    // The room may not be gained by hiding a dock or by squeezing one below the width its contents
    // need.
    for (QDockWidget* dock : f.w().findChildren<QDockWidget*>()) {
        QVERIFY2(dock->isVisible(), qPrintable(dock->objectName()));
        QVERIFY2(dock->width() >= dock->minimumSizeHint().width(), qPrintable(dock->objectName()));
    }
    // Large again: the docks take back room, the desk the most.
    f.w().resize(1500, 900);
    QCoreApplication::processEvents();
    // More than half of the 1500, so the width regained does not go to the docks alone.
    QVERIFY(f.w().centralWidget()->width() > 800);
}

QTEST_MAIN(TestMainWindowFollows)
#include "test_main_window_follows.moc"
