// The catalogue's desk, item, folder and stack operations (opening and the schema:
// database_schema.cpp).

#include "core/database_sql.h"

#include <QUuid>

#include <algorithm>

using namespace database_sql;

namespace {

// Built on the first call and then shared. The trailing space lets callers append their WHERE
// clause directly. The column list is the one list_stack_members uses with a prefix, so both
// queries suit read_items.
const QString& item_select()
{
    static const QString sql = QStringLiteral("SELECT ") + column_list() + QStringLiteral(" FROM documents ");
    return sql;
}

// Folder and stack rows append this to a prefix to get a file_path of their own, so two folders
// with the same name still differ there.
QString new_uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Compares by code point (QString's operator< compares UTF-16 units).
bool code_point_less(const QString& a, const QString& b)
{
    // Converting to UCS-4 joins surrogate pairs. U+1F600 starts with the unit 0xD83D, so a UTF-16
    // comparison would put it before U+FF5E; here it comes after.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// This is an extended SQLite result code, so the test works only on errors that carry extended
// codes, not the plain SQLITE_CONSTRAINT.
bool is_unique_violation(const DatabaseError& e)
{
    return e.code() == SQLITE_CONSTRAINT_UNIQUE;
}

} // namespace

// Keeps the SQLite code beside the message, which lets add_desk and rename_desk tell a name clash
// from other failures.
DatabaseError::DatabaseError(const QString& message, int code)
    : UserFacingError(message), m_code(code)
{
}

// update_item pastes these names into its SQL text, so they must stay literal column names. Keys
// outside the list are ignored there; x, y and scale have their own update methods.
const QStringList Database::UPDATABLE_COLUMNS = {
    QStringLiteral("display_name"), QStringLiteral("tags"),     QStringLiteral("memo"),
    QStringLiteral("color_label"),  QStringLiteral("favorite"), QStringLiteral("important"),
    QStringLiteral("unread"),       QStringLiteral("stack_id"), QStringLiteral("parent_folder_id"),
};

// ---------------------------------------------------------------------------
// Desks

QList<DeskRow> Database::list_desks() const
{
    Statement st(_handle(), QStringLiteral("SELECT id, name, background, created_at FROM desks ORDER BY id"));
    QList<DeskRow> rows;
    while (st.step())
        rows << read_desk(st);
    return rows;
}

std::optional<DeskRow> Database::get_desk(qint64 desk_id) const
{
    Statement st(_handle(), QStringLiteral("SELECT id, name, background, created_at FROM desks WHERE id = ?"));
    st.bind_all(desk_id);
    if (!st.step())
        return std::nullopt;
    return read_desk(st);
}

// Returns the id of the new desk, which starts with the "beige" background. A name already taken
// surfaces as DuplicateDeskNameError; other database errors pass through unchanged.
qint64 Database::add_desk(const QString& name)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    try {
        exec(db, QStringLiteral("INSERT INTO desks (name, background) VALUES (?, 'beige')"), name);
    } catch (const DatabaseError& e) {
        if (is_unique_violation(e))
            throw DuplicateDeskNameError(e.message(), e.code());
        throw;
    }
    // Must be read before any further insert on this connection, which would replace the value.
    const qint64 id = sqlite3_last_insert_rowid(db);
    tx.commit();
    return id;
}

// Translates a name clash as add_desk does. An id that matches no desk updates no row and is not
// reported.
void Database::rename_desk(qint64 desk_id, const QString& name)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    try {
        exec(db, QStringLiteral("UPDATE desks SET name = ? WHERE id = ?"), name, desk_id);
    } catch (const DatabaseError& e) {
        if (is_unique_violation(e))
            throw DuplicateDeskNameError(e.message(), e.code());
        throw;
    }
    tx.commit();
}

void Database::set_desk_background(qint64 desk_id, const QString& background)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    exec(db, QStringLiteral("UPDATE desks SET background = ? WHERE id = ?"), background, desk_id);
    tx.commit();
}

