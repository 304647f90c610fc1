// The desk's undo and redo: sequences of user actions undone with Ctrl+Z give
// back the catalogue's exact rows (ids, tags, memberships, times) and redone
// with Ctrl+Y or Ctrl+Shift+Z give the end again; a drag of many cards is one
// step; a deleted desk comes back; a step whose rows went away is dropped
// with a message.
#include "main_window_fixture.h"

#include "core/database_test_util.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/property_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUndoStack>

using window_test::WindowFixture;

namespace {

// The desk every case starts from: five PDFs in a row, below them a folder
// holding a tagged document and a stack of two, and a second desk.
struct Desk {
    // Ids in the order the PDFs were added, from left to right: docs[i] starts at scene x = 40 +
    // 230 * i, y = 40, so docs[1] lies at (270, 40).
    QList<qint64> docs;
    qint64 folder = 0;
    qint64 tagged = 0;
    qint64 stack = 0;
    // The stack's two documents in the order they were handed to create_stack. They keep their own
    // ids, so a case can still move or look up a member that lies inside the stack.
    QList<qint64> members;
    qint64 other_desk = 0;
};

// Builds the rows without going through the window's commands, so the history is still empty when
// it returns; sequences_undo_and_redo() checks that. The catalogue text a case takes right
// afterwards is the state its undo must give back.
Desk fill_desk(WindowFixture& f)
{
    Desk d;
    Database& db = f.db();
    for (int i = 0; i < 5; ++i) {
        d.docs << f.add_one(f.pdf(QStringLiteral("doc%1.pdf").arg(i), 1, QStringLiteral("Doc %1").arg(i)),
                            QPointF(40 + i * 230, 40));
    }
    d.folder = db.add_folder(f.desk(), std::nullopt, "案件", "#efd89a", 500, 330);
    d.tagged = db.add_document(f.desk(), d.folder, f.pdf("tagged.pdf"), "tagged.pdf", 40, 40);
    // Gives the document in the folder a value in each of these fields, so a restore that brings
    // back the row but forgets one of them shows up in the catalogue comparison.
    db.update_item(d.tagged, {{"tags", "契約, 2024"}, {"memo", "原本は金庫"}, {"color_label", "#e53935"},
                              {"favorite", 1}, {"important", 1}});
    d.members = {db.add_document(f.desk(), std::nullopt, f.pdf("m1.pdf"), "m1.pdf", 300, 700),
                 db.add_document(f.desk(), std::nullopt, f.pdf("m2.pdf"), "m2.pdf", 320, 700)};
    // Only the second member gets tags and the unread mark. The two members therefore differ in
    // more than their names, and values restored to the wrong one would be noticed.
    db.update_item(d.members[1], {{"tags", "束"}, {"unread", 1}});
    d.stack = db.create_stack(f.desk(), std::nullopt, d.members, "束", 730, 330);
    d.other_desk = db.add_desk("別デスク");
    // The folder, the stack and the second desk went straight into the database, so the window has
    // to load the desk again before their cards can be found, selected or dragged.
    f.navigation().load_desks(f.desk(), std::nullopt);
    // drag() presses at viewport pixels worked out from scene positions, so the cards at the top
    // left have to be in sight.
    f.level().show_top_left();
    return d;
}

// Reads from the database path and not from the window, so two equal results mean that the stored
// rows agree, whatever the window shows at that moment.
QString catalogue()
{
    return catalogue_rows(config::DB_PATH());
}

QUndoStack& history(WindowFixture& f)
{
    return *f.w().concerns().history.stack();
}

// Asks for the rows afresh on each call, because earlier actions of a sequence may have taken
// cards off the level or put new ones on it. The ids keep the order of level_rows().
QList<qint64> on_level(WindowFixture& f, const QString& type)
{
    QList<qint64> ids;
    for (const ItemRow& row : f.level_rows()) {
        if (row.item_type == type) {
            ids << row.id;
        }
    }
    return ids;
}

// Drags the card along the legs of `path` with the mouse; the selection goes along.
void drag(WindowFixture& f, qint64 id, const QList<QPoint>& path)
{
    QWidget* viewport = f.view()->viewport();
    // Taken before the press, while the card still lies at its starting place. The later mouse
    // positions are counted from this point and not from the moving card.
    const QPoint grip = f.view()->mapFromScene(f.item(id)->sceneBoundingRect().center());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grip);
    QPoint at = grip;
    for (const QPoint& leg : path) {
        if (at != grip) {
            // A second passes between legs: the rows' times of change differ.
            QTest::qWait(1100);
        }
        // Ten moves per leg: a leg of (0, 150) goes down 15 pixels at a time, and the tenth move
        // lands exactly on its end. An empty path makes no move at all, only a press and a
        // release.
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(viewport, at + leg * step / 10);
        }
        at += leg;
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    // The drop the release reports arrives from the event loop, and the
    // drag's step is closed after it.
    WindowFixture::deliver();
    WindowFixture::deliver();
}

