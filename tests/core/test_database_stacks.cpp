// Folders, stacks and placement slots: moving items between containers,
// stacking and unstacking, copying, and that each of these is all-or-nothing.

#include "core/database.h"
#include "database_test_util.h"
#include "support/temp_home.h"

#include <QtTest>
#include <functional>
#include <memory>

namespace {

using Points = QList<QPointF>;

// Keeps the order of the rows, so a test can compare a series of placements with its expected
// slots in a single step.
Points positions(const QList<ItemRow>& rows)
{
    Points points;
    for (const ItemRow& row : rows)
        points << QPointF(row.x, row.y);
    return points;
}

} // namespace

// The tests share one fixture that init builds and cleanup takes down around each test function
// and each of its data rows. They act through the store and use short-lived raw connections to
// look at, or alter, what the store does not show.
class TestDatabaseStacks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void placement_slots_data();
    void placement_slots();

    void create_stack_hides_members();
    void add_items_to_stack_skips_what_does_not_qualify();
    void add_items_to_stack_moves_from_another_stack();
    void add_items_to_stack_positions_data();
    void add_items_to_stack_positions();
    void add_items_to_stack_needs_a_stack();
    void unstack_fans_members_out_data();
    void unstack_fans_members_out();
    void unstack_needs_a_stack();

    void move_items_to_folder_places_on_folder_grid_data();
    void move_items_to_folder_places_on_folder_grid();
    void move_items_to_folder_takes_stacks_with_members();
    void move_items_to_folder_takes_documents_out_of_stacks();
    void move_items_to_folder_needs_a_folder();
    void move_documents_to_location_data();
    void move_documents_to_location();
    void move_documents_leaves_or_removes_stacks();
    void move_documents_refuses_bad_targets_data();
    void move_documents_refuses_bad_targets();
    void copy_documents_to_desk();

    void failure_inside_operation_changes_nothing_data();
    void failure_inside_operation_changes_nothing();

private:
    qint64 doc(qint64 desk, std::optional<qint64> folder = std::nullopt);
    // The home is declared before the store, so the store would also be destroyed first if cleanup
    // did not run. The catalogue must not lose its folder while it is open.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<Database> m_db;
    QString m_path;
    // Counts the documents made by doc, giving each its own path and name. It starts again at 0
    // for every test.
    int m_files = 0;
};

// Gives every test and every data row a new home and an empty catalogue with its first desk, so
// ids and slots start from the same point each time.
void TestDatabaseStacks::init()
{
    m_home = std::make_unique<TempHome>();
    m_path = m_home->file("quillfern.db");
    m_db = std::make_unique<Database>(m_path);
    m_files = 0;
}

void TestDatabaseStacks::cleanup()
{
    // The store goes first, so that the file is no longer in use when the temporary folder is
    // removed.
    m_db.reset();
    m_home.reset();
}

// Adds a document with a path of its own at (7, 9), a point that lies on neither the desk grid nor
// the folder grid. An item that should have been placed on a slot but was not is therefore easy to
// tell.
qint64 TestDatabaseStacks::doc(qint64 desk, std::optional<qint64> folder)
{
    ++m_files;
    return m_db->add_document(desk, folder, QStringLiteral("/docs/%1.pdf").arg(m_files),
                              QStringLiteral("doc %1").arg(m_files), 7, 9);
}

void TestDatabaseStacks::placement_slots_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPointF>("expected");

    // The desk grid has five columns, 230 apart, and rows 320 apart, starting at (40, 40). Index
    // 12 is column 2 of row 2: 40 + 2 * 230 = 500 and 40 + 2 * 320 = 680.
    QTest::newRow("desk 0") << "desk" << 0 << QPointF(40, 40);
    QTest::newRow("desk 4") << "desk" << 4 << QPointF(960, 40);
    QTest::newRow("desk 5") << "desk" << 5 << QPointF(40, 360);
    QTest::newRow("desk 7") << "desk" << 7 << QPointF(500, 360);
    QTest::newRow("desk 8") << "desk" << 8 << QPointF(730, 360);
    QTest::newRow("desk 12") << "desk" << 12 << QPointF(500, 680);
    // The folder grid also has five columns but is tighter, with steps of 220 and 300. Index 14 is
    // column 4 of row 2: 40 + 4 * 220 = 920 and 40 + 2 * 300 = 640.
    QTest::newRow("folder 2") << "folder" << 2 << QPointF(480, 40);
    QTest::newRow("folder 5") << "folder" << 5 << QPointF(40, 340);
    QTest::newRow("folder 14") << "folder" << 14 << QPointF(920, 640);
    // The fan has four columns, 28 apart, and rows 36 apart. It gives offsets to be added to the
    // stack's position, so it starts at (0, 0). Index 9 is column 1 of row 2, which is (28, 72).
    QTest::newRow("fan 0") << "fan" << 0 << QPointF(0, 0);
    QTest::newRow("fan 3") << "fan" << 3 << QPointF(84, 0);
    QTest::newRow("fan 4") << "fan" << 4 << QPointF(0, 36);
    QTest::newRow("fan 9") << "fan" << 9 << QPointF(28, 72);
}