void Database::delete_desk(qint64 desk_id)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    // The subqueries find stacks and members through documents, so this has to run before the
    // documents of the desk are deleted. Testing both columns catches links where either end is on
    // this desk.
    exec(db,
         QStringLiteral("DELETE FROM stack_members WHERE stack_id IN (SELECT id FROM documents WHERE desk_id = ?) "
                        "OR member_id IN (SELECT id FROM documents WHERE desk_id = ?)"),
         desk_id, desk_id);
    exec(db, QStringLiteral("DELETE FROM documents WHERE desk_id = ?"), desk_id);
    exec(db, QStringLiteral("DELETE FROM desks WHERE id = ?"), desk_id);
    tx.commit();
}

// ---------------------------------------------------------------------------
// Items

QList<ItemRow> Database::list_items(qint64 desk_id, std::optional<qint64> parent_folder_id) const
{
    // Stacked documents are left out because their stack stands for them; list_stack_members
    // returns them instead. At the top level the test must be IS NULL, since "= NULL" matches no
    // row in SQL.
    QString sql = item_select() + QStringLiteral("WHERE desk_id = ? AND stack_id IS NULL AND ");
    sql += parent_folder_id ? QStringLiteral("parent_folder_id = ?") : QStringLiteral("parent_folder_id IS NULL");
    sql += QStringLiteral(" ORDER BY z, id");
    Statement st(_handle(), sql);
    st.bind(desk_id);
    // The second placeholder exists only in the folder variant of the query, so this condition
    // must match the one that built the text.
    if (parent_folder_id)
        st.bind(*parent_folder_id);
    return read_items(st);
}

// Returns the folders of the desk at whatever depth, not just the top level. NOCASE folds ASCII
// letters only, and the id settles the order of equal names.
QList<ItemRow> Database::list_folders(qint64 desk_id) const
{
    Statement st(_handle(), item_select()
                                + QStringLiteral("WHERE desk_id = ? AND item_type = 'folder' "
                                                 "ORDER BY display_name COLLATE NOCASE, id"));
    st.bind(desk_id);
    return read_items(st);
}

std::optional<ItemRow> Database::get_item(qint64 item_id) const
{
    Statement st(_handle(), item_select() + QStringLiteral("WHERE id = ?"));
    st.bind(item_id);
    if (!st.step())
        return std::nullopt;
    return read_item(st);
}

// Adding a file that already lies loose in the same desk and folder moves the existing row to the
// new position and returns its id. That row keeps its display name, tags and memo, and the
// display_name argument is then unused.
qint64 Database::add_document(qint64 desk_id, std::optional<qint64> parent_folder_id, const QString& file_path,
                              const QString& display_name, double x, double y)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    _require_container(desk_id, parent_folder_id);
    // "IS ?" also matches when the folder is NULL, where "=" would never find a top-level
    // document. Copies inside a stack are not considered, so adding such a file again creates a
    // separate loose row. Zero stands for no match.
    const qint64 existing = query_int(
        db,
        QStringLiteral("SELECT id FROM documents WHERE item_type = 'document' AND desk_id = ? "
                       "AND parent_folder_id IS ? AND stack_id IS NULL AND file_path = ? ORDER BY id LIMIT 1"),
        desk_id, parent_folder_id, file_path);
    qint64 id = existing;
    if (existing) {
        exec(db, QStringLiteral("UPDATE documents SET x = ?, y = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?"), x,
             y, existing);
    } else {
        exec(db,
             QStringLiteral("INSERT INTO documents (desk_id, item_type, parent_folder_id, file_path, display_name, "
                            "x, y, updated_at) VALUES (?, 'document', ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"),
             desk_id, parent_folder_id, file_path, display_name, x, y);
        id = sqlite3_last_insert_rowid(db);
    }
    tx.commit();
    return id;
}

