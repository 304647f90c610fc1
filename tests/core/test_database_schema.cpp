// Opening the catalogue: schema creation, migration of older files, recovery
// of an interrupted rebuild, and files that are not catalogues.

#include "core/database.h"
#include "database_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

namespace {

const QStringList FINAL_COLUMNS = {
    "id",          "file_path", "display_name", "x",      "y",        "scale",    "created_at",
    "desk_id",     "item_type", "parent_folder_id", "stack_id", "z",   "tags",     "memo",
    "color_label", "favorite",  "important",    "unread", "updated_at",
};

// The %1 sits right behind file_path's NOT NULL, so filling it with " UNIQUE" gives an inline rule
// and filling it with an empty string gives none. AUTOINCREMENT matters too: it makes SQLite
// remember the highest id ever used, even after that row is deleted.
const QString FIRST_GENERATION_COLUMNS = QStringLiteral(
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    file_path TEXT NOT NULL%1,\n"
    "    display_name TEXT NOT NULL,\n"
    "    x REAL NOT NULL DEFAULT 40,\n"
    "    y REAL NOT NULL DEFAULT 40,\n"
    "    scale REAL NOT NULL DEFAULT 1.0,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP");

// Rows of the first-generation fixture: ids with gaps, and id 15 used once and deleted.
const QString FIRST_GENERATION_ROWS = QStringLiteral(
    "INSERT INTO documents (id, file_path, display_name, x, y, scale, created_at) VALUES "
    "(3, '/docs/a.pdf', 'a.pdf', 10.5, 20.25, 1.5, '2021-03-04 05:06:07'), "
    "(7, '/docs/写真.png', '写真', 300, 40, 0.75, '2022-01-02 03:04:05'), "
    "(12, '/docs/c.pdf', 'c', -5, 1000, 2, '2023-12-31 23:59:59'), "
    "(15, '/docs/gone.pdf', 'gone', 40, 40, 1, '2024-01-01 00:00:00');"
    "DELETE FROM documents WHERE id = 15;");

// Holds the values one first-generation row must still show after migration, typed like the fields
// of ItemRow so that they compare without conversion.
struct OldRow {
    qint64 id;
    QString file_path;
    QString display_name;
    double x, y, scale;
    QString created_at;
};
// These must match the rows inserted by FIRST_GENERATION_ROWS and stay in ascending id order,
// because verify_migrated_rows pairs them with the listed items by index. Id 15 is absent since
// the fixture deletes it again.
const QList<OldRow> OLD_ROWS = {
    {3, "/docs/a.pdf", "a.pdf", 10.5, 20.25, 1.5, "2021-03-04 05:06:07"},
    {7, "/docs/写真.png", "写真", 300, 40, 0.75, "2022-01-02 03:04:05"},
    {12, "/docs/c.pdf", "c", -5, 1000, 2, "2023-12-31 23:59:59"},
};

// create_sql has to create a table called documents with the seven first-generation columns, as
// the row script names them all. The raw connection goes out of scope on return, so callers can
// open the store on the file straight afterwards.
void make_first_generation(const QString& path, const QString& create_sql)
{
    RawDb raw(path);
    raw.exec(create_sql);
    raw.exec(FIRST_GENERATION_ROWS);
}

// SQLite keeps the text of a CREATE TABLE statement in sqlite_master, which lets the tests look
// for a uniqueness rule in the stored wording itself.
QString documents_sql(const QString& path)
{
    return RawDb(path).value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'documents'"));
}

// Looks at the indexes SQLite really keeps, not at the SQL text, so it finds a rule however it was
// spelled. An INTEGER PRIMARY KEY has no index of its own and therefore does not count here.
bool has_unique_index(const QString& path)
{
    RawDb raw(path);
    // In each index_list row, column 0 is a sequence number, column 1 the index name and column 2
    // the unique flag, "1" for a unique index.
    for (const QStringList& row : raw.rows(QStringLiteral("PRAGMA index_list(documents)")))
        if (row.value(2) == QLatin1String("1"))
            return true;
    return false;
}

// Expects the three old rows at the top level of desk 1, with old values intact and new columns at
// their defaults. Call it before adding items there, since the row count must match exactly. A
// failed comparison returns from this helper only; the calling test carries on but is marked
// failed.
void verify_migrated_rows(Database& db)
{
    const QList<ItemRow> rows = db.list_items(1, std::nullopt);
    // Comparing the sizes first keeps the index into OLD_ROWS within range in the loop below.
    QCOMPARE(rows.size(), OLD_ROWS.size());
    for (int i = 0; i < rows.size(); ++i) {
        const ItemRow& row = rows[i];
        const OldRow& old = OLD_ROWS[i];
        QCOMPARE(row.id, old.id);
        QCOMPARE(row.file_path, old.file_path);
        QCOMPARE(row.display_name, old.display_name);
        QCOMPARE(row.x, old.x);
        QCOMPARE(row.y, old.y);
        QCOMPARE(row.scale, old.scale);
        QCOMPARE(row.created_at, old.created_at);
        QCOMPARE(row.desk_id, 1);
        QCOMPARE(row.item_type, QStringLiteral("document"));
        QVERIFY(!row.parent_folder_id);
        QVERIFY(!row.stack_id);
        QCOMPARE(row.z, 0.0);
        QCOMPARE(row.tags, QString());
        QCOMPARE(row.memo, QString());
        QCOMPARE(row.color_label, QString());
        QCOMPARE(row.favorite + row.important + row.unread, 0);
        // The old table has no updated_at, so the value is expected to come from created_at: row 3
        // must show '2021-03-04 05:06:07' in both fields.
        QCOMPARE(row.updated_at, std::optional<QString>(old.created_at));
    }
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table of rows for the slot without that ending, which then runs once per row. Every
// test builds its own temporary home, so no catalogue is carried from one to the next.
class TestDatabaseSchema : public QObject {
    Q_OBJECT
private slots:
    void new_catalogue_in_missing_folder();
    void migrates_first_generation_data();
    void migrates_first_generation();
    void reopening_changes_nothing_data();
    void reopening_changes_nothing();
    void empty_desks_table_and_fix_ups();
    void interrupted_rebuild_is_completed_data();
    void interrupted_rebuild_is_completed();
    void failure_late_in_schema_step_keeps_old_table();
    void complete_copy_without_old_table_is_kept();
    void damaged_catalogue_stays_byte_identical_data();
    void damaged_catalogue_stays_byte_identical();
    void file_that_is_not_a_catalogue_is_left_alone_data();
    void file_that_is_not_a_catalogue_is_left_alone();
    void unusable_path_fails_data();
    void unusable_path_fails();
    void closed_store_refuses_work();
};

// Opens the store at a path whose two parent folders do not exist yet, checks the first desk
// through the store, and then reads the schema over a separate raw connection.
void TestDatabaseSchema::new_catalogue_in_missing_folder()
{
    TempHome home;
    const QString path = home.file("deep/er/quillfern.db");
    {
        Database db(path);
        const QList<DeskRow> desks = db.list_desks();
        QCOMPARE(desks.size(), 1);
        QCOMPARE(desks[0].id, 1);
        QCOMPARE(desks[0].name, QStringLiteral("メインデスク"));
        QCOMPARE(desks[0].background, QStringLiteral("beige"));
        QVERIFY2(is_timestamp(desks[0].created_at), qPrintable(desks[0].created_at));
        QVERIFY(db.list_items(1, std::nullopt).isEmpty());
        db.close();
    }
    QVERIFY(QFileInfo::exists(path));

    RawDb raw(path);
    // Comparing whole lists checks the column order as well as the names, so a migrated table and
    // a new one are held to the same layout.
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('documents')")), FINAL_COLUMNS);
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('stack_members')")),
             QStringList({"stack_id", "member_id", "position_index"}));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM documents")), QStringLiteral("0"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM stack_members")), QStringLiteral("0"));
    // Indexes that SQLite creates by itself for a UNIQUE rule have a NULL sql column. The filter
    // leaves them out, and only indexes made by an explicit CREATE INDEX are compared.
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                       "ORDER BY name")),
             QStringList({"idx_documents_desk_parent", "idx_documents_file_path"}));
    // The rule is looked for in two ways: as a word in the stored table text, and as an actual
    // unique index.
    QVERIFY(!documents_sql(path).toUpper().contains(QLatin1String("UNIQUE")));
    QVERIFY(!has_unique_index(path));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'documents_new'")),
             QStringLiteral("0"));

    // The same path twice in one table.
    raw.exec(QStringLiteral("INSERT INTO documents (file_path, display_name) VALUES ('/a.pdf', 'a'), "
                            "('/a.pdf', 'a')"));
    // A uniqueness rule on file_path would have rejected the second of the two rows, so a count of
    // 2 shows that none is in force.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM documents")), QStringLiteral("2"));
}

