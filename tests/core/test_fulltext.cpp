// The full-text index: what it finds, when its entries go, and the indexer
// that reads PDFs on a worker thread.
#include "core/database.h"
#include "core/fulltext_indexer.h"
#include "core/text_fold.h"
#include "database_test_util.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace pdf_fixtures;

namespace {

// A PDF whose pages show `texts`, in the program's Japanese face.
void write_text_pdf(const QString& path, const QStringList& texts)
{
    // The pages follow the order of the list, so the text at index 1 ends up on page 2, which is
    // how the indexer tests know the page number to expect.
    PdfDocument doc = PdfDocument::create();
    for (const QString& text : texts) {
        pdf_builders::append_text_page(doc, A4, text, QRectF(72, 72, 300, 200), 14);
    }
    doc.save(path);
}

// Builds a page record as the index stores it. The folded form must come from the same folding
// family as the query, because search() compares folded queries with stored pages; a page with
// unfolded text would miss the kana and width cases.
FulltextPage page_of(int index, const QString& text)
{
    FulltextPage page;
    page.page = index;
    page.text = text;
    page.folded = fold_for_search(text).text;
    return page;
}

// Turns hits into "file#page" with pages counted from 1, so page index 1 of a.pdf reads "a.pdf#2".
// Sorting takes the order of the hits out of the comparison, while a hit reported twice would
// still show as a second entry.
QStringList hit_names(const QList<FulltextHit>& hits)
{
    QStringList names;
    for (const FulltextHit& hit : hits) {
        names << QStringLiteral("%1#%2").arg(QFileInfo(hit.file.path).fileName()).arg(hit.page + 1);
    }
    names.sort();
    return names;
}

} // namespace

class TestFulltext : public QObject {
    Q_OBJECT
private slots:
    void init();
    void search_data();
    void search();
    void entries_follow_the_documents();
    void old_catalogue_gains_the_index();
    void characters_follow_the_pages();
    void indexer_reads_skips_and_reads_again();
    void cancel_keeps_nothing_half_read();

private:
    // Gives a path only. The file appears when a Database is first opened on it, and opening the
    // same path again reaches the same catalogue within one test.
    QString make_catalogue();
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test runs this before each test function and before each data row, so no row sees a catalogue
// left by another. Replacing the pointer removes the previous folder.
void TestFulltext::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestFulltext::make_catalogue() { return m_dir->filePath(QStringLiteral("catalogue.db")); }

void TestFulltext::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");

    // Folding brings both kana to one form: the query matches the hiragana on page 2 of a.pdf as
    // well as the katakana on page 1 of b.pdf.
    QTest::newRow("katakana finds hiragana") << "ファイル" << QStringList { "a.pdf#2", "b.pdf#1" };
    QTest::newRow("across a line break") << "契約書の写し" << QStringList { "a.pdf#1" };
    // a.pdf has these characters on pages 1 and 3 but is reported once, with page 1, since a file
    // gives its first matching page.
    QTest::newRow("first page of a file only") << "請求" << QStringList { "a.pdf#1", "b.pdf#3" };
    QTest::newRow("two characters") << "写し" << QStringList { "a.pdf#1" };
    QTest::newRow("one character") << "写" << QStringList { "a.pdf#1" };
    QTest::newRow("latin, any case and width") << "ＩＮＶＯＩＣＥ" << QStringList { "b.pdf#3" };
    QTest::newRow("quotes are text") << "\"x\" OR y" << QStringList {};
    // As LIKE wildcards these two would match nearly any page. As plain text they match none,
    // because the percent sign in b.pdf is followed by a space.
    QTest::newRow("like wildcards are text") << "%_" << QStringList {};
    QTest::newRow("underscore is text") << "a_b" << QStringList { "b.pdf#2" };
    QTest::newRow("no hit") << "見積書" << QStringList {};
    // Both characters stand on page 1 of a.pdf, but with another between them. A lookup that
    // tested only for their presence would report a false hit here.
    QTest::newRow("two characters apart") << "請と" << QStringList {};
    QTest::newRow("two characters across a line break") << "の写" << QStringList { "a.pdf#1" };
    QTest::newRow("a character with a space") << "d 1" << QStringList { "b.pdf#2" };
    QTest::newRow("one punctuation mark") << "%" << QStringList { "b.pdf#2" };
    QTest::newRow("two marks") << "0%" << QStringList { "b.pdf#2" };
    QTest::newRow("a quote") << "\"" << QStringList {};
    // This character takes two UTF-16 units in a QString, so code that measures a query by
    // QString::size() would count it as two characters.
    QTest::newRow("outside the basic plane") << "𠮷" << QStringList { "b.pdf#2" };
    QTest::newRow("digit of a number") << "1" << QStringList { "b.pdf#2" };
}

