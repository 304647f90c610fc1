// Edits typed into the property panel: stored, as "変更を保存" stores them,
// before the panel shows another item or nothing, when the level is reloaded
// and when the window closes; Enter saves; "元に戻す" drops them; a store that
// fails keeps them in the panel.
#include "main_window_fixture.h"

#include "core/database_test_util.h"
#include "gui/mainwindow/property_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

using window_test::WindowFixture;

namespace {

// The catalogue row as a fresh connection reads it, after the window is gone too.
ItemRow stored_row(qint64 id)
{
    // An id with no row gives a default-constructed ItemRow, so a vanished row shows up as a
    // failed comparison of its fields and not as a read of an empty optional.
    Database db(config::DB_PATH());
    return db.get_item(id).value_or(ItemRow());
}

// Only puts values into the widgets; nothing here asks the panel to store. `important` is left
// out, and the store test expects it to be 0 still after the save.
void type_edits(PropertyPanel& panel)
{
    panel.name_edit->setText("改名した議事録");
    // The blanks at both ends are deliberate: the stored value is expected to be "議会、見積", so the
    // store has to trim them.
    panel.tags_edit->setText(" 議会、見積 ");
    panel.memo_edit->setPlainText("打合せは木曜");
    // Index 2 and the "#df7d2e" expected in the stored row belong together; reordering the combo's
    // colours means changing both.
    panel.color_combo->setCurrentIndex(2); // 橙
    panel.favorite_check->setChecked(true);
    panel.unread_check->setChecked(true);
}

// Updates of catalogue rows fail from now on; reading still works.
void refuse_updates()
{
    // The trigger is part of the database file's schema, so it also stops updates made over the
    // window's own connection. Its message has to turn up in the error box, which is how the tests
    // know that this failure was the one reported. Call it after any set-up that updates rows.
    RawDb(config::DB_PATH())
        .exec("CREATE TRIGGER refuse_updates BEFORE UPDATE ON documents "
              "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
}

} // namespace

// Each test builds its own window on the shared home, selects an item, types into the panel
// without saving, and then triggers the moment under test. Results are read both from the panel
// and through stored_row(), because a panel that looks right says nothing about what reached the
// database.
class TestPanelEdits : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test function, so the settings are pinned before any
    // window is built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void edits_are_stored_before_the_panel_changes_data();
    void edits_are_stored_before_the_panel_changes();
    void folder_name_reaches_the_tree_without_a_reload();
    void failing_store_keeps_the_edits_data();
    void failing_store_keeps_the_edits();
    void failing_store_on_close_asks_before_quitting_data();
    void failing_store_on_close_asks_before_quitting();

private:
    TempHome m_home;
};

// `stored` picks which set of checks the test ends with: true expects every typed value in the
// row, false expects the row as it was before typing.
void TestPanelEdits::edits_are_stored_before_the_panel_changes_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("stored");
    QTest::newRow("another item selected") << "select other" << true;
    QTest::newRow("selection emptied") << "clear selection" << true;
    QTest::newRow("level reloaded") << "reload" << true;
    QTest::newRow("search typed") << "search" << true;
    QTest::newRow("another level shown") << "open folder" << true;
    QTest::newRow("another item's properties from its menu") << "properties of other" << true;
    QTest::newRow("window closed") << "close" << true;
    QTest::newRow("Enter in the name field") << "enter name" << true;
    QTest::newRow("Enter in the tags field") << "enter tags" << true;
    QTest::newRow("元に戻す, then another item selected") << "revert" << false;
    // False because the test itself presses "元に戻す" once it has seen the new line, not because
    // Enter throws the edits away.
    QTest::newRow("Enter in the memo adds a line only") << "enter memo" << false;
}