// Each row spells the file_path rule differently. unique_left says whether the rule is expected to
// be still there after the migration.
void TestDatabaseSchema::migrates_first_generation_data()
{
    QTest::addColumn<QString>("create_sql");
    QTest::addColumn<bool>("unique_left");

    // The inner arg call removes the placeholder behind file_path, and the outer one puts the
    // finished column list into the statement. The result has no uniqueness rule at all.
    const QString plain = QStringLiteral("CREATE TABLE documents (\n    %1\n)").arg(FIRST_GENERATION_COLUMNS.arg(""));
    QTest::newRow("inline rule") << QStringLiteral("CREATE TABLE documents (\n    %1\n)")
                                        .arg(FIRST_GENERATION_COLUMNS.arg(" UNIQUE"))
                                 << false;
    // Here the rule is split from its column by a newline, a carriage return and a tab, and the
    // column name has mixed case. A search for one fixed spelling would miss it.
    QTest::newRow("inline rule, odd case and line breaks")
        << QStringLiteral("create table documents(id integer primary key autoincrement,\n"
                          "\tFile_Path  Text\n   not NULL\r\n\tunique, display_name text not null,"
                          " x real not null default 40, y real not null default 40,"
                          " scale real not null default 1.0, created_at text not null default current_timestamp)")
        << false;
    QTest::newRow("clause UNIQUE(FILE_PATH)")
        << QStringLiteral("CREATE TABLE documents (%1, UNIQUE(FILE_PATH))").arg(FIRST_GENERATION_COLUMNS.arg(""))
        << false;
    QTest::newRow("clause on its own line, lower case")
        << QStringLiteral("CREATE TABLE documents (\n    %1,\n    unique (file_path)\n)")
               .arg(FIRST_GENERATION_COLUMNS.arg(""))
        << false;
    QTest::newRow("clause in mixed case with tabs")
        << QStringLiteral("CREATE TABLE documents (%1,\n\tUnique\t\t(File_Path)\n)").arg(FIRST_GENERATION_COLUMNS.arg(""))
        << false;
    // This is the one spelling whose rule is expected to stay. The table still has to gain the new
    // columns and keep its rows; only the unique index remains.
    QTest::newRow("clause with spaces inside the parentheses")
        << QStringLiteral("CREATE TABLE documents (%1, UNIQUE ( file_path ))").arg(FIRST_GENERATION_COLUMNS.arg(""))
        << true;
    QTest::newRow("no uniqueness rule") << plain << false;
}

