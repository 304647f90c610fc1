// Desks and single items of the catalogue: listing, adding, changing,
// deleting and collecting tags.

#include "core/database.h"
#include "database_test_util.h"
#include "support/temp_home.h"

#include <QtTest>
#include <memory>

namespace {

// Written in the form of the catalogue's own timestamps and far in the past, so a row stamped
// during the test can never equal it, even when all steps run within one second.
const QString OLD_STAMP = QStringLiteral("2000-01-01 00:00:00");

} // namespace

// Every test starts with a new home folder and a new catalogue that holds desk 1 alone, so literal
// ids such as 2 and 3 in the tests are reliable. Work goes through m_db; a RawDb on the same file
// sets up states or reads tables where the Database methods are not the right tool.
class TestDatabaseItems : public QObject {
    Q_OBJECT
private slots:
    // Runs again for each data row, so rows of one test do not share a catalogue.
    void init();
    void cleanup();

    void desks_are_listed_in_id_order();
    void desk_names_are_unique_data();
    void desk_names_are_unique();
    void other_failures_are_not_name_failures();
    void desk_background_is_stored_as_passed();
    void delete_desk_removes_everything_on_it();

    void add_document_reuse_data();
    void add_document_reuse();
    void new_document_takes_defaults();
    void folders_get_their_own_uuid_path();
    void list_items_lists_one_container();
    void list_items_orders_by_z_then_id();
    void list_folders_ignores_ascii_case();
    void has_children_counts_every_row();
    void position_and_scale_are_stored();
    void relink_keeps_the_row_data();
    void relink_keeps_the_row();
    void update_item_writes_only_listed_columns_data();
    void update_item_writes_only_listed_columns();
    void operations_on_missing_ids_change_nothing();
    void delete_item_removes_memberships();
    void distinct_tags_data();
    void distinct_tags();
    void distinct_tags_reads_every_row();

private:
    void age_timestamps();
    // Declared before m_db, so the database is also destroyed first if cleanup() has not run.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<Database> m_db;
    QString m_path;
};

void TestDatabaseItems::init()
{
    // The home folder must exist first, because the catalogue's path is taken from it.
    m_home = std::make_unique<TempHome>();
    m_path = m_home->file("quillfern.db");
    m_db = std::make_unique<Database>(m_path);
}

void TestDatabaseItems::cleanup()
{
    // Close the catalogue before its folder goes away.
    m_db.reset();
    m_home.reset();
}

// Sets every updated_at to a fixed old value, so a change shows.
void TestDatabaseItems::age_timestamps()
{
    RawDb(m_path).exec(QStringLiteral("UPDATE documents SET updated_at = '%1'").arg(OLD_STAMP));
}

// The order follows the ids and ignores the names: "Zeta" was added first and stays ahead of
// "alpha".
void TestDatabaseItems::desks_are_listed_in_id_order()
{
    // The new catalogue already has desk 1, so the next id is 2.
    QCOMPARE(m_db->add_desk("Zeta"), 2);
    QCOMPARE(m_db->add_desk("alpha"), 3);
    const QList<DeskRow> desks = m_db->list_desks();
    QCOMPARE(desks.size(), 3);
    QCOMPARE(desks[0].name, QStringLiteral("メインデスク"));
    QCOMPARE(desks[1].name, QStringLiteral("Zeta"));
    QCOMPARE(desks[2].name, QStringLiteral("alpha"));
    QCOMPARE(desks[2].background, QStringLiteral("beige"));
    QVERIFY(is_timestamp(desks[2].created_at));
    QCOMPARE(m_db->get_desk(3)->name, QStringLiteral("alpha"));
    // An unknown id gives an empty optional, not an error.
    QVERIFY(!m_db->get_desk(99));

    // Ids of deleted desks are not handed out again.
    m_db->delete_desk(3);
    // Desk 3 had the highest id. Taking the highest remaining id plus one would give 3 again; 4
    // shows that used ids are remembered, so an old reference cannot land on a new desk.
    QCOMPARE(m_db->add_desk("beta"), 4);
}

// Names are compared exactly, so a different case or a trailing space makes a different name. A
// rename meets the same rule as an addition.
void TestDatabaseItems::desk_names_are_unique_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("names_after");

    // Desks before: メインデスク (1), 仕事 (2), Private (3).
    QTest::newRow("add a taken name") << "add" << "仕事" << true << QStringList{"メインデスク", "仕事", "Private"};
    QTest::newRow("add a name differing in case")
        << "add" << "private" << false << QStringList{"メインデスク", "仕事", "Private", "private"};
    QTest::newRow("add a name with a trailing space")
        << "add" << "仕事 " << false << QStringList{"メインデスク", "仕事", "Private", "仕事 "};
    // The row may keep its own name: a unique column is not violated by the row that already holds
    // the value.
    QTest::newRow("rename to its own name") << "rename" << "仕事" << false
                                            << QStringList{"メインデスク", "仕事", "Private"};
    QTest::newRow("rename to another desk's name")
        << "rename" << "Private" << true << QStringList{"メインデスク", "仕事", "Private"};
    QTest::newRow("rename to a free name") << "rename" << "趣味" << false
                                           << QStringList{"メインデスク", "趣味", "Private"};
}