// Two documents and a folder are enough for every moment: docs[0] is edited, docs[1] is the item
// moved to, and the folder is the other level to open.
void TestPanelEdits::edits_are_stored_before_the_panel_changes()
{
    QFETCH(QString, moment);
    QFETCH(bool, stored);
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 600, 40);
    // Non-empty old values let the revert case tell "put back" from "emptied".
    f.db().update_item(docs[0], {{"memo", "元のメモ"}, {"tags", "旧"}});
    // The update went straight to the database, so the level is loaded again before the item is
    // selected.
    f.level().load_items();
    const ItemRow before = f.row(docs[0]);
    f.select({docs[0]});
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    type_edits(panel);
    QVERIFY(panel.has_unsaved_edits());

    if (moment == "select other") {
        f.select({docs[1]});
        QCOMPARE(panel.item_id, std::optional<qint64>(docs[1]));
    } else if (moment == "clear selection") {
        f.level().clear_item_selection();
        QVERIFY(!panel.item_id);
    } else if (moment == "reload") {
        f.level().load_items();
        QVERIFY(!panel.item_id);
    } else if (moment == "search") {
        f.level().search_edit->setText("a.pdf");
        QVERIFY(!panel.item_id);
    } else if (moment == "open folder") {
        f.navigation().load_desks(f.desk(), folder);
        QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(folder));
    } else if (moment == "properties of other") {
        // Asks for the other item's properties without selecting it first, so the panel changes
        // item by a route other than the selection.
        f.context_menus().properties_wanted(docs[1], false);
        QCOMPARE(panel.item_id, std::optional<qint64>(docs[1]));
    } else if (moment == "close") {
        // close() returns true only if the window accepted closing, so a store that works must not
        // hold it back.
        QVERIFY(f.w().close());
    } else if (moment == "enter name" || moment == "enter tags") {
        // A QPointer becomes null when its object is deleted. Still being set after Enter
        // therefore proves that the card was updated in place.
        QPointer<DeskItem> item = f.item(docs[0]);
        QLineEdit* field = moment == "enter name" ? panel.name_edit : panel.tags_edit;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!panel.has_unsaved_edits());
        QVERIFY(item); // saved as "変更を保存" does, without a reload
        QCOMPARE(item->display_name, QString("改名した議事録"));
        QCOMPARE(panel.name_edit->text(), QString("改名した議事録"));
    } else if (moment == "enter memo") {
        panel.memo_edit->setFocus();
        QTest::keyClick(panel.memo_edit, Qt::Key_Return);
        // The typed memo has no line break, so exactly one means that Enter reached the editor as
        // text; the edits still being unsaved shows that it did not store.
        QCOMPARE(panel.memo_edit->toPlainText().count('\n'), 1);
        QVERIFY(panel.has_unsaved_edits());
        panel.revert_button->click();
    } else if (moment == "revert") {
        panel.revert_button->click();
        QCOMPARE(panel.memo_edit->toPlainText(), QString("元のメモ"));
        QVERIFY(!panel.has_unsaved_edits());
        // Moving on would store pending edits, so this shows that after a revert there is nothing
        // left to write.
        f.select({docs[1]});
    }
    // Holds for closing as well: with a working store no moment may ask or report anything.
    QVERIFY(f.boxes.shown.isEmpty());

    const ItemRow row = stored_row(docs[0]);
    // Name, colour and unread are compared with the row read before typing, the others with the
    // literal values set up above.
    if (!stored) {
        QCOMPARE(row.display_name, before.display_name);
        QCOMPARE(row.tags, QString("旧"));
        QCOMPARE(row.memo, QString("元のメモ"));
        QCOMPARE(row.color_label, before.color_label);
        QCOMPARE(row.favorite, 0);
        QCOMPARE(row.unread, before.unread);
        return;
    }
    QCOMPARE(row.display_name, QString("改名した議事録"));
    QCOMPARE(row.tags, QString("議会、見積"));
    QCOMPARE(row.memo, QString("打合せは木曜"));
    QCOMPARE(row.color_label, QString("#df7d2e"));
    QCOMPARE(row.favorite, 1);
    QCOMPARE(row.important, 0);
    QCOMPARE(row.unread, 1);
    // The other item is untouched.
    QCOMPARE(stored_row(docs[1]).display_name, QString("b.pdf"));
    if (moment != "close") {
        // The tag list knows the new tags.
        QStringList tags;
        // The texts are joined so that the tag may stand anywhere in the list and an item's text
        // may hold more than the tag itself.
        for (int i = 0; i < f.part<QListWidget>("tag_list")->count(); ++i) {
            tags << f.part<QListWidget>("tag_list")->item(i)->text();
        }
        if (moment != "open folder" && moment != "search") {
            QVERIFY2(tags.join(' ').contains("議会"), qPrintable(tags.join(' ')));
        }
    }
}