// Migrates one spelling of the old table, first checking the data through the store and then the
// resulting schema over a raw connection, once the store has gone out of scope.
void TestDatabaseSchema::migrates_first_generation()
{
    QFETCH(QString, create_sql);
    QFETCH(bool, unique_left);
    TempHome home;
    const QString path = home.file("quillfern.db");
    make_first_generation(path, create_sql);

    {
        Database db(path);
        verify_migrated_rows(db);
        QCOMPARE(db.list_desks().size(), 1);
        QCOMPARE(db.list_desks()[0].name, QStringLiteral("メインデスク"));
        // The highest id ever used (15) is not handed out again.
        QCOMPARE(db.add_document(1, std::nullopt, "/docs/new.pdf", "new", 0, 0), 16);
        // Without the rule the same path may lie on a second desk, so this insert has to succeed.
        // Where the rule stays, '/docs/a.pdf' is already taken by row 3, and the step is left out.
        if (!unique_left) {
            const qint64 desk = db.add_desk("second");
            QVERIFY(db.add_document(desk, std::nullopt, "/docs/a.pdf", "a.pdf", 0, 0) > 16);
        }
    }

    RawDb raw(path);
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('documents')")), FINAL_COLUMNS);
    // The index check and the text check below must agree: either both still show the rule or
    // neither does.
    QCOMPARE(has_unique_index(path), unique_left);
    if (unique_left)
        QVERIFY(documents_sql(path).contains(QLatin1String("UNIQUE ( file_path )")));
    else
        QVERIFY2(!documents_sql(path).toUpper().contains(QLatin1String("UNIQUE")), qPrintable(documents_sql(path)));
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                       "ORDER BY name")),
             QStringList({"idx_documents_desk_parent", "idx_documents_file_path"}));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'documents_new'")),
             QStringLiteral("0"));
}

