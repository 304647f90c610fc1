/*
 * Drives the dialog that lists the documents of a stack and lets the user open one or move several
 * elsewhere. FakeHost stands in for the parent window: the dialog asks it for the destination
 * menu, then passes the chosen destination back as a move, and the host's answer decides whether
 * entries leave the list. Tests replace menu_runner, which receives the finished menu and returns
 * the picked action, so no popup waits for input. Results are read from selected_item_id, the
 * accepted and rejected signals, the list and the host's records. Tests that use entry positions
 * show the dialog first.
 */
#include "gui/desk/stack_dialog.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

namespace {

ItemRow member(qint64 id, const QString& name)
{
    ItemRow row;
    row.id = id;
    row.display_name = name;
    // The path is built from the id, so id 11 points at /docs/11.pdf; the stack_id below matches
    // the id that stack_row gives the stack.
    row.file_path = QStringLiteral("/docs/%1.pdf").arg(id);
    row.stack_id = 100;
    return row;
}

ItemRow stack_row()
{
    ItemRow row;
    row.id = 100;
    row.item_type = QStringLiteral("stack");
    row.display_name = QStringLiteral("契約書の束");
    row.file_path = QStringLiteral("quillfern://stack/100");
    return row;
}

// Row n holds id 11 + n, which is how the selected rows in the tables below turn into ids: rows 0
// and 2 are 11 and 13.
const QList<ItemRow> THREE = {member(11, "見積書"), member(12, "請求書"), member(13, "納品書")};

// A main window stand-in offering two destinations and answering moves with a set result.
class FakeHost : public QWidget, public StackDialogHost {
public:
    // Just the two inner actions enter the table; the desk submenu is a container and has no
    // destination. The keys are the very actions in the menu, so the picked one leads to its
    // destination.
    QHash<QAction*, MoveDestination> populate_move_destination_menu(QMenu* menu,
                                                                    const QList<qint64>& item_ids) override
    {
        populate_ids = item_ids;
        QHash<QAction*, MoveDestination> table;
        QMenu* desk = menu->addMenu("デスク1");
        table.insert(desk->addAction("デスク直下"), MoveDestination{1, std::nullopt, "デスク1 / デスク直下"});
        table.insert(desk->addAction("📁 資料"), MoveDestination{1, 7, "デスク1 / 資料"});
        return table;
    }
    int move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                   std::optional<qint64> target_folder_id, const QString& label) override
    {
        // Writes a move as one line, such as 11,13 -> 1/7 デスク1 / 資料: ids, desk, folder, label. A
        // dash stands for no folder, the desk's top level.
        moves << QStringLiteral("%1 -> %2/%3 %4")
                     .arg(ids_text(item_ids))
                     .arg(target_desk_id)
                     .arg(target_folder_id ? QString::number(*target_folder_id) : "-")
                     .arg(label);
        // Zero is a real answer, a move that was declined, so only a negative number means that
        // the full count is reported.
        return answer < 0 ? int(item_ids.size()) : answer;
    }
    static QString ids_text(QList<qint64> ids)
    {
        std::sort(ids.begin(), ids.end());
        QStringList parts;
        for (qint64 id : ids) {
            parts << QString::number(id);
        }
        return parts.join(',');
    }

    QList<qint64> populate_ids;
    QStringList moves;
    int answer = -1; // -1: all were moved
};