// The two additions get ids 2 and 3, and the rename cases always work on desk 2. Comparing the
// complete list of names shows both that a refused write changed nothing and that a rename keeps
// the desk's place.
void TestDatabaseItems::desk_names_are_unique()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(bool, fails);
    QFETCH(QStringList, names_after);
    m_db->add_desk("仕事");
    m_db->add_desk("Private");

    bool failed = false;
    try {
        if (operation == QLatin1String("add"))
            m_db->add_desk(name);
        else
            m_db->rename_desk(2, name);
    } catch (const DuplicateDeskNameError& e) {
        failed = true;
        // The error passes on SQLite's own text, in which the word UNIQUE appears.
        QVERIFY(e.message().contains(QLatin1String("UNIQUE")));
    }
    QCOMPARE(failed, fails);

    QStringList names;
    for (const DeskRow& desk : m_db->list_desks())
        names << desk.name;
    QCOMPARE(names, names_after);
    // The store stays usable after a refused write.
    QVERIFY(m_db->add_desk("後") > 0);
}

// DuplicateDeskNameError is reserved for desk names. Another uniqueness violation must arrive as a
// plain DatabaseError, so the word UNIQUE alone is not enough to tell them apart.
void TestDatabaseItems::other_failures_are_not_name_failures()
{
    // A document already in a stack cannot be put in a second one.
    const qint64 a = m_db->add_document(1, std::nullopt, "/a.pdf", "a", 0, 0);
    const qint64 b = m_db->add_document(1, std::nullopt, "/b.pdf", "b", 0, 0);
    m_db->create_stack(1, std::nullopt, {a, b}, "束", 0, 0);
    const QString before = catalogue_snapshot(m_path);
    try {
        m_db->create_stack(1, std::nullopt, {a}, "二つ目", 0, 0);
        QFAIL("expected a failure");
    } catch (const DuplicateDeskNameError&) {
        // This handler stands first, so a desk name error fails the test before the general
        // handler could accept it.
        QFAIL("not a desk name failure");
    } catch (const DatabaseError& e) {
        // The text names the violated column, which proves that the membership was the cause.
        QVERIFY2(e.message().contains(QLatin1String("stack_members.member_id")), e.what());
    }
    // The stack that could not get its member must not remain as an empty row.
    QCOMPARE(catalogue_snapshot(m_path), before);
}

// The store does not check the preset: an unknown name is kept as it is, so whoever reads it has
// to cope with it.
void TestDatabaseItems::desk_background_is_stored_as_passed()
{
    m_db->set_desk_background(1, "cork");
    QCOMPARE(m_db->get_desk(1)->background, QStringLiteral("cork"));
    m_db->set_desk_background(1, "no such preset");
    QCOMPARE(m_db->get_desk(1)->background, QStringLiteral("no such preset"));
}

// Deleting a desk takes its rows at every depth along with the memberships of its stacks. Desk 1
// has similar content, to show that the deletion does not reach beyond the desk.
void TestDatabaseItems::delete_desk_removes_everything_on_it()
{
    const qint64 other = m_db->add_desk("other");
    // Desk 1: a document and a stack of two; they must survive.
    const qint64 keep = m_db->add_document(1, std::nullopt, "/keep.pdf", "keep", 0, 0);
    const qint64 k1 = m_db->add_document(1, std::nullopt, "/k1.pdf", "k1", 0, 0);
    const qint64 k2 = m_db->add_document(1, std::nullopt, "/k2.pdf", "k2", 0, 0);
    const qint64 keep_stack = m_db->create_stack(1, std::nullopt, {k1, k2}, "keep", 0, 0);
    // The other desk: items at every depth, a stack inside a nested folder.
    const qint64 top = m_db->add_document(other, std::nullopt, "/keep.pdf", "same file", 0, 0);
    const qint64 folder = m_db->add_folder(other, std::nullopt, "f", "", 0, 0);
    const qint64 inner = m_db->add_folder(other, folder, "g", "", 0, 0);
    const qint64 d1 = m_db->add_document(other, inner, "/d1.pdf", "d1", 0, 0);
    const qint64 d2 = m_db->add_document(other, inner, "/d2.pdf", "d2", 0, 0);
    const qint64 stack = m_db->create_stack(other, inner, {d1, d2}, "s", 0, 0);
    // These ids are not needed later; the count by desk covers both rows.
    Q_UNUSED(top);
    Q_UNUSED(stack);

    m_db->delete_desk(other);

    QVERIFY(!m_db->get_desk(other));
    RawDb raw(m_path);
    // Counted in the table itself, because list_items would not show rows inside folders or
    // stacks.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM documents WHERE desk_id = %1").arg(other)),
             QStringLiteral("0"));
    // The four rows of desk 1 in order of creation. Anything left over from the other desk would
    // make the list longer.
    QCOMPARE(raw.column(QStringLiteral("SELECT id FROM documents ORDER BY id")),
             QStringList({QString::number(keep), QString::number(k1), QString::number(k2),
                          QString::number(keep_stack)}));
    // Positions count from 0 in the order given to create_stack: k1 has 0 and k2 has 1. The
    // memberships of d1 and d2 are gone.
    QCOMPARE(raw.rows(QStringLiteral("SELECT stack_id, member_id, position_index FROM stack_members "
                                     "ORDER BY member_id")),
             QList<QStringList>({{QString::number(keep_stack), QString::number(k1), "0"},
                                 {QString::number(keep_stack), QString::number(k2), "1"}}));
    QCOMPARE(m_db->list_desks().size(), 1);
}