void TestDatabaseStacks::placement_slots()
{
    QFETCH(QString, grid);
    QFETCH(int, index);
    QFETCH(QPointF, expected);
    // Any grid name other than "desk" or "folder" ends up at the fan, so a misspelled name in a
    // new data row would be checked against the wrong function.
    const QPointF actual = grid == QLatin1String("desk")     ? Database::desk_slot(index)
                           : grid == QLatin1String("folder") ? Database::folder_slot(index)
                                                             : Database::release_fan_offset(index);
    QCOMPARE(actual, expected);
}

// Stacks three documents of one folder and checks both sides: the folder now lists the stack
// alone, and the members keep their own folder, position and scale while they are hidden.
void TestDatabaseStacks::create_stack_hides_members()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(1, folder);
    const qint64 b = doc(1, folder);
    const qint64 c = doc(1, folder);
    m_db->update_position(b, 111, 222);
    m_db->update_scale(b, 1.7);

    // The order c, a, b differs from the id order, so the member list below can only match if the
    // stack keeps the order it was given.
    const qint64 stack = m_db->create_stack(1, folder, {c, a, b}, "書類の束", 300, 400);

    const ItemRow row = *m_db->get_item(stack);
    QCOMPARE(row.item_type, QStringLiteral("stack"));
    QVERIFY2(is_uuid_path(row.file_path, "quillfern://stack/"), qPrintable(row.file_path));
    // No colour is passed to create_stack, so this is the label a new stack gets by itself.
    QCOMPARE(row.color_label, QStringLiteral("#a9c7d9"));
    QCOMPARE(row.display_name, QStringLiteral("書類の束"));
    QCOMPARE(QPointF(row.x, row.y), QPointF(300, 400));
    QCOMPARE(row.desk_id, 1);
    QCOMPARE(row.parent_folder_id, std::optional<qint64>(folder));
    QVERIFY(row.updated_at);

    QCOMPARE(item_ids(m_db->list_items(1, folder)), QList<qint64>({stack}));
    QCOMPARE(item_ids(m_db->list_stack_members(stack)), QList<qint64>({c, a, b}));
    QCOMPARE(m_db->stack_member_count(stack), 3);
    // Members are numbered from 0 in the order they were passed: c gets 0, a gets 1 and b gets 2.
    QCOMPARE(RawDb(m_path).column(QStringLiteral("SELECT position_index FROM stack_members WHERE stack_id = %1 "
                                                 "ORDER BY position_index")
                                      .arg(stack)),
             QStringList({"0", "1", "2"}));
    const ItemRow member = *m_db->get_item(b);
    QCOMPARE(member.stack_id, std::optional<qint64>(stack));
    QCOMPARE(member.parent_folder_id, std::optional<qint64>(folder));
    QCOMPARE(QPointF(member.x, member.y), QPointF(111, 222));
    QCOMPARE(member.scale, 1.7);

    // An empty member list is allowed and still gives a stack row with a path of its own.
    QVERIFY(is_uuid_path(m_db->get_item(m_db->create_stack(1, std::nullopt, {}, "empty", 0, 0))->file_path,
                         "quillfern://stack/"));
    QVERIFY(m_db->get_item(m_db->create_stack(1, std::nullopt, {}, "e2", 0, 0))->file_path != row.file_path);
}

void TestDatabaseStacks::add_items_to_stack_skips_what_does_not_qualify()
{
    const qint64 other = m_db->add_desk("other");
    const qint64 a = doc(1);
    const qint64 b = doc(1);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {a, b}, "s", 0, 0);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 foreign = doc(other);
    const qint64 fresh = doc(1);

    // Of the seven ids only fresh qualifies. The others are the stack itself, a folder, a document
    // on another desk, a document that is already a member, fresh for a second time, and an id
    // that does not exist.
    const int added = m_db->add_items_to_stack(stack, {stack, folder, foreign, a, fresh, fresh, 9999});

    QCOMPARE(added, 1);
    QCOMPARE(item_ids(m_db->list_stack_members(stack)), QList<qint64>({a, b, fresh}));
    QCOMPARE(m_db->get_item(fresh)->stack_id, std::optional<qint64>(stack));
    QVERIFY(!m_db->get_item(folder)->stack_id);
    QVERIFY(!m_db->get_item(foreign)->stack_id);
    // Members a and b hold positions 0 and 1, so the new one gets 2. The skipped ids before it in
    // the list use up no number.
    QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT position_index FROM stack_members WHERE member_id = %1")
                                     .arg(fresh)),
             QStringLiteral("2"));
}