// Sends only the first key combination of the sequence, which is enough for shortcuts such as
// Ctrl+Z. The desk view takes the focus first, so that the keys do not go to a text field of the
// property panel.
void key(WindowFixture& f, const QKeySequence& keys)
{
    f.view()->setFocus();
    QTest::keyClick(f.view()->viewport(), Qt::Key(keys[0].key()), keys[0].keyboardModifiers());
    WindowFixture::deliver();
}

// One user action of the sequences, by name; its step's name.
QString act(WindowFixture& f, const Desk& d, const QString& action)
{
    auto* panel = f.part<PropertyPanel>("property_panel");
    // Several actions use docs[0] or docs.last() without a check, so at least one document must be
    // left on the shown level. In a long sequence, "delete" therefore has to come after them.
    const QList<qint64> docs = on_level(f, "document");
    if (action == "drag") {
        f.select(docs.mid(0, 2));
        // One leg straight down by 150 viewport pixels. The press is on docs[0], and docs[1] moves
        // with it because both are selected.
        drag(f, docs[0], {QPoint(0, 150)});
        return "カードの移動";
    }
    if (action == "resize") {
        f.select(docs);
        f.action("grow_action")->trigger();
        return "サイズ変更";
    }
    if (action == "arrange") {
        f.level().arrange_by("newest");
        return "整列";
    }
    if (action == "properties") {
        f.select({docs[0]});
        panel->tags_edit->setText("見積、至急");
        panel->memo_edit->setPlainText("月末まで");
        panel->color_combo->setCurrentIndex(2);
        panel->important_check->setChecked(true);
        // The four fields are filled in first and stored by this one click, which is why the
        // caller can expect a single step for all of them.
        panel->save_button->click();
        return "プロパティの変更";
    }
    if (action == "rename") {
        f.select({docs.last()});
        panel->name_edit->setText("改名した資料");
        panel->save_button->click();
        return "名前の変更";
    }
    if (action == "flag") {
        f.select(docs.mid(0, 2));
        f.commands().toggle_selected_flag("unread");
        return "未読の変更";
    }
    if (action == "stack") {
        f.select(docs.mid(0, 2));
        // The answer has to be waiting before the command runs, since the command asks for the
        // name before it returns.
        f.dialogs.answers << QStringLiteral("新しい束");
        f.commands().create_stack();
        return "束の作成";
    }
    if (action == "unstack") {
        f.select(on_level(f, "stack"));
        f.commands().unstack_selected_items();
        return "束の解除";
    }
    if (action == "into folder") {
        f.select(docs.mid(0, 2));
        // Names only docs[0] as the dropped card; the second document takes part through the
        // selection made in the line above.
        f.commands().handle_item_drop_to_folder(docs[0], d.folder);
        return "フォルダーへ移動";
    }
    if (action == "to desk") {
        f.transfers().move_documents_to_location(docs.mid(0, 2), d.other_desk);
        return "文書の移動";
    }
    if (action == "stack member to desk") {
        // Uses the ids remembered by fill_desk(), because these documents start inside a stack.
        // The other moves pick from the level's own list.
        f.transfers().move_documents_to_location(d.members, d.other_desk);
        return "文書の移動";
    }
    if (action == "copy") {
        f.transfers().copy_pdfs_to_desk(docs.mid(0, 2), d.other_desk);
        return "別のデスクへコピー";
    }
    if (action == "delete") {
        // Gathers documents and stacks but leaves the folder out, so one delete covers both kinds
        // of row and the folder stays on the desk.
        QList<qint64> all = docs;
        all += on_level(f, "stack");
        f.select(all);
        f.commands().delete_selected();
        return "項目の削除";
    }
    if (action == "rename desk") {
        f.dialogs.answers << QStringLiteral("仕事");
        f.navigation().rename_desk();
        return "デスク名の変更";
    }
    if (action == "delete desk") {
        f.navigation().delete_desk();
        return "デスクの削除";
    }
    // Ends the whole test program, so a misspelt action in a data row cannot pass as a step that
    // did nothing.
    qFatal("unknown action");
}

} // namespace

