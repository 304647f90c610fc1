// Documents found by what they say: the desk's search with "本文も", the
// index kept up to date as files are added and written, what the property
// panel says of a document's text, and text recognition of scans.
#include "main_window_fixture.h"

#include "core/fulltext_indexer.h"
#include "core/pdf_engine.h"
#include "core/platform.h"
#include "core/text_fold.h"
#include "gui/mainwindow/property_panel.h"
#include "gui/mainwindow/recognition_commands.h"
#include "gui/mainwindow/text_hits.h"
#include "gui/viewer/find_bar.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/pdf_viewer.h"
#include "support/pdf_builders.h"
#include "support/scan_fixtures.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using window_test::WindowFixture;

namespace {

// Each page of a PDF with one text, set in the program's face.
QString write_text_pdf(const QString& path, const QStringList& pages)
{
    // Each entry becomes one page, so list index and page index agree. An empty string still makes
    // a page, one without any text. An existing file at the path is replaced, which the "saved"
    // case relies on.
    PdfDocument doc = PdfDocument::create();
    for (const QString& text : pages) {
        pdf_builders::append_text_page(doc, pdf_fixtures::A4, text, QRectF(72, 72, 450, 200), 14);
    }
    doc.save(path);
    return path;
}

// The file as it is now, as the index keys it.
FulltextFile file_now(const QString& path, int page_count)
{
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(path);
    // A file that cannot be stamped gets time and size 0. The page count is the caller's word; the
    // file is not opened to check it. The tests shift the stamp afterwards to make an entry that
    // no longer fits the file.
    return FulltextFile{path, stamp ? stamp->modified_ns : 0, stamp ? stamp->size : 0, page_count, {}};
}

FulltextPage page_of(int page, const QString& text, const QString& source = QStringLiteral("text"))
{
    FulltextPage out;
    out.page = page;
    out.text = text;
    // Folded with the same function the searches are compared by, so a page stored by hand can be
    // found like one the indexer read. No character boxes are set here.
    out.folded = fold_for_search(text).text;
    out.source = source;
    return out;
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    // Hash of the whole content, so a before and after comparison notices any rewrite, even one
    // that leaves the size alone.
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// Whether the index holds the file as it is now.
bool indexed_now(Database& db, const QString& path)
{
    // Needs both an entry and a matching stamp. An entry that records a failed reading counts as
    // well, as unreadable_pdf_keeps_its_reason() shows. Tests poll this because indexing goes on
    // in the background.
    const std::optional<FulltextFile> known = db.fulltext_file(path);
    return known && fulltext::is_current(*known);
}

void search(WindowFixture& f, const QString& scope, const QString& query)
{
    // The scope is chosen before the query is typed, so the new query is searched in the scope the
    // test asked for.
    f.level().search_scope_combo->setCurrentText(scope);
    f.level().search_edit->setText(query);
}

// These have to match the combo box's entries to the letter, as search() picks the scope by its
// text.
const QString NAMES = QStringLiteral("名前・タグ・メモ");
const QString TEXT = QStringLiteral("本文も");

// Milliseconds, so three minutes for each wait; recognition is far slower than the indexing the
// other waits allow 20 seconds for.
constexpr int OCR_TIMEOUT = 180000;

// Scanned lines long enough for the recogniser to take them for text.
const QString CONTRACT = QStringLiteral("業務委託契約書 本契約は甲と乙の間で締結される。");
const QString INVOICE = QStringLiteral("請求書は毎月末日に発行する。納品書を添付する。");
const QString RECEIPT = QStringLiteral("領収書 株式会社東京商事 金額は下記の通りです。");
const QSizeF SCAN_PAGE(420, 300);
constexpr double SCAN_FONT = 20.0;

// The source of the index's text of a page; "" when it holds none.
QString page_source(Database& db, const QString& path, int page)
{
    // Asking for a page that was never stored gives an empty string, which is how the cancel test
    // tells that the second page was not recognised.
    const std::optional<FulltextPage> held = db.fulltext_page(path, page);
    return held ? held->source : QString();
}

} // namespace

// Indexing and recognition report back through the event loop. A test therefore waits with QTRY_
// macros or a signal spy before it looks at the index, and puts its own entries there only once
// the indexer has finished with the file. Every test has a window of its own.
class TestMainWindowText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { window_test::pin_settings(m_home); }