void TestDatabaseSchema::reopening_changes_nothing_data()
{
    QTest::addColumn<bool>("from_first_generation");
    QTest::newRow("catalogue made by the store") << false;
    QTest::newRow("migrated first-generation catalogue") << true;
}

// Opening an up-to-date catalogue must write nothing. The file is filled with a desk, a folder,
// documents, a stack and an edited item, so that a schema step run a second time would have real
// data to disturb.
void TestDatabaseSchema::reopening_changes_nothing()
{
    QFETCH(bool, from_first_generation);
    TempHome home;
    const QString path = home.file("quillfern.db");
    if (from_first_generation)
        make_first_generation(path, QStringLiteral("CREATE TABLE documents (%1)")
                                        .arg(FIRST_GENERATION_COLUMNS.arg(" UNIQUE")));
    {
        Database db(path);
        const qint64 desk = db.add_desk("仕事");
        const qint64 folder = db.add_folder(desk, std::nullopt, "案件", "#3979c3", 40, 40);
        const qint64 a = db.add_document(desk, folder, "/x/a.pdf", "a", 1, 2);
        const qint64 b = db.add_document(desk, folder, "/x/b.pdf", "b", 3, 4);
        db.create_stack(desk, folder, {a, b}, "束", 50, 60);
        db.update_item(a, {{"tags", "契約, 重要"}, {"favorite", 1}});
        // Adding an item and deleting it leaves the id counter above the highest id present, a
        // state that a needless rebuild of the table could lose.
        const qint64 gone = db.add_document(1, std::nullopt, "/x/gone.pdf", "gone", 0, 0);
        db.delete_item(gone);
    }
    const QString before = catalogue_snapshot(path);
    // The byte comparison is stricter than the snapshot: a write that leaves the same rows behind
    // can still alter the file, for instance the change counter in its header.
    const QByteArray bytes = file_bytes(path);
    {
        Database db(path);
        db.close();
    }
    QCOMPARE(catalogue_snapshot(path), before);
    QVERIFY(file_bytes(path) == bytes);
}

// Empties the desks table and spoils some item fields over a raw connection, then reopens the
// store and checks what it puts right and what it leaves as it is.
void TestDatabaseSchema::empty_desks_table_and_fix_ups()
{
    TempHome home;
    const QString path = home.file("quillfern.db");
    qint64 on_zero = 0, on_other = 0, stamp_null = 0, stamp_empty = 0;
    {
        Database db(path);
        const qint64 second = db.add_desk("二");
        const qint64 third = db.add_desk("三");
        // Fixes the highest desk id at 3, on which the expected id 4 of the replacement desk
        // depends.
        QCOMPARE(third, 3);
        on_zero = db.add_document(second, std::nullopt, "/z.pdf", "z", 0, 0);
        on_other = db.add_document(third, std::nullopt, "/o.pdf", "o", 0, 0);
        stamp_null = db.add_document(1, std::nullopt, "/n.pdf", "n", 0, 0);
        stamp_empty = db.add_document(1, std::nullopt, "/e.pdf", "e", 0, 0);
    }
    {
        RawDb raw(path);
        // The order of the arg calls follows the placeholders: %1 is the item put on desk 0, %2
        // the one with a NULL stamp, %3 the one with an empty stamp and %4 the one whose stamp
        // must survive.
        raw.exec(QStringLiteral("DELETE FROM desks;"
                                "UPDATE documents SET desk_id = 0 WHERE id = %1;"
                                "UPDATE documents SET created_at = '2020-01-01 00:00:00', updated_at = NULL "
                                "WHERE id = %2;"
                                "UPDATE documents SET created_at = '2020-02-02 00:00:00', updated_at = '' WHERE id = %3;"
                                "UPDATE documents SET updated_at = '2025-05-05 05:05:05' WHERE id = %4;")
                     .arg(on_zero)
                     .arg(stamp_null)
                     .arg(stamp_empty)
                     .arg(on_other));
    }

    Database db(path);
    const QList<DeskRow> desks = db.list_desks();
    QCOMPARE(desks.size(), 1);
    QCOMPARE(desks[0].id, 4); // follows the highest id ever used
    QCOMPARE(desks[0].name, QStringLiteral("メインデスク"));
    QCOMPARE(desks[0].background, QStringLiteral("beige"));

    // Desk id 0 is rewritten to 1, while 3 stays 3 even though that desk row has been deleted. The
    // fix-up goes by the value 0, not by whether the desk exists.
    QCOMPARE(db.get_item(on_zero)->desk_id, 1);
    QCOMPARE(db.get_item(on_other)->desk_id, 3);
    // A NULL stamp and an empty one are both filled from created_at. The third item already has an
    // updated_at and must keep it.
    QCOMPARE(db.get_item(stamp_null)->updated_at, std::optional<QString>("2020-01-01 00:00:00"));
    QCOMPARE(db.get_item(stamp_empty)->updated_at, std::optional<QString>("2020-02-02 00:00:00"));
    QCOMPARE(db.get_item(on_other)->updated_at, std::optional<QString>("2025-05-05 05:05:05"));
}