// Moves a document from a stack at the desk's top level into one inside a folder. The document
// leaves its old stack, takes over the folder of the new one and keeps its own position.
void TestDatabaseStacks::add_items_to_stack_moves_from_another_stack()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(1, folder);
    const qint64 b = doc(1, folder);
    const qint64 stack = m_db->create_stack(1, folder, {a, b}, "target", 0, 0);
    const qint64 c = doc(1);
    const qint64 old_stack = m_db->create_stack(1, std::nullopt, {c}, "old", 0, 0);
    // Gives c a position that no stack or slot has, so it can be seen that changing stacks does
    // not move it.
    m_db->update_position(c, 55, 66);

    QCOMPARE(m_db->add_items_to_stack(stack, {c}), 1);

    QCOMPARE(item_ids(m_db->list_stack_members(stack)), QList<qint64>({a, b, c}));
    const ItemRow moved = *m_db->get_item(c);
    QCOMPARE(moved.stack_id, std::optional<qint64>(stack));
    QCOMPARE(moved.parent_folder_id, std::optional<qint64>(folder)); // follows the stack's folder
    QCOMPARE(QPointF(moved.x, moved.y), QPointF(55, 66));
    // The old stack stays, now empty.
    QVERIFY(m_db->get_item(old_stack));
    QCOMPARE(m_db->stack_member_count(old_stack), 0);
}

void TestDatabaseStacks::add_items_to_stack_positions_data()
{
    // The members start at positions 0, 1, 2 and so on. Those listed in leaving are moved away,
    // two new documents are added, and positions is what the stack must then hold.
    QTest::addColumn<int>("members");
    QTest::addColumn<QList<int>>("leaving"); // indices of members moved away first
    QTest::addColumn<QStringList>("positions");

    QTest::newRow("continues after the last") << 3 << QList<int>{} << QStringList{"0", "1", "2", "3", "4"};
    QTest::newRow("gaps are kept") << 3 << QList<int>{1} << QStringList{"0", "2", "3", "4"};
    // Only position 2 is left, so the new members get 3 and 4. Counting the one remaining member
    // instead would have given 1 and 2, and the second of these is already taken.
    QTest::newRow("after the highest, not the count") << 3 << QList<int>{0, 1} << QStringList{"2", "3", "4"};
    QTest::newRow("all members gone starts at 0") << 2 << QList<int>{0, 1} << QStringList{"0", "1"};
}

// Moving members into a folder is how they leave here, because that removes the membership without
// renumbering the rest or deleting the stack.
void TestDatabaseStacks::add_items_to_stack_positions()
{
    QFETCH(int, members);
    QFETCH(QList<int>, leaving);
    QFETCH(QStringList, positions);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    QList<qint64> ids;
    for (int i = 0; i < members; ++i)
        ids << doc(1);
    const qint64 stack = m_db->create_stack(1, std::nullopt, ids, "s", 0, 0);
    for (int i : leaving)
        QCOMPARE(m_db->move_items_to_folder(folder, {ids[i]}), 1);
    // The stack row must survive even when all its members have left. If it did not, the call
    // below would find no stack and add nothing.
    QVERIFY(m_db->get_item(stack));

    QCOMPARE(m_db->add_items_to_stack(stack, {doc(1), doc(1)}), 2);
    QCOMPARE(RawDb(m_path).column(QStringLiteral("SELECT position_index FROM stack_members WHERE stack_id = %1 "
                                                 "ORDER BY position_index")
                                      .arg(stack)),
             positions);
}

// A target that is a folder, a document or a missing id must give 0 and change nothing, whichever
// of them is passed. In the second call the document is both target and item.
void TestDatabaseStacks::add_items_to_stack_needs_a_stack()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(1);
    const QString before = catalogue_snapshot(m_path);
    QCOMPARE(m_db->add_items_to_stack(folder, {a}), 0);
    QCOMPARE(m_db->add_items_to_stack(a, {a}), 0);
    QCOMPARE(m_db->add_items_to_stack(4242, {a}), 0);
    QCOMPARE(catalogue_snapshot(m_path), before);
}

