// The catalogue shared by two connections (each operation checks its targets
// inside its own transaction) and a catalogue that cannot be written (opened
// read-only, nothing written).
#include "core/database.h"
#include "core/database_test_util.h"
#include "support/read_only_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Rows that point at something that is not there.
const QString ORPHANS = QStringLiteral(
    "SELECT 'desk', id FROM documents WHERE desk_id NOT IN (SELECT id FROM desks) "
    "UNION ALL SELECT 'folder', id FROM documents WHERE parent_folder_id IS NOT NULL "
    "  AND parent_folder_id NOT IN (SELECT id FROM documents WHERE item_type = 'folder') "
    "UNION ALL SELECT 'stack', id FROM documents WHERE stack_id IS NOT NULL "
    "  AND stack_id NOT IN (SELECT id FROM documents WHERE item_type = 'stack') "
    "UNION ALL SELECT 'membership', member_id FROM stack_members "
    "  WHERE stack_id NOT IN (SELECT id FROM documents) OR member_id NOT IN (SELECT id FROM documents)");

// Every writing operation, each on the first desk's content.
using Write = std::function<void(Database&)>;

} // namespace

// Two Database objects are open on one file. A test lets one of them remove or fill something,
// then makes the other act on ids it learned earlier, and compares the catalogue before and after.
// The tests of an unwritable catalogue first call cleanup() to close both, then open the file
// again under a protection or a lock.
class TestDatabaseAccess : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every data row, not just around every test function,
    // so no row sees the content of another.
    void init();
    void cleanup();

    void adding_into_a_container_removed_by_another_connection_data();
    void adding_into_a_container_removed_by_another_connection();
    void empty_folder_check_is_part_of_the_deletion();
    void moves_to_a_target_removed_by_another_connection_data();
    void moves_to_a_target_removed_by_another_connection();

    void unwritable_catalogue_opens_read_only_data();
    void unwritable_catalogue_opens_read_only();
    void unwritable_catalogue_fails_without_the_fallback();
    void damaged_catalogue_is_never_opened_read_only();

private:
    // One folder for the whole run; init() empties it between tests.
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<Database> m_first;
    std::unique_ptr<Database> m_second;
};

void TestDatabaseAccess::init()
{
    // The "access" subfolder is not made here: opening the first Database has to create it.
    m_path = m_dir.filePath(QStringLiteral("access/quillfern.db"));
    // This removes the folder itself as well as its content, so it must be made again before the
    // catalogue is opened.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
    // The first connection finds no file and creates the catalogue, including desk 1, which the
    // tests use without adding it. The second one opens what is already there.
    m_first = std::make_unique<Database>(m_path);
    m_second = std::make_unique<Database>(m_path);
}

void TestDatabaseAccess::cleanup()
{
    m_second.reset();
    m_first.reset();
}

// Three operations times three removed containers, plus the row for missing stack members, gives
// ten rows. The expected message depends on what is missing, not on the operation.
void TestDatabaseAccess::adding_into_a_container_removed_by_another_connection_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");

    const QString desk = Database::MISSING_DESK_MESSAGE;
    const QString folder = Database::MISSING_FOLDER_MESSAGE;
    for (const char* operation : {"document", "folder", "stack"}) {
        QTest::addRow("desk, %s", operation) << "desk" << operation << desk;
        QTest::addRow("folder, %s", operation) << "folder" << operation << folder;
        // Here the outer folder still exists and the inner one is gone, so a check of the desk or
        // of the parent alone would not notice.
        QTest::addRow("folder in a folder, %s", operation) << "inner folder" << operation << folder;
    }
    // The container is checked first; then the stack's members.
    QTest::addRow("members' desk, stack") << "members" << "stack" << Database::MISSING_DOCUMENT_MESSAGE;
}