// The leftover table is in both cases something the store must not take data from, because the old
// documents table is still present and holds all three rows.
void TestDatabaseSchema::interrupted_rebuild_is_completed_data()
{
    QTest::addColumn<QString>("leftover");

    // The old table, already extended, still carries the rule; a partial copy
    // lies beside it.
    QTest::newRow("partial copy beside the old table")
        << QStringLiteral("CREATE TABLE documents_new (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL, "
                          "display_name TEXT NOT NULL, x REAL NOT NULL DEFAULT 40, y REAL NOT NULL DEFAULT 40, "
                          "scale REAL NOT NULL DEFAULT 1.0, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                          "desk_id INTEGER NOT NULL DEFAULT 1, item_type TEXT NOT NULL DEFAULT 'document', "
                          "parent_folder_id INTEGER, stack_id INTEGER, z REAL NOT NULL DEFAULT 0, "
                          "tags TEXT NOT NULL DEFAULT '', memo TEXT NOT NULL DEFAULT '', "
                          "color_label TEXT NOT NULL DEFAULT '', favorite INTEGER NOT NULL DEFAULT 0, "
                          "important INTEGER NOT NULL DEFAULT 0, unread INTEGER NOT NULL DEFAULT 0, updated_at TEXT);"
                          "INSERT INTO documents_new (id, file_path, display_name, created_at) "
                          "VALUES (3, '/docs/a.pdf', 'stale', '2000-01-01 00:00:00');");
    // This table shares nothing but the id column with documents, so the rebuild can neither
    // continue it nor create its own copy under the same name until it is gone. Its row 99 must
    // not turn up among the items.
    QTest::newRow("empty leftover with another shape")
        << QStringLiteral("CREATE TABLE documents_new (id INTEGER PRIMARY KEY, junk TEXT);"
                          "INSERT INTO documents_new VALUES (99, 'x');");
}