    void text_hit_notes_data();
    void text_hit_notes();
    void search_by_text_data();
    void search_by_text();
    void search_scope_is_remembered();
    void stale_entries_are_not_used_data();
    void stale_entries_are_not_used();
    void panel_tells_what_the_index_holds_data();
    void panel_tells_what_the_index_holds();
    void unreadable_pdf_keeps_its_reason();
    void files_are_indexed_when_added_or_written_data();
    void files_are_indexed_when_added_or_written();
    void opening_a_text_hit_hands_over_page_and_query();
    void viewer_opens_at_the_hit_and_finds_recognised_text();
    void index_progress_in_the_status_bar();

    void recognised_scan_is_found_on_the_desk_data();
    void recognised_scan_is_found_on_the_desk();
    void cancel_keeps_the_file_and_the_pages_done();
    void second_job_for_a_file_is_refused();
    void file_changed_while_recognised_is_recognised_again();
    void picture_becomes_a_searchable_pdf_on_the_desk();
    void new_scans_are_recognised_when_asked_data();
    void new_scans_are_recognised_when_asked();

private:
    // Outlives the fixture in each test, and is where initTestCase() pins the settings.
    TempHome m_home;
};

// ---- notes ------------------------------------------------------------------------

void TestMainWindowText::text_hit_notes_data()
{
    QTest::addColumn<QString>("text");
    // Counted from 0, while the note counts from 1: page 2 reads "3ページ".
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("note");
    // The note is cut on both sides: the leading 第一条 is dropped, 14 characters are kept after
    // 業務委託, and an ellipsis marks each cut.
    QTest::newRow("middle of a long page")
        << "第一条 目的 本契約は甲と乙の間で業務委託契約書に定める業務を行うための条件を定めるものとする" << 2
        << "業務委託" << "本文 3ページ: …目的 本契約は甲と乙の間で業務委託契約書に定める業務を行うため…";
    QTest::newRow("at the start") << "業務委託契約書" << 0 << "業務" << "本文 1ページ: 業務委託契約書";
    // The query の発行 spans the line break, so it is found only if a break between Japanese
    // characters is dropped. Between the Latin words of the next row the break becomes a space
    // instead.
    QTest::newRow("across a Japanese line break")
        << "請求書の\n発行日" << 0 << "の発行" << "本文 1ページ: 請求書の発行日";
    QTest::newRow("Latin words keep their space")
        << "Quarterly\nreport of the office" << 0 << "REPORT" << "本文 1ページ: Quarterly report of the office";
    // The note quotes the page's own characters, katakana and wide letters included, not their
    // folded forms.
    QTest::newRow("folded: katakana, widths") << "ファイル一覧ＰＤＦ" << 0 << "ふぁいるいちらんpdf"
                                              << "本文 1ページ: ファイル一覧ＰＤＦ";
    // Without a hit the note falls back to the beginning of the page: 14 of the 20 characters,
    // then an ellipsis.
    QTest::newRow("no place found: the page's start")
        << "あいうえおかきくけこさしすせそたちつてと" << 0 << "存在しない"
        << "本文 1ページ: あいうえおかきくけこさしすせ…";
}

void TestMainWindowText::text_hit_notes()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(QString, query);
    QFETCH(QString, note);
    // The page text goes in as it is and only the query is folded, because the note has to quote
    // the original.
    QCOMPARE(text_hit_note(page, text, fold_query(query)), note);
}

// ---- the desk's search ------------------------------------------------------------------

void TestMainWindowText::search_by_text_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("shown"); // file names
    QTest::newRow("本文も: a word of the text") << TEXT << "委託契約" << QStringList{"a.pdf"};
    QTest::newRow("名前・タグ・メモ: not by its text") << NAMES << "委託契約" << QStringList{};
    QTest::newRow("本文も: one character (a scan of the table)") << TEXT << "甲" << QStringList{"a.pdf"};
    QTest::newRow("本文も: folded query") << TEXT << "ふぁいる" << QStringList{"b.pdf"};
    // 付属書 stands only on the second page of b.pdf, so every page has to be indexed, not just the
    // first.
    QTest::newRow("本文も: a later page") << TEXT << "付属書" << QStringList{"b.pdf"};
    QTest::newRow("本文も: names still match") << TEXT << "b.pdf" << QStringList{"b.pdf"};
    QTest::newRow("本文も: the memo still matches") << TEXT << "見積メモ" << QStringList{"picture.png"};
    QTest::newRow("本文も: in no text") << TEXT << "存在しない語" << QStringList{};
}

