// The catalogue's rows as they are and as they were: snapshots of some desks
// and items with their stack memberships, and bringing those rows back to an
// earlier (or later) snapshot in one transaction (the desk's undo history).

#include "core/database_sql.h"

#include <QHash>
#include <QSet>

#include <iterator>
#include <memory>
#include <unordered_map>

using namespace database_sql;

namespace {

// Records chosen desks, items and stack memberships as they stand, and moves the database from one
// such snapshot to another. A restore compares the two snapshots row by row and writes only the
// differences, running its SQL through one StatementCache per operation. Each writing statement
// must change exactly one row; a row that is missing, or a constraint that fails, abandons the
// whole restore. The order of steps matters: memberships out, desks, items, memberships in, then
// the check of places, then the commit.
constexpr int ITEM_COLUMN_COUNT = int(std::size(ITEM_COLUMNS));
// Listed in the order that desk_value numbers them, with `id` first because restore_table treats
// column 0 as the key.
const char* const DESK_COLUMNS[] = {"id", "name", "background", "created_at"};
constexpr int DESK_COLUMN_COUNT = int(std::size(DESK_COLUMNS));

template <typename T>
QVariant optional_value(const std::optional<T>& value)
{
    // An empty optional becomes an invalid QVariant, which Statement::bind writes as NULL.
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The value of one column of ITEM_COLUMNS, as it is bound.
QVariant item_value(const ItemRow& row, int column)
{
    // The numbers are positions in ITEM_COLUMNS, for example 9 is parent_folder_id. A column put
    // in the middle shifts every later case, and one added at the end would land in the default
    // branch, which serves updated_at at 18.
    switch (column) {
    case 0:
        return row.id;
    case 1:
        return row.file_path;
    case 2:
        return row.display_name;
    case 3:
        return row.x;
    case 4:
        return row.y;
    case 5:
        return row.scale;
    case 6:
        return row.created_at;
    case 7:
        return row.desk_id;
    case 8:
        return row.item_type;
    case 9:
        return optional_value(row.parent_folder_id);
    case 10:
        return optional_value(row.stack_id);
    case 11:
        return row.z;
    case 12:
        return row.tags;
    case 13:
        return row.memo;
    case 14:
        return row.color_label;
    case 15:
        return row.favorite;
    case 16:
        return row.important;
    case 17:
        return row.unread;
    default:
        return optional_value(row.updated_at);
    }
}

// Desk counterpart of item_value, numbered by DESK_COLUMNS; the default branch serves created_at
// at 3.
QVariant desk_value(const DeskRow& row, int column)
{
    switch (column) {
    case 0:
        return row.id;
    case 1:
        return row.name;
    case 2:
        return row.background;
    default:
        return row.created_at;
    }
}

// Statements prepared once per operation and run many times.
class StatementCache {
public:
    // The connection is borrowed: the cache finalizes its statements but does not close it.
    explicit StatementCache(sqlite3* db) : m_db(db) {}
    Statement& operator()(const QString& sql)
    {
        // The SQL text is the key, and a first request finds an empty pointer here. Asking again
        // for the same text resets the shared statement, so a caller must have finished with its
        // rows and bindings before the next request. Different texts can be in use side by side.
        std::unique_ptr<Statement>& st = m_statements[sql];
        if (!st)
            st = std::make_unique<Statement>(m_db, sql);
        else
            st->reset();
        return *st;
    }

private:
    sqlite3* m_db;
    std::unordered_map<QString, std::unique_ptr<Statement>> m_statements;
};

// The transaction is rolled back: the catalogue does not hold what the snapshot says.
struct Mismatch {};

// The index points into `rows`, so that list must outlive it and stay unmodified. Where an id
// occurs twice, the later row wins.
template <typename Row>
QHash<qint64, const Row*> by_id(const QList<Row>& rows)
{
    QHash<qint64, const Row*> index;
    for (const Row& row : rows)
        index.insert(row.id, &row);
    return index;
}

using MemberKey = QPair<qint64, qint64>;

// Ids of both snapshots, those of `first` in its order, then the rest.
template <typename Row>
QList<qint64> union_ids(const QList<Row>& first, const QList<Row>& second)
{
    QList<qint64> ids;
    QSet<qint64> seen;
    // With ids 3, 5 in `first` and 5, 7 in `second` the result is 3, 5, 7. For restore_table this
    // puts the rows that exist only in the target last, so a desk name freed by a deletion is
    // available when a new desk is inserted.
    for (const QList<Row>* rows : {&first, &second}) {
        for (const Row& row : *rows) {
            if (!seen.contains(row.id)) {
                seen.insert(row.id);
                ids << row.id;
            }
        }
    }
    return ids;
}

// Binds the values in list order and demands that exactly one row was affected. Zero means that
// the row the snapshot counts on is gone. The SQL must be an INSERT, UPDATE or DELETE, because
// sqlite3_changes keeps its earlier count after other statements.
void run_changing_one(StatementCache& statements, sqlite3* db, const QString& sql, const QList<QVariant>& values)
{
    Statement& st = statements(sql);
    for (const QVariant& value : values)
        st.bind(value);
    st.run();
    if (sqlite3_changes(db) != 1)
        throw Mismatch();
}

// Deletes, updates and inserts the rows of one table (items or desks) keyed by `id`.
template <typename Row, typename ValueOf>
void restore_table(StatementCache& statements, sqlite3* db, const char* table, const char* const* columns,
                   int column_count, const QList<Row>& expected, const QList<Row>& target, ValueOf value_of)
{
    const QHash<qint64, const Row*> was = by_id(expected);
    const QHash<qint64, const Row*> will = by_id(target);
    // Identifiers cannot be bound in SQLite, so table and column names are put into the text; they
    // come from constants, while the row values are bound.
    const QString name = QString::fromLatin1(table);
    for (const qint64 id : union_ids(expected, target)) {
        // An id absent from a snapshot gives a null pointer. The pair picks the action: only
        // `before` means delete, both mean update, only `after` means insert. Ids come from the
        // union, so at least one is set and the last branch can use `after`.
        const Row* before = was.value(id);
        const Row* after = will.value(id);
        if (before && !after) {
            run_changing_one(statements, db, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(name), {id});
        } else if (before && after) {
            QStringList assignments;
            QList<QVariant> values;
            // Column 0 is the key and is not assigned. If only x and y differ, the statement
            // becomes UPDATE documents SET x = ?, y = ? WHERE id = ?, with the values x, y, id.
            // Columns equal in both snapshots are left as the database has them.
            for (int c = 1; c < column_count; ++c) {
                const QVariant now = value_of(*after, c);
                if (value_of(*before, c) != now) {
                    assignments << QString::fromLatin1(columns[c]) + QStringLiteral(" = ?");
                    values << now;
                }
            }
            // Comes last to match the marker in the WHERE clause, which follows all assignments.
            values << id;
            // SQLite counts a matched row as changed even if it keeps its values, so setting id to
            // itself yields 1 for a present row and 0 for a missing one.
            if (assignments.isEmpty()) {
                // Unchanged, but it must still be there.
                run_changing_one(statements, db, QStringLiteral("UPDATE %1 SET id = id WHERE id = ?").arg(name),
                                 values);
            } else {
                run_changing_one(statements, db,
                                 QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                                     .arg(name, assignments.join(QStringLiteral(", "))),
                                 values);
            }
        } else {
            QStringList names;
            QList<QVariant> values;
            // Starts at 0, unlike the update, so that the row comes back under its old id and
            // references to it hold again.
            for (int c = 0; c < column_count; ++c) {
                names << QString::fromLatin1(columns[c]);
                values << value_of(*after, c);
            }
            // One marker per column: four desk columns give "?, ?, ?, ?".
            const QString marks = QStringList(QList<QString>(column_count, QStringLiteral("?")))
                                      .join(QStringLiteral(", "));
            run_changing_one(statements, db,
                             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(name, names.join(QStringLiteral(", ")), marks),
                             values);
        }
    }
}

// Memberships are taken out before the rows change and put in afterwards:
// a document is in one stack at a time.
void delete_memberships(StatementCache& statements, sqlite3* db, const QList<StackMemberRow>& rows)
{
    // The pair identifies the row; a changed position_index does not stop the deletion, but a
    // membership that has gone does.
    for (const StackMemberRow& row : rows)
        run_changing_one(statements, db,
                         QStringLiteral("DELETE FROM stack_members WHERE stack_id = ? AND member_id = ?"),
                         {row.stack_id, row.member_id});
}

void insert_memberships(StatementCache& statements, sqlite3* db, const QList<StackMemberRow>& rows)
{
    // member_id is unique in the table, so a document that meanwhile joined another stack raises a
    // constraint error, which restore_rows turns into false.
    for (const StackMemberRow& row : rows)
        run_changing_one(statements, db,
                         QStringLiteral("INSERT INTO stack_members (stack_id, member_id, position_index) "
                                        "VALUES (?, ?, ?)"),
                         {row.stack_id, row.member_id, row.position_index});
}

// Every row of `target` that came back or changed its place lies where it can
// be found: its desk, its folder and its stack exist. Nothing is left in a
// desk, folder or stack that went away.
void check_places(StatementCache& statements, const CatalogueRows& expected, const CatalogueRows& target)
{
    const QHash<qint64, const ItemRow*> was = by_id(expected.items);
    // Answers are kept per SQL text and id, since many items share a desk or folder. They stay
    // valid because nothing is written during these checks.
    QHash<QString, QHash<qint64, bool>> known;
    const auto exists = [&](const QString& sql, qint64 id) {
        QHash<qint64, bool>& answers = known[sql];
        const auto it = answers.constFind(id);
        if (it != answers.constEnd())
            return *it;
        Statement& st = statements(sql);
        st.bind(id);
        const bool found = st.step() && st.int64(0) != 0;
        answers.insert(id, found);
        return found;
    };
    const QString desk_sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM desks WHERE id = ?)");
    const QString folder_sql
        = QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents WHERE id = ? AND item_type = 'folder')");
    const QString stack_sql
        = QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents WHERE id = ? AND item_type = 'stack')");
    const QString item_sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents WHERE id = ?)");
    for (const ItemRow& row : target.items) {
        const ItemRow* before = was.value(row.id);
        // An unchanged place is not looked up. Should its desk, folder or stack have been removed
        // by this restore, the last two loops find the row still pointing there.
        if (before && before->desk_id == row.desk_id && before->parent_folder_id == row.parent_folder_id
            && before->stack_id == row.stack_id)
            continue;
        if (!exists(desk_sql, row.desk_id) || (row.parent_folder_id && !exists(folder_sql, *row.parent_folder_id))
            || (row.stack_id && !exists(stack_sql, *row.stack_id)))
            throw Mismatch();
    }
    // Checked without exception, since all of them have just been inserted.
    for (const StackMemberRow& row : target.memberships) {
        if (!exists(stack_sql, row.stack_id) || !exists(item_sql, row.member_id))
            throw Mismatch();
    }
    const QHash<qint64, const ItemRow*> will = by_id(target.items);
    // ?1 stands in three places but is one parameter, which suits `exists` with its single bind.
    const QString holds_item = QStringLiteral(
        "SELECT EXISTS (SELECT 1 FROM documents WHERE parent_folder_id = ?1 OR stack_id = ?1) "
        "OR EXISTS (SELECT 1 FROM stack_members WHERE stack_id = ?1)");
    for (const ItemRow& row : expected.items) {
        // Catches rows outside both snapshots too: if folder 8 is removed while some other
        // document still has parent_folder_id 8, the restore is abandoned.
        if (!will.contains(row.id) && row.item_type != QLatin1String("document") && exists(holds_item, row.id))
            throw Mismatch();
    }
    const QHash<qint64, const DeskRow*> desks = by_id(target.desks);
    const QString holds_desk = QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents WHERE desk_id = ?)");
    for (const DeskRow& row : expected.desks) {
        if (!desks.contains(row.id) && exists(holds_desk, row.id))
            throw Mismatch();
    }
}

} // namespace