void TestDatabaseStacks::unstack_fans_members_out_data()
{
    QTest::addColumn<bool>("in_folder");
    QTest::newRow("on the desk") << false;
    QTest::newRow("stack moved into a folder") << true;
}

// Releases six members, enough to fill the first fan row of four and begin a second. They must
// appear where the stack was, in stack order, and on the desk or in the folder that held the
// stack.
void TestDatabaseStacks::unstack_fans_members_out()
{
    QFETCH(bool, in_folder);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    QList<qint64> ids;
    for (int i = 0; i < 6; ++i)
        ids << doc(1);
    // A scale other than the default shows further down that releasing a member changes its
    // position but not its size.
    m_db->update_scale(ids[2], 0.5);
    // Stack order differs from id order.
    const QList<qint64> order = {ids[3], ids[0], ids[5], ids[1], ids[4], ids[2]};
    const qint64 stack = m_db->create_stack(1, std::nullopt, order, "s", 100, 200);
    std::optional<qint64> container;
    if (in_folder) {
        QCOMPARE(m_db->move_items_to_folder(folder, {stack}), 1);
        // Moving the stack into the folder has put it on a folder slot. Setting it back to (100,
        // 200) lets both data rows share the same expected points.
        m_db->update_position(stack, 100, 200);
        container = folder;
    }

    m_db->unstack(stack);

    QVERIFY(!m_db->get_item(stack));
    QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM stack_members")), QStringLiteral("0"));
    // Each point is the stack's position plus the fan offset. The fifth member, for example, has
    // offset (0, 36) and lands on (100, 236).
    const Points expected = {{100, 200}, {128, 200}, {156, 200}, {184, 200}, {100, 236}, {128, 236}};
    QList<ItemRow> members;
    for (qint64 id : order)
        members << *m_db->get_item(id);
    QCOMPARE(positions(members), expected);
    for (const ItemRow& row : members) {
        QVERIFY(!row.stack_id);
        QCOMPARE(row.parent_folder_id, container);
        QCOMPARE(row.desk_id, 1);
    }
    QCOMPARE(m_db->get_item(ids[2])->scale, 0.5);
    const QList<qint64> listed = item_ids(m_db->list_items(1, container));
    for (qint64 id : order)
        QVERIFY(listed.contains(id));
}

// The folder is given a child so that a release by mistake would show: the child would lose its
// folder, or the folder would vanish, and the snapshots would differ.
void TestDatabaseStacks::unstack_needs_a_stack()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 child = doc(1, folder);
    Q_UNUSED(child);
    const qint64 a = doc(1);
    const QString before = catalogue_snapshot(m_path);
    m_db->unstack(folder); // a folder is not undone like a stack
    m_db->unstack(a);
    m_db->unstack(4242);
    QCOMPARE(catalogue_snapshot(m_path), before);
}

void TestDatabaseStacks::move_items_to_folder_places_on_folder_grid_data()
{
    QTest::addColumn<int>("already_there");
    QTest::addColumn<int>("moved_count");
    QTest::addColumn<bool>("folder_in_list");
    QTest::addColumn<Points>("expected");

    // The folder already shows two items, so the first newcomer takes slot 2, which is x = 40 + 2
    // * 220 = 480. The fourth one in the next row needs slot 5 and wraps to (40, 340).
    QTest::newRow("three into a folder holding two")
        << 2 << 3 << false << Points{{480, 40}, {700, 40}, {920, 40}};
    QTest::newRow("four into a folder holding two")
        << 2 << 4 << false << Points{{480, 40}, {700, 40}, {920, 40}, {40, 340}};
    QTest::newRow("a folder id in the list uses no slot")
        << 2 << 2 << true << Points{{480, 40}, {700, 40}};
    QTest::newRow("into an empty folder") << 0 << 2 << false << Points{{40, 40}, {260, 40}};
}