void TestMainWindowText::search_by_text()
{
    QFETCH(QString, scope);
    QFETCH(QString, query);
    QFETCH(QStringList, shown);
    WindowFixture f(m_home);
    const QString a = write_text_pdf(f.path("a.pdf"), {QStringLiteral("業務委託契約書 甲と乙")});
    const QString b = write_text_pdf(f.path("b.pdf"), {QStringLiteral("ファイル一覧"), QStringLiteral("付属書")});
    const QList<qint64> ids = f.add({a, b, f.image("picture.png")});
    // Written straight to the database. The picture is found through this memo alone, as it has no
    // text in the index.
    f.db().update_item(ids[2], {{QStringLiteral("memo"), QStringLiteral("見積メモ")}});
    // Both PDFs have to be indexed before the search. Otherwise the rows that expect nothing would
    // pass merely because there was nothing to find yet. The path is taken from the stored row,
    // since that is the key of the index.
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), f.row(ids[0]).file_path), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), f.row(ids[1]).file_path), 20000);

    search(f, scope, query);
    QStringList names;
    for (const DeskItem* item : f.level().items_in_load_order()) {
        names << QFileInfo(f.row(item->item_id).file_path).fileName();
    }
    QCOMPARE(names, shown);
}

void TestMainWindowText::search_scope_is_remembered()
{
    {
        // The block closes this window before the next is made. The second one is a plain window,
        // not another fixture: line by line the tests before this one also choose 本文も through
        // search(), yet a fixture has to begin with the default scope.
        WindowFixture f(m_home);
        QCOMPARE(f.level().search_scope_combo->currentText(), NAMES); // by default
        f.level().search_scope_combo->setCurrentText(TEXT);
    }
    // A new window on the same settings.
    auto window = std::make_unique<MainWindowV08>();
    QCOMPARE(window->concerns().level.search_scope_combo->currentText(), TEXT);
    QVERIFY(window->concerns().level.searches_text());
}

void TestMainWindowText::stale_entries_are_not_used_data()
{
    QTest::addColumn<qint64>("time_shift");
    QTest::addColumn<qint64>("size_shift");
    // 1000 nanoseconds, a single microsecond. Each row changes one half of the stamp only, so
    // either difference alone has to make the entry stale.
    QTest::newRow("other modification time") << qint64(-1000) << qint64(0);
    QTest::newRow("other size") << qint64(0) << qint64(7);
}

void TestMainWindowText::stale_entries_are_not_used()
{
    QFETCH(qint64, time_shift);
    QFETCH(qint64, size_shift);
    WindowFixture f(m_home);
    const qint64 id = f.add_one(write_text_pdf(f.path("a.pdf"), {QStringLiteral("新しい本文")}));
    const QString path = f.row(id).file_path;
    // The indexer must be done with the file first, or its own result could replace the entry
    // stored by hand below.
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), path), 20000);
    // An entry read from the file as it was before it changed.
    FulltextFile before = file_now(path, 1);
    before.modified_ns += time_shift;
    before.size += size_shift;
    // Replaces the good entry, so the index now claims a text the file does not contain.
    f.db().store_fulltext(before, {page_of(0, QStringLiteral("古い本文"))});

    // The spy has to exist before the search, because the search is what reports the stale file.
    QSignalSpy stale(&f.level(), &DeskLevel::stale_text_found);
    search(f, TEXT, QStringLiteral("古い本文"));
    // The stored text does match the query; the card stays away only because the stamp does not
    // fit the file.
    QVERIFY(f.level().items().isEmpty());
    QCOMPARE(stale.size(), 1);
    QCOMPARE(stale.first().first().toStringList(), QStringList{path});
    // The file is read again, and then found by what it says now.
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), path), 20000);
    search(f, TEXT, QStringLiteral("新しい本文"));
    QCOMPARE(f.level().items().keys(), QList<qint64>{id});
}

// ---- the property panel -------------------------------------------------------------------

void TestMainWindowText::panel_tells_what_the_index_holds_data()
{
    QTest::addColumn<QString>("file");     // "pdf" or "picture"
    // What the test puts into the index for the file; "none" leaves it without a valid entry.
    QTest::addColumn<QString>("stored");   // "none", "text", "ocr", "empty", "failure"
    QTest::addColumn<QString>("query");    // searched with 本文も
    QTest::addColumn<QString>("expected");
    QTest::newRow("found by its text") << "pdf" << "text" << "契約" << "本文 2ページ: 業務委託契約書";
    QTest::newRow("text, not searched") << "pdf" << "text" << "" << "あり";
    QTest::newRow("recognised text") << "picture" << "ocr" << "" << "あり（文字認識）";
    QTest::newRow("recognised text found") << "picture" << "ocr" << "委託" << "本文 2ページ: 業務委託契約書";
    // A current entry without pages means the file was read and had no text. That differs from
    // "not read yet" below, where no current entry exists and the panel shows a dash.
    QTest::newRow("a scan without text") << "pdf" << "empty" << "" << "文字なし";
    QTest::newRow("a picture not recognised") << "picture" << "none" << "" << "文字なし";
    QTest::newRow("not read yet") << "pdf" << "none" << "" << "-";
    QTest::newRow("unreadable") << "pdf" << "failure" << "" << "読み取れません: 壊れています";
    // The query matches the reason for the failure, not any text. The document must not be found
    // by it, and the panel still gives the reason.
    QTest::newRow("unreadable, searched") << "pdf" << "failure" << "壊れて" << "読み取れません: 壊れています";
}

