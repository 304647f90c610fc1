#pragma once

// Helpers shared by the catalogue tests: a direct connection to the catalogue
// file (to build old layouts, plant failures and read back what is stored) and
// small readers of ItemRow.

#include "core/database.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

#include <sqlite3.h>
#include <stdexcept>

class RawDb {
public:
    explicit RawDb(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs one or more statements.
    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(message + " in: " + sql.toStdString());
        }
    }

    // Every row as texts; NULL is shown as "<null>".
    QList<QStringList> rows(const QString& sql) const
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in: " + sql.toStdString());
        QList<QStringList> result;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL)
                    row << QStringLiteral("<null>");
                else
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                             sqlite3_column_bytes(st, c));
            }
            result << row;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in: " + sql.toStdString());
        return result;
    }

    QStringList column(const QString& sql) const
    {
        QStringList values;
        for (const QStringList& row : rows(sql))
            values << row.value(0);
        return values;
    }

    QString value(const QString& sql) const { return column(sql).value(0); }

private:
    sqlite3* m_db = nullptr;
};

// All that the catalogue holds, as text: the schema entries and every row of
// every table (including the autoincrement counters; a virtual table's rows
// are those of the tables that store it).
inline QString catalogue_snapshot(const QString& path)
{
    RawDb db(path);
    QStringList lines;
    const QStringList tables = db.column(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name"));
    for (const QStringList& row :
         db.rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")))
        lines << row.join(QLatin1Char('|'));
    for (const QString& table : tables) {
        lines << QStringLiteral("== ") + table;
        for (const QStringList& row : db.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(table)))
            lines << row.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The names of the files in a folder (hidden ones too): what lies beside a catalogue.
inline QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

inline QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// An ItemRow's fields by column name; empty optionals become null variants.
inline QVariantMap item_fields(const ItemRow& row)
{
    auto opt = [](const auto& value) { return value ? QVariant(*value) : QVariant(); };
    return {
        {"id", row.id},
        {"file_path", row.file_path},
        {"display_name", row.display_name},
        {"x", row.x},
        {"y", row.y},
        {"scale", row.scale},
        {"created_at", row.created_at},
        {"desk_id", row.desk_id},
        {"item_type", row.item_type},
        {"parent_folder_id", opt(row.parent_folder_id)},
        {"stack_id", opt(row.stack_id)},
        {"z", row.z},
        {"tags", row.tags},
        {"memo", row.memo},
        {"color_label", row.color_label},
        {"favorite", row.favorite},
        {"important", row.important},
        {"unread", row.unread},
        {"updated_at", opt(row.updated_at)},
    };
}

inline QList<qint64> item_ids(const QList<ItemRow>& rows)
{
    QList<qint64> ids;
    for (const ItemRow& row : rows)
        ids << row.id;
    return ids;
}

inline bool is_timestamp(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    return pattern.match(text).hasMatch();
}

inline bool is_uuid_path(const QString& text, const QString& prefix)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return text.startsWith(prefix) && uuid.match(text.mid(prefix.size())).hasMatch();
}

// Every row of the desks, documents and stack_members tables as text, in id
// order: the catalogue's content without its schema and counters.
inline QString catalogue_rows(const QString& path)
{
    RawDb db(path);
    QStringList lines;
    for (const char* table : {"desks", "documents", "stack_members"}) {
        lines << QStringLiteral("== ") + QString::fromLatin1(table);
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table));
        for (const QStringList& row : db.rows(sql))
            lines << row.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}