// Builds by hand the state of a rebuild that stopped halfway: all columns added, the unique rule
// still in place and a documents_new table lying about. One opening of the store has to finish the
// work.
void TestDatabaseSchema::interrupted_rebuild_is_completed()
{
    QFETCH(QString, leftover);
    TempHome home;
    const QString path = home.file("quillfern.db");
    make_first_generation(path, QStringLiteral("CREATE TABLE documents (%1)").arg(FIRST_GENERATION_COLUMNS.arg(" UNIQUE")));
    {
        RawDb raw(path);
        // SQLite appends each added column at the end, so this sequence gives the order of
        // FINAL_COLUMNS. Existing rows take the defaults, but updated_at is NULL in them and has
        // to be filled when the store opens.
        for (const auto& column : {"desk_id INTEGER NOT NULL DEFAULT 1", "item_type TEXT NOT NULL DEFAULT 'document'",
                                   "parent_folder_id INTEGER", "stack_id INTEGER", "z REAL NOT NULL DEFAULT 0",
                                   "tags TEXT NOT NULL DEFAULT ''", "memo TEXT NOT NULL DEFAULT ''",
                                   "color_label TEXT NOT NULL DEFAULT ''", "favorite INTEGER NOT NULL DEFAULT 0",
                                   "important INTEGER NOT NULL DEFAULT 0", "unread INTEGER NOT NULL DEFAULT 0",
                                   "updated_at TEXT"})
            raw.exec(QStringLiteral("ALTER TABLE documents ADD COLUMN %1").arg(QLatin1String(column)));
        raw.exec(leftover);
    }
    // Makes sure the starting point is right: without the unique index there would be no rebuild
    // to complete, and the test would prove nothing.
    QVERIFY(has_unique_index(path));

    {
        Database db(path);
        verify_migrated_rows(db);
    }
    RawDb raw(path);
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('documents')")), FINAL_COLUMNS);
    QVERIFY(!has_unique_index(path));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'documents_new'")),
             QStringLiteral("0"));
    // Three rows means the old table was copied in full and nothing from the leftover was mixed
    // in.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM documents")), QStringLiteral("3"));
}

void TestDatabaseSchema::failure_late_in_schema_step_keeps_old_table()
{
    // The rebuild and the rest of the schema step commit together: when a
    // later step fails, the first-generation table is still there, unchanged.
    TempHome home;
    const QString path = home.file("quillfern.db");
    const QString create = QStringLiteral("CREATE TABLE documents (%1)").arg(FIRST_GENERATION_COLUMNS.arg(" UNIQUE"));
    make_first_generation(path, create);
    {
        RawDb raw(path);
        // The desks table exists beforehand but is empty, so the store has to insert its first
        // desk, and the trigger makes that insert fail. The migration thus breaks after the
        // documents table has been dealt with.
        raw.exec(QStringLiteral("CREATE TABLE desks (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
                                "background TEXT NOT NULL DEFAULT 'beige', "
                                "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                                "CREATE TRIGGER no_desk BEFORE INSERT ON desks "
                                "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
    }
    const QString before = catalogue_snapshot(path);

    // The braces are needed. Written as Database(path), the statement would declare a variable
    // called path instead of constructing a store from it.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database{path});
    QCOMPARE(catalogue_snapshot(path), before);
    QVERIFY(has_unique_index(path));

    // With the trigger gone the same file must open and migrate normally, which shows that the
    // failed attempt left nothing in the way.
    RawDb(path).exec(QStringLiteral("DROP TRIGGER no_desk"));
    Database db(path);
    verify_migrated_rows(db);
    QVERIFY(!has_unique_index(path));
}

void TestDatabaseSchema::complete_copy_without_old_table_is_kept()
{
    // A rebuild stopped after dropping the old table: the copy is the data.
    TempHome home;
    const QString path = home.file("quillfern.db");
    make_first_generation(path, QStringLiteral("CREATE TABLE documents (%1)").arg(FIRST_GENERATION_COLUMNS.arg(" UNIQUE")));
    {
        Database db(path);
    }
    // The normal migration has just produced a finished table, and renaming it gives the state to
    // be tested. SQLite renames the id counter's entry along with the table, so 15 remains the
    // highest used id and the next document must get 16.
    RawDb(path).exec(QStringLiteral("ALTER TABLE documents RENAME TO documents_new"));

    {
        Database db(path);
        verify_migrated_rows(db);
        QCOMPARE(db.add_document(1, std::nullopt, "/docs/new.pdf", "new", 0, 0), 16);
    }
    RawDb raw(path);
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('documents')")), FINAL_COLUMNS);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'documents_new'")),
             QStringLiteral("0"));
}

void TestDatabaseSchema::damaged_catalogue_stays_byte_identical_data()
{
    QTest::addColumn<QString>("damaged");
    QTest::newRow("documents table") << "documents";
    // SQLite gives this name to the first automatic index of the documents table, here the one
    // behind the inline UNIQUE rule. Damage there leaves the table's own rows readable, so reading
    // the table alone would not reveal it.
    QTest::newRow("index of the unique file path") << "sqlite_autoindex_documents_1";
}