// A row is reused if it is a document with exactly the same path, on the same desk, in the same
// container and outside any stack. Each row from the second on breaks one of these conditions.
void TestDatabaseItems::add_document_reuse_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("reused");

    // The existing row lies …; the same file is then added to desk 1's top level.
    QTest::newRow("at the same top level") << "top" << true;
    QTest::newRow("in a folder of the same desk") << "folder" << false;
    QTest::newRow("on another desk") << "other desk" << false;
    QTest::newRow("inside a stack at the top level") << "stack" << false;
    QTest::newRow("at the top level under a path differing in case") << "case" << false;
    QTest::newRow("at the top level as a folder row with that path") << "folder row" << false;
}

// Adding a file that already lies there moves the existing row and keeps everything else; in the
// other cases a second row is made and the first is left alone.
void TestDatabaseItems::add_document_reuse()
{
    QFETCH(QString, existing);
    QFETCH(bool, reused);
    const QString path = QStringLiteral("/home/u/書類/report.pdf");
    const qint64 other = m_db->add_desk("other");
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);

    qint64 old = 0;
    if (existing == QLatin1String("top")) {
        old = m_db->add_document(1, std::nullopt, path, "report", 10, 20);
    } else if (existing == QLatin1String("folder")) {
        old = m_db->add_document(1, folder, path, "report", 10, 20);
    } else if (existing == QLatin1String("other desk")) {
        old = m_db->add_document(other, std::nullopt, path, "report", 10, 20);
    } else if (existing == QLatin1String("stack")) {
        old = m_db->add_document(1, std::nullopt, path, "report", 10, 20);
        const qint64 mate = m_db->add_document(1, std::nullopt, "/mate.pdf", "mate", 0, 0);
        // The document keeps its desk and its empty parent folder, so being in the stack is the
        // one thing that rules it out.
        m_db->create_stack(1, std::nullopt, {old, mate}, "束", 0, 0);
    } else if (existing == QLatin1String("case")) {
        old = m_db->add_document(1, std::nullopt, path.toUpper(), "report", 10, 20);
    } else {
        old = m_db->add_document(1, std::nullopt, path, "report", 10, 20);
        m_db->update_item(old, {{"tags", "x"}});
        // add_folder makes up its own path, so a folder row with this path has to be produced by
        // changing the type directly.
        RawDb(m_path).exec(QStringLiteral("UPDATE documents SET item_type = 'folder' WHERE id = %1").arg(old));
    }
    // Marks the old row with data that a reuse must keep.
    m_db->update_item(old, {{"tags", "keep"}, {"favorite", 1}});
    // Has to come after the setup, whose writes set new timestamps, and before the call under
    // test.
    age_timestamps();
    const int rows_before = RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM documents")).toInt();

    const qint64 id = m_db->add_document(1, std::nullopt, path, "new name", 300, 400);

    const int rows_after = RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM documents")).toInt();
    QCOMPARE(id == old, reused);
    // A reuse leaves the number of rows unchanged; otherwise exactly one is added.
    QCOMPARE(rows_after, reused ? rows_before : rows_before + 1);
    const ItemRow row = *m_db->get_item(id);
    // The new position applies in both cases: a reused row moves from 10, 20 to 300, 400.
    QCOMPARE(row.x, 300.0);
    QCOMPARE(row.y, 400.0);
    QVERIFY(row.updated_at != OLD_STAMP);
    if (reused) {
        // The name passed in is ignored on reuse, so a name given by the user is not lost.
        QCOMPARE(row.display_name, QStringLiteral("report"));
        QCOMPARE(row.tags, QStringLiteral("keep"));
        QCOMPARE(row.favorite, 1);
    } else {
        QCOMPARE(row.display_name, QStringLiteral("new name"));
        QVERIFY(item_ids(m_db->list_items(1, std::nullopt)).contains(id));
        // The old row keeps both its position and its timestamp, so it was not written at all.
        const ItemRow before = *m_db->get_item(old);
        QCOMPARE(before.x, 10.0);
        QCOMPARE(before.updated_at, std::optional<QString>(OLD_STAMP));
    }
    // Adding again reuses the row just found or made.
    QCOMPARE(m_db->add_document(1, std::nullopt, path, "again", 1, 1), id);
}