void TestMainWindowText::panel_tells_what_the_index_holds()
{
    QFETCH(QString, file);
    QFETCH(QString, stored);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    WindowFixture f(m_home);
    // Two pages without text: the indexer stores no page of it.
    const QString made = file == "pdf" ? write_text_pdf(f.path("doc.pdf"), {QString(), QString()})
                                       : f.image("doc.png");
    const qint64 id = f.add_one(made);
    // Waiting for the indexer keeps it from writing over the entry that is stored next.
    QTRY_VERIFY_WITH_TIMEOUT(!f.w().concerns().indexer->busy(), 20000);
    const QString path = f.row(id).file_path;
    const QString source = stored == "ocr" ? QStringLiteral("ocr") : QStringLiteral("text");
    // The indexer has already read the PDF by now, so "not read yet" is produced by an entry whose
    // stamp is 1000 ns too old.
    if (stored == "none" && file == "pdf") {
        // Read before the file changed: as good as never read.
        FulltextFile before = file_now(path, 2);
        before.modified_ns -= 1000;
        f.db().store_fulltext(before, {page_of(0, QStringLiteral("古い本文"))});
    } else if (stored == "text" || stored == "ocr") {
        // Stored as page 1 counted from 0, hence "2ページ" in the expected notes.
        f.db().store_fulltext(file_now(path, 2), {page_of(1, QStringLiteral("業務委託契約書"), source)});
    } else if (stored == "empty") {
        f.db().store_fulltext(file_now(path, 2), {});
    } else if (stored == "failure") {
        FulltextFile failed = file_now(path, 0);
        failed.failure = QStringLiteral("壊れています");
        f.db().store_fulltext(failed, {});
    }
    if (!query.isEmpty()) {
        search(f, TEXT, query);
    }
    // The search may have taken the card off the level, which is right only for the unreadable
    // file. Clearing the query brings it back so that it can be selected.
    if (!f.item(id)) {
        QVERIFY2(stored == "failure", "the document is shown");
        search(f, TEXT, QString());
    }
    f.select({id});
    QCOMPARE(named_child<PropertyPanel>(f.w(), "property_panel")->text_fact->text(), expected);
}

void TestMainWindowText::unreadable_pdf_keeps_its_reason()
{
    WindowFixture f(m_home);
    const QString broken = f.path("broken.pdf");
    pdf_fixtures::write_not_pdf(broken);
    const qint64 id = f.add_one(broken);
    const QString path = f.row(id).file_path;
    // A failed reading is stored with the file's stamp like a successful one. That is what keeps
    // the file from being tried again until it changes.
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), path), 20000);
    const QString reason = f.db().fulltext_file(path)->failure;
    QVERIFY(!reason.isEmpty());
    f.select({id});
    QCOMPARE(named_child<PropertyPanel>(f.w(), "property_panel")->text_fact->text(),
             QStringLiteral("読み取れません: %1").arg(reason));
    // Not read again while it stays as it is.
    QSignalSpy progress(f.w().concerns().indexer, &FulltextIndexer::progress);
    // The same unchanged file is added a second time, at another place. Its entry is current, so
    // the indexer must not start and no progress may be reported.
    f.commands().add_files({broken}, QPointF(400, 40));
    QCoreApplication::processEvents();
    QCOMPARE(progress.size(), 0);
}

// ---- keeping the index up to date ------------------------------------------------------------

void TestMainWindowText::files_are_indexed_when_added_or_written_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("added") << "added";
    QTest::newRow("saved by an editor") << "saved";
    QTest::newRow("written beside it by the page organizer") << "written";
    QTest::newRow("merged by a drop") << "merged";
}