class TestDeskHistory : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first case, so the settings are pinned before any
    // WindowFixture is built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void sequences_undo_and_redo_data();
    void sequences_undo_and_redo();
    void drag_is_one_step_data();
    void drag_is_one_step();
    void mixed_delete_comes_back_whole();
    void deleted_desk_comes_back();
    void undo_takes_unsaved_panel_edits_first();
    void vanished_target_is_dropped_data();
    void vanished_target_is_dropped();

private:
    // Shared by all cases of the class. Each case builds its own WindowFixture on it.
    TempHome m_home;
};

void TestDeskHistory::sequences_undo_and_redo_data()
{
    // The strings are the names act() understands. They run in the given order on one desk, so an
    // action can rely on what the ones before it left behind.
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("cards") << QStringList{"drag", "resize", "arrange"};
    QTest::newRow("properties") << QStringList{"properties", "rename", "flag"};
    QTest::newRow("stacks") << QStringList{"stack", "unstack"};
    QTest::newRow("moves and copies") << QStringList{"into folder", "to desk", "stack member to desk", "copy"};
    QTest::newRow("mixed delete") << QStringList{"delete"};
    QTest::newRow("desks") << QStringList{"rename desk", "delete desk"};
    // The order matters: "unstack" needs a stack on the level, "delete" comes after the actions
    // that need documents, and "delete desk" is last because the window then leaves the desk.
    QTest::newRow("everything") << QStringList{"drag",   "properties", "resize",      "stack",  "flag",
                                               "rename", "unstack",    "into folder", "copy",   "to desk",
                                               "arrange", "delete",    "rename desk", "delete desk"};
}

void TestDeskHistory::sequences_undo_and_redo()
{
    QFETCH(QStringList, actions);
    WindowFixture f(m_home);
    // Answers the question boxes with Yes; without it the deletions could stop at their
    // confirmation.
    f.boxes.default_answer = QMessageBox::Yes;
    const Desk d = fill_desk(f);
    QCOMPARE(history(f).count(), 0); // adding files is no step
    const QString start = catalogue();

    QStringList names;
    for (const QString& action : std::as_const(actions)) {
        // Taken anew for each action. An action that changed nothing would make the undo check
        // below pass without proving anything.
        const QString before = catalogue();
        names << act(f, d, action);
        QVERIFY2(catalogue() != before, qPrintable(action));
        // Each action is one step.
        QCOMPARE(history(f).count(), int(names.size()));
    }
    const QString end = catalogue();
    QAction* undo = f.action("undo_action");
    QAction* redo = f.action("redo_action");

    // Goes back from the newest step to the oldest. After each undo the same name has to move from
    // the undo action to the redo action.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), "元に戻す: " + names[i]);
        key(f, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(redo->text(), "やり直し: " + names[i]);
    }
    // Only the state after the last undo is compared with the start; the states in between are
    // checked through the action texts alone.
    QCOMPARE(catalogue(), start);
    QVERIFY(!undo->isEnabled());
    QCOMPARE(undo->text(), QStringLiteral("元に戻す"));

    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(redo->text(), "やり直し: " + names[i]);
        // Even steps use Ctrl+Y and odd ones Ctrl+Shift+Z, so a row needs at least two actions to
        // try both shortcuts.
        key(f, QKeySequence(i % 2 ? QStringLiteral("Ctrl+Shift+Z") : QStringLiteral("Ctrl+Y")));
    }
    QCOMPARE(catalogue(), end);
    QVERIFY(!redo->isEnabled());
    // Nothing was dropped on the way.
    QCOMPARE(history(f).count(), int(names.size()));
}

void TestDeskHistory::drag_is_one_step_data()
{
    // The folder row leaves its path empty, because the way to the folder depends on where the
    // cards lie in the view; the test fills it in.
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<bool>("onto_folder");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("two cards") << QList<QPoint>{QPoint(0, 150)} << false << QStringList{"カードの移動"};
    // Back where they were: no step, though each card's row was written.
    QTest::newRow("there and back") << QList<QPoint>{QPoint(0, 150), QPoint(0, -150)} << false << QStringList{};
    // The drag and the drop are one step.
    QTest::newRow("onto a folder") << QList<QPoint>{} << true << QStringList{"フォルダーへ移動"};
}