// Fills the target with a known number of visible items, moves a list of documents in and checks
// that they take the next free slots in list order.
void TestDatabaseStacks::move_items_to_folder_places_on_folder_grid()
{
    QFETCH(int, already_there);
    QFETCH(int, moved_count);
    QFETCH(bool, folder_in_list);
    QFETCH(Points, expected);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "target", "", 0, 0);
    const qint64 other_folder = m_db->add_folder(1, std::nullopt, "other", "", 0, 0);
    // A stack of two inside the folder takes one slot: its members are hidden.
    if (already_there > 0) {
        const qint64 m1 = doc(1, folder);
        const qint64 m2 = doc(1, folder);
        m_db->create_stack(1, folder, {m1, m2}, "inside", 0, 0);
    }
    // Starts at 1 because the stack above already counts as the first visible item. With
    // already_there at 2, the folder holds one stack and one plain document.
    for (int i = 1; i < already_there; ++i)
        doc(1, folder);
    QCOMPARE(m_db->_destination_start_index(1, folder), already_there);

    QList<qint64> ids;
    for (int i = 0; i < moved_count; ++i)
        ids << doc(1);
    QList<qint64> passed = ids;
    // The folder id goes between two documents. If it used a slot although it is not moved, the
    // second document would land at x = 920 instead of 700.
    if (folder_in_list)
        passed.insert(1, other_folder);

    QCOMPARE(m_db->move_items_to_folder(folder, passed), moved_count);
    QList<ItemRow> rows;
    for (qint64 id : ids)
        rows << *m_db->get_item(id);
    QCOMPARE(positions(rows), expected);
    for (const ItemRow& row : rows) {
        QCOMPARE(row.parent_folder_id, std::optional<qint64>(folder));
        QCOMPARE(row.z, 0.0);
    }
    QVERIFY(!m_db->get_item(other_folder)->parent_folder_id);
}

void TestDatabaseStacks::move_items_to_folder_takes_stacks_with_members()
{
    const qint64 other = m_db->add_desk("other");
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(1);
    const qint64 b = doc(1);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {a, b}, "s", 500, 500);
    const qint64 foreign = doc(other);
    // Sets z directly in the table, so that the 0 expected after the move proves a reset and not
    // just an untouched default.
    RawDb(m_path).exec(QStringLiteral("UPDATE documents SET z = 3 WHERE id = %1").arg(stack));

    // The document from the other desk comes first in the list. It is passed over without using a
    // slot, so the stack still gets slot 0 at (40, 40).
    QCOMPARE(m_db->move_items_to_folder(folder, {foreign, stack}), 1);

    const ItemRow moved = *m_db->get_item(stack);
    QCOMPARE(moved.parent_folder_id, std::optional<qint64>(folder));
    QCOMPARE(QPointF(moved.x, moved.y), QPointF(40, 40));
    QCOMPARE(moved.z, 0.0);
    // The members take over the stack's new folder and remain its members. They stay hidden, so
    // the folder lists the stack alone.
    for (qint64 id : {a, b}) {
        QCOMPARE(m_db->get_item(id)->parent_folder_id, std::optional<qint64>(folder));
        QCOMPARE(m_db->get_item(id)->stack_id, std::optional<qint64>(stack));
    }
    QCOMPARE(m_db->stack_member_count(stack), 2);
    QCOMPARE(item_ids(m_db->list_items(1, folder)), QList<qint64>({stack}));
    QVERIFY(!m_db->get_item(foreign)->parent_folder_id);
}

// Moving members by their own ids takes them out of the stack, unlike moving the stack itself,
// which brings them along.
void TestDatabaseStacks::move_items_to_folder_takes_documents_out_of_stacks()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(1);
    const qint64 b = doc(1);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {a, b}, "s", 0, 0);

    QCOMPARE(m_db->move_items_to_folder(folder, {a, b}), 2);

    QVERIFY(!m_db->get_item(a)->stack_id);
    QCOMPARE(item_ids(m_db->list_items(1, folder)), QList<qint64>({a, b}));
    // The stack row stays, even without members.
    QVERIFY(m_db->get_item(stack));
    QCOMPARE(m_db->stack_member_count(stack), 0);
}

// The target is checked before anything moves. Document b lies in a stack, so if its membership
// were removed ahead of that check, the snapshot would show it.
void TestDatabaseStacks::move_items_to_folder_needs_a_folder()
{
    const qint64 a = doc(1);
    const qint64 b = doc(1);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {b}, "s", 0, 0);
    const QString before = catalogue_snapshot(m_path);
    QCOMPARE(m_db->move_items_to_folder(a, {b}), 0);
    QCOMPARE(m_db->move_items_to_folder(stack, {a}), 0);
    QCOMPARE(m_db->move_items_to_folder(4242, {a}), 0);
    QCOMPARE(catalogue_snapshot(m_path), before);
}

void TestDatabaseStacks::move_documents_to_location_data()
{
    QTest::addColumn<bool>("to_folder");
    QTest::addColumn<bool>("via_move_to_desk");
    QTest::addColumn<Points>("expected");

    // The target holds two visible items (one of them a document being moved
    // again); a folder and a stack in the list are passed over.
    QTest::newRow("desk top level") << false << false << Points{{500, 40}, {730, 40}, {960, 40}};
    QTest::newRow("desk top level via move_documents_to_desk") << false << true
                                                               << Points{{500, 40}, {730, 40}, {960, 40}};
    QTest::newRow("folder") << true << false << Points{{480, 40}, {700, 40}, {920, 40}};
}