void TestMainWindowText::files_are_indexed_when_added_or_written()
{
    QFETCH(QString, how);
    WindowFixture f(m_home);
    FulltextIndexer* indexer = f.w().concerns().indexer;
    QVERIFY(indexer);
    // Written for every row, but put on the desk only by the rows other than "added".
    const QString first = write_text_pdf(f.path("first.pdf"), {QStringLiteral("最初の本文")});
    QTRY_VERIFY(!indexer->busy());
    QSignalSpy indexed(indexer, &FulltextIndexer::indexed);

    QString expected_path;
    const QString word = QStringLiteral("追記された本文");
    if (how == "added") {
        const qint64 id = f.add_one(write_text_pdf(f.path("new.pdf"), {word}));
        expected_path = f.row(id).file_path;
    } else {
        const qint64 id = f.add_one(first);
        QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), f.row(id).file_path), 20000);
        // Forgets the signals of the first reading, so that the wait further down can only end
        // with the reading the change has caused.
        indexed.clear();
        if (how == "saved") {
            // The editor wrote the file in place and the viewer passed it on.
            QTest::qWait(20); // a modification time of its own
            write_text_pdf(first, {word});
            // Emitted by hand in place of the viewer. The file keeps its path, so the entry has to
            // be renewed under the same key.
            emit f.commands().pdf_changed(id, first);
            expected_path = f.row(id).file_path;
        } else if (how == "written") {
            const QString beside = write_text_pdf(f.path("first_extract.pdf"), {word});
            emit f.commands().pdf_written(id, beside);
            // The index is expected to use the canonical path, so the plain path from the fixture
            // could differ, for instance where a directory is a link.
            expected_path = QFileInfo(beside).canonicalFilePath();
        } else {
            // The word is in this second file, so it has to turn up in the merged one. Its own
            // indexing is waited out and the spy cleared once more before the merge.
            const qint64 other = f.add_one(write_text_pdf(f.path("other.pdf"), {word}), QPointF(400, 40));
            QTRY_VERIFY_WITH_TIMEOUT(!indexer->busy(), 20000);
            indexed.clear();
            f.dialogs.answers << QStringLiteral("merged");
            f.pdfs().handle_pdf_drop_merge(other, id);
            expected_path = QFileInfo(f.path("merged.pdf")).canonicalFilePath();
            // canonicalFilePath() is empty for a file that does not exist, so this also checks
            // that the merge wrote its result.
            QVERIFY(!expected_path.isEmpty());
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!indexed.isEmpty(), 20000);
    QCOMPARE(indexed.last().first().toString(), expected_path);
    QVERIFY(indexed_now(f.db(), expected_path));
    // The index alone is not enough: a card with the new text has to appear on the level, also for
    // the file written beside the first.
    search(f, TEXT, word);
    QVERIFY(!f.level().items().isEmpty());
    // The progress went away with the work.
    QTRY_VERIFY(!named_child<QLabel>(f.w(), "index_progress")->isVisible());
}

void TestMainWindowText::opening_a_text_hit_hands_over_page_and_query()
{
    WindowFixture f(m_home);
    const qint64 id = f.add_one(write_text_pdf(f.path("a.pdf"), {QStringLiteral("表紙"), QStringLiteral("業務委託契約書")}));
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), f.row(id).file_path), 20000);
    QList<std::pair<int, QString>> places;
    // Replaces the step that would show the place in the viewer, so that only the page and query
    // handed over are recorded.
    f.commands().show_text_place = [&](PdfViewer&, const ItemCommands::TextPlace& place) {
        places.append({place.page, place.query});
    };
    // Ends each dialog at once; otherwise opening the item would wait for a user.
    f.dialogs.on_exec = [](QDialog&) { return int(QDialog::Rejected); };
    // Found by its name: no place to show.
    search(f, TEXT, QStringLiteral("a.pdf"));
    f.commands().open_item(id);
    QVERIFY(places.isEmpty());
    search(f, TEXT, QStringLiteral("委託契約"));
    f.commands().open_item(id);
    // The page counts from 0, so 1 is the second page, and the query is passed on as it was typed.
    QCOMPARE(places, (QList<std::pair<int, QString>>{{1, QStringLiteral("委託契約")}}));
}