// The second connection works with ids that were valid when it got them. The refusal must come as
// a DatabaseError with the message of the first failed check, and nothing may be written.
void TestDatabaseAccess::adding_into_a_container_removed_by_another_connection()
{
    QFETCH(QString, removed);
    QFETCH(QString, operation);
    QFETCH(QString, message);

    // The second connection shows desk D with folder O and, inside it, folder I;
    // two documents lie on D's top level.
    const qint64 desk = m_second->add_desk(QStringLiteral("project"));
    const qint64 outer = m_second->add_folder(desk, std::nullopt, QStringLiteral("O"), QString(), 0, 0);
    const qint64 inner = m_second->add_folder(desk, outer, QStringLiteral("I"), QString(), 0, 0);
    const qint64 a = m_second->add_document(desk, std::nullopt, QStringLiteral("/a.pdf"), "a", 0, 0);
    const qint64 b = m_second->add_document(desk, std::nullopt, QStringLiteral("/b.pdf"), "b", 0, 0);

    // The first connection removes the target meanwhile.
    qint64 target_desk = desk;
    std::optional<qint64> target_folder;
    if (removed == QLatin1String("desk")) {
        m_first->delete_desk(desk);
    } else if (removed == QLatin1String("members")) {
        m_first->delete_desk(desk); // the documents go with it; the stack goes on desk 1
        // Desk 1 still exists, so the container check passes and the missing members a and b are
        // what the operation trips over.
        target_desk = 1;
    } else if (removed == QLatin1String("folder")) {
        // The inner folder has to go first: delete_empty_folder refuses the outer one as long as
        // it has a child.
        QVERIFY(m_first->delete_empty_folder(inner));
        QVERIFY(m_first->delete_empty_folder(outer));
        target_folder = outer;
    } else {
        QVERIFY(m_first->delete_empty_folder(inner));
        target_folder = inner;
    }
    // Taken after the removal, so a difference later can come only from the refused operation.
    const QString before = catalogue_snapshot(m_path);

    try {
        // The position 10, 10 and the names are arbitrary; the call is expected to throw before
        // they matter.
        if (operation == QLatin1String("document"))
            m_second->add_document(target_desk, target_folder, QStringLiteral("/new.pdf"), "new", 10, 10);
        else if (operation == QLatin1String("folder"))
            m_second->add_folder(target_desk, target_folder, QStringLiteral("new"), QString(), 10, 10);
        else
            m_second->create_stack(target_desk, target_folder, {a, b}, QStringLiteral("束"), 10, 10);
        QFAIL("the operation was not refused");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.message(), message);
    }
    // An equal snapshot shows that the transaction left no partial rows, such as a stack without
    // its members.
    QCOMPARE(catalogue_snapshot(m_path), before);
    QCOMPARE(RawDb(m_path).rows(ORPHANS), QList<QStringList>());
}

// delete_empty_folder must look for children itself, because an earlier has_children answer may be
// out of date. Its result tells whether the folder is gone afterwards: false if it has content or
// is no folder, true also if somebody else has deleted it already.
void TestDatabaseAccess::empty_folder_check_is_part_of_the_deletion()
{
    const qint64 folder = m_first->add_folder(1, std::nullopt, QStringLiteral("f"), QString(), 0, 0);
    QVERIFY(!m_first->has_children(folder)); // what the window saw before asking
    // From here on the first connection's answer "no children" is outdated.
    m_second->add_document(1, folder, QStringLiteral("/late.pdf"), QStringLiteral("late"), 0, 0);

    QVERIFY(!m_first->delete_empty_folder(folder));
    QVERIFY(m_second->get_item(folder));
    QCOMPARE(RawDb(m_path).rows(ORPHANS), QList<QStringList>());

    // Neither a document nor a stack is a folder to delete this way.
    const qint64 document = m_first->add_document(1, std::nullopt, QStringLiteral("/x.pdf"), "x", 0, 0);
    QVERIFY(!m_first->delete_empty_folder(document));
    QVERIFY(m_first->get_item(document));
    // A folder already gone is gone.
    const qint64 gone = m_first->add_folder(1, std::nullopt, QStringLiteral("g"), QString(), 0, 0);
    QVERIFY(m_second->delete_empty_folder(gone));
    // The second call finds no row at all and still reports true, since the wanted state is
    // reached.
    QVERIFY(m_first->delete_empty_folder(gone));
}

// Unlike the adding operations, these report a missing target through their result and do not
// throw.
void TestDatabaseAccess::moves_to_a_target_removed_by_another_connection_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("move into folder") << "into folder";
    QTest::newRow("move to a desk's folder") << "to location";
    QTest::newRow("move to desk") << "to desk";
    QTest::newRow("copy to desk") << "copy";
    QTest::newRow("add to stack") << "stack";
}

