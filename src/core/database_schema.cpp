// Opening the catalogue, creating its schema and migrating older files to it.

#include "core/database_sql.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

using namespace database_sql;

namespace {

// Columns added to a first-generation `documents` table, in this order.
struct AddedColumn {
    const char* name;
    const char* declaration;
};
constexpr AddedColumn ADDED_COLUMNS[] = {
    {"desk_id", "INTEGER NOT NULL DEFAULT 1"},
    {"item_type", "TEXT NOT NULL DEFAULT 'document'"},
    {"parent_folder_id", "INTEGER"},
    {"stack_id", "INTEGER"},
    {"z", "REAL NOT NULL DEFAULT 0"},
    {"tags", "TEXT NOT NULL DEFAULT ''"},
    {"memo", "TEXT NOT NULL DEFAULT ''"},
    {"color_label", "TEXT NOT NULL DEFAULT ''"},
    {"favorite", "INTEGER NOT NULL DEFAULT 0"},
    {"important", "INTEGER NOT NULL DEFAULT 0"},
    {"unread", "INTEGER NOT NULL DEFAULT 0"},
    {"updated_at", "TEXT"},
};

} // namespace

namespace {

// Failures that mean "this catalogue cannot be written now" rather than "this
// is no catalogue": a write-protected file or folder, a lock held beyond the
// busy time-out.
bool is_write_refusal(int code)
{
    switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

bool is_lock_failure(int code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// The file and its folder (where the journal goes) can both be written.
bool can_write_beside(const QString& path)
{
    const QFileInfo file(path);
    return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
}

} // namespace

const QString Database::READ_ONLY_MESSAGE = QStringLiteral(
    "カタログが読み取り専用で開かれているため、変更できません。");
const QString Database::MISSING_DESK_MESSAGE = QStringLiteral(
    "対象のデスクが見つかりません。別の画面で削除された可能性があります。変更は保存されていません。");
const QString Database::MISSING_FOLDER_MESSAGE = QStringLiteral(
    "対象のフォルダーが見つかりません。別の画面で削除された可能性があります。変更は保存されていません。");
const QString Database::MISSING_DOCUMENT_MESSAGE = QStringLiteral(
    "対象の文書が見つかりません。別の画面で削除された可能性があります。変更は保存されていません。");

Database::Database(const QString& path, WhenUnwritable when_unwritable) : m_path(path)
{
    const bool in_memory = path == QLatin1String(":memory:");
    const bool may_read_only = when_unwritable == WhenUnwritable::OpenReadOnly && !in_memory
        && QFileInfo(path).isFile();
    QString reason;
    if (may_read_only && !can_write_beside(path)) {
        reason = QStringLiteral("カタログのファイルまたはフォルダーに書き込めないため");
    } else {
        try {
            if (!in_memory) {
                const QString folder = QFileInfo(path).absolutePath();
                if (!QDir().mkpath(folder))
                    throw DatabaseError(QStringLiteral("cannot create folder %1").arg(folder));
            }
            _open(false, false);
            return;
        } catch (const DatabaseError& e) {
            if (!may_read_only || !is_write_refusal(e.code()))
                throw;
            reason = is_lock_failure(e.code())
                ? QStringLiteral("カタログが別のプログラムにロックされているため")
                : QStringLiteral("カタログに書き込めないため");
        }
    }
    // A protected file without a write-ahead log beside it is read as it
    // stands, so that not even the log's index is made beside it. With a log
    // (left by a crash, or a writer holding the lock) SQLite reads both.
    const bool log_beside = QFileInfo::exists(path + QStringLiteral("-wal"));
    try {
        _open(true, !log_beside);
    } catch (const DatabaseError& e) {
        // A log that cannot be opened beside a protected file.
        if (!log_beside || !is_write_refusal(e.code()) || is_lock_failure(e.code()))
            throw;
        _open(true, true);
    }
    m_read_only = true;
    m_read_only_reason = reason + QStringLiteral("、読み取り専用で開いています。変更する操作は使用できません。");
}

void Database::_open(bool read_only, bool immutable)
{
    const bool in_memory = m_path == QLatin1String(":memory:");
    QByteArray name = m_path.toUtf8();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (read_only) {
        QUrl uri = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath());
        uri.setQuery(immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
        name = uri.toEncoded();
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw DatabaseError(message, code);
    }
    m_db = db;
    try {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
        // Read the schema, and check the whole file, before anything is
        // written: a file that is not a database, or a damaged one, fails here
        // and is never touched.
        query_int(m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        {
            Statement check(m_db, QStringLiteral("PRAGMA quick_check(1)"));
            const QString verdict = check.step() ? check.text(0) : QString();
            if (verdict != QLatin1String("ok"))
                throw DatabaseError(QStringLiteral("the catalogue is damaged: %1").arg(verdict), SQLITE_CORRUPT);
        }
        if (read_only) {
            _check_current_schema();
            return;
        }
        exec(m_db, "PRAGMA foreign_keys = ON");
        _create_and_migrate_schema();
        // Every drag step commits a position: with a write-ahead log and
        // NORMAL sync a commit costs no fsync, and the catalogue stays
        // consistent after a crash (a power cut may lose the last moves).
        // Switched on only once the schema step has succeeded, so a file
        // that fails to open stays as it was.
        if (!in_memory) {
            exec(m_db, "PRAGMA journal_mode = WAL");
            exec(m_db, "PRAGMA synchronous = NORMAL");
        }
    } catch (...) {
        close();
        throw;
    }
}

void Database::_check_current_schema() const
{
    bool current = _table_exists(QStringLiteral("desks")) && _table_exists(QStringLiteral("stack_members"))
        && _table_exists(QStringLiteral("documents")) && !_documents_has_unique_file_path();
    if (current) {
        QSet<QString> columns;
        Statement st(_handle(), QStringLiteral("PRAGMA table_info(documents)"));
        while (st.step())
            columns.insert(st.text(1).toLower());
        for (const char* column : ITEM_COLUMNS)
            current = current && columns.contains(QString::fromLatin1(column));
    }
    if (!current)
        throw DatabaseError(QStringLiteral("the catalogue cannot be written and needs an update of its tables"));
}

Database::~Database()
{
    close();
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

sqlite3* Database::_handle() const
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("the catalogue is closed"));
    return m_db;
}

sqlite3* Database::_writable_handle() const
{
    sqlite3* db = _handle();
    if (m_read_only)
        throw DatabaseError(READ_ONLY_MESSAGE, SQLITE_READONLY);
    return db;
}

bool Database::_table_exists(const QString& table_name) const
{
    return query_int(_handle(),
                     QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? "
                                    "COLLATE NOCASE"),
                     table_name) > 0;
}

void Database::_create_and_migrate_schema()
{
    sqlite3* db = _handle();
    // Foreign keys cannot be switched inside a transaction, so the rebuild's
    // switch happens around it (a file without `documents` gets the
    // first-generation table below, which is then rebuilt). No table
    // declares one.
    const bool rebuild = _table_exists(QStringLiteral("documents")) ? _documents_has_unique_file_path()
                                                                    : !_table_exists(QStringLiteral("documents_new"));
    if (rebuild)
        exec(db, "PRAGMA foreign_keys = OFF");

    // The whole step commits once: creating, extending, rebuilding and the
    // fix-ups. A file on which any of it fails is left as it was, and an
    // interrupted rebuild runs again at the next open.
    Transaction tx(db);
    exec(db, "CREATE TABLE IF NOT EXISTS desks ("
             "id INTEGER PRIMARY KEY AUTOINCREMENT, "
             "name TEXT NOT NULL UNIQUE, "
             "background TEXT NOT NULL DEFAULT 'beige', "
             "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");
    // A rebuild whose old table was already dropped: its complete copy
    // becomes the table, rather than an empty one beside it.
    if (!_table_exists(QStringLiteral("documents")) && _table_exists(QStringLiteral("documents_new")))
        exec(db, "ALTER TABLE documents_new RENAME TO documents");
    exec(db, "CREATE TABLE IF NOT EXISTS documents ("
             "id INTEGER PRIMARY KEY AUTOINCREMENT, "
             "file_path TEXT NOT NULL UNIQUE, "
             "display_name TEXT NOT NULL, "
             "x REAL NOT NULL DEFAULT 40, "
             "y REAL NOT NULL DEFAULT 40, "
             "scale REAL NOT NULL DEFAULT 1.0, "
             "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");

    QSet<QString> existing;
    {
        Statement st(db, QStringLiteral("PRAGMA table_info(documents)"));
        while (st.step())
            existing.insert(st.text(1).toLower());
    }
    for (const AddedColumn& column : ADDED_COLUMNS) {
        if (!existing.contains(QString::fromLatin1(column.name)))
            exec(db, QStringLiteral("ALTER TABLE documents ADD COLUMN %1 %2")
                         .arg(QLatin1String(column.name), QLatin1String(column.declaration)));
    }
    if (_documents_has_unique_file_path())
        _rebuild_documents_without_unique_file_path();
    _create_indexes();
    exec(db, "CREATE TABLE IF NOT EXISTS stack_members ("
             "stack_id INTEGER NOT NULL, "
             "member_id INTEGER NOT NULL UNIQUE, "
             "position_index INTEGER NOT NULL DEFAULT 0, "
             "PRIMARY KEY (stack_id, member_id))");
    _create_fulltext_tables();
    if (query_int(db, QStringLiteral("SELECT count(*) FROM desks")) == 0)
        exec(db, QStringLiteral("INSERT INTO desks (name, background) VALUES (?, 'beige')"),
             QString::fromUtf8(DEFAULT_DESK_NAME));
    exec(db, "UPDATE documents SET desk_id = 1 WHERE desk_id IS NULL OR desk_id = 0");
    exec(db, "UPDATE documents SET updated_at = created_at WHERE updated_at IS NULL OR updated_at = ''");
    tx.commit();

    if (rebuild)
        exec(db, "PRAGMA foreign_keys = ON");
}

bool Database::_documents_has_unique_file_path() const
{
    Statement st(_handle(), QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = "
                                           "'documents' COLLATE NOCASE"));
    if (!st.step() || st.is_null(0))
        return false;
    const QString sql = st.text(0).toUpper().simplified();
    if (sql.isEmpty())
        return false;
    return sql.contains(QLatin1String("FILE_PATH TEXT NOT NULL UNIQUE"))
        || sql.contains(QLatin1String("UNIQUE(FILE_PATH)")) || sql.contains(QLatin1String("UNIQUE (FILE_PATH)"));
}

