/*
 * Wraps the SQLite C interface for the catalogue code: statements that finalize themselves, a
 * transaction that rolls back unless committed, and readers that turn result rows into ItemRow and
 * DeskRow. A statement is prepared, bound from left to right, then stepped or run, and must be
 * reset before it is bound again. Columns are read by position, so a SELECT for read_item has to
 * list them as column_list does. Failed prepares, binds and steps surface as DatabaseError with
 * SQLite's extended code.
 */
#pragma once

// Internal to the catalogue (database.cpp, database_schema.cpp): prepared statements,
// transactions and the column order of `documents`.

#include "core/database.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <sqlite3.h>

namespace database_sql {

// Columns of `documents` in their final order; ItemRow is read in this order.
constexpr const char* ITEM_COLUMNS[] = {
    "id",        "file_path", "display_name",     "x",        "y",    "scale",       "created_at",
    "desk_id",   "item_type", "parent_folder_id", "stack_id", "z",    "tags",        "memo",
    "color_label", "favorite", "important",       "unread",   "updated_at",
};

// The prefix goes before each name, so "d." gives "d.id, d.file_path, ..." for a query with a
// table alias.
inline QString column_list(const char* prefix = "")
{
    QStringList names;
    for (const char* name : ITEM_COLUMNS)
        names << QString::fromLatin1(prefix) + QString::fromLatin1(name);
    return names.join(QStringLiteral(", "));
}

// Must be called straight after the failing call, since the next call on the connection replaces
// its message and code.
[[noreturn]] inline void throw_error(sqlite3* db)
{
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

// A prepared statement with bound parameters (1-based, in order of binding).
class Statement {
public:
    Statement(sqlite3* db, const QString& sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        // Only the first statement in the text is compiled. On failure SQLite leaves m_stmt null,
        // so nothing leaks although the destructor does not run.
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw_error(db);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    template <typename... Args>
    Statement& bind_all(const Args&... args)
    {
        (bind(args), ...);
        return *this;
    }

    // The index is raised before use, so the first bind fills parameter 1.
    void bind(qint64 value) { check(sqlite3_bind_int64(m_stmt, ++m_index, value)); }
    // Without this overload an int argument would be ambiguous between qint64 and double.
    void bind(int value) { check(sqlite3_bind_int64(m_stmt, ++m_index, value)); }
    void bind(double value) { check(sqlite3_bind_double(m_stmt, ++m_index, value)); }
    void bind(const char* value) { bind(QString::fromUtf8(value)); }
    void bind(const QString& value)
    {
        const QByteArray text = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as `text` is gone once this returns. A
        // null QString is stored as empty text, not as NULL.
        check(sqlite3_bind_text(m_stmt, ++m_index, text.constData(), int(text.size()), SQLITE_TRANSIENT));
    }
    void bind(const QByteArray& value)
    {
        check(sqlite3_bind_blob(m_stmt, ++m_index, value.constData(), int(value.size()), SQLITE_TRANSIENT));
    }
    void bind(std::nullopt_t) { check(sqlite3_bind_null(m_stmt, ++m_index)); }
    template <typename T>
    void bind(const std::optional<T>& value)
    {
        if (value)
            bind(*value);
        else
            bind(std::nullopt);
    }
    void bind(const QVariant& value)
    {
        // True for an invalid variant, such as an empty optional in a row. In Qt 6 a variant
        // holding a null QString is not null, so it goes on to be bound as empty text and suits
        // NOT NULL columns.
        if (value.isNull()) {
            bind(std::nullopt);
            return;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            bind(value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            bind(value.toDouble());
            break;
        default:
            // Takes strings and all types not listed, so a QByteArray inside a variant is bound as
            // text, not as a blob.
            bind(value.toString());
        }
    }

    // Binds anew after a run, for the next row of a repeated statement.
    template <typename... Args>
    Statement& rebind_all(const Args&... args)
    {
        // Old bindings are not cleared here, in contrast to reset(): a parameter left out of
        // `args` keeps its previous value.
        sqlite3_reset(m_stmt);
        m_index = 0;
        (bind(args), ...);
        return *this;
    }

    // Advances to the next row; false when there are no more.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Does not return, which is why no value follows.
        throw_error(m_db);
    }
    void run()
    {
        // Rows that the statement yields are dropped.
        while (step()) {
        }
    }
    // Ready to run again with new values.
    void reset()
    {
        // The result is ignored because it only repeats the error of the last step, which has been
        // thrown already.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_index = 0;
    }

    bool is_null(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    double real(int col) const { return sqlite3_column_double(m_stmt, col); }
    QString text(int col) const
    {
        // Fetched before the byte count, so that the count refers to the UTF-8 form. A NULL column
        // gives a null pointer and length 0, hence a null QString.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, col));
    }
    QByteArray blob(int col) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, col));
    }
    std::optional<qint64> optional_int64(int col) const
    {
        // Keeps NULL apart from 0, which int64 alone would return for both.
        return is_null(col) ? std::nullopt : std::optional<qint64>(int64(col));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw_error(m_db);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
};

// A row read in the column order of ITEM_COLUMNS, and a `desks` row read as id, name,
// background, created_at.
inline ItemRow read_item(const Statement& st)
{
    // The statement must stand on a row, that is, step() has just returned true. The numbers
    // follow ITEM_COLUMNS and have to change together with it and with item_value.
    ItemRow row;
    row.id = st.int64(0);
    row.file_path = st.text(1);
    row.display_name = st.text(2);
    row.x = st.real(3);
    row.y = st.real(4);
    row.scale = st.real(5);
    row.created_at = st.text(6);
    row.desk_id = st.int64(7);
    row.item_type = st.text(8);
    row.parent_folder_id = st.optional_int64(9);
    row.stack_id = st.optional_int64(10);
    row.z = st.real(11);
    row.tags = st.text(12);
    row.memo = st.text(13);
    row.color_label = st.text(14);
    row.favorite = int(st.int64(15));
    row.important = int(st.int64(16));
    row.unread = int(st.int64(17));
    // NULL leaves the field unset, so a restored row gets NULL again rather than empty text.
    if (!st.is_null(18))
        row.updated_at = st.text(18);
    return row;
}

inline QList<ItemRow> read_items(Statement& st)
{
    QList<ItemRow> rows;
    while (st.step())
        rows << read_item(st);
    return rows;
}

inline DeskRow read_desk(const Statement& st)
{
    DeskRow row;
    row.id = st.int64(0);
    row.name = st.text(1);
    row.background = st.text(2);
    row.created_at = st.text(3);
    return row;
}

// Takes no parameters, but runs every statement in the text.
inline void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw_error(db);
}

template <typename... Args>
void exec(sqlite3* db, const QString& sql, const Args&... args)
{
    // The temporary is finalized at the end of this line, so no open statement remains.
    Statement(db, sql).bind_all(args...).run();
}

template <typename... Args>
qint64 query_int(sqlite3* db, const QString& sql, const Args&... args)
{
    Statement st(db, sql);
    st.bind_all(args...);
    // A missing row and a NULL both give 0, like a real 0, so callers cannot tell them apart.
    return st.step() ? st.int64(0) : 0;
}

// BEGIN … COMMIT; rolled back when left without commit (an exception).
class Transaction {
public:
    // IMMEDIATE takes the write lock at once, so a lock held elsewhere fails here and not halfway
    // through the changes. It cannot be nested, as SQLite refuses a BEGIN inside a transaction.
    explicit Transaction(sqlite3* db) : m_db(db) { exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        // SQLite rolls back by itself after some errors, such as a full disk; autocommit is then
        // on again and there is nothing left to undo. The result of ROLLBACK is ignored because a
        // destructor must not throw.
        if (!m_committed && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        exec(m_db, "COMMIT");
        // Set only after COMMIT has succeeded, so a failed one is still rolled back by the
        // destructor.
        m_committed = true;
    }

private:
    sqlite3* m_db;
    bool m_committed = false;
};

} // namespace database_sql
