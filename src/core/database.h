#pragma once

#include "core/errors.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>
#include <vector>

struct sqlite3;

// One row of the `documents` table.
struct ItemRow {
    qint64 id = 0;
    QString file_path;
    QString display_name;
    double x = 40.0;
    double y = 40.0;
    double scale = 1.0;
    QString created_at;
    qint64 desk_id = 1;
    QString item_type = QStringLiteral("document"); // "document", "folder" or "stack"
    std::optional<qint64> parent_folder_id;
    std::optional<qint64> stack_id;
    double z = 0.0;
    QString tags;
    QString memo;
    QString color_label;
    int favorite = 0;
    int important = 0;
    int unread = 0;
    std::optional<QString> updated_at;

    friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

// One row of the `desks` table.
struct DeskRow {
    qint64 id = 0;
    QString name;
    QString background = QStringLiteral("beige");
    QString created_at;

    friend bool operator==(const DeskRow&, const DeskRow&) = default;
};

// One row of the `stack_members` table.
struct StackMemberRow {
    qint64 stack_id = 0;
    qint64 member_id = 0;
    qint64 position_index = 0;

    friend bool operator==(const StackMemberRow&, const StackMemberRow&) = default;
};

// Some rows of the catalogue as they stood at one moment: desks, items, and
// every membership that names one of those items as stack or as member.
struct CatalogueRows {
    QList<DeskRow> desks;
    QList<ItemRow> items;
    QList<StackMemberRow> memberships;

    friend bool operator==(const CatalogueRows&, const CatalogueRows&) = default;
};

// The full-text index's record of one file: the state it was read in (path,
// modification time, size: a file that differs now is stale) and how the
// reading went.
struct FulltextFile {
    QString path;
    qint64 modified_ns = 0;
    qint64 size = 0;
    int page_count = 0;
    QString failure; // why the file could not be read; empty when it was
};

// One page of a file in the full-text index.
struct FulltextPage {
    int page = 0;             // 0-based
    QString text;             // as read, for showing where a word stands
    QString folded;           // fold_for_search(text), what queries match
    QString source = QStringLiteral("text"); // "text", or "ocr" for recognised text
    double confidence = 1.0;  // of recognised text, 0 … 1
    // Where each unit of `text` stands on the page (points, as displayed),
    // kept for recognised text only, which the PDF itself does not hold.
    std::vector<QRectF> boxes;
};

// The first page of a file whose text holds a query (its text is read with
// `fulltext_page` when it is shown).
struct FulltextHit {
    FulltextFile file;
    int page = 0;
};

// Rows are moved as whole blocks when lists grow.
Q_DECLARE_TYPEINFO(ItemRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(DeskRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(StackMemberRow, Q_PRIMITIVE_TYPE);

// A failure of the catalogue store. Carries SQLite's message and its extended
// result code (0 when the failure did not come from SQLite).
class DatabaseError : public UserFacingError {
public:
    explicit DatabaseError(const QString& message, int code = 0);
    int code() const { return m_code; }

private:
    int m_code;
};

// A desk name that is already taken (names are unique, case-sensitive).
class DuplicateDeskNameError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The catalogue: desks and the items placed on them, in one SQLite file.
// One connection; every writing operation is one transaction, which checks
// inside itself that the desk, folder or stack it writes into still exists
// (another connection may have removed it meanwhile).
class Database {
public:
    // What to do with a catalogue that exists but cannot be written: the file
    // or its folder is write-protected, or another program holds it locked
    // beyond the busy time-out.
    enum class WhenUnwritable {
        Fail,         // fail, as for any other failure
        OpenReadOnly, // open it read-only; every writing operation then fails
    };

    // Opens (creating if needed) the catalogue at `path` and brings its schema
    // to the current form. Throws DatabaseError when the file cannot be opened,
    // is not a database, or the schema step fails; such a file is left as it was.
    // A read-only opening reads a catalogue already in the current form and
    // writes nothing, not even beside the file.
    explicit Database(const QString& path, WhenUnwritable when_unwritable = WhenUnwritable::Fail);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void close();
    bool is_open() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    bool is_read_only() const { return m_read_only; }
    // Why the catalogue was opened read-only and what that means, one sentence
    // for the user (the tip of a disabled command); empty when writable.
    QString read_only_reason() const { return m_read_only_reason; }

    // Desks.
    QList<DeskRow> list_desks() const;
    std::optional<DeskRow> get_desk(qint64 desk_id) const;
    qint64 add_desk(const QString& name);                 // DuplicateDeskNameError
    void rename_desk(qint64 desk_id, const QString& name); // DuplicateDeskNameError
    void set_desk_background(qint64 desk_id, const QString& background);
    void delete_desk(qint64 desk_id);

    // Items.
    QList<ItemRow> list_items(qint64 desk_id, std::optional<qint64> parent_folder_id) const;
    QList<ItemRow> list_folders(qint64 desk_id) const;
    std::optional<ItemRow> get_item(qint64 item_id) const;
    qint64 add_document(qint64 desk_id, std::optional<qint64> parent_folder_id, const QString& file_path,
                        const QString& display_name, double x, double y);
    qint64 add_folder(qint64 desk_id, std::optional<qint64> parent_folder_id, const QString& name,
                      const QString& color_label, double x, double y);
    bool has_children(qint64 folder_id) const;
    // Deletes the folder when nothing lies in it, checked in the deletion's own
    // transaction; false, and nothing changed, when it holds anything.
    bool delete_empty_folder(qint64 folder_id);
    void update_position(qint64 item_id, double x, double y);
    void update_scale(qint64 item_id, double scale);
    // Sets the named columns of UPDATABLE_COLUMNS; other names are ignored.
    // A null QVariant is stored as NULL (for `stack_id`, `parent_folder_id`).
    void update_item(qint64 item_id, const QVariantMap& fields);
    void delete_item(qint64 item_id);
    // Points a document at its file's new place; the row keeps its id, tags,
    // memo and everything else. False, and nothing changed, for a row that is
    // not a document.
    bool relink_document(qint64 item_id, const QString& file_path, const QString& display_name);
    QStringList distinct_tags(std::optional<qint64> desk_id = std::nullopt) const;
    // The values of a tags text: separated by ",", "、" or ";", each trimmed, empty ones dropped.
    static QStringList split_tags(const QString& tags);

    // The full-text index. Entries of a file go when no document row refers
    // to it any more. A catalogue opened read-only from before the index has
    // none: lookups find nothing.
    bool has_fulltext() const;
    std::optional<FulltextFile> fulltext_file(const QString& path) const;
    // Every file the index holds, by path.
    QHash<QString, FulltextFile> fulltext_files() const;
    // One page as the index holds it (its boxes included); nothing when the
    // index holds no text of that page.
    std::optional<FulltextPage> fulltext_page(const QString& path, int page) const;
    // Replaces what the index holds for file.path (pages may be empty: a file
    // that failed, or has no text) in one transaction.
    void store_fulltext(const FulltextFile& file, const std::vector<FulltextPage>& pages);
    // The first page of each file whose folded text holds `folded_query`
    // (fold_query), by file path.
    QList<FulltextHit> search_fulltext(const QString& folded_query) const;
    // The PDF files the documents of every desk refer to, each once.
    QStringList indexable_files() const;

    // Folders, stacks and placement slots.
    qint64 create_stack(qint64 desk_id, std::optional<qint64> parent_folder_id, const QList<qint64>& member_ids,
                        const QString& name, double x, double y);
    int add_items_to_stack(qint64 stack_id, const QList<qint64>& member_ids);
    QList<ItemRow> list_stack_members(qint64 stack_id) const;
    int stack_member_count(qint64 stack_id) const;
    void unstack(qint64 stack_id);
    int _destination_start_index(qint64 target_desk_id, std::optional<qint64> target_folder_id) const;
    int move_items_to_folder(qint64 folder_id, const QList<qint64>& item_ids);
    int move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                   std::optional<qint64> target_folder_id = std::nullopt);
    int move_documents_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id);
    QList<qint64> copy_documents_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id);