void TestDeskHistory::drag_is_one_step()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(bool, onto_folder);
    QFETCH(QStringList, steps);
    WindowFixture f(m_home);
    const Desk d = fill_desk(f);
    const QString start = catalogue();
    f.select({d.docs[0], d.docs[1]});
    if (onto_folder) {
        const QPointF from = f.item(d.docs[0])->sceneBoundingRect().center();
        const QPointF to = f.item(d.folder)->sceneBoundingRect().center();
        // Bringing the folder into view may scroll the desk, so scene points are turned into
        // viewport points only after this line. Mapped earlier, they could miss the card and the
        // folder.
        f.view()->ensureVisible(f.item(d.folder)->sceneBoundingRect());
        path = {f.view()->mapFromScene(to) - f.view()->mapFromScene(from)};
    }
    drag(f, d.docs[0], path);
    QStringList names;
    // Reads the step names from the oldest to the newest. An unwanted extra step, such as a
    // separate move before the drop, would appear as a second name.
    for (int i = 0; i < history(f).count(); ++i) {
        names << history(f).text(i);
    }
    QCOMPARE(names, steps);
    if (!steps.isEmpty()) {
        key(f, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(catalogue(), start);
        // Both cards are back in their places, and selected.
        QCOMPARE(f.item(d.docs[0])->pos(), QPointF(40, 40));
        // 270 is 40 + 1 * 230, the place fill_desk() gave the second document.
        QCOMPARE(f.item(d.docs[1])->pos(), QPointF(270, 40));
        QCOMPARE(f.selected_ids(), (QList<qint64>{d.docs[0], d.docs[1]}));
    }
}

void TestDeskHistory::mixed_delete_comes_back_whole()
{
    WindowFixture f(m_home);
    f.boxes.default_answer = QMessageBox::Yes;
    const Desk d = fill_desk(f);
    // Inside the folder: the tagged document and a stack of two lie there.
    Database& db = f.db();
    // Done directly in the database, so it adds no step and the delete below is the only one in
    // the history. The next line opens the folder so that its cards can be selected.
    db.move_items_to_folder(d.folder, {d.stack});
    f.navigation().load_desks(f.desk(), d.folder);
    // The rows are copied before the delete, because afterwards there is nothing left in the
    // database to compare with.
    const ItemRow tagged = f.row(d.tagged);
    const QList<ItemRow> members = db.list_stack_members(d.stack);
    const QString start = catalogue();

    f.select({d.tagged, d.stack});
    f.commands().delete_selected();
    QVERIFY(!db.get_item(d.tagged));
    QVERIFY(!db.get_item(d.stack));
    QCOMPARE(history(f).count(), 1);

    key(f, QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(catalogue(), start);
    QCOMPARE(item_fields(f.row(d.tagged)), item_fields(tagged));
    QCOMPARE(item_ids(db.list_stack_members(d.stack)), item_ids(members));
    QCOMPARE(db.list_stack_members(d.stack), members);
    // Shown again in the folder, selected; the members stay in their stack.
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(d.folder));
    QCOMPARE(f.selected_ids(), (QList<qint64>{d.tagged, d.stack}));
    QVERIFY(!f.item(members[0].id));
}