// The path and name contain a space and both kinds of quote, which must come back unchanged. The
// columns that add_document takes no argument for get their defaults.
void TestDatabaseItems::new_document_takes_defaults()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "#d64545", 5, 6);
    const qint64 id = m_db->add_document(1, folder, "/a b/c'd\".pdf", "c'd\"", 12.5, -3);
    const ItemRow row = *m_db->get_item(id);
    QCOMPARE(row.file_path, QStringLiteral("/a b/c'd\".pdf"));
    QCOMPARE(row.display_name, QStringLiteral("c'd\""));
    QCOMPARE(row.x, 12.5);
    QCOMPARE(row.y, -3.0);
    QCOMPARE(row.scale, 1.0);
    QCOMPARE(row.desk_id, 1);
    QCOMPARE(row.item_type, QStringLiteral("document"));
    QCOMPARE(row.parent_folder_id, std::optional<qint64>(folder));
    QVERIFY(!row.stack_id);
    QCOMPARE(row.z, 0.0);
    QCOMPARE(row.tags, QString());
    QCOMPARE(row.memo, QString());
    // The folder's colour is not passed on to the document. An empty QString also equals a null
    // one here, so this does not tell the two apart.
    QCOMPARE(row.color_label, QString());
    // Adds the three flags, so that one comparison covers them.
    QCOMPARE(row.favorite + row.important + row.unread, 0);
    QVERIFY(is_timestamp(row.created_at));
    QVERIFY(row.updated_at && is_timestamp(*row.updated_at));
}

// Two folders may have the same name in the same place, since they are told apart by a generated
// path. Documents are matched by path on adding, but folders never are: each call makes a new one.
void TestDatabaseItems::folders_get_their_own_uuid_path()
{
    const qint64 a = m_db->add_folder(1, std::nullopt, "同名", "#3979c3", 40, 40);
    const qint64 b = m_db->add_folder(1, std::nullopt, "同名", "", 270, 40);
    const ItemRow fa = *m_db->get_item(a);
    const ItemRow fb = *m_db->get_item(b);
    QVERIFY2(is_uuid_path(fa.file_path, "quillfern://folder/"), qPrintable(fa.file_path));
    QVERIFY(is_uuid_path(fb.file_path, "quillfern://folder/"));
    QVERIFY(fa.file_path != fb.file_path);
    QCOMPARE(fa.item_type, QStringLiteral("folder"));
    QCOMPARE(fa.display_name, QStringLiteral("同名"));
    QCOMPARE(fa.color_label, QStringLiteral("#3979c3"));
    QCOMPARE(fb.x, 270.0);
    QVERIFY(fa.updated_at);
}

// A listing shows the direct content of one container. Nested items stay with their own folder,
// and stack members are left out, with the stack's row in their place.
void TestDatabaseItems::list_items_lists_one_container()
{
    const qint64 other = m_db->add_desk("other");
    const qint64 top_doc = m_db->add_document(1, std::nullopt, "/t.pdf", "t", 0, 0);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 in_doc = m_db->add_document(1, folder, "/i.pdf", "i", 0, 0);
    const qint64 sub = m_db->add_folder(1, folder, "sub", "", 0, 0);
    const qint64 m1 = m_db->add_document(1, folder, "/m1.pdf", "m1", 0, 0);
    const qint64 m2 = m_db->add_document(1, folder, "/m2.pdf", "m2", 0, 0);
    const qint64 stack = m_db->create_stack(1, folder, {m1, m2}, "s", 0, 0);
    const qint64 deeper = m_db->add_document(1, sub, "/d.pdf", "d", 0, 0);
    const qint64 elsewhere = m_db->add_document(other, std::nullopt, "/t.pdf", "t", 0, 0);

    QCOMPARE(item_ids(m_db->list_items(1, std::nullopt)), QList<qint64>({top_doc, folder}));
    // m1 and m2 still lie in this folder but belong to the stack. All z values are 0, so the order
    // is that of the ids.
    QCOMPARE(item_ids(m_db->list_items(1, folder)), QList<qint64>({in_doc, sub, stack}));
    QCOMPARE(item_ids(m_db->list_items(1, sub)), QList<qint64>({deeper}));
    QCOMPARE(item_ids(m_db->list_items(other, std::nullopt)), QList<qint64>({elsewhere}));
    // Desk and folder must both match: the folder exists, but on desk 1.
    QVERIFY(m_db->list_items(other, folder).isEmpty());
    QVERIFY(m_db->list_items(99, std::nullopt).isEmpty());
}

