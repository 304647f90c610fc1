// The catalogue's full-text index: the text of every page of the PDFs on the
// desks, folded for search, in an FTS5 table with the trigram tokenizer
// (substrings of three characters and more, Japanese included, without a
// word splitter).

#include "core/database_sql.h"

#include <QSet>

#include <bit>

using namespace database_sql;

namespace {

// A page's row is its file's id times this, plus the page's index: a file's
// pages are one range of rows, removed together.
constexpr qint64 PAGES_PER_FILE = qint64(1) << 20;

// `text` as a literal for LIKE … ESCAPE '\'.
QString like_pattern(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// `text` as one FTS5 phrase: no part of it is read as query syntax.
QString fts_phrase(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Boxes as four little-endian floats each (left, top, right, bottom).
QByteArray boxes_blob(const std::vector<QRectF>& boxes)
{
    QByteArray blob;
    blob.reserve(qsizetype(boxes.size()) * 16);
    for (const QRectF& box : boxes) {
        for (const double v : { box.left(), box.top(), box.right(), box.bottom() }) {
            const quint32 bits = std::bit_cast<quint32>(float(box.isNull() ? 0.0 : v));
            for (int k = 0; k < 4; ++k) {
                blob += char((bits >> (8 * k)) & 0xff);
            }
        }
    }
    return blob;
}

std::vector<QRectF> boxes_from_blob(const QByteArray& blob)
{
    std::vector<QRectF> boxes;
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    for (qsizetype at = 0; at + 16 <= blob.size(); at += 16) {
        float v[4];
        for (int n = 0; n < 4; ++n) {
            quint32 bits = 0;
            for (int k = 0; k < 4; ++k) {
                bits |= quint32(bytes[at + 4 * n + k]) << (8 * k);
            }
            v[n] = std::bit_cast<float>(bits);
        }
        const QRectF box(QPointF(v[0], v[1]), QPointF(v[2], v[3]));
        boxes.push_back(box.isEmpty() ? QRectF() : box);
    }
    return boxes;
}

} // namespace

void Database::_create_fulltext_tables()
{
    sqlite3* db = _handle();
    exec(db,
        "CREATE TABLE IF NOT EXISTS fulltext_files ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "file_path TEXT NOT NULL UNIQUE, "
        "modified_ns INTEGER NOT NULL, "
        "size INTEGER NOT NULL, "
        "page_count INTEGER NOT NULL DEFAULT 0, "
        "failure TEXT NOT NULL DEFAULT '')");
    exec(db,
        "CREATE VIRTUAL TABLE IF NOT EXISTS fulltext_pages USING fts5("
        "folded, text UNINDEXED, source UNINDEXED, confidence UNINDEXED, boxes UNINDEXED, "
        "tokenize = 'trigram')");
    // A file's entries go with the last document row that refers to it.
    for (const char* event : { "DELETE", "UPDATE OF file_path" }) {
        exec(db,
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS fulltext_forget_%1 AFTER %2 ON documents "
                           "WHEN NOT EXISTS (SELECT 1 FROM documents WHERE file_path = OLD.file_path) "
                           "BEGIN "
                           "DELETE FROM fulltext_pages WHERE rowid >= (SELECT id FROM fulltext_files "
                           "WHERE file_path = OLD.file_path) * %3 AND rowid < (SELECT id FROM fulltext_files "
                           "WHERE file_path = OLD.file_path) * %3 + %3; "
                           "DELETE FROM fulltext_files WHERE file_path = OLD.file_path; "
                           "END")
                .arg(QLatin1String(event[0] == 'D' ? "deleted" : "moved"), QLatin1String(event))
                .arg(PAGES_PER_FILE));
    }
}

bool Database::has_fulltext() const
{
    return _table_exists(QStringLiteral("fulltext_files")) && _table_exists(QStringLiteral("fulltext_pages"));
}

std::optional<FulltextFile> Database::fulltext_file(const QString& path) const
{
    if (!has_fulltext())
        return std::nullopt;
    Statement st(_handle(),
        QStringLiteral("SELECT modified_ns, size, page_count, failure FROM fulltext_files "
                       "WHERE file_path = ?"));
    st.bind_all(path);
    if (!st.step())
        return std::nullopt;
    return FulltextFile { path, st.int64(0), st.int64(1), int(st.int64(2)), st.text(3) };
}

QHash<QString, FulltextFile> Database::fulltext_files() const
{
    QHash<QString, FulltextFile> files;
    if (!has_fulltext())
        return files;
    Statement st(_handle(), QStringLiteral("SELECT file_path, modified_ns, size, page_count, failure FROM fulltext_files"));
    while (st.step()) {
        const QString path = st.text(0);
        files.insert(path, FulltextFile { path, st.int64(1), st.int64(2), int(st.int64(3)), st.text(4) });
    }
    return files;
}

void Database::store_fulltext(const FulltextFile& file, const std::vector<FulltextPage>& pages)
{
    sqlite3* db = _writable_handle();
    Transaction tx(db);
    // Only files a document still refers to are kept.
    if (query_int(db, QStringLiteral("SELECT count(*) FROM documents WHERE file_path = ?"), file.path) == 0)
        return;
    const qint64 old_id = query_int(db, QStringLiteral("SELECT id FROM fulltext_files WHERE file_path = ?"), file.path);
    if (old_id > 0) {
        exec(db, QStringLiteral("DELETE FROM fulltext_pages WHERE rowid >= ? AND rowid < ?"), old_id * PAGES_PER_FILE,
            (old_id + 1) * PAGES_PER_FILE);
        exec(db, QStringLiteral("DELETE FROM fulltext_files WHERE id = ?"), old_id);
    }
    exec(db,
        QStringLiteral("INSERT INTO fulltext_files (file_path, modified_ns, size, page_count, failure) "
                       "VALUES (?, ?, ?, ?, ?)"),
        file.path, qint64(file.modified_ns), qint64(file.size), file.page_count, file.failure);
    const qint64 id = sqlite3_last_insert_rowid(db);
    Statement insert(db,
        QStringLiteral("INSERT INTO fulltext_pages (rowid, folded, text, source, confidence, boxes) "
                       "VALUES (?, ?, ?, ?, ?, ?)"));
    for (const FulltextPage& page : pages) {
        if (page.page < 0 || page.page >= PAGES_PER_FILE || page.folded.isEmpty())
            continue;
        insert.rebind_all(id * PAGES_PER_FILE + page.page, page.folded, page.text, page.source, page.confidence,
            boxes_blob(page.boxes));
        insert.run();
    }
    tx.commit();
}

std::optional<FulltextPage> Database::fulltext_page(const QString& path, int page) const
{
    if (!has_fulltext() || page < 0 || page >= PAGES_PER_FILE)
        return std::nullopt;
    Statement st(_handle(),
        QStringLiteral("SELECT p.folded, p.text, p.source, p.confidence, p.boxes "
                       "FROM fulltext_files f JOIN fulltext_pages p ON p.rowid = f.id * ? + ? "
                       "WHERE f.file_path = ?"));
    st.bind_all(PAGES_PER_FILE, page, path);
    if (!st.step())
        return std::nullopt;
    FulltextPage out;
    out.page = page;
    out.folded = st.text(0);
    out.text = st.text(1);
    out.source = st.text(2);
    out.confidence = st.real(3);
    out.boxes = boxes_from_blob(st.blob(4));
    return out;
}

QList<FulltextHit> Database::search_fulltext(const QString& folded_query) const
{
    QList<FulltextHit> hits;
    if (folded_query.isEmpty() || !has_fulltext())
        return hits;
    // Trigrams need three characters; shorter queries scan the same table.
    const bool short_query = folded_query.toUcs4().size() < 3;
    // The first matching page of each file is chosen inside SQLite; only
    // those rows' texts are read.
    const QString sql
        = QStringLiteral("SELECT f.file_path, f.modified_ns, f.size, f.page_count, f.failure, p.rowid, p.text, "
                         "p.source FROM (SELECT min(rowid) AS first FROM fulltext_pages WHERE %2 "
                         "GROUP BY rowid / %1) AS m JOIN fulltext_pages p ON p.rowid = m.first "
                         "JOIN fulltext_files f ON f.id = m.first / %1 ORDER BY m.first")
              .arg(PAGES_PER_FILE)
              .arg(short_query ? QStringLiteral("folded LIKE ? ESCAPE '\\'") : QStringLiteral("fulltext_pages MATCH ?"));
    Statement st(_handle(), sql);
    st.bind_all(short_query ? like_pattern(folded_query) : fts_phrase(folded_query));
    while (st.step()) {
        FulltextHit hit;
        hit.file = FulltextFile { st.text(0), st.int64(1), st.int64(2), int(st.int64(3)), st.text(4) };
        hit.page = int(st.int64(5) % PAGES_PER_FILE);
        hit.text = st.text(6);
        hit.source = st.text(7);
        hits.append(hit);
    }
    return hits;
}

QStringList Database::indexable_files() const
{
    QStringList paths;
    Statement st(_handle(),
        QStringLiteral("SELECT file_path FROM documents WHERE item_type = 'document' "
                       "AND lower(file_path) LIKE '%.pdf' GROUP BY file_path ORDER BY min(id)"));
    while (st.step())
        paths << st.text(0);
    return paths;
}