// Documents a and b lie on desk 1 and stay valid throughout; the targets alone disappear. The
// result must be 0 handled items, with both documents still where they were.
void TestDatabaseAccess::moves_to_a_target_removed_by_another_connection()
{
    QFETCH(QString, operation);
    const qint64 desk = m_second->add_desk(QStringLiteral("target"));
    const qint64 folder = m_second->add_folder(desk, std::nullopt, QStringLiteral("f"), QString(), 0, 0);
    const qint64 local_folder = m_second->add_folder(1, std::nullopt, QStringLiteral("here"), QString(), 0, 0);
    const qint64 a = m_second->add_document(1, std::nullopt, QStringLiteral("/a.pdf"), "a", 0, 0);
    const qint64 b = m_second->add_document(1, std::nullopt, QStringLiteral("/b.pdf"), "b", 0, 0);
    const qint64 c = m_second->add_document(1, std::nullopt, QStringLiteral("/c.pdf"), "c", 0, 0);
    // The stack gets its own member c, so a and b remain free to be added to it.
    const qint64 stack = m_second->create_stack(1, std::nullopt, {c}, QStringLiteral("s"), 0, 0);
    // The folder on this desk goes with it, so "to location" is given a desk and a folder that are
    // both missing.
    m_first->delete_desk(desk);
    QVERIFY(m_first->delete_empty_folder(local_folder));
    m_first->unstack(stack);
    const QString before = catalogue_snapshot(m_path);

    // Starts at a value that differs from the expected 0, so the comparison below cannot pass on
    // an untouched variable.
    int handled = -1;
    if (operation == QLatin1String("into folder"))
        handled = m_second->move_items_to_folder(local_folder, {a, b});
    else if (operation == QLatin1String("to location"))
        handled = m_second->move_documents_to_location({a, b}, desk, folder);
    else if (operation == QLatin1String("to desk"))
        handled = m_second->move_documents_to_desk({a, b}, desk);
    else if (operation == QLatin1String("copy"))
        handled = int(m_second->copy_documents_to_desk({a, b}, desk).size());
    else
        handled = m_second->add_items_to_stack(stack, {a, b});
    QCOMPARE(handled, 0);
    QCOMPARE(catalogue_snapshot(m_path), before);
    QCOMPARE(RawDb(m_path).rows(ORPHANS), QList<QStringList>());
}

// Both protection cases share one reason; a lock has its own. The test compares the start of the
// reason, so further text may follow.
void TestDatabaseAccess::unwritable_catalogue_opens_read_only_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file protected") << "file" << "カタログのファイルまたはフォルダーに書き込めないため";
    QTest::newRow("folder protected") << "folder" << "カタログのファイルまたはフォルダーに書き込めないため";
    QTest::newRow("locked by another program") << "lock" << "カタログが別のプログラムにロックされているため";
}