// Rows come in the order of the ids asked for, and repeated ids are read once. An id without a row
// adds nothing, and that absence is what later makes restore_rows delete or insert the row.
CatalogueRows Database::snapshot_rows(const QList<qint64>& item_ids, const QList<qint64>& desk_ids) const
{
    sqlite3* db = _handle();
    StatementCache statements(db);
    CatalogueRows rows;
    QSet<qint64> seen;
    for (const qint64 id : desk_ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        Statement& st = statements(QStringLiteral("SELECT id, name, background, created_at FROM desks WHERE id = ?"));
        st.bind(id);
        if (st.step())
            rows.desks << read_desk(st);
    }
    // Desk ids and item ids are numbered separately, so desk 1 must not hide item 1.
    seen.clear();
    QSet<MemberKey> memberships;
    for (const qint64 id : item_ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        Statement& item = statements(QStringLiteral("SELECT ") + column_list() +
                                     QStringLiteral(" FROM documents WHERE id = ?"));
        item.bind(id);
        if (item.step())
            rows.items << read_item(item);
        // Finds the members if the id is a stack and its own stack if it is a member. With items
        // 10 and 11, where 11 lies in stack 10, the pair (10, 11) turns up twice. It must be kept
        // once: a second deletion in restore_rows would change no row and fail.
        Statement& member = statements(QStringLiteral(
            "SELECT stack_id, member_id, position_index FROM stack_members WHERE stack_id = ? OR member_id = ? "
            "ORDER BY stack_id, position_index, member_id"));
        member.bind_all(id, id);
        while (member.step()) {
            const StackMemberRow row{member.int64(0), member.int64(1), member.int64(2)};
            if (!memberships.contains({row.stack_id, row.member_id})) {
                memberships.insert({row.stack_id, row.member_id});
                rows.memberships << row;
            }
        }
    }
    return rows;
}