    // Rows as they are and as they were (the desk's undo history).
    // The rows of the items and desks named, as they are now (ids without a
    // row are left out), with every membership that names one of the items.
    CatalogueRows snapshot_rows(const QList<qint64>& item_ids, const QList<qint64>& desk_ids = {}) const;
    // Every item of the desk at any depth: documents (stack members too), folders and stacks.
    QList<qint64> desk_item_ids(qint64 desk_id) const;
    // Brings every row named in either snapshot from `expected` to `target`,
    // in one transaction: rows only in `target` come back with their ids,
    // rows only in `expected` are deleted, rows in both get the columns in
    // which the two differ (other changes to them stay). False, and nothing
    // changed, when the catalogue does not hold what `expected` says (a row
    // gone, or one there already), when a desk name is taken, or when a row
    // of `target` would lie on a desk, in a folder or in a stack that is gone.
    bool restore_rows(const CatalogueRows& expected, const CatalogueRows& target);

    // Placement grids (five columns, slots counted row by row from 0) and the
    // offset of the k-th member when a stack is undone.
    static QPointF desk_slot(int index);
    static QPointF folder_slot(int index);
    static QPointF release_fan_offset(int k);

    // The only columns `update_item` writes.
    static const QStringList UPDATABLE_COLUMNS;

    // How long an operation waits for another connection's lock.
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    static constexpr const char* DEFAULT_DESK_NAME = "メインデスク";
    static constexpr const char* FOLDER_PATH_PREFIX = "quillfern://folder/";
    static constexpr const char* STACK_PATH_PREFIX = "quillfern://stack/";
    static constexpr const char* STACK_COLOR_LABEL = "#a9c7d9";

    // The texts of the failures a writing operation reports.
    static const QString READ_ONLY_MESSAGE;
    static const QString MISSING_DESK_MESSAGE;
    static const QString MISSING_FOLDER_MESSAGE;
    static const QString MISSING_DOCUMENT_MESSAGE;

private:
    sqlite3* _handle() const;
    // The connection for a writing operation; fails on a read-only catalogue.
    sqlite3* _writable_handle() const;
    void _open(bool read_only, bool immutable);
    void _check_current_schema() const;
    // Inside a writing transaction: the desk exists, and so does the folder
    // when one is named; otherwise DatabaseError.
    void _require_container(qint64 desk_id, std::optional<qint64> parent_folder_id) const;
    void _create_and_migrate_schema();
    bool _documents_has_unique_file_path() const;
    void _rebuild_documents_without_unique_file_path();
    void _create_documents_table(const QString& table_name = QStringLiteral("documents"));
    void _create_indexes();
    void _create_fulltext_tables();
    bool _table_exists(const QString& table_name) const;

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_read_only = false;
    QString m_read_only_reason;
};