// A first-generation catalogue whose pages are damaged fails to open and is
// not changed at all: no write-ahead log switched on, no desks table added.
void TestDatabaseSchema::damaged_catalogue_stays_byte_identical()
{
    QFETCH(QString, damaged);
    TempHome home;
    const QString path = home.file("quillfern.db");
    int root_page = 0;
    {
        RawDb raw(path);
        // The page size has to be set before the first table is created, because it does not
        // change a database that already has content. Small pages give the table and its index
        // separate places to damage, and the 512 used below must match.
        raw.exec(QStringLiteral("PRAGMA page_size = 512"));
        raw.exec(QStringLiteral("CREATE TABLE documents (%1)").arg(FIRST_GENERATION_COLUMNS.arg(" UNIQUE")));
        raw.exec(FIRST_GENERATION_ROWS);
        root_page = raw.value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(damaged)).toInt();
    }
    // Page 1 holds the file header and the schema table, so damaging it would test something else.
    // A name that is not found gives 0 here and fails as well.
    QVERIFY(root_page > 1);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Pages are counted from 1, so a root page of 3 starts at byte 1024. Exactly one page is
        // overwritten and the file keeps its length.
        QVERIFY(file.seek(qint64(root_page - 1) * 512));
        QCOMPARE(file.write(QByteArray(512, char(0xA5))), 512);
    }
    const QByteArray before = file_bytes(path);
    // The folder listing, hidden files included, catches a journal or write-ahead log left beside
    // the catalogue, which comparing the catalogue's own bytes would not show.
    const QStringList listing = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);

    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database{path});
    QVERIFY(file_bytes(path) == before);
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), listing);
}

void TestDatabaseSchema::file_that_is_not_a_catalogue_is_left_alone_data()
{
    QTest::addColumn<QByteArray>("content");

    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    QByteArray noise(8192, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random.bounded(256));
    QTest::newRow("random bytes") << noise;
    QTest::newRow("text") << QByteArray("これはデータベースではありません\nplain text\n");
    QTest::newRow("zeros") << QByteArray(8192, '\0');
    // The 16 bytes are the 15 characters of the text and its closing zero, which together form
    // SQLite's file signature. With 4080 bytes of noise this makes 4096, a file that passes a
    // check of the signature but has no usable header after it.
    QTest::newRow("database header, then noise") << (QByteArray("SQLite format 3", 16) + noise.left(4080));
}

void TestDatabaseSchema::file_that_is_not_a_catalogue_is_left_alone()
{
    QFETCH(QByteArray, content);
    TempHome home;
    const QString path = home.file("data/quillfern.db");
    // QFile does not create missing folders, so the folder has to exist before the file can be
    // written. Keeping the file in a folder of its own makes the listing below cover just this
    // file and whatever the store might leave beside it.
    QDir().mkpath(home.file("data"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QStringList listing = QDir(home.file("data")).entryList(QDir::Files);

    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database{path});
    QVERIFY(file_bytes(path) == content);
    QCOMPARE(QDir(home.file("data")).entryList(QDir::Files), listing);
}

void TestDatabaseSchema::unusable_path_fails_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("path is a folder") << "folder";
    QTest::newRow("parent is a file") << "file.txt/quillfern.db";
}

// Sets up a folder and a plain file, then asks for a catalogue at a place where none can be: on
// the folder itself, or below the file as if it were a folder.
void TestDatabaseSchema::unusable_path_fails()
{
    QFETCH(QString, relative);
    TempHome home;
    QDir().mkpath(home.file("folder"));
    QFile file(home.file("file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    // Closing writes out the buffered text. Otherwise the comparison at the end could read an
    // empty file.
    file.close();

    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database{home.file(relative)});
    QCOMPARE(file_bytes(home.file("file.txt")), QByteArray("keep"));
}

// After close the object still exists but must refuse both reading and writing with DatabaseError.
// Its destructor runs on the closed store at the end, after the second close.
void TestDatabaseSchema::closed_store_refuses_work()
{
    TempHome home;
    Database db(home.file("quillfern.db"));
    db.close();
    QVERIFY(!db.is_open());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.list_desks());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.add_desk("x"));
    db.close(); // a second close is harmless
}

// Supplies main with a QCoreApplication, so the test needs no display. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDatabaseSchema)
#include "test_database_schema.moc"