// A folder's name appears both on its card and in the tree, so storing it has to refresh two
// places. Leaving the folder for the document triggers the store.
void TestPanelEdits::folder_name_reaches_the_tree_without_a_reload()
{
    WindowFixture f(m_home);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
    const qint64 doc = f.add_one(f.pdf("a.pdf"), QPointF(400, 40));
    f.level().search_edit->setText("");
    f.select({folder});
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    panel.name_edit->setText("資料");
    // Taken before the selection moves; a rebuilt level would delete this card and null the
    // pointer.
    QPointer<DeskItem> other = f.item(doc);

    f.select({doc});

    QCOMPARE(stored_row(folder).display_name, QString("資料"));
    auto* tree = f.part<QTreeWidget>("desk_list");
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QString("資料"));
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0)); // still the desk's top level
    QVERIFY(other);                                        // the level was not rebuilt
    QVERIFY(other->isSelected());
    QCOMPARE(f.item(folder)->display_name, QString("資料"));
    QCOMPARE(panel.item_id, std::optional<qint64>(doc));
}

// There is no column for the outcome, because all three moments must end alike: one error box and
// the edits still in the panel.
void TestPanelEdits::failing_store_keeps_the_edits_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("another item selected") << "select other";
    QTest::newRow("level reloaded") << "reload";
    QTest::newRow("変更を保存") << "save";
}

void TestPanelEdits::failing_store_keeps_the_edits()
{
    QFETCH(QString, moment);
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    f.select({docs[0]});
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    type_edits(panel);
    // Comes after adding and typing, so the first update to be refused is the one the moment below
    // causes.
    refuse_updates();

    if (moment == "select other") {
        // One click on the other card: one attempt, one message.
        const QPoint at = f.view()->mapFromScene(f.item(docs[1])->sceneBoundingRect().center());
        // A real click, unlike f.select(), sends press and release through the view, where a store
        // tried on both would show two boxes.
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, at);
        // The selection does move to the clicked card even though the panel, checked below, stays
        // with the first item.
        QCOMPARE(f.selected_ids(), QList<qint64>{docs[1]});
    } else if (moment == "reload") {
        f.level().load_items();
    } else {
        panel.save_button->click();
    }

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY2(f.boxes.shown[0].text.contains("disk is full"), qPrintable(f.boxes.shown[0].text));
    // The panel still shows the item with what was typed.
    QCOMPARE(panel.item_id, std::optional<qint64>(docs[0]));
    QVERIFY(panel.has_unsaved_edits());
    QCOMPARE(panel.memo_edit->toPlainText(), QString("打合せは木曜"));
    QCOMPARE(panel.name_edit->text(), QString("改名した議事録"));
    // The document was added without a memo, so an empty one means that nothing of the refused
    // update was kept.
    QCOMPARE(stored_row(docs[0]).memo, QString());

    // "元に戻す" still drops them.
    panel.revert_button->click();
    QVERIFY(!panel.has_unsaved_edits());
    QCOMPARE(panel.name_edit->text(), QString("a.pdf"));
    // Still the one box from before: dropping the edits needs no update that the trigger could
    // refuse.
    QCOMPARE(f.boxes.shown.size(), 1);
}

// `closes` is both the expected return value of close() and the switch between the two final
// states.
void TestPanelEdits::failing_store_on_close_asks_before_quitting_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("stay") << QMessageBox::No << false;
    QTest::newRow("quit without them") << QMessageBox::Yes << true;
}

void TestPanelEdits::failing_store_on_close_asks_before_quitting()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, closes);
    WindowFixture f(m_home);
    const qint64 doc = f.add_one(f.pdf("a.pdf"));
    f.select({doc});
    PropertyPanel& panel = *f.part<PropertyPanel>("property_panel");
    type_edits(panel);
    refuse_updates();
    // Used up in order: Ok dismisses the error about the failed store, then `answer` goes to the
    // question whether to quit.
    f.boxes.answers = {QMessageBox::Ok, answer};

    QCOMPARE(f.w().close(), closes);

    QCOMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(f.boxes.shown[1].title, QString("文書情報の変更"));
    QCOMPARE(f.boxes.shown[1].text, QString("文書情報の変更を保存できませんでした。\n"
                                            "保存せずに終了すると、この変更は失われます。終了しますか？"));
    // With No as the default, an unthinking Enter keeps the window and the edits.
    QCOMPARE(f.boxes.shown[1].default_button, QMessageBox::No);
    QCOMPARE(f.w().isVisible(), !closes);
    // Staying must leave the database open, or a later save could not work; quitting must close
    // it.
    QCOMPARE(f.db().is_open(), !closes);
    if (!closes) {
        QVERIFY(panel.has_unsaved_edits());
        QCOMPARE(panel.memo_edit->toPlainText(), QString("打合せは木曜"));
    }
}

QTEST_MAIN(TestPanelEdits)
#include "test_panel_edits.moc"