// With OpenReadOnly, a catalogue that cannot be written still opens for reading, says why, and
// refuses every write listed below with READ_ONLY_MESSAGE. The file must be byte for byte the same
// afterwards.
void TestDatabaseAccess::unwritable_catalogue_opens_read_only()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    const qint64 desk = m_first->add_desk(QStringLiteral("資料"));
    const qint64 folder = m_first->add_folder(desk, std::nullopt, QStringLiteral("f"), QString(), 0, 0);
    const qint64 document = m_first->add_document(desk, folder, QStringLiteral("/a.pdf"), "a", 5, 6);
    cleanup(); // both closed: the log is folded into the file
    const QString folder_path = QFileInfo(m_path).absolutePath();
    const QByteArray bytes = file_bytes(m_path);
    const QStringList files = files_in(folder_path);

    // Creating the object protects nothing yet; lock() below does. In the "lock" case that call is
    // skipped and the object stays idle.
    ReadOnlyFolder protect(cause == QLatin1String("file") ? m_path : folder_path);
    std::unique_ptr<RawDb> holder;
    if (cause == QLatin1String("lock")) {
        holder = std::make_unique<RawDb>(m_path);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, and the transaction stays open while
        // holder lives. The update changes no value.
        holder->exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE desks SET name = name"));
    } else if (!protect.lock()) {
        QSKIP("cannot make the catalogue unwritable here (chattr missing?)");
    }

    {
        // The inner block closes this connection before the file's bytes are compared.
        Database db(m_path, Database::WhenUnwritable::OpenReadOnly);
        QVERIFY(db.is_read_only());
        QVERIFY2(db.read_only_reason().startsWith(reason), qPrintable(db.read_only_reason()));
        // Desk 1 and the one added above.
        QCOMPARE(db.list_desks().size(), 2);
        QCOMPARE(item_ids(db.list_items(desk, folder)), QList<qint64>{document});
        QCOMPARE(db.get_item(document)->x, 5.0);

        // The ids are those of existing rows, so a refusal cannot stem from a missing target. The
        // folder still holds the document, yet delete_empty_folder must throw here and not return
        // false: the read-only check comes before the check for content.
        const QList<Write> writes = {
            [](Database& d) { d.add_desk(QStringLiteral("new")); },
            [&](Database& d) { d.rename_desk(desk, QStringLiteral("x")); },
            [&](Database& d) { d.set_desk_background(desk, QStringLiteral("dark")); },
            [&](Database& d) { d.delete_desk(desk); },
            [&](Database& d) { d.add_document(desk, std::nullopt, QStringLiteral("/b.pdf"), "b", 0, 0); },
            [&](Database& d) { d.add_folder(desk, std::nullopt, QStringLiteral("g"), QString(), 0, 0); },
            [&](Database& d) { d.update_position(document, 1, 1); },
            [&](Database& d) { d.update_scale(document, 2); },
            [&](Database& d) { d.update_item(document, {{QStringLiteral("favorite"), 1}}); },
            [&](Database& d) { d.delete_item(document); },
            [&](Database& d) { d.delete_empty_folder(folder); },
            [&](Database& d) { d.create_stack(desk, folder, {document}, QStringLiteral("s"), 0, 0); },
            [&](Database& d) { d.move_documents_to_desk({document}, 1); },
            [&](Database& d) { d.copy_documents_to_desk({document}, 1); },
        };
        // The index in the failure text counts from 0 in list order, so "write 10" is
        // delete_empty_folder.
        for (qsizetype i = 0; i < writes.size(); ++i) {
            try {
                writes[i](db);
                QFAIL(qPrintable(QStringLiteral("write %1 was not refused").arg(i)));
            } catch (const DatabaseError& error) {
                QCOMPARE(error.message(), Database::READ_ONLY_MESSAGE);
            }
        }
    }
    // Ends the uncommitted transaction before the comparison.
    holder.reset();
    QCOMPARE(file_bytes(m_path), bytes);
    // In the lock case the holder itself had the file open for writing, which can put SQLite's
    // side files into the folder.
    if (cause != QLatin1String("lock"))
        QCOMPARE(files_in(folder_path), files); // nothing made beside it
}

// Without the second argument the constructor does not fall back to reading: the lock reaches the
// caller as an exception.
void TestDatabaseAccess::unwritable_catalogue_fails_without_the_fallback()
{
    cleanup();
    RawDb holder(m_path);
    holder.exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE desks SET name = name"));
    try {
        Database db(m_path);
        QFAIL("opened a locked catalogue for writing");
    } catch (const DatabaseError& error) {
        // SQLite keeps the primary code in the low byte of an extended one. SQLITE_BUSY is 5, and
        // 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is also 5.
        QCOMPARE(error.code() & 0xff, SQLITE_BUSY);
    }
}

// The file is both damaged and unwritable. The damage must win, so that the fallback does not
// present a broken catalogue as a readable one.
void TestDatabaseAccess::damaged_catalogue_is_never_opened_read_only()
{
    cleanup();
    QByteArray bytes = file_bytes(m_path);
    // An SQLite file begins with a fixed 16-byte signature. Overwriting exactly these bytes keeps
    // the length and makes the file no longer recognisable as a database.
    bytes.replace(0, 16, QByteArray(16, 'x'));
    {
        // WriteOnly truncates the file, so the whole content is written back. The block closes it
        // before the protection is applied.
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ReadOnlyFolder protect(m_path);
    if (!protect.lock())
        QSKIP("cannot make the catalogue unwritable here (chattr missing?)");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database(m_path, Database::WhenUnwritable::OpenReadOnly));
    // The failed opening must not repair or replace the file either.
    QCOMPARE(file_bytes(m_path), bytes);
}

QTEST_GUILESS_MAIN(TestDatabaseAccess)
#include "test_database_access.moc"