// Inserts a new row on each call without looking for a folder of the same name, unlike
// add_document. Throws if the desk or the parent folder is missing.
qint64 Database::add_folder(qint64 desk_id, std::optional<qint64> parent_folder_id, const QString& name,
                            const QString& color_label, double x, double y)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    _require_container(desk_id, parent_folder_id);
    exec(db,
         QStringLiteral("INSERT INTO documents (desk_id, item_type, parent_folder_id, file_path, display_name, "
                        "color_label, x, y, updated_at) VALUES (?, 'folder', ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"),
         desk_id, parent_folder_id, QString::fromLatin1(FOLDER_PATH_PREFIX) + new_uuid(), name, color_label, x, y);
    const qint64 id = sqlite3_last_insert_rowid(db);
    tx.commit();
    return id;
}

// EXISTS stops at the first child. Stacked documents count too, because they carry a
// parent_folder_id of their own.
bool Database::has_children(qint64 folder_id) const
{
    return query_int(_handle(), QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents WHERE parent_folder_id = ?)"),
                     folder_id)
        != 0;
}

// True means the folder is gone afterwards, including when the id was unknown from the start.
// False means the item is not a folder or still has children, and nothing was deleted. The check
// and the delete share one transaction.
bool Database::delete_empty_folder(qint64 folder_id)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    const std::optional<ItemRow> folder = get_item(folder_id);
    if (!folder)
        return true;
    if (folder->item_type != QLatin1String("folder") || has_children(folder_id))
        return false;
    exec(db, QStringLiteral("DELETE FROM documents WHERE id = ?"), folder_id);
    tx.commit();
    return true;
}

// Call this inside the transaction and before the first write: it reports failure by throwing, so
// the caller never reaches its commit. A missing parent id means the top level of the desk and
// needs no folder check.
void Database::_require_container(qint64 desk_id, std::optional<qint64> parent_folder_id) const
{
    if (!get_desk(desk_id))
        throw DatabaseError(MISSING_DESK_MESSAGE);
    if (parent_folder_id) {
        const std::optional<ItemRow> folder = get_item(*parent_folder_id);
        if (!folder || folder->item_type != QLatin1String("folder"))
            throw DatabaseError(MISSING_FOLDER_MESSAGE);
    }
}

bool Database::relink_document(qint64 item_id, const QString& file_path, const QString& display_name)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    // The type condition keeps folders and stacks from being given a real file path; for them, as
    // for an unknown id, the method returns false.
    exec(db,
         QStringLiteral("UPDATE documents SET file_path = ?, display_name = ?, updated_at = CURRENT_TIMESTAMP "
                        "WHERE id = ? AND item_type = 'document'"),
         file_path, display_name, item_id);
    // SQLite counts matched rows even if the values stay the same, so relinking to the same path
    // still returns true. Read it right after the update, before another statement changes the
    // count.
    const bool changed = sqlite3_changes(db) > 0;
    tx.commit();
    return changed;
}

// Stores the coordinates as given and leaves z, folder and stack alone.
void Database::update_position(qint64 item_id, double x, double y)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    exec(db, QStringLiteral("UPDATE documents SET x = ?, y = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?"), x, y,
         item_id);
    tx.commit();
}

void Database::update_scale(qint64 item_id, double scale)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    exec(db, QStringLiteral("UPDATE documents SET scale = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?"), scale,
         item_id);
    tx.commit();
}

void Database::update_item(qint64 item_id, const QVariantMap& fields)
{
    QStringList assignments;
    QList<QVariant> values;
    // Walking the fixed list rather than the map keeps foreign keys out of the SQL and gives names
    // and values the same order. With memo and favorite set, the text becomes "memo = ?, favorite
    // = ?" and the values are bound in that order, followed by the id.
    for (const QString& column : UPDATABLE_COLUMNS) {
        const auto it = fields.constFind(column);
        if (it == fields.constEnd())
            continue;
        assignments << column + QStringLiteral(" = ?");
        values << it.value();
    }
    // With no assignment the statement would read "SET , updated_at" and fail to parse. Returning
    // here also leaves updated_at untouched.
    if (assignments.isEmpty())
        return;

    sqlite3* db = _writable_handle();
    Transaction tx(db);
    Statement st(db, QStringLiteral("UPDATE documents SET %1, updated_at = CURRENT_TIMESTAMP WHERE id = ?")
                         .arg(assignments.join(QStringLiteral(", "))));
    for (const QVariant& value : values)
        st.bind(value);
    st.bind(item_id);
    st.run();
    tx.commit();
}

