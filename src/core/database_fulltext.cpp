// The catalogue's full-text index: the text of every page of the PDFs on the
// desks, folded for search, in an FTS5 table with the trigram tokenizer
// (substrings of three characters and more, Japanese included, without a
// word splitter). Queries of one or two characters use a second FTS5 table
// holding the same text one character per token.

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

// The characters table's tokenizer: every character but the separating
// space is a token.
constexpr const char* CHARS_TOKENIZER
    = "unicode61 remove_diacritics 0 categories 'L* M* N* P* S* Z* C*' separators ' '";

// `folded` one character per token: characters separated by spaces, a space
// of the text written as U+3000 (folding leaves none of those in the text).
QString chars_of(const QString& folded)
{
    QString out;
    out.reserve(folded.size() * 2);
    for (qsizetype at = 0; at < folded.size(); ++at) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        const QChar c = folded.at(at);
        if (c == QLatin1Char(' ')) {
            out += QChar(0x3000);
        } else {
            out += c;
            if (c.isHighSurrogate() && at + 1 < folded.size())
                out += folded.at(++at);
        }
    }
    return out;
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
    const bool had_chars = _table_exists(QStringLiteral("fulltext_chars"));
    exec(db,
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS fulltext_chars USING fts5(chars, tokenize = \"%1\")")
            .arg(QLatin1String(CHARS_TOKENIZER)));
    // A file's entries go with the last document row that refers to it.
    // Triggers of catalogues from before the characters table are replaced.
    for (const char* event : { "DELETE", "UPDATE OF file_path" }) {
        const QString name = QLatin1String(event[0] == 'D' ? "fulltext_forget_deleted" : "fulltext_forget_moved");
        Statement existing(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
        existing.bind_all(name);
        if (existing.step() && existing.text(0).contains(QLatin1String("fulltext_chars")))
            continue;
        exec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name));
        exec(db,
            QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON documents "
                           "WHEN NOT EXISTS (SELECT 1 FROM documents WHERE file_path = OLD.file_path) "
                           "BEGIN "
                           "DELETE FROM fulltext_pages WHERE rowid >= (SELECT id FROM fulltext_files "
                           "WHERE file_path = OLD.file_path) * %3 AND rowid < (SELECT id FROM fulltext_files "
                           "WHERE file_path = OLD.file_path) * %3 + %3; "
                           "DELETE FROM fulltext_chars WHERE rowid >= (SELECT id FROM fulltext_files "
                           "WHERE file_path = OLD.file_path) * %3 AND rowid < (SELECT id FROM fulltext_files "
                           "WHERE file_path = OLD.file_path) * %3 + %3; "
                           "DELETE FROM fulltext_files WHERE file_path = OLD.file_path; "
                           "END")
                .arg(name, QLatin1String(event))
                .arg(PAGES_PER_FILE));
    }
    // The characters table is filled from the pages when it is new, or when
    // its newest entry is not the pages' newest (an index written by a
    // program without it).
    const auto last_row = [db](const char* table) {
        return query_int(db, QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid DESC LIMIT 1").arg(QLatin1String(table)));
    };
    if (!had_chars || last_row("fulltext_chars") != last_row("fulltext_pages")) {
        exec(db, QStringLiteral("DELETE FROM fulltext_chars"));
        Statement read(db, QStringLiteral("SELECT rowid, folded FROM fulltext_pages"));
        Statement insert(db, QStringLiteral("INSERT INTO fulltext_chars (rowid, chars) VALUES (?, ?)"));
        while (read.step()) {
            insert.rebind_all(read.int64(0), chars_of(read.text(1)));
            insert.run();
        }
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
        for (const char* table : { "fulltext_pages", "fulltext_chars" }) {
            exec(db, QStringLiteral("DELETE FROM %1 WHERE rowid >= ? AND rowid < ?").arg(QLatin1String(table)),
                old_id * PAGES_PER_FILE, (old_id + 1) * PAGES_PER_FILE);
        }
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
    Statement insert_chars(db, QStringLiteral("INSERT INTO fulltext_chars (rowid, chars) VALUES (?, ?)"));
    for (const FulltextPage& page : pages) {
        if (page.page < 0 || page.page >= PAGES_PER_FILE || page.folded.isEmpty())
            continue;
        const qint64 row = id * PAGES_PER_FILE + page.page;
        insert.rebind_all(row, page.folded, page.text, page.source, page.confidence, boxes_blob(page.boxes));
        insert.run();
        insert_chars.rebind_all(row, chars_of(page.folded));
        insert_chars.run();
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
    // Trigrams need three characters; shorter queries are phrases of the
    // characters table (a catalogue opened read-only from before it scans
    // the pages).
    const bool short_query = folded_query.toUcs4().size() < 3;
    const bool by_chars = short_query && _table_exists(QStringLiteral("fulltext_chars"));
    const QString match = by_chars ? QStringLiteral("fulltext_chars WHERE fulltext_chars MATCH ?")
        : short_query              ? QStringLiteral("fulltext_pages WHERE folded LIKE ? ESCAPE '\\'")
                                   : QStringLiteral("fulltext_pages WHERE fulltext_pages MATCH ?");
    // The first matching page of each file is chosen inside SQLite.
    const QString sql
        = QStringLiteral("SELECT f.file_path, f.modified_ns, f.size, f.page_count, f.failure, m.first "
                         "FROM (SELECT min(rowid) AS first FROM %2 GROUP BY rowid / %1) AS m "
                         "JOIN fulltext_files f ON f.id = m.first / %1 ORDER BY m.first")
              .arg(PAGES_PER_FILE)
              .arg(match);
    Statement st(_handle(), sql);
    st.bind_all(by_chars          ? fts_phrase(chars_of(folded_query))
            : short_query ? like_pattern(folded_query)
                          : fts_phrase(folded_query));
    while (st.step()) {
        FulltextHit hit;
        hit.file = FulltextFile { st.text(0), st.int64(1), st.int64(2), int(st.int64(3)), st.text(4) };
        hit.page = int(st.int64(5) % PAGES_PER_FILE);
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