// Moves a mixed list to another desk, either to its top level or into a folder there. Both setups
// make the target show two items beforehand, so placement starts at slot 2.
void TestDatabaseStacks::move_documents_to_location()
{
    QFETCH(bool, to_folder);
    QFETCH(bool, via_move_to_desk);
    QFETCH(Points, expected);
    const qint64 target = m_db->add_desk("target");
    std::optional<qint64> folder;
    // For the folder case the target folder holds two documents. For the desk case a folder and
    // one document lie at the top level, and folder stays empty, which stands for the top level.
    if (to_folder)
        folder = m_db->add_folder(target, std::nullopt, "f", "", 0, 0);
    else
        m_db->add_folder(target, std::nullopt, "f", "", 0, 0);
    const qint64 resident = doc(target, folder);
    if (to_folder)
        doc(target, folder);
    const qint64 from_folder = doc(1, m_db->add_folder(1, std::nullopt, "src", "", 0, 0));
    const qint64 top = doc(1);
    const qint64 skipped_folder = m_db->add_folder(1, std::nullopt, "skipped", "", 0, 0);
    const qint64 s1 = doc(1);
    const qint64 s2 = doc(1);
    const qint64 skipped_stack = m_db->create_stack(1, std::nullopt, {s1, s2}, "s", 0, 0);
    // Raises z on every row, so that the 0 checked after the move can only come from the move.
    RawDb(m_path).exec(QStringLiteral("UPDATE documents SET z = 4"));

    // Three of the six ids are documents and get moved. Resident is already at the target: it
    // still counts as one of the two items present and then moves on to slot 4, so its old slot is
    // not filled again.
    const QList<qint64> ids = {from_folder, skipped_folder, top, skipped_stack, resident, 4242};
    const int moved = via_move_to_desk ? m_db->move_documents_to_desk(ids, target)
                                       : m_db->move_documents_to_location(ids, target, folder);

    QCOMPARE(moved, 3);
    QList<ItemRow> rows;
    for (qint64 id : {from_folder, top, resident})
        rows << *m_db->get_item(id);
    QCOMPARE(positions(rows), expected);
    for (const ItemRow& row : rows) {
        QCOMPARE(row.desk_id, target);
        QCOMPARE(row.parent_folder_id, folder);
        QCOMPARE(row.z, 0.0);
    }
    QCOMPARE(m_db->get_item(skipped_folder)->desk_id, 1);
    QCOMPARE(m_db->get_item(skipped_stack)->desk_id, 1);
    QCOMPARE(m_db->stack_member_count(skipped_stack), 2);
}

// Moving documents to another place deletes a stack that loses its last member but keeps one that
// still has some. This differs from move_items_to_folder, which leaves an empty stack behind.
void TestDatabaseStacks::move_documents_leaves_or_removes_stacks()
{
    const qint64 target = m_db->add_desk("target");
    const qint64 only = doc(1);
    const qint64 lonely_stack = m_db->create_stack(1, std::nullopt, {only}, "one", 0, 0);
    const qint64 a = doc(1);
    const qint64 b = doc(1);
    const qint64 pair_stack = m_db->create_stack(1, std::nullopt, {a, b}, "two", 0, 0);

    QCOMPARE(m_db->move_documents_to_desk({only, a}, target), 2);

    QVERIFY(!m_db->get_item(lonely_stack)); // its only member left
    QVERIFY(m_db->get_item(pair_stack));
    QCOMPARE(item_ids(m_db->list_stack_members(pair_stack)), QList<qint64>({b}));
    // The remaining member keeps position 1. Positions are not closed up when an earlier member
    // leaves.
    QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT position_index FROM stack_members WHERE member_id = %1")
                                     .arg(b)),
             QStringLiteral("1"));
    for (qint64 id : {only, a}) {
        QVERIFY(!m_db->get_item(id)->stack_id);
        QCOMPARE(m_db->get_item(id)->desk_id, target);
    }
    QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM stack_members")), QStringLiteral("1"));
}

void TestDatabaseStacks::move_documents_refuses_bad_targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("folder of another desk") << "foreign folder";
    QTest::newRow("not a folder") << "document";
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("missing desk") << "missing desk";
}