void Database::delete_item(qint64 item_id)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    // The id may belong to a stacked document or to a stack, so both columns are tested.
    exec(db, QStringLiteral("DELETE FROM stack_members WHERE member_id = ? OR stack_id = ?"), item_id, item_id);
    exec(db, QStringLiteral("DELETE FROM documents WHERE id = ?"), item_id);
    tx.commit();
}

// Splits on the comma, the semicolon and the ideographic comma U+3001. "a、b; ,c" gives "a", "b"
// and "c": pieces are trimmed and empty ones dropped. Order and duplicates are kept; distinct_tags
// removes the latter.
QStringList Database::split_tags(const QString& tags)
{
    QString text = tags;
    text.replace(QChar(0x3001), QLatin1Char(',')).replace(QLatin1Char(';'), QLatin1Char(','));
    QStringList values;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString value = piece.trimmed();
        if (!value.isEmpty())
            values << value;
    }
    return values;
}

// Without a desk id the tags of all desks are gathered. A row holds its tags as one string, so
// duplicates can only be removed after splitting, not by the query.
QStringList Database::distinct_tags(std::optional<qint64> desk_id) const
{
    QString sql = QStringLiteral("SELECT tags FROM documents WHERE tags <> ''");
    if (desk_id)
        sql += QStringLiteral(" AND desk_id = ?");
    Statement st(_handle(), sql);
    if (desk_id)
        st.bind(*desk_id);

    QStringList tags;
    // The comparison is exact, so "Work" and "work" both stay in the result.
    QSet<QString> seen;
    while (st.step()) {
        for (const QString& tag : split_tags(st.text(0))) {
            if (seen.contains(tag))
                continue;
            seen.insert(tag);
            tags << tag;
        }
    }
    // Sorts without regard to case. Tags that differ only in case compare equal, and the stable
    // sort leaves them in the order they were found.
    std::stable_sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) {
        return code_point_less(a.toCaseFolded(), b.toCaseFolded());
    });
    return tags;
}

// ---------------------------------------------------------------------------
// Folders, stacks and placement slots

QPointF Database::desk_slot(int index)
{
    return {40.0 + (index % 5) * 230.0, 40.0 + (index / 5) * 320.0};
}

// Same layout as desk_slot with tighter spacing: index 7 gives (480, 340) here.
QPointF Database::folder_slot(int index)
{
    return {40.0 + (index % 5) * 220.0, 40.0 + (index / 5) * 300.0};
}

// Offset from the position of a dissolved stack, four to a row so that documents do not land
// exactly on each other. k = 5 gives (28, 36).
QPointF Database::release_fan_offset(int k)
{
    return {(k % 4) * 28.0, (k / 4) * 36.0};
}