// Finds an action by its text anywhere in a menu tree.
QAction* find_action(QMenu* menu, const QString& text)
{
    // Depth first: an entry is compared before its submenu is searched, and the first match wins.
    // Null means the text is nowhere in the tree, which a runner then passes on as a dismissed
    // menu.
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
        if (action->menu()) {
            if (QAction* inner = find_action(action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

QStringList menu_texts(QMenu* menu)
{
    // Each submenu level adds two spaces, because inner lines are indented again on the way out:
    // an entry two levels down starts with four.
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text() + (action->isEnabled() ? "" : " (disabled)");
        if (action->menu()) {
            for (const QString& inner : menu_texts(action->menu())) {
                texts << "  " + inner;
            }
        }
    }
    return texts;
}

QPoint row_point(StackDialog& dialog, int row)
{
    return dialog.list_widget->visualItemRect(dialog.list_widget->item(row)).center();
}

QStringList entry_names(StackDialog& dialog)
{
    QStringList names;
    for (int i = 0; i < dialog.list_widget->count(); ++i) {
        names << dialog.list_widget->item(i)->text();
    }
    return names;
}

} // namespace

class TestStackDialog : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void context_menu_selection_data();
    void context_menu_selection();
    void right_click_below_last_entry_shows_no_menu();
    void open_from_menu_opens_current_only();
    void open_button_and_double_click();
    void moves_data();
    void moves();
    void parent_without_destinations();
};

void TestStackDialog::construction()
{
    FakeHost host;
    StackDialog dialog(stack_row(), THREE, &host);
    QCOMPARE(dialog.windowTitle(), QString("契約書の束"));
    QCOMPARE(dialog.size(), QSize(560, 440));
    QCOMPARE(dialog.count_label->text(), QString("束に含まれる文書：3件"));
    QCOMPARE(entry_names(dialog), (QStringList{"見積書", "請求書", "納品書"}));
    QCOMPARE(dialog.list_widget->item(2)->data(Qt::UserRole).toLongLong(), 13);
    QCOMPARE(dialog.list_widget->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(dialog.stack_row.id, 100);
    QVERIFY(!dialog.selected_item_id.has_value());
    const auto labels = dialog.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "文書を右クリックすると、別のデスクやフォルダーへ移動できます。" && l->wordWrap();
    }));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QStringList button_texts;
    for (QAbstractButton* b : buttons->buttons()) {
        button_texts << b->text();
    }
    QCOMPARE(button_texts, (QStringList{"選択項目を開く", "閉じる"}));

    StackDialog empty(stack_row(), {}, &host);
    QCOMPARE(empty.count_label->text(), QString("束に含まれる文書：0件"));
}

void TestStackDialog::context_menu_selection_data()
{
    QTest::addColumn<QList<int>>("selected_rows");
    QTest::addColumn<int>("current_row");
    QTest::addColumn<int>("clicked_row");
    QTest::addColumn<QString>("acted_on");
    // The click decides the target: outside the selection it replaces it, so rows 0 and 1 give way
    // to row 2, id 13; inside it, as in the next case, the selection stays whole.
    QTest::newRow("unselected entry while two others are selected") << QList<int>{0, 1} << 1 << 2 << "13";
    QTest::newRow("one of several selected acts on all") << QList<int>{0, 2} << 0 << 2 << "11,13";
    QTest::newRow("nothing selected") << QList<int>{} << -1 << 1 << "12";
    QTest::newRow("the only selected entry") << QList<int>{1} << 1 << 1 << "12";
}