// The viewer opened from a text hit shows the hit's page with the find bar
// filled; a scanned page's recognised text (from the index) is found there.
void TestMainWindowText::viewer_opens_at_the_hit_and_finds_recognised_text()
{
    WindowFixture f(m_home);
    const QString path = write_text_pdf(f.path("a.pdf"), {QStringLiteral("表紙"), QString(), QStringLiteral("委託の条件")});
    const qint64 id = f.add_one(path);
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), f.row(id).file_path), 20000);
    // What recognition found on the second page, which has no text of its own.
    const QString file_path = f.row(id).file_path;
    // The entry is read back and reused so that its stamp and page count still fit the file; only
    // the pages are replaced.
    FulltextFile file = *f.db().fulltext_file(file_path);
    std::vector<FulltextPage> pages;
    for (const auto& [page, text] : {std::pair{0, QStringLiteral("表紙\n")}, std::pair{1, QStringLiteral("業務委託契約\n")},
                                     std::pair{2, QStringLiteral("委託の条件\n")}}) {
        FulltextPage p;
        p.page = page;
        p.text = text;
        p.folded = fold_for_search(text).text;
        p.source = page == 1 ? QStringLiteral("ocr") : QStringLiteral("text");
        for (int i = 0; i < text.size(); ++i) {
            // One box for each character, so text and boxes stay in step; the line break has no
            // place on the page and gets an empty box. Character i is 20 wide and begins at 100 +
            // 20 * i.
            p.boxes.push_back(text[i] == QLatin1Char('\n') ? QRectF() : QRectF(100 + 20 * i, 300, 20, 20));
        }
        pages.push_back(p);
    }
    f.db().store_fulltext(file, pages);

    int shown_page = -1;
    QString query;
    QList<int> hit_pages;
    std::vector<std::pair<QRectF, bool>> marks;
    // Runs where the dialog would wait for its user. The viewer exists only during open_item(), so
    // everything to be checked is copied out here.
    f.dialogs.on_exec = [&](QDialog& dialog) {
        auto* viewer = qobject_cast<PdfViewer*>(&dialog);
        if (!viewer) {
            return int(QDialog::Rejected);
        }
        dialog.show();
        // The search in the viewer finishes later than the dialog appears. Reading the hits before
        // it is complete could miss pages.
        if (!QTest::qWaitFor([&] { return viewer->find_bar->isVisible() && viewer->find_complete(); }, 10000)) {
            return int(QDialog::Rejected); // nothing recorded: the checks below fail
        }
        shown_page = viewer->page();
        query = viewer->find_bar->query();
        for (const FindHit& hit : viewer->find_hits()) {
            hit_pages << hit.page;
        }
        marks = viewer->pages->marks(1);
        return int(QDialog::Rejected);
    };
    search(f, TEXT, QStringLiteral("委託"));
    f.commands().open_item(id);
    QCOMPARE(query, QStringLiteral("委託"));
    QCOMPARE(shown_page, 1);
    // 表紙 on page 0 does not match. Page 1 has no text in the file, so its hit can come only from
    // the entry stored above.
    QCOMPARE(hit_pages, (QList<int>{1, 2}));
    QCOMPARE(marks.size(), size_t(1));
    // In 業務委託契約 the hit begins at character 2, so x is 100 + 20 * 2 = 140, and its two characters
    // of 20 make it 40 wide.
    QCOMPARE(marks[0].first, QRectF(140, 300, 40, 20));
    QVERIFY(marks[0].second);
}

void TestMainWindowText::index_progress_in_the_status_bar()
{
    WindowFixture f(m_home);
    FulltextIndexer* indexer = f.w().concerns().indexer;
    auto* label = named_child<QLabel>(f.w(), "index_progress");
    // With work still going on, the indexer's own signals could overwrite the label or hide it
    // between the checks.
    QTRY_VERIFY(!indexer->busy());
    // Emitted by hand to get fixed numbers; 3000 also shows that thousands are grouped with a
    // comma.
    emit indexer->progress(120, 3000);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("全文索引: 120 / 3,000 件"));
    // Beside the bar's messages, not one of them.
    QVERIFY(!f.status().contains(QStringLiteral("全文索引")));
    emit indexer->idle();
    QVERIFY(!label->isVisible());
}

// ---- text recognition ------------------------------------------------------------------------

void TestMainWindowText::recognised_scan_is_found_on_the_desk_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("kept in the index") << false;
    QTest::newRow("saved as a searchable PDF") << true;
}