qint64 Database::create_stack(qint64 desk_id, std::optional<qint64> parent_folder_id, const QList<qint64>& member_ids,
                              const QString& name, double x, double y)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    _require_container(desk_id, parent_folder_id);
    // Every member is checked before anything is written. One id that is unknown, not a document
    // or on another desk rejects the whole stack, whereas add_items_to_stack skips such ids.
    for (const qint64 member_id : member_ids) {
        const std::optional<ItemRow> member = get_item(member_id);
        if (!member || member->item_type != QLatin1String("document") || member->desk_id != desk_id)
            throw DatabaseError(MISSING_DOCUMENT_MESSAGE);
    }
    // A stack is itself a row in documents, so it has a position, folder and colour like other
    // items and appears in list_items.
    exec(db,
         QStringLiteral("INSERT INTO documents (desk_id, item_type, parent_folder_id, file_path, display_name, "
                        "color_label, x, y, updated_at) VALUES (?, 'stack', ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"),
         desk_id, parent_folder_id, QString::fromLatin1(STACK_PATH_PREFIX) + new_uuid(), name,
         QString::fromLatin1(STACK_COLOR_LABEL), x, y);
    const qint64 stack_id = sqlite3_last_insert_rowid(db);
    int position = 0;
    // Membership is stored twice: stack_members holds the order, counted from 0, and
    // documents.stack_id hides the member from list_items. Code that changes one must change the
    // other.
    for (const qint64 member_id : member_ids) {
        exec(db, QStringLiteral("INSERT INTO stack_members (stack_id, member_id, position_index) VALUES (?, ?, ?)"),
             stack_id, member_id, position++);
        exec(db, QStringLiteral("UPDATE documents SET stack_id = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?"),
             stack_id, member_id);
    }
    tx.commit();
    return stack_id;
}

// Returns how many documents were added, which can be fewer than were passed. Returns 0 if the id
// is not a stack.
int Database::add_items_to_stack(qint64 stack_id, const QList<qint64>& member_ids)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    const std::optional<ItemRow> stack = get_item(stack_id);
    if (!stack || stack->item_type != QLatin1String("stack"))
        return 0;

    QSet<qint64> members;
    {
        // The inner block destroys the read statement before the loop below starts writing to the
        // same table.
        Statement st(db, QStringLiteral("SELECT member_id FROM stack_members WHERE stack_id = ?"));
        st.bind(stack_id);
        while (st.step())
            members.insert(st.int64(0));
    }
    // Uses the highest position plus one rather than the count, because removals leave gaps.
    // Positions 0, 1 and 4 give 5, while a count would give 3 and later collide with 4. COALESCE
    // turns the NULL of an empty stack into 0.
    qint64 next_position = query_int(
        db, QStringLiteral("SELECT COALESCE(MAX(position_index) + 1, 0) FROM stack_members WHERE stack_id = ?"),
        stack_id);

    int added = 0;
    for (const qint64 id : member_ids) {
        // The set also grows inside the loop, so an id listed twice is added once.
        if (id == stack_id || members.contains(id))
            continue;
        const std::optional<ItemRow> row = get_item(id);
        if (!row || row->item_type != QLatin1String("document") || row->desk_id != stack->desk_id)
            continue;
        // A document belongs to one stack at a time, so its old link goes before the new one is
        // written.
        if (row->stack_id)
            exec(db, QStringLiteral("DELETE FROM stack_members WHERE member_id = ?"), id);
        exec(db,
             QStringLiteral("INSERT OR REPLACE INTO stack_members (stack_id, member_id, position_index) "
                            "VALUES (?, ?, ?)"),
             stack_id, id, next_position);
        // The member also takes over the folder of the stack, so that both count as children of
        // the same folder.
        exec(db,
             QStringLiteral("UPDATE documents SET stack_id = ?, parent_folder_id = ?, updated_at = CURRENT_TIMESTAMP "
                            "WHERE id = ?"),
             stack_id, stack->parent_folder_id, id);
        members.insert(id);
        ++next_position;
        ++added;
    }
    tx.commit();
    return added;
}

// Both tables are joined, so the columns need the "d." prefix. The order is that of
// position_index, which unstack also relies on for its fan.
QList<ItemRow> Database::list_stack_members(qint64 stack_id) const
{
    Statement st(_handle(), QStringLiteral("SELECT %1 FROM stack_members m JOIN documents d ON d.id = m.member_id "
                                           "WHERE m.stack_id = ? ORDER BY m.position_index")
                                .arg(column_list("d.")));
    st.bind(stack_id);
    return read_items(st);
}

int Database::stack_member_count(qint64 stack_id) const
{
    return int(query_int(_handle(), QStringLiteral("SELECT count(*) FROM stack_members WHERE stack_id = ?"), stack_id));
}