void TestStackDialog::context_menu_selection()
{
    QFETCH(QList<int>, selected_rows);
    QFETCH(int, current_row);
    QFETCH(int, clicked_row);
    QFETCH(QString, acted_on);

    FakeHost host;
    StackDialog dialog(stack_row(), THREE, &host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (current_row >= 0) {
        // NoUpdate moves the current entry without selecting it, so the selection is exactly what
        // selected_rows lists.
        dialog.list_widget->setCurrentRow(current_row, QItemSelectionModel::NoUpdate);
    }
    for (int row : selected_rows) {
        dialog.list_widget->item(row)->setSelected(true);
    }
    QStringList shown;
    dialog.menu_runner = [&](QMenu* menu, const QPoint&) {
        shown = menu_texts(menu);
        return nullptr;
    };
    // Through the list's own context menu request.
    const QPoint at = row_point(dialog, clicked_row);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog.list_widget->viewport()->mapToGlobal(at));
    QApplication::sendEvent(dialog.list_widget->viewport(), &event);

    QCOMPARE(shown, (QStringList{"選択項目を開く", "移動先", "  デスク1", "    デスク直下", "    📁 資料"}));
    QCOMPARE(FakeHost::ids_text(dialog.selected_member_ids()), acted_on);
    QCOMPARE(FakeHost::ids_text(host.populate_ids), acted_on);
    QCOMPARE(dialog.list_widget->currentItem() != nullptr, true);
    // After a click outside the old selection the current entry must be a selected one, or opening
    // would pick an entry the user did not click. For a click inside it the check leaves the
    // current entry open.
    QVERIFY(dialog.list_widget->currentItem()->isSelected() || selected_rows.contains(clicked_row));
    QVERIFY(host.moves.isEmpty());
    QVERIFY(dialog.isVisible());
}