void TestMainWindowText::recognised_scan_is_found_on_the_desk()
{
    QFETCH(bool, save);
    WindowFixture f(m_home);
    RecognitionCommands* recognition = f.w().concerns().recognition;
    QVERIFY(recognition);
    // Without a working recogniser the test fails here with the reason, instead of running into
    // the long timeout below.
    QVERIFY2(RecognitionCommands::unavailable_reason().isEmpty(), qPrintable(RecognitionCommands::unavailable_reason()));
    const qint64 id = f.add_one(scan_fixtures::write_scanned_pdf(f.path("scan.pdf"),
                                                                 {CONTRACT}, SCAN_PAGE, SCAN_FONT));
    const QString path = f.row(id).file_path;
    // The scan is indexed first, as a file without text, so the empty result below is a real
    // answer and not just an early one.
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), path), 20000);
    search(f, TEXT, QStringLiteral("本契約"));
    QVERIFY(f.level().items().isEmpty()); // a scan says nothing yet

    QSignalSpy finished(recognition, &RecognitionCommands::finished);
    // Queued beforehand, as the question comes up when the job ends, while the test is waiting for
    // the signal.
    f.boxes.answers << (save ? QMessageBox::Yes : QMessageBox::No);
    recognition->recognise(id);
    // Checked without waiting: recognise() has to register the job and show the panel before it
    // returns, while the reading itself goes on afterwards.
    QVERIFY(recognition->running(path));
    QVERIFY(recognition->progress_panel()->isVisible());
    QVERIFY(recognition->progress_label()->text().startsWith(QStringLiteral("文字認識: ")));
    QVERIFY(finished.wait(OCR_TIMEOUT));
    QVERIFY(!recognition->progress_panel()->isVisible());
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.first().title, QStringLiteral("検索可能なPDFとして保存"));

    // The text search found the card as soon as its text was there.
    QCOMPARE(f.level().items().keys(), QList<qint64>{id});
    QCOMPARE(page_source(f.db(), path, 0), QStringLiteral("ocr"));
    // Read from the file itself, not from the index: only the "save" row may find the words there.
    // Both sides are folded to even out differences in width and kana.
    const QString words = PdfDocument::open(path).page(0).text().text;
    QCOMPARE(fold_for_search(words).text.contains(fold_query(QStringLiteral("本契約"))), save);
    // Written or not, the index holds the file as it is.
    QVERIFY(indexed_now(f.db(), path));
    // Once the text is in the file there is nothing left to save; if the question was declined,
    // the offer stays open.
    QCOMPARE(recognition->can_save_searchable(id), !save);
}

void TestMainWindowText::cancel_keeps_the_file_and_the_pages_done()
{
    WindowFixture f(m_home);
    RecognitionCommands* recognition = f.w().concerns().recognition;
    const qint64 id = f.add_one(scan_fixtures::write_scanned_pdf(
        f.path("scans.pdf"), {CONTRACT, INVOICE}, SCAN_PAGE, SCAN_FONT));
    const QString path = f.row(id).file_path;
    const QByteArray before = digest(path);
    QSignalSpy finished(recognition, &RecognitionCommands::finished);
    recognition->recognise(id);
    // Waits until the first page is done and the second is still to come, the only moment at which
    // a cancel can leave one finished page behind.
    QTRY_COMPARE_WITH_TIMEOUT(recognition->progress_label()->text(), QStringLiteral("文字認識: 1 / 2 ページ"),
                              OCR_TIMEOUT);
    recognition->cancel_button()->click();
    QVERIFY(finished.wait(OCR_TIMEOUT));
    QCOMPARE(digest(path), before);
    QVERIFY(f.boxes.shown.isEmpty()); // no question after a cancel
    // The page done is kept, the other is not made up.
    QVERIFY(indexed_now(f.db(), path));
    QCOMPARE(page_source(f.db(), path, 0), QStringLiteral("ocr"));
    // The entry is current although this page is missing from it, so a current entry does not mean
    // that every page was recognised.
    QCOMPARE(page_source(f.db(), path, 1), QString());
}

void TestMainWindowText::second_job_for_a_file_is_refused()
{
    WindowFixture f(m_home);
    RecognitionCommands* recognition = f.w().concerns().recognition;
    const qint64 id = f.add_one(
        scan_fixtures::write_scanned_pdf(f.path("scan.pdf"), {INVOICE}, SCAN_PAGE, SCAN_FONT));
    QSignalSpy finished(recognition, &RecognitionCommands::finished);
    recognition->recognise(id);
    // The second call must not queue or replace anything: it shows one message, and the first job
    // goes on.
    recognition->recognise(id);
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(f.boxes.shown.first().text.contains(QStringLiteral("いま文字認識しています")));
    recognition->cancel_all();
    QVERIFY(finished.wait(OCR_TIMEOUT));
    // Two calls, but one job and so one signal, even though it ended by being cancelled.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!recognition->busy());
}