// With z of a = 2, b = 2, c = 0 and d = -1 the order is d, c, a, b. Lower values come first, and
// the equal a and b fall back to their ids.
void TestDatabaseItems::list_items_orders_by_z_then_id()
{
    const qint64 a = m_db->add_document(1, std::nullopt, "/a.pdf", "a", 0, 0);
    const qint64 b = m_db->add_document(1, std::nullopt, "/b.pdf", "b", 0, 0);
    const qint64 c = m_db->add_document(1, std::nullopt, "/c.pdf", "c", 0, 0);
    const qint64 d = m_db->add_document(1, std::nullopt, "/d.pdf", "d", 0, 0);
    // Set directly, since update_item does not write z.
    RawDb(m_path).exec(QStringLiteral("UPDATE documents SET z = 2 WHERE id = %1; UPDATE documents SET z = -1 "
                                      "WHERE id = %2; UPDATE documents SET z = 2 WHERE id = %3")
                           .arg(a)
                           .arg(d)
                           .arg(b));
    QCOMPARE(item_ids(m_db->list_items(1, std::nullopt)), QList<qint64>({d, c, a, b}));
}

// Lists all folders of a desk at every depth in one flat list, sorted by name. The folder and the
// document called "aaa" would come first if another desk or other item types were included.
void TestDatabaseItems::list_folders_ignores_ascii_case()
{
    const qint64 other = m_db->add_desk("other");
    const qint64 cherry = m_db->add_folder(1, std::nullopt, "cherry", "", 0, 0);
    const qint64 banana1 = m_db->add_folder(1, std::nullopt, "Banana", "", 0, 0);
    const qint64 apple = m_db->add_folder(1, cherry, "apple", "", 0, 0); // nested
    const qint64 upper_e = m_db->add_folder(1, std::nullopt, "Éclair", "", 0, 0);
    const qint64 lower_e = m_db->add_folder(1, std::nullopt, "éclair", "", 0, 0);
    const qint64 banana2 = m_db->add_folder(1, apple, "banana", "", 0, 0);
    const qint64 zeta = m_db->add_folder(1, std::nullopt, "ZETA", "", 0, 0);
    m_db->add_folder(other, std::nullopt, "aaa", "", 0, 0);
    m_db->add_document(1, std::nullopt, "/aaa.pdf", "aaa", 0, 0);

    // Only A-Z fold: É and é compare as different letters, after Z.
    QCOMPARE(item_ids(m_db->list_folders(1)), QList<qint64>({apple, banana1, banana2, cherry, zeta, upper_e, lower_e}));
}

// The question is whether any row names the folder as its parent, which is wider than what
// list_items shows. Such a row would point to nothing if the folder were deleted as empty.
void TestDatabaseItems::has_children_counts_every_row()
{
    const qint64 other = m_db->add_desk("other");
    const qint64 empty = m_db->add_folder(1, std::nullopt, "empty", "", 0, 0);
    const qint64 with_doc = m_db->add_folder(1, std::nullopt, "doc", "", 0, 0);
    const qint64 with_members = m_db->add_folder(1, std::nullopt, "members", "", 0, 0);
    const qint64 with_foreign = m_db->add_folder(1, std::nullopt, "foreign", "", 0, 0);
    m_db->add_document(1, with_doc, "/a.pdf", "a", 0, 0);
    const qint64 m1 = m_db->add_document(1, with_members, "/m1.pdf", "m1", 0, 0);
    const qint64 m2 = m_db->add_document(1, with_members, "/m2.pdf", "m2", 0, 0);
    // The stack lies on the top level, but its members keep with_members as their parent folder.
    const qint64 stack = m_db->create_stack(1, std::nullopt, {m1, m2}, "s", 0, 0);
    Q_UNUSED(stack);
    // A row on another desk naming the folder as its parent.
    m_db->add_document(other, with_foreign, "/f.pdf", "f", 0, 0);

    QVERIFY(!m_db->has_children(empty));
    QVERIFY(m_db->has_children(with_doc));
    QVERIFY(m_db->has_children(with_members)); // only stack members lie there
    QVERIFY(m_db->has_children(with_foreign));
    // An unknown id has no children and is not an error.
    QVERIFY(!m_db->has_children(12345));
}

// Each of the two calls writes its own columns and the timestamp, and leaves the other's values
// alone.
void TestDatabaseItems::position_and_scale_are_stored()
{
    const qint64 id = m_db->add_document(1, std::nullopt, "/a.pdf", "a", 0, 0);
    age_timestamps();
    m_db->update_position(id, 123.25, -7.5);
    ItemRow row = *m_db->get_item(id);
    QCOMPARE(row.x, 123.25);
    QCOMPARE(row.y, -7.5);
    QVERIFY(row.updated_at != OLD_STAMP);

    // Aged again, because the timestamp from update_position would otherwise make the last check
    // pass by itself.
    age_timestamps();
    m_db->update_scale(id, 7.0); // any value is kept
    row = *m_db->get_item(id);
    QCOMPARE(row.scale, 7.0);
    QCOMPARE(row.x, 123.25);
    QVERIFY(row.updated_at != OLD_STAMP);
}