void TestFulltext::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    Database db(make_catalogue());
    const QString a = m_dir->filePath(QStringLiteral("a.pdf"));
    const QString b = m_dir->filePath(QStringLiteral("b.pdf"));
    // The documents have to exist before the text is stored: the index keeps nothing for a path
    // that no document refers to, as entries_follow_the_documents() shows.
    db.add_document(1, std::nullopt, a, QStringLiteral("a"), 0, 0);
    db.add_document(1, std::nullopt, b, QStringLiteral("b"), 0, 0);
    db.store_fulltext(FulltextFile { a, 1, 10, 3, {} },
        { page_of(0, QStringLiteral("請求と契約書の\n写し")), page_of(1, QStringLiteral("ふぁいる一覧")),
            page_of(2, QStringLiteral("請求書")) });
    db.store_fulltext(FulltextFile { b, 1, 10, 3, {} },
        { page_of(0, QStringLiteral("ファイル")), page_of(1, QStringLiteral("a_b and 100% 𠮷野家")),
            page_of(2, QStringLiteral("Invoice 請求")) });
    // The query goes through fold_query() as the pages went through fold_for_search(), so that
    // both sides meet in the same form.
    QCOMPARE(hit_names(db.search_fulltext(fold_query(query))), found);
}

// A file's entries go with the last document that refers to it.
void TestFulltext::entries_follow_the_documents()
{
    Database db(make_catalogue());
    const QString path = m_dir->filePath(QStringLiteral("shared.pdf"));
    const qint64 first = db.add_document(1, std::nullopt, path, QStringLiteral("one"), 0, 0);
    const qint64 other_desk = db.add_desk(QStringLiteral("別室"));
    // The same path is now used by two documents on different desks. The index is kept by file, so
    // the search below gives one hit, not two.
    const qint64 second = db.add_document(other_desk, std::nullopt, path, QStringLiteral("two"), 0, 0);
    db.store_fulltext(FulltextFile { path, 1, 10, 1, {} }, { page_of(0, QStringLiteral("議事録の本文")) });
    QCOMPARE(db.search_fulltext(fold_query(QStringLiteral("議事録"))).size(), 1);

    // The second document still refers to the path, so the entry must survive this deletion.
    db.delete_item(first);
    QCOMPARE(db.search_fulltext(fold_query(QStringLiteral("議事録"))).size(), 1);
    // Relinking moves the last reference away from shared.pdf. That has to clear the entry just as
    // a deletion would, without the text passing to moved.pdf.
    QVERIFY(db.relink_document(second, m_dir->filePath(QStringLiteral("moved.pdf")), QStringLiteral("two")));
    QVERIFY(db.search_fulltext(fold_query(QStringLiteral("議事録"))).isEmpty());
    QVERIFY(!db.fulltext_file(path));

    // Nothing is kept for a file no document refers to.
    db.store_fulltext(FulltextFile { path, 1, 10, 1, {} }, { page_of(0, QStringLiteral("議事録")) });
    QVERIFY(!db.fulltext_file(path));
    // Rows are counted directly in the database because pages left behind without a file record
    // might not show up in a search.
    RawDb raw(db.path());
    QCOMPARE(raw.rows(QStringLiteral("SELECT count(*) FROM fulltext_pages")).value(0).value(0), QStringLiteral("0"));
}