void TestDeskHistory::deleted_desk_comes_back()
{
    WindowFixture f(m_home);
    f.boxes.default_answer = QMessageBox::Yes;
    const Desk d = fill_desk(f);
    const qint64 desk = f.desk();
    const DeskRow row = *f.db().get_desk(desk);
    const QString start = catalogue();

    f.navigation().delete_desk();
    QVERIFY(!f.db().get_desk(desk));
    // With its desk gone the window shows the remaining one, so the undo below is asked for while
    // another desk is open.
    QCOMPARE(f.desk(), d.other_desk);
    const QString end = catalogue();

    key(f, QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(catalogue(), start);
    QCOMPARE(f.db().get_desk(desk), std::optional<DeskRow>(row));
    // The desk is shown again, with its tree of folders.
    QCOMPARE(f.desk(), desk);
    QVERIFY(f.item(d.docs[0]));
    QTreeWidget* tree = f.part<QTreeWidget>("desk_list");
    // Exactly one match in the whole tree: none would mean the folder was not listed again, two
    // that it was listed twice.
    QCOMPARE(tree->findItems("案件", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);

    key(f, QKeySequence(QStringLiteral("Ctrl+Y")));
    QCOMPARE(catalogue(), end);
    QCOMPARE(f.desk(), d.other_desk);
}

void TestDeskHistory::undo_takes_unsaved_panel_edits_first()
{
    WindowFixture f(m_home);
    const Desk d = fill_desk(f);
    f.select({d.docs[0]});
    f.action("grow_action")->trigger();
    // Holds the state with the size change but without the typed tags, which is where a single
    // Ctrl+Z has to lead.
    const QString grown = catalogue();
    auto* panel = f.part<PropertyPanel>("property_panel");
    // The save button is left alone on purpose of this case: the text exists only in the panel
    // when Ctrl+Z is pressed.
    panel->tags_edit->setText("未保存");
    // Ctrl+Z on the desk: the typed tags become a step, and that step is
    // undone; the reload does not store them again.
    key(f, QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(catalogue(), grown);
    QCOMPARE(panel->tags_edit->text(), QString());
    QCOMPARE(f.action("undo_action")->text(), QStringLiteral("元に戻す: サイズ変更"));
    key(f, QKeySequence(QStringLiteral("Ctrl+Y")));
    // The redo brings back the tags that were never saved by hand, which shows that they had
    // become a step of their own.
    QCOMPARE(f.row(d.docs[0]).tags, QStringLiteral("未保存"));
}

void TestDeskHistory::vanished_target_is_dropped_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("meanwhile"); // what another program does; %1: the first document, %2: the other desk
    QTest::addColumn<bool>("redo");         // undone first, then redone after `meanwhile`
    QTest::addColumn<QString>("message");

    // The drag moved two cards and only the first is deleted here. Losing one row of a step is
    // enough to drop the whole step.
    QTest::newRow("moved card deleted")
        << "drag" << "DELETE FROM documents WHERE id = %1" << false
        << "対象の項目がなくなったため、「カードの移動」を元に戻せません";
    // The items are gone already, so this removes what is left of the desk they would return to.
    // The id 1 is written out, and the test checks that the shown desk has it.
    QTest::newRow("desk of deleted items deleted")
        << "delete" << "DELETE FROM documents WHERE desk_id = 1; DELETE FROM desks WHERE id = 1" << false
        << "対象の項目がなくなったため、「項目の削除」を元に戻せません";
    // Undoing a copy has to take the copies away again, and they lie on the other desk, hence %2.
    QTest::newRow("copies deleted") << "copy" << "DELETE FROM documents WHERE desk_id = %2" << false
                                    << "対象の項目がなくなったため、「別のデスクへコピー」を元に戻せません";
    // The undo has brought the documents home by then; what is missing for the redo is the place
    // they should go to.
    QTest::newRow("target desk deleted before redo")
        << "to desk" << "DELETE FROM desks WHERE id = %2" << true
        << "対象の項目がなくなったため、「文書の移動」をやり直せません";
    QTest::newRow("flagged card deleted before redo")
        << "flag" << "DELETE FROM documents WHERE id = %1" << true
        << "対象の項目がなくなったため、「未読の変更」をやり直せません";
}

void TestDeskHistory::vanished_target_is_dropped()
{
    QFETCH(QString, action);
    QFETCH(QString, meanwhile);
    QFETCH(bool, redo);
    QFETCH(QString, message);
    WindowFixture f(m_home);
    f.boxes.default_answer = QMessageBox::Yes;
    const Desk d = fill_desk(f);
    QCOMPARE(f.desk(), qint64(1));
    // An earlier step, on a row nobody touches.
    f.select({d.docs[4]});
    f.part<PropertyPanel>("property_panel")->memo_edit->setPlainText("先の手順");
    f.part<PropertyPanel>("property_panel")->save_button->click();
    act(f, d, action);
    if (redo) {
        key(f, QKeySequence(QStringLiteral("Ctrl+Z")));
    }
    // Writes to the database file without the window taking part, so the history still holds a
    // step for rows that have changed. Plain replace() lets a statement use one of the markers,
    // both or none.
    RawDb(config::DB_PATH())
        .exec(QString(meanwhile)
                  .replace("%1", QString::number(d.docs[0]))
                  .replace("%2", QString::number(d.other_desk)));
    // Taken after the outside change, so the comparison below shows that the refused step wrote
    // nothing, not even for those rows that still exist.
    const QString changed = catalogue();

    key(f, QKeySequence(redo ? QStringLiteral("Ctrl+Y") : QStringLiteral("Ctrl+Z")));
    QCOMPARE(f.status(), message);
    QCOMPARE(catalogue(), changed);
    // The step is gone; the one before it is still there to undo.
    QCOMPARE(history(f).count(), 1);
    QCOMPARE(f.action("undo_action")->text(), QStringLiteral("元に戻す: プロパティの変更"));
    // Holds in both directions: a step dropped during undo does not turn up as something to redo,
    // and one dropped during redo is not offered again.
    QVERIFY(!f.action("redo_action")->isEnabled());
}

QTEST_MAIN(TestDeskHistory)
#include "test_desk_history.moc"