// Despite its name this is no test: Qt Test takes it as the data for relink_keeps_the_row, because
// of the ending "_data".
void TestDatabaseItems::relink_keeps_the_row_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("relinked");
    QTest::newRow("document") << "document" << true;
    QTest::newRow("stack member") << "member" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("stack") << "stack" << false;
    QTest::newRow("no such row") << "gone" << false;
}

// Relinking gives a document a new path while its tags, memo, flags, position and stack stay. For
// a folder, a stack or an unknown id it returns false and writes nothing.
void TestDatabaseItems::relink_keeps_the_row()
{
    QFETCH(QString, kind);
    QFETCH(bool, relinked);
    const qint64 doc = m_db->add_document(1, std::nullopt, "/old/a.pdf", "見積", 10, 20);
    // Everything a user may have entered, to be found again after the relink.
    m_db->update_item(doc, {{"tags", "請求, 2024"}, {"memo", "原本は金庫"}, {"favorite", 1}, {"color_label", "#ff0000"}});
    const qint64 other = m_db->add_document(1, std::nullopt, "/old/b.pdf", "b", 0, 0);
    qint64 id = doc;
    if (kind == "member") {
        m_db->create_stack(1, std::nullopt, {doc, other}, "束", 0, 0);
    } else if (kind == "folder") {
        id = m_db->add_folder(1, std::nullopt, "箱", "", 0, 0);
    } else if (kind == "stack") {
        // The stack is made of the other document, so doc stays on its own as a control.
        id = m_db->create_stack(1, std::nullopt, {other}, "束", 0, 0);
    } else if (kind == "gone") {
        // Far above the few ids in use, so no such row exists.
        id = 999;
    }
    // Read before the ageing, so its updated_at is not the value to compare with; the failing
    // cases check against OLD_STAMP instead.
    const std::optional<ItemRow> before = m_db->get_item(id);
    age_timestamps();

    QCOMPARE(m_db->relink_document(id, "/new/a.pdf", "見積"), relinked);

    if (!relinked) {
        const std::optional<ItemRow> after = m_db->get_item(id);
        QCOMPARE(after.has_value(), before.has_value());
        if (after) {
            QCOMPARE(after->file_path, before->file_path);
            QCOMPARE(after->updated_at, OLD_STAMP);
        }
        // A refused call must not hit a different row either.
        QCOMPARE(m_db->get_item(doc)->file_path, QString("/old/a.pdf"));
        return;
    }
    const ItemRow row = *m_db->get_item(doc);
    QCOMPARE(row.file_path, QString("/new/a.pdf"));
    QCOMPARE(row.display_name, QString("見積"));
    QCOMPARE(row.tags, QString("請求, 2024"));
    QCOMPARE(row.memo, QString("原本は金庫"));
    QCOMPARE(row.favorite, 1);
    QCOMPARE(row.color_label, QString("#ff0000"));
    QCOMPARE(QPointF(row.x, row.y), QPointF(10, 20));
    // Empty for the single document, and the stack's id for the member, which therefore stays in
    // its stack.
    QCOMPARE(row.stack_id, before->stack_id);
    QVERIFY(row.updated_at != OLD_STAMP);
    QCOMPARE(m_db->get_item(other)->file_path, QString("/old/b.pdf"));
}

// The first map goes to update_item; the second holds the columns that should differ afterwards.
// An empty second map means the row must not be touched at all, not even its timestamp.
void TestDatabaseItems::update_item_writes_only_listed_columns_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QVariantMap>("changed"); // expected values of the changed columns

    // These names are dropped without an error. Matching is exact, so "Memo" is not "memo", and a
    // key that contains SQL is just an unknown name and never becomes part of the statement.
    QTest::newRow("only names outside the list")
        << QVariantMap{{"x", 5},         {"y", 6},           {"scale", 2},
                       {"z", 3},         {"desk_id", 9},     {"item_type", "folder"},
                       {"file_path", "/evil.pdf"}, {"id", 99}, {"created_at", "1999-01-01 00:00:00"},
                       {"updated_at", "1999-01-01 00:00:00"}, {"memo = 'x', tags", "y"}, {"Memo", "case"}}
        << QVariantMap{};
    QTest::newRow("empty set") << QVariantMap{} << QVariantMap{};
    // One unknown name does not spoil the call: favorite is written and scale is skipped.
    QTest::newRow("favorite and a name outside the list")
        << QVariantMap{{"favorite", 1}, {"scale", 3.0}} << QVariantMap{{"favorite", 1}};
    // Values are stored without trimming or splitting. Ids 77 and 88 belong to no row, so
    // update_item does not check that a stack or folder exists.
    QTest::newRow("every listed name, values untouched")
        << QVariantMap{{"display_name", "  名前 "}, {"tags", " a ,b "}, {"memo", "行1\n行2"},
                       {"color_label", "#3f9b62"}, {"favorite", 1}, {"important", 1}, {"unread", 1},
                       {"stack_id", 77}, {"parent_folder_id", 88}}
        << QVariantMap{{"display_name", "  名前 "}, {"tags", " a ,b "}, {"memo", "行1\n行2"},
                       {"color_label", "#3f9b62"}, {"favorite", 1}, {"important", 1}, {"unread", 1},
                       {"stack_id", 77}, {"parent_folder_id", 88}};
    // An invalid QVariant is stored as NULL, which means "in no folder" and "in no stack"; an
    // empty text stays an empty text.
    QTest::newRow("empty values clear the folder and stack")
        << QVariantMap{{"parent_folder_id", QVariant()}, {"stack_id", QVariant()}, {"memo", ""}}
        << QVariantMap{{"parent_folder_id", QVariant()}, {"stack_id", QVariant()}, {"memo", ""}};
    QTest::newRow("text that looks like SQL is stored as text")
        << QVariantMap{{"display_name", "x'; DROP TABLE documents; --"}}
        << QVariantMap{{"display_name", "x'; DROP TABLE documents; --"}};
}