// Tests desk_id alone, so items inside folders and stacks are included.
QList<qint64> Database::desk_item_ids(qint64 desk_id) const
{
    Statement st(_handle(), QStringLiteral("SELECT id FROM documents WHERE desk_id = ? ORDER BY id"));
    st.bind(desk_id);
    QList<qint64> ids;
    while (st.step())
        ids << st.int64(0);
    return ids;
}

// Swapping the two arguments reverses the step. False means that nothing was changed because the
// catalogue no longer fits; a read-only or closed catalogue and a lock that cannot be had throw
// instead, as they arise before the try block.
bool Database::restore_rows(const CatalogueRows& expected, const CatalogueRows& target)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    try {
        // Lives inside the try block, so its statements are finalized before the commit or the
        // rollback.
        StatementCache statements(db);
        // Going first frees the unique member_id values for the target's memberships. As the
        // tables declare no foreign keys, check_places has to look for dangling references itself,
        // once all rows are in their final state.
        delete_memberships(statements, db, expected.memberships);
        restore_table(statements, db, "desks", DESK_COLUMNS, DESK_COLUMN_COUNT, expected.desks, target.desks,
                      desk_value);
        restore_table(statements, db, "documents", ITEM_COLUMNS, ITEM_COLUMN_COUNT, expected.items, target.items,
                      item_value);
        insert_memberships(statements, db, target.memberships);
        check_places(statements, expected, target);
    } catch (const Mismatch&) {
        return false;
    } catch (const DatabaseError& e) {
        // A row there already, a desk name taken, a document in another stack.
        if ((e.code() & 0xff) == SQLITE_CONSTRAINT)
            return false;
        // The mask above reduces an extended code to its primary one: SQLITE_CONSTRAINT_UNIQUE,
        // 2067, gives 19, which is SQLITE_CONSTRAINT. Other failures reach the caller, and `tx`
        // rolls back on the way out.
        throw;
    }
    tx.commit();
    return true;
}