void TestMainWindowText::file_changed_while_recognised_is_recognised_again()
{
    WindowFixture f(m_home);
    RecognitionCommands* recognition = f.w().concerns().recognition;
    const qint64 id = f.add_one(
        scan_fixtures::write_scanned_pdf(f.path("scans.pdf"), {CONTRACT, CONTRACT}, SCAN_PAGE, SCAN_FONT));
    const QString path = f.row(id).file_path;
    QSignalSpy finished(recognition, &RecognitionCommands::finished);
    f.boxes.answers << QMessageBox::No;
    recognition->recognise(id);
    QTRY_COMPARE_WITH_TIMEOUT(recognition->progress_label()->text(), QStringLiteral("文字認識: 1 / 2 ページ"),
                              OCR_TIMEOUT);
    // Another scan is saved over it while its second page is being read.
    scan_fixtures::write_scanned_pdf(path, {INVOICE}, SCAN_PAGE, SCAN_FONT);
    QVERIFY(finished.wait(OCR_TIMEOUT));
    // Starting over is not reported as a job of its own; whoever waits for the signal gets it
    // once, with the final result.
    QCOMPARE(finished.size(), 1);
    // What the index holds is the new file's text, read from it as it is.
    QVERIFY(indexed_now(f.db(), path));
    QCOMPARE(f.db().fulltext_file(path)->page_count, 1);
    // 毎月末日 stands in INVOICE but not in CONTRACT, so only the new content can produce this hit.
    search(f, TEXT, QStringLiteral("毎月末日"));
    QCOMPARE(f.level().items().keys(), QList<qint64>{id});
}

void TestMainWindowText::picture_becomes_a_searchable_pdf_on_the_desk()
{
    WindowFixture f(m_home);
    RecognitionCommands* recognition = f.w().concerns().recognition;
    const QString picture = f.path("receipt.png");
    QImage scan = scan_fixtures::scanned(RECEIPT, SCAN_PAGE, 300.0, SCAN_FONT);
    // Pixels per metre: 300 / 0.0254 is about 11811. It matches the resolution the picture was
    // drawn at, so the image file states its true size.
    scan.setDotsPerMeterX(11811); // 300 dpi
    scan.setDotsPerMeterY(11811);
    QVERIFY(scan.save(picture));
    const qint64 id = f.add_one(picture);
    QSignalSpy finished(recognition, &RecognitionCommands::finished);
    f.boxes.answers << QMessageBox::Yes;
    recognition->recognise(id);
    QVERIFY(finished.wait(OCR_TIMEOUT));

    // The picture's own text is in the index.
    const QString picture_path = f.row(id).file_path;
    // A picture is indexed like a document with a single page, number 0.
    QCOMPARE(page_source(f.db(), picture_path, 0), QStringLiteral("ocr"));
    // The new PDF lies beside the picture, and is found by its text.
    const QString made = QFileInfo(f.path("receipt.pdf")).canonicalFilePath();
    QVERIFY(QFileInfo::exists(made));
    qint64 made_id = 0;
    // The new card's id is not handed back, so it is looked up by path among the rows of the
    // level. It stays 0, and the check after the loop fails, if no card was made.
    for (const ItemRow& row : f.level_rows()) {
        if (row.file_path == made) {
            made_id = row.id;
        }
    }
    QVERIFY(made_id);
    // Recognition has finished, but the new PDF is a file of its own that has to be indexed too,
    // hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(indexed_now(f.db(), made), 20000);
    search(f, TEXT, QStringLiteral("東京商事"));
    // Compared as sets, since only which cards are found matters: the picture through its
    // recognised text and the PDF through the text written into it.
    QCOMPARE(QSet<qint64>(f.level().items().keyBegin(), f.level().items().keyEnd()), (QSet<qint64>{id, made_id}));
}

void TestMainWindowText::new_scans_are_recognised_when_asked_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("option on") << true;
    QTest::newRow("option off") << false;
}

void TestMainWindowText::new_scans_are_recognised_when_asked()
{
    QFETCH(bool, automatic);
    WindowFixture f(m_home);
    RecognitionCommands* recognition = f.w().concerns().recognition;
    QAction* option = f.action("auto_recognise_action");
    QVERIFY(!option->isChecked()); // off by default
    option->setChecked(automatic);
    // The option has to reach the recogniser before the file is added, as adding it is what starts
    // the job.
    QCOMPARE(recognition->auto_recognise(), automatic);
    QSignalSpy finished(recognition, &RecognitionCommands::finished);
    const qint64 id = f.add_one(
        scan_fixtures::write_scanned_pdf(f.path("scan.pdf"), {INVOICE}, SCAN_PAGE, SCAN_FONT));
    const QString path = f.row(id).file_path;
    // Looked at directly after adding, so with the option on the job has to start during
    // add_one(), and with it off none may be there.
    QCOMPARE(recognition->running(path), automatic);
    if (automatic) {
        QVERIFY(finished.wait(OCR_TIMEOUT));
        QVERIFY(f.boxes.shown.isEmpty()); // no question for a job nobody asked for
        QCOMPARE(page_source(f.db(), path, 0), QStringLiteral("ocr"));
    }
}

// Makes the application object and runs the slots in the order they are declared. The .moc below
// carries the generated code for the class declared in this source file.
QTEST_MAIN(TestMainWindowText)
#include "test_main_window_text.moc"