void Database::_rebuild_documents_without_unique_file_path()
{
    sqlite3* db = _handle();
    exec(db, "DROP TABLE IF EXISTS documents_new");
    _create_documents_table(QStringLiteral("documents_new"));
    const QString columns = column_list();
    exec(db, QStringLiteral("INSERT INTO documents_new (%1) SELECT %1 FROM documents").arg(columns));
    // Carry the highest id ever assigned over, so ids of deleted rows stay unused.
    const qint64 used = query_int(
        db, QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'documents' COLLATE NOCASE"));
    if (used > query_int(db, QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence "
                                            "WHERE name = 'documents_new'"))) {
        exec(db, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'documents_new'"));
        exec(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('documents_new', ?)"), used);
    }
    exec(db, "DROP TABLE documents");
    exec(db, "ALTER TABLE documents_new RENAME TO documents");
}

void Database::_create_documents_table(const QString& table_name)
{
    // The name is always one of these constants, never outside input.
    if (table_name != QLatin1String("documents") && table_name != QLatin1String("documents_new"))
        throw DatabaseError(QStringLiteral("unexpected table name %1").arg(table_name));
    exec(_handle(), QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                   "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "file_path TEXT NOT NULL, "
                                   "display_name TEXT NOT NULL, "
                                   "x REAL NOT NULL DEFAULT 40, "
                                   "y REAL NOT NULL DEFAULT 40, "
                                   "scale REAL NOT NULL DEFAULT 1.0, "
                                   "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                                   "desk_id INTEGER NOT NULL DEFAULT 1, "
                                   "item_type TEXT NOT NULL DEFAULT 'document', "
                                   "parent_folder_id INTEGER, "
                                   "stack_id INTEGER, "
                                   "z REAL NOT NULL DEFAULT 0, "
                                   "tags TEXT NOT NULL DEFAULT '', "
                                   "memo TEXT NOT NULL DEFAULT '', "
                                   "color_label TEXT NOT NULL DEFAULT '', "
                                   "favorite INTEGER NOT NULL DEFAULT 0, "
                                   "important INTEGER NOT NULL DEFAULT 0, "
                                   "unread INTEGER NOT NULL DEFAULT 0, "
                                   "updated_at TEXT)")
                        .arg(table_name));
}

void Database::_create_indexes()
{
    sqlite3* db = _handle();
    exec(db, "CREATE INDEX IF NOT EXISTS idx_documents_file_path ON documents (file_path)");
    exec(db, "CREATE INDEX IF NOT EXISTS idx_documents_desk_parent ON documents (desk_id, parent_folder_id, stack_id)");
}