void Database::unstack(qint64 stack_id)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    const std::optional<ItemRow> stack = get_item(stack_id);
    if (!stack || stack->item_type != QLatin1String("stack"))
        return;
    // The members must be read before their links are deleted below. Each lands at the stack
    // position plus its fan offset: with the stack at (100, 200), the sixth member goes to (128,
    // 236). Their folder is not changed.
    const QList<ItemRow> members = list_stack_members(stack_id);
    for (int k = 0; k < members.size(); ++k) {
        const QPointF offset = release_fan_offset(k);
        exec(db,
             QStringLiteral("UPDATE documents SET stack_id = NULL, x = ?, y = ?, updated_at = CURRENT_TIMESTAMP "
                            "WHERE id = ?"),
             stack->x + offset.x(), stack->y + offset.y(), members[k].id);
    }
    // Links and the stack row go last, once no document refers to the stack through stack_id.
    exec(db, QStringLiteral("DELETE FROM stack_members WHERE stack_id = ?"), stack_id);
    exec(db, QStringLiteral("DELETE FROM documents WHERE id = ?"), stack_id);
    tx.commit();
}

// Number of loose items at the destination, used as the index of the next slot. Stacked documents
// are excluded because they take up no slot; the stack itself counts once. It is a count, not a
// search for a gap.
int Database::_destination_start_index(qint64 target_desk_id, std::optional<qint64> target_folder_id) const
{
    if (target_folder_id)
        return int(query_int(_handle(),
                             QStringLiteral("SELECT count(*) FROM documents WHERE parent_folder_id = ? "
                                            "AND stack_id IS NULL"),
                             *target_folder_id));
    return int(query_int(_handle(),
                         QStringLiteral("SELECT count(*) FROM documents WHERE desk_id = ? "
                                        "AND parent_folder_id IS NULL AND stack_id IS NULL"),
                         target_desk_id));
}

int Database::move_items_to_folder(qint64 folder_id, const QList<qint64>& item_ids)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    const std::optional<ItemRow> folder = get_item(folder_id);
    if (!folder || folder->item_type != QLatin1String("folder"))
        return 0;

    // Taken once before the loop, because moved rows would join the count and be added twice. With
    // three items present, the first two moved take slots 3 and 4.
    const int start = _destination_start_index(folder->desk_id, folder_id);
    int moved = 0;
    for (const qint64 id : item_ids) {
        if (id == folder_id)
            continue;
        const std::optional<ItemRow> row = get_item(id);
        if (!row || row->desk_id != folder->desk_id)
            continue;
        const bool is_document = row->item_type == QLatin1String("document");
        const bool is_stack = row->item_type == QLatin1String("stack");
        // Folders are skipped, so this method never nests one folder in another.
        if (!is_document && !is_stack)
            continue;
        // Based on the number moved so far, not the position in the list, so skipped ids leave no
        // hole in the grid.
        const QPointF slot = folder_slot(start + moved);
        if (is_document) {
            if (row->stack_id)
                exec(db, QStringLiteral("DELETE FROM stack_members WHERE member_id = ?"), id);
            exec(db,
                 QStringLiteral("UPDATE documents SET parent_folder_id = ?, stack_id = NULL, x = ?, y = ?, z = 0, "
                                "updated_at = CURRENT_TIMESTAMP WHERE id = ?"),
                 folder_id, slot.x(), slot.y(), id);
        } else {
            exec(db,
                 QStringLiteral("UPDATE documents SET parent_folder_id = ?, x = ?, y = ?, z = 0, "
                                "updated_at = CURRENT_TIMESTAMP WHERE id = ?"),
                 folder_id, slot.x(), slot.y(), id);
            // Members carry their own parent_folder_id, so they follow the stack. Their x and y
            // stay as they are, since they are not shown loose.
            exec(db,
                 QStringLiteral("UPDATE documents SET parent_folder_id = ?, updated_at = CURRENT_TIMESTAMP "
                                "WHERE stack_id = ?"),
                 folder_id, id);
        }
        ++moved;
    }
    tx.commit();
    return moved;
}