// Compares all columns of the row with their values before the call, so an unexpected change shows
// in any of them, not just in the ones passed.
void TestDatabaseItems::update_item_writes_only_listed_columns()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QVariantMap, changed);
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 id = m_db->add_document(1, folder, "/a.pdf", "a", 10, 20);
    // Gives the row a stack id, so that clearing it makes a visible difference.
    m_db->update_item(id, {{"memo", "old memo"}, {"stack_id", 5}});
    age_timestamps();
    const QVariantMap before = item_fields(*m_db->get_item(id));
    // Takes the part of the snapshot after the stack_members heading. Writing stack_id changes the
    // document's column alone; the membership table has to be kept in step by other calls.
    const QString members_before = catalogue_snapshot(m_path).section(QStringLiteral("== stack_members"), 1);

    m_db->update_item(id, fields);

    const QVariantMap after = item_fields(*m_db->get_item(id));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString& column = it.key();
        if (column == QLatin1String("updated_at"))
            continue;
        // A column that is not listed as changed must still have its old value.
        const QVariant expected = changed.contains(column) ? changed.value(column) : it.value();
        // NULL and an empty text both turn into an empty string, so isNull is compared as well to
        // keep them apart.
        QVERIFY2(after.value(column).toString() == expected.toString() && after.value(column).isNull() == expected.isNull(),
                 qPrintable(column + ": " + after.value(column).toString()));
    }
    // The timestamp stays old exactly when nothing was expected to change.
    QCOMPARE(after.value("updated_at").toString() == OLD_STAMP, changed.isEmpty());
    QCOMPARE(catalogue_snapshot(m_path).section(QStringLiteral("== stack_members"), 1), members_before);
    // The folder and the document, so the text that looks like SQL did no harm and no row was
    // added.
    QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM documents")), QStringLiteral("2"));
}

// An id without a row is not an error for these calls: they return normally and the whole
// catalogue stays the same. A caller that has to know whether the row exists must ask with
// get_item or get_desk.
void TestDatabaseItems::operations_on_missing_ids_change_nothing()
{
    m_db->add_document(1, std::nullopt, "/a.pdf", "a", 0, 0);
    const QString before = catalogue_snapshot(m_path);
    m_db->rename_desk(99, "x");
    m_db->set_desk_background(99, "dark");
    m_db->delete_desk(99);
    m_db->update_position(99, 1, 2);
    m_db->update_scale(99, 2);
    m_db->update_item(99, {{"memo", "x"}});
    m_db->delete_item(99);
    QVERIFY(!m_db->get_item(99));
    QCOMPARE(catalogue_snapshot(m_path), before);
}

// delete_item removes one row and the memberships that mention it, whether as member or as stack.
// It does not follow the other references, so the caller must deal with members and children.
void TestDatabaseItems::delete_item_removes_memberships()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 child = m_db->add_document(1, folder, "/c.pdf", "c", 0, 0);
    const qint64 a = m_db->add_document(1, std::nullopt, "/a.pdf", "a", 0, 0);
    const qint64 b = m_db->add_document(1, std::nullopt, "/b.pdf", "b", 0, 0);
    const qint64 c = m_db->add_document(1, std::nullopt, "/c2.pdf", "c2", 0, 0);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {a, b, c}, "s", 0, 0);

    m_db->delete_item(a);
    QVERIFY(!m_db->get_item(a));
    // The remaining members keep their order.
    QCOMPARE(item_ids(m_db->list_stack_members(stack)), QList<qint64>({b, c}));

    m_db->delete_item(stack);
    QVERIFY(!m_db->get_item(stack));
    QCOMPARE(m_db->stack_member_count(stack), 0);
    // Compare with list_items: a document that still has a stack id is not listed, so these
    // members stay hidden until the id is cleared.
    QCOMPARE(m_db->get_item(b)->stack_id, std::optional<qint64>(stack)); // left for the caller to clear

    m_db->delete_item(folder);
    // The child survives with the id of a folder that no longer exists. delete_desk, by contrast,
    // removes the content too.
    QCOMPARE(m_db->get_item(child)->parent_folder_id, std::optional<qint64>(folder));
}