// Tries each target that cannot take documents of desk 1 and expects a result of 0 with an
// unchanged catalogue. One of the documents lies in a stack, so a membership removed too early
// would show as well.
void TestDatabaseStacks::move_documents_refuses_bad_targets()
{
    QFETCH(QString, target);
    const qint64 other = m_db->add_desk("other");
    const qint64 foreign_folder = m_db->add_folder(other, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(1);
    const qint64 b = doc(1);
    m_db->create_stack(1, std::nullopt, {b}, "s", 0, 0);
    const QString before = catalogue_snapshot(m_path);

    // Starts at -1, a value no successful or refused move should return, so that 0 below has to
    // come from the call.
    int moved = -1;
    if (target == QLatin1String("foreign folder"))
        moved = m_db->move_documents_to_location({a, b}, 1, foreign_folder);
    else if (target == QLatin1String("document"))
        moved = m_db->move_documents_to_location({a, b}, 1, a);
    else if (target == QLatin1String("missing folder"))
        moved = m_db->move_documents_to_location({a, b}, 1, 4242);
    else
        moved = m_db->move_documents_to_desk({a, b}, 4242);
    QCOMPARE(moved, 0);
    QCOMPARE(catalogue_snapshot(m_path), before);
}

// Copies documents to a desk that already shows seven items and checks that content is carried
// over, that place, stack and time stamps are new, and that the sources stay as they were.
void TestDatabaseStacks::copy_documents_to_desk()
{
    const qint64 target = m_db->add_desk("target");
    for (int i = 0; i < 6; ++i)
        doc(target);
    m_db->add_folder(target, std::nullopt, "seventh", "", 0, 0);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "src", "", 0, 0);
    const qint64 a = doc(1, folder);
    const qint64 b = doc(1);
    const qint64 b2 = doc(1);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {b, b2}, "s", 0, 0);
    m_db->update_item(a, {{"tags", "契約,重要"}, {"memo", "メモ"}, {"color_label", "#d64545"}, {"favorite", 1},
                          {"important", 1}, {"unread", 1}});
    m_db->update_scale(a, 1.8);
    // Old stamps are planted because the sources were made only a moment ago; a copied created_at
    // might otherwise equal a new one. The raised z shows that copies start at 0 again.
    RawDb(m_path).exec(QStringLiteral("UPDATE documents SET created_at = '2001-01-01 00:00:00', z = 5"));
    const QVariantMap source_before = item_fields(*m_db->get_item(a));

    // The folder, the stack and the missing id are passed over and return nothing. Two ids come
    // back, in the order of the documents in the list: the copy of a, then that of b.
    const QList<qint64> copies = m_db->copy_documents_to_desk({a, folder, stack, 4242, b}, target);

    QCOMPARE(copies.size(), 2);
    QVERIFY(copies[0] > b && copies[1] > copies[0]);
    const ItemRow first = *m_db->get_item(copies[0]);
    const ItemRow second = *m_db->get_item(copies[1]);
    // Seven items are already there, so the first copy takes slot 7. That is column 2 of row 1: 40
    // + 2 * 230 = 500 and 40 + 320 = 360. The second copy takes slot 8.
    QCOMPARE(QPointF(first.x, first.y), QPointF(500, 360));
    QCOMPARE(QPointF(second.x, second.y), QPointF(730, 360));
    const ItemRow source = *m_db->get_item(a);
    QCOMPARE(first.file_path, source.file_path);
    QCOMPARE(first.display_name, source.display_name);
    QCOMPARE(first.scale, 1.8);
    QCOMPARE(first.tags, QStringLiteral("契約,重要"));
    QCOMPARE(first.memo, QStringLiteral("メモ"));
    QCOMPARE(first.color_label, QStringLiteral("#d64545"));
    QCOMPARE(first.favorite + first.important + first.unread, 3);
    QCOMPARE(first.desk_id, target);
    QCOMPARE(first.item_type, QStringLiteral("document"));
    QVERIFY(!first.parent_folder_id);
    QVERIFY(!second.stack_id); // the source of the second lies in a stack
    QCOMPARE(first.z, 0.0);
    QVERIFY(first.created_at != QLatin1String("2001-01-01 00:00:00"));
    QVERIFY(is_timestamp(first.created_at));
    QVERIFY(first.updated_at && is_timestamp(*first.updated_at));
    QCOMPARE(item_fields(source), source_before);
    QCOMPARE(m_db->stack_member_count(stack), 2);

    // Copying again adds two more rows after the first copies.
    const QList<qint64> again = m_db->copy_documents_to_desk({a}, target);
    // The desk now shows nine items, so this copy gets slot 9, the last column of the second row.
    QCOMPARE(QPointF(m_db->get_item(again[0])->x, m_db->get_item(again[0])->y), QPointF(960, 360));
    // A desk that does not exist gives an empty list and not an exception.
    QVERIFY(m_db->copy_documents_to_desk({a}, 4242).isEmpty());
}