// Moves documents only, across desks if needed; folders and stacks in the list are skipped.
// Returns 0 without moving anything if the target desk is missing or the target folder is not a
// folder on that desk.
int Database::move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                         std::optional<qint64> target_folder_id)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    // Items sent to a desk that does not exist would vanish from every view.
    if (!get_desk(target_desk_id))
        return 0;
    if (target_folder_id) {
        const std::optional<ItemRow> folder = get_item(*target_folder_id);
        if (!folder || folder->item_type != QLatin1String("folder") || folder->desk_id != target_desk_id)
            return 0;
    }

    const int start = _destination_start_index(target_desk_id, target_folder_id);
    int moved = 0;
    QList<qint64> left_stacks;
    for (const qint64 id : item_ids) {
        const std::optional<ItemRow> row = get_item(id);
        if (!row || row->item_type != QLatin1String("document"))
            continue;
        // Remembers each stack once, so that it can be examined after the loop.
        if (row->stack_id) {
            if (!left_stacks.contains(*row->stack_id))
                left_stacks << *row->stack_id;
            exec(db, QStringLiteral("DELETE FROM stack_members WHERE member_id = ?"), id);
        }
        // Folders and desks use different spacing, so the slot function has to match the
        // destination.
        const QPointF slot = target_folder_id ? folder_slot(start + moved) : desk_slot(start + moved);
        exec(db,
             QStringLiteral("UPDATE documents SET desk_id = ?, parent_folder_id = ?, stack_id = NULL, x = ?, y = ?, "
                            "z = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?"),
             target_desk_id, target_folder_id, slot.x(), slot.y(), id);
        ++moved;
    }
    // Checked only after all moves, when the final member counts are known. If two of three
    // members leave, the stack stays with one; if all three leave, its row is removed.
    for (const qint64 stack_id : left_stacks) {
        if (stack_member_count(stack_id) == 0)
            exec(db, QStringLiteral("DELETE FROM documents WHERE id = ? AND item_type = 'stack'"), stack_id);
    }
    tx.commit();
    return moved;
}

int Database::move_documents_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id)
{
    return move_documents_to_location(item_ids, target_desk_id, std::nullopt);
}

// Copies documents to the top level of the target desk and returns the new ids in input order. The
// originals stay as they are, and the copies share their file_path, so no file is duplicated. A
// missing desk gives an empty list.
QList<qint64> Database::copy_documents_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    QList<qint64> created;
    if (!get_desk(target_desk_id))
        return created;

    const int start = _destination_start_index(target_desk_id, std::nullopt);
    for (const qint64 id : item_ids) {
        const std::optional<ItemRow> row = get_item(id);
        if (!row || row->item_type != QLatin1String("document"))
            continue;
        // The number of copies made so far plays the part that the moved counter has in the move
        // methods. With six loose items on the desk, the first copy takes slot 6, at (270, 360).
        const QPointF slot = desk_slot(start + int(created.size()));
        // Folder and stack are set to NULL, so a copy of a stacked document lies loose. Scale,
        // tags, memo, colour and flags are carried over; a new column that copies should keep must
        // be added both here and to the bound values.
        exec(db,
             QStringLiteral("INSERT INTO documents (desk_id, item_type, parent_folder_id, stack_id, x, y, z, "
                            "updated_at, file_path, display_name, scale, tags, memo, color_label, favorite, "
                            "important, unread) "
                            "VALUES (?, 'document', NULL, NULL, ?, ?, 0, CURRENT_TIMESTAMP, "
                            "?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             target_desk_id, slot.x(), slot.y(), row->file_path, row->display_name, row->scale, row->tags,
             row->memo, row->color_label, row->favorite, row->important, row->unread);
        created << sqlite3_last_insert_rowid(db);
    }
    tx.commit();
    return created;
}