// Each string is the tags column of one document. The expected lists are in output order, which is
// part of what is tested.
void TestDatabaseItems::distinct_tags_data()
{
    QTest::addColumn<QStringList>("desk1_tags");
    QTest::addColumn<QStringList>("desk2_tags");
    QTest::addColumn<bool>("all_desks");
    QTest::addColumn<QStringList>("expected");

    // The first text splits at "、", ";" and "," into 契約, 重要, 2024 and 契約; the second into 重要, an
    // empty piece and urgent. Without repeats and empty pieces four tags remain.
    QTest::newRow("separators, spaces and repeats")
        << QStringList{"契約、重要; 2024 ,  契約", "重要,,urgent"} << QStringList{} << false
        << QStringList{"2024", "urgent", "契約", "重要"};
    // The first text leaves 見積 and draft once the blank pieces are dropped; the second has nothing
    // but a space.
    QTest::newRow("ideographic space and tabs are trimmed")
        << QStringList{"\u3000見積\u3000,\tdraft\t; 、", " "} << QStringList{} << false
        << QStringList{"draft", "見積"};
    // By plain character codes "Banana" would come first, as capitals precede small letters.
    // Folded, it falls between apple and cherry, while ä still sorts after every letter from a to
    // z.
    QTest::newRow("ordered by case-folded form")
        << QStringList{"cherry,Banana", "apple,Äpfel"} << QStringList{} << false
        << QStringList{"apple", "Banana", "cherry", "Äpfel"};
    QTest::newRow("one desk only") << QStringList{"mine"} << QStringList{"theirs"} << false << QStringList{"mine"};
    // "mine" is on both desks and is listed once.
    QTest::newRow("every desk") << QStringList{"mine"} << QStringList{"theirs", "mine"} << true
                                << QStringList{"mine", "theirs"};
    QTest::newRow("no tags") << QStringList{"", " , "} << QStringList{} << true << QStringList{};
}

void TestDatabaseItems::distinct_tags()
{
    QFETCH(QStringList, desk1_tags);
    QFETCH(QStringList, desk2_tags);
    QFETCH(bool, all_desks);
    QFETCH(QStringList, expected);
    const qint64 other = m_db->add_desk("other");
    int n = 0;
    // The counter gives every document its own path. With a repeated path on the same desk,
    // add_document would reuse the earlier row and its tags would be overwritten.
    auto add = [&](qint64 desk, const QString& tags) {
        const qint64 id = m_db->add_document(desk, std::nullopt, QStringLiteral("/%1.pdf").arg(++n), "d", 0, 0);
        m_db->update_item(id, {{"tags", tags}});
    };
    for (const QString& tags : desk1_tags)
        add(1, tags);
    for (const QString& tags : desk2_tags)
        add(other, tags);
    // No desk id means all desks.
    QCOMPARE(m_db->distinct_tags(all_desks ? std::nullopt : std::optional<qint64>(1)), expected);
}

// Tags are collected from folders, nested documents, stacks and their members alike, unlike a
// listing, which hides part of these rows.
void TestDatabaseItems::distinct_tags_reads_every_row()
{
    const qint64 folder = m_db->add_folder(1, std::nullopt, "f", "", 0, 0);
    const qint64 inner = m_db->add_folder(1, folder, "g", "", 0, 0);
    const qint64 deep = m_db->add_document(1, inner, "/deep.pdf", "deep", 0, 0);
    const qint64 a = m_db->add_document(1, std::nullopt, "/a.pdf", "a", 0, 0);
    const qint64 b = m_db->add_document(1, std::nullopt, "/b.pdf", "b", 0, 0);
    const qint64 stack = m_db->create_stack(1, std::nullopt, {a, b}, "s", 0, 0);
    m_db->update_item(folder, {{"tags", "folder-tag"}});
    m_db->update_item(deep, {{"tags", "deep-tag"}});
    m_db->update_item(a, {{"tags", "member-tag"}});
    m_db->update_item(stack, {{"tags", "stack-tag"}});
    QCOMPARE(m_db->distinct_tags(1), QStringList({"deep-tag", "folder-tag", "member-tag", "stack-tag"}));

    // Tags are compared exactly: both spellings are kept, once each.
    m_db->update_item(b, {{"tags", "PDF,pdf,PDF"}});
    const QStringList tags = m_db->distinct_tags();
    QCOMPARE(tags.count("PDF"), 1);
    QCOMPARE(tags.count("pdf"), 1);
    // The four tags from before plus PDF and pdf.
    QCOMPARE(tags.size(), 6);
}

QTEST_GUILESS_MAIN(TestDatabaseItems)
#include "test_database_items.moc"