void TestDatabaseStacks::failure_inside_operation_changes_nothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("trigger_event"); // the statement that fails on the second row
    QTest::newRow("delete_desk") << "delete_desk" << "DELETE";
    QTest::newRow("unstack") << "unstack" << "UPDATE";
    QTest::newRow("move_items_to_folder") << "move_items_to_folder" << "UPDATE";
    QTest::newRow("move_documents_to_location") << "move_documents_to_location" << "UPDATE";
    QTest::newRow("copy_documents_to_desk") << "copy_documents_to_desk" << "INSERT";
    QTest::newRow("add_items_to_stack") << "add_items_to_stack" << "UPDATE";
    QTest::newRow("create_stack") << "create_stack" << "UPDATE";
}

// Plants a trigger that stops the operation partway, after it has changed at least one row, and
// expects the catalogue to be just as it was. The operation then runs once more without the
// trigger, to prove that the trigger alone was in its way.
void TestDatabaseStacks::failure_inside_operation_changes_nothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, trigger_event);
    const qint64 desk = m_db->add_desk("work");
    const qint64 folder = m_db->add_folder(desk, std::nullopt, "f", "", 0, 0);
    const qint64 a = doc(desk);
    const qint64 b = doc(desk);
    const qint64 c = doc(desk);
    const qint64 stack = m_db->create_stack(desk, std::nullopt, {a, b, c}, "s", 10, 10);
    const qint64 d = doc(desk);
    const qint64 e = doc(desk);
    const qint64 f = doc(desk);
    // Needed by add_items_to_stack, whose target should have no members, so that d, e and f are
    // the rows it touches.
    const qint64 empty_stack = m_db->create_stack(desk, std::nullopt, {}, "e", 0, 0);

    // The second row the operation touches fails.
    QString condition;
    // An insert has no old row to name, so the row count is used. There are nine rows here: the
    // first copy is checked at 9 > 9 and passes, the second at 10 > 9 and fails.
    if (trigger_event == QLatin1String("INSERT"))
        condition = QStringLiteral("(SELECT count(*) FROM documents) > %1")
                        .arg(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM documents")));
    else if (operation == QLatin1String("unstack") || operation == QLatin1String("delete_desk"))
        condition = QStringLiteral("OLD.id = %1").arg(b);
    else
        condition = QStringLiteral("OLD.id = %1").arg(e);
    // ABORT takes back just the statement that failed. Changes made by earlier statements of the
    // same operation disappear only if the store rolls back its whole transaction, and that is
    // what is being tested.
    RawDb(m_path).exec(QStringLiteral("CREATE TRIGGER injected BEFORE %1 ON documents WHEN %2 "
                                      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                           .arg(trigger_event, condition));
    const QString before = catalogue_snapshot(m_path);

    // The lambdas hold references to the ids above, so the same entry can be run twice. Names must
    // match the data rows: value() returns an empty function for an unknown name, and calling that
    // throws an exception that is not a DatabaseError.
    const QMap<QString, std::function<void()>> operations = {
        {"delete_desk", [&] { m_db->delete_desk(desk); }},
        {"unstack", [&] { m_db->unstack(stack); }},
        {"move_items_to_folder", [&] { m_db->move_items_to_folder(folder, {d, e, f}); }},
        {"move_documents_to_location", [&] { m_db->move_documents_to_location({d, e, f}, 1); }},
        {"copy_documents_to_desk", [&] { m_db->copy_documents_to_desk({d, e, f}, 1); }},
        {"add_items_to_stack", [&] { m_db->add_items_to_stack(empty_stack, {d, e, f}); }},
        {"create_stack", [&] { m_db->create_stack(desk, std::nullopt, {d, e, f}, "new", 0, 0); }},
    };
    try {
        operations.value(operation)();
        QFAIL("the planted failure did not happen");
    } catch (const DatabaseError& error) {
        // Checking the text makes sure that the planted trigger caused the error. Another
        // DatabaseError, raised before any row was changed, would prove nothing about the
        // rollback.
        QVERIFY2(error.message().contains(QLatin1String("injected failure")), error.what());
    }
    QCOMPARE(catalogue_snapshot(m_path), before);

    // Without the failure the same operation goes through.
    RawDb(m_path).exec(QStringLiteral("DROP TRIGGER injected"));
    operations.value(operation)();
    // The operation has to have an effect this time. One that did nothing at all would also have
    // passed the comparison above.
    QVERIFY(catalogue_snapshot(m_path) != before);
}

// Builds a main without a GUI application. QPointF belongs to Qt Core, so the positions compared
// here need none.
QTEST_GUILESS_MAIN(TestDatabaseStacks)
#include "test_database_stacks.moc"