// A catalogue from before the index gains it on opening, keeping its rows.
void TestFulltext::old_catalogue_gains_the_index()
{
    const QString path = make_catalogue();
    {
        // The inner scopes close each connection before the next step, so the tables are changed
        // while no Database object is open on the file.
        Database db(path);
        db.add_document(1, std::nullopt, QStringLiteral("/x/old.pdf"), QStringLiteral("old"), 0, 0);
    }
    {
        RawDb raw(path);
        // The triggers go along with the tables they clean up. A trigger left on documents would
        // still name dropped tables when a document is deleted.
        raw.exec(QStringLiteral("DROP TRIGGER fulltext_forget_deleted; DROP TRIGGER fulltext_forget_moved; "
                                "DROP TABLE fulltext_pages; DROP TABLE fulltext_files;"));
    }
    Database db(path);
    QVERIFY(db.has_fulltext());
    // The document added before the tables were dropped is offered for indexing again, although no
    // file exists at that path in this test.
    QCOMPARE(db.indexable_files(), QStringList { QStringLiteral("/x/old.pdf") });
    db.store_fulltext(
        FulltextFile { QStringLiteral("/x/old.pdf"), 1, 1, 1, {} }, { page_of(0, QStringLiteral("古い文書")) });
    QCOMPARE(db.search_fulltext(fold_query(QStringLiteral("古い文書"))).size(), 1);
}

// One- and two-character queries are answered by the characters table; a
// catalogue whose index lacks it (or has pages written without it) gains
// them on opening, and deletions take both.
void TestFulltext::characters_follow_the_pages()
{
    const QString path = make_catalogue();
    const QString a = m_dir->filePath(QStringLiteral("a.pdf"));
    const QString b = m_dir->filePath(QStringLiteral("b.pdf"));
    // Kept outside the scopes because the document is added through the first connection and
    // deleted through the last one.
    qint64 a_id = 0;
    {
        Database db(path);
        a_id = db.add_document(1, std::nullopt, a, QStringLiteral("a"), 0, 0);
        db.add_document(1, std::nullopt, b, QStringLiteral("b"), 0, 0);
        db.store_fulltext(FulltextFile { a, 1, 1, 1, {} }, { page_of(0, QStringLiteral("鱗の図")) });
    }
    {
        // The catalogue as an index without the characters table left it.
        RawDb raw(path);
        // The recreated trigger clears fulltext_files alone, as it would without a characters
        // table. Opening the catalogue must replace this trigger too, or the deletion at the end
        // would leave character rows behind.
        raw.exec(QStringLiteral("DROP TABLE fulltext_chars; DROP TRIGGER fulltext_forget_deleted; "
                                "CREATE TRIGGER fulltext_forget_deleted AFTER DELETE ON documents BEGIN "
                                "DELETE FROM fulltext_files WHERE file_path = OLD.file_path; END"));
    }
    {
        Database db(path);
        // A single character is looked up in the characters table, so this hit shows that opening
        // rebuilt the table from the page stored earlier.
        QCOMPARE(hit_names(db.search_fulltext(fold_query(QStringLiteral("鱗")))), QStringList { "a.pdf#1" });
        db.store_fulltext(FulltextFile { b, 1, 1, 1, {} }, { page_of(0, QStringLiteral("鱗雲")) });
    }
    {
        // Pages written by a program without the characters table.
        RawDb raw(path);
        // Row ids in fulltext_chars start at the file id times 1048576, so a file with id 2 has
        // its rows from 2097152 up. The condition reaches b and any later file; b was stored last,
        // so the rows of a stay.
        raw.exec(QStringLiteral("DELETE FROM fulltext_chars WHERE rowid >= (SELECT id FROM fulltext_files "
                                "WHERE file_path = '%1') * 1048576").arg(b));
    }
    Database db(path);
    // Opening must notice that b has pages without characters even though the table itself exists
    // and a is complete.
    QCOMPARE(hit_names(db.search_fulltext(fold_query(QStringLiteral("鱗")))), (QStringList { "a.pdf#1", "b.pdf#1" }));
    QCOMPARE(hit_names(db.search_fulltext(fold_query(QStringLiteral("鱗雲")))), QStringList { "b.pdf#1" });
    db.delete_item(a_id);
    RawDb raw(path);
    // The table holds one row per page, not per character: b's page has two characters, yet one
    // row is left after a's document is deleted.
    QCOMPARE(raw.rows(QStringLiteral("SELECT count(*) FROM fulltext_chars")).value(0).value(0), QStringLiteral("1"));
}