void TestStackDialog::right_click_below_last_entry_shows_no_menu()
{
    FakeHost host;
    StackDialog dialog(stack_row(), THREE, &host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.list_widget->item(0)->setSelected(true);
    bool shown = false;
    dialog.menu_runner = [&](QMenu*, const QPoint&) {
        shown = true;
        return nullptr;
    };
    const QRect last = dialog.list_widget->visualItemRect(dialog.list_widget->item(2));
    // Forty pixels under the last entry no item is hit: the menu must stay away and the selection,
    // id 11, must survive.
    dialog.show_context_menu(QPoint(last.center().x(), last.bottom() + 40));
    QVERIFY(!shown);
    QCOMPARE(dialog.selected_member_ids(), QList<qint64>{11});
}

void TestStackDialog::open_from_menu_opens_current_only()
{
    FakeHost host;
    StackDialog dialog(stack_row(), THREE, &host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Current is row 1 while rows 1 and 2 are selected. The right click on row 2 falls inside the
    // selection, so row 1 stays current and opening yields id 12, not 13 or both.
    dialog.list_widget->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    dialog.list_widget->item(2)->setSelected(true);
    dialog.menu_runner = [](QMenu* menu, const QPoint&) { return find_action(menu, "選択項目を開く"); };
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show_context_menu(row_point(dialog, 2));
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selected_item_id, std::optional<qint64>(12));
}

void TestStackDialog::open_button_and_double_click()
{
    FakeHost host;
    StackDialog dialog(stack_row(), THREE, &host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton* open = nullptr;
    QPushButton* close = nullptr;
    for (QAbstractButton* b : dialog.findChild<QDialogButtonBox*>()->buttons()) {
        (b->text() == "選択項目を開く" ? open : close) = qobject_cast<QPushButton*>(b);
    }
    QVERIFY(open && close);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);

    // No current entry: the dialog stays open.
    dialog.list_widget->setCurrentItem(nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.selected_item_id);

    dialog.list_widget->setCurrentRow(2);
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.selected_item_id, std::optional<qint64>(13));

    // Accepting only hides the dialog, so the same object is shown again. Clearing the old 13
    // makes sure the next value comes from the double click; the signal count runs on, hence 2.
    dialog.selected_item_id.reset();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint at = row_point(dialog, 0);
    QTest::mouseClick(dialog.list_widget->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(dialog.list_widget->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(accepted.count(), 2);
    QCOMPARE(dialog.selected_item_id, std::optional<qint64>(11));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestStackDialog::moves_data()
{
    QTest::addColumn<QList<int>>("selected_rows");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("answer"); // what the window reports as moved; -1 for all
    QTest::addColumn<QString>("move_call");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("closed");

    // Rows 0 and 2 are ids 11 and 13, sent to desk 1, folder 7. With both reported moved, only 請求書
    // is left and the dialog stays open.
    QTest::newRow("two of three to a folder")
        << QList<int>{0, 2} << "📁 資料" << -1 << "11,13 -> 1/7 デスク1 / 資料" << QStringList{"請求書"} << false;
    // Once the list is empty the dialog closes as accepted, with no selected_item_id, which tells
    // a caller that nothing is to be opened.
    QTest::newRow("every member to the desk top level")
        << QList<int>{0, 1, 2} << "デスク直下" << -1 << "11,12,13 -> 1/- デスク1 / デスク直下" << QStringList{}
        << true;
    QTest::newRow("declined keeps the list") << QList<int>{0, 1, 2} << "デスク直下" << 0
                                             << "11,12,13 -> 1/- デスク1 / デスク直下"
                                             << QStringList{"見積書", "請求書", "納品書"} << false;
    // An empty destination makes the runner return null, and an empty move_call means the host
    // must not be asked to move anything.
    QTest::newRow("menu dismissed") << QList<int>{1} << "" << -1 << "" << QStringList{"見積書", "請求書", "納品書"}
                                    << false;
}

void TestStackDialog::moves()
{
    QFETCH(QList<int>, selected_rows);
    QFETCH(QString, destination);
    QFETCH(int, answer);
    QFETCH(QString, move_call);
    QFETCH(QStringList, remaining);
    QFETCH(bool, closed);

    FakeHost host;
    host.answer = answer;
    StackDialog dialog(stack_row(), THREE, &host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The first selected row becomes current and is also the row clicked below, so the click falls
    // inside the selection and leaves it whole.
    dialog.list_widget->setCurrentRow(selected_rows.first(), QItemSelectionModel::ClearAndSelect);
    for (int row : selected_rows) {
        dialog.list_widget->item(row)->setSelected(true);
    }
    dialog.menu_runner = [&](QMenu* menu, const QPoint&) {
        return destination.isEmpty() ? nullptr : find_action(menu, destination);
    };
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show_context_menu(row_point(dialog, selected_rows.first()));

    QCOMPARE(host.moves, move_call.isEmpty() ? QStringList{} : QStringList{move_call});
    QCOMPARE(entry_names(dialog), remaining);
    QCOMPARE(dialog.count_label->text(), QStringLiteral("束に含まれる文書：%1件").arg(remaining.size()));
    QCOMPARE(accepted.count(), closed ? 1 : 0);
    QCOMPARE(dialog.isVisible(), !closed);
    QVERIFY(!dialog.selected_item_id.has_value());
}

void TestStackDialog::parent_without_destinations()
{
    QWidget plain_parent;
    // A plain QWidget is no StackDialogHost, so the dialog can get no destinations and shows one
    // disabled entry in their place.
    StackDialog dialog(stack_row(), THREE, &plain_parent);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList shown;
    dialog.menu_runner = [&](QMenu* menu, const QPoint&) {
        shown = menu_texts(menu);
        // Returns the disabled entry as if it had been picked, which must move nothing and leave
        // the dialog open.
        return find_action(menu, "移動先を取得できません");
    };
    dialog.show_context_menu(row_point(dialog, 0));
    QCOMPARE(shown, (QStringList{"選択項目を開く", "移動先", "  移動先を取得できません (disabled)"}));
    QCOMPARE(entry_names(dialog).size(), 3);
    QVERIFY(dialog.isVisible());

    // Without a parent the outcome must be the same. Both runners write to shown, so it holds the
    // orphan's menu by the time it is read.
    StackDialog orphan(stack_row(), THREE);
    orphan.show();
    QVERIFY(QTest::qWaitForWindowExposed(&orphan));
    orphan.menu_runner = [&](QMenu* menu, const QPoint&) {
        shown = menu_texts(menu);
        return nullptr;
    };
    orphan.show_context_menu(row_point(orphan, 1));
    QCOMPARE(shown.last(), QString("  移動先を取得できません (disabled)"));
}

QTEST_MAIN(TestStackDialog)
#include "test_stack_dialog.moc"