void TestFulltext::indexer_reads_skips_and_reads_again()
{
    Database db(make_catalogue());
    const QString text_pdf = m_dir->filePath(QStringLiteral("text.pdf"));
    const QString broken = m_dir->filePath(QStringLiteral("broken.pdf"));
    write_text_pdf(text_pdf, { QStringLiteral("表紙"), QStringLiteral("業務委託契約書 第二条") });
    write_not_pdf(broken);
    db.add_document(1, std::nullopt, text_pdf, QStringLiteral("text"), 0, 0);
    db.add_document(1, std::nullopt, broken, QStringLiteral("broken"), 0, 0);

    FulltextIndexer indexer(db);
    // The spies are attached before schedule(), so no signal from the worker's run can be missed.
    QSignalSpy idle(&indexer, &FulltextIndexer::idle);
    QSignalSpy progress(&indexer, &FulltextIndexer::progress);
    indexer.schedule(db.indexable_files());
    QVERIFY(idle.wait(20000));
    // Both arguments reach 2 for two files, so a file that cannot be read still counts as dealt
    // with.
    QCOMPARE(progress.last().value(0).toInt(), 2);
    QCOMPARE(progress.last().value(1).toInt(), 2);
    QCOMPARE(hit_names(db.search_fulltext(fold_query(QStringLiteral("委託契約")))), QStringList { "text.pdf#2" });
    // A failed read leaves a record with its reason. That record is what lets the next schedule()
    // skip the broken file instead of trying it again.
    const std::optional<FulltextFile> failed = db.fulltext_file(broken);
    QVERIFY(failed);
    QVERIFY(!failed->failure.isEmpty());

    // Nothing changed: nothing is read again, the failed file included.
    indexer.schedule(db.indexable_files());
    QVERIFY(!indexer.busy());

    // A changed file is read again and its old text forgotten.
    QTest::qWait(20);
    write_text_pdf(text_pdf, { QStringLiteral("変更後の請求書") });
    QVERIFY(!fulltext::is_current(*db.fulltext_file(text_pdf)));
    indexer.schedule(db.indexable_files());
    QVERIFY(indexer.busy());
    // The spy already holds the first idle signal, but wait() returns true only for a new one, so
    // this waits for the second run.
    QVERIFY(idle.wait(20000));
    QVERIFY(db.search_fulltext(fold_query(QStringLiteral("委託契約"))).isEmpty());
    QCOMPARE(hit_names(db.search_fulltext(fold_query(QStringLiteral("請求書")))), QStringList { "text.pdf#1" });
}

// Cancels straight after scheduling, when the worker may be at any point. The checks therefore
// accept any number of finished files, but no partly stored one.
void TestFulltext::cancel_keeps_nothing_half_read()
{
    Database db(make_catalogue());
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const QString path = m_dir->filePath(QStringLiteral("many%1.pdf").arg(i));
        write_text_pdf(path, QStringList(40, QStringLiteral("頁の本文 %1").arg(i)));
        db.add_document(1, std::nullopt, path, QStringLiteral("m"), 0, 0);
        paths << path;
    }
    FulltextIndexer indexer(db);
    QSignalSpy idle(&indexer, &FulltextIndexer::idle);
    indexer.schedule(paths);
    indexer.cancel();
    // idle may already have been emitted by the time cancel() returns. Waiting alone would then
    // miss it and run into the timeout, so the count is looked at first.
    QVERIFY(idle.count() > 0 || idle.wait(20000));
    QVERIFY(!indexer.busy());
    // Each file is either whole in the index or absent.
    for (const QString& path : paths) {
        if (const std::optional<FulltextFile> file = db.fulltext_file(path)) {
            QCOMPARE(file->page_count, 40);
        }
    }
    RawDb raw(db.path());
    const int pages = raw.rows(QStringLiteral("SELECT count(*) FROM fulltext_pages")).value(0).value(0).toInt();
    // With 40 pages per file the total can be 0, 40, 80 or 120. A file stopped after 17 pages
    // would break this even if it had no file record.
    QVERIFY(pages % 40 == 0);
}

// No window is needed, but the indexer's signals need the event loop of the QCoreApplication this
// macro creates.
QTEST_GUILESS_MAIN(TestFulltext)
#include "test_fulltext.moc"
