// Find in the viewer: the find bar's keys, the hits counted and stepped
// through across pages, what is highlighted, and recognised text of scans.

#include "gui/viewer/find_bar.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/pdf_viewer.h"

#include "core/pdf_engine.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace pdf_fixtures;

namespace {

// Page 1: a cover; 2: two hits, one across a line break; 3: a page with no
// text (a "scan"); 4: one hit in hiragana.
QString write_document(const QString& path)
{
    PdfDocument doc = PdfDocument::create();
    pdf_builders::append_text_page(doc, A4, QStringLiteral("表紙"), QRectF(72, 72, 300, 40), 20);
    // The box is 130 points wide for 20-point type, so six full-width characters fit a line. The
    // text then breaks after 一 and again after the second ファ, which leaves イル on the third line
    // and gives the hit that spans two lines.
    pdf_builders::append_text_page(
        doc, A4, QStringLiteral("ファイルの一覧　共有ファイル"), QRectF(72, 300, 6.5 * 20, 200), 20);
    pdf_builders::append_test_page(doc, A4);
    // Written in hiragana, while the tests also search for the katakana ファイル, so this page is
    // found only when the search treats the two kana alike.
    pdf_builders::append_text_page(doc, A4, QStringLiteral("ふぁいる管理"), QRectF(72, 600, 300, 40), 20);
    doc.save(path);
    return path;
}

// Gives back null when the window does not become active in time, so callers check the pointer
// before using it. Focus and shortcuts depend on an active window.
std::unique_ptr<PdfViewer> shown_viewer(const QString& file)
{
    auto viewer = std::make_unique<PdfViewer>(file);
    viewer->resize(1000, 760);
    viewer->show();
    viewer->activateWindow();
    if (!QTest::qWaitForWindowActive(viewer.get())) {
        return nullptr;
    }
    return viewer;
}

// A timeout marks the test as failed, but the macro returns only from this helper; the caller's
// next line still runs.
void wait_complete(PdfViewer& viewer) { QTRY_VERIFY(viewer.find_complete()); }

// Pages are numbered from 1 and repeated once per hit, in the order the viewer holds them: two
// hits on page 2 and one on page 4 give "2,2,4".
QString hit_pages(const PdfViewer& viewer)
{
    QStringList pages;
    for (const FindHit& hit : viewer.find_hits()) {
        pages << QString::number(hit.page + 1);
    }
    return pages.join(QLatin1Char(','));
}

} // namespace

// QtTest calls init() before each test function and before each data row, so every run gets its
// own directory and a newly written document. The tests drive the viewer through keys or its
// methods, wait for the search where they need all hits, then read back hits, marks and labels.
class TestPdfViewerFind : public QObject {
    Q_OBJECT
private slots:
    void init();
    void keys_step_through_hits_data();
    void keys_step_through_hits();
    void highlights_follow_the_current_hit();
    void escape_closes_and_clears();
    void opened_at_the_first_hit();
    void recognised_text_is_found_on_scans();
    void typing_does_not_wait_for_every_page();

private:
    // Held by pointer so that init() can replace it; the replaced directory is removed from disk
    // together with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestPdfViewerFind::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = write_document(m_dir->filePath(QStringLiteral("find.pdf")));
}

void TestPdfViewerFind::keys_step_through_hits_data()
{
    QTest::addColumn<QString>("keys"); // n: Enter, p: Shift+Enter, f: F3, b: Shift+F3
    QTest::addColumn<QString>("shown"); // "hit/page" after each key
    // Each row starts on hit 1 of 3, on page 2. "nnn" therefore goes to 2/2, then 3/4, and wraps
    // to 1/2.
    QTest::newRow("forwards, wrapping") << "nnn"
                                        << "2/2,3/4,1/2";
    QTest::newRow("backwards, wrapping") << "pp"
                                         << "3/4,2/2";
    QTest::newRow("function keys") << "fb"
                                   << "2/2,1/2";
}

void TestPdfViewerFind::keys_step_through_hits()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    auto viewer = shown_viewer(m_file);
    QVERIFY(viewer);
    QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(viewer->find_bar->isVisible());
    // The focus may arrive only after some events have run, hence the retrying check.
    QTRY_VERIFY(viewer->find_bar->field->hasFocus());
    viewer->find_bar->field->insert(QStringLiteral("ファイル")); // typed (an input method commits it whole)
    wait_complete(*viewer);
    QCOMPARE(hit_pages(*viewer), QStringLiteral("2,2,4"));
    // Hits and pages count from 0 here, so page 1 is the one shown to the reader as 2. The first
    // hit is current without any key pressed.
    QCOMPARE(viewer->current_hit(), 0);
    QCOMPARE(viewer->page(), 1);
    QCOMPARE(viewer->find_bar->count_label->text(), QStringLiteral("1 / 3 件"));

    QStringList seen;
    for (const QChar key : keys) {
        if (key == QLatin1Char('n')) {
            QTest::keyClick(viewer->find_bar->field, Qt::Key_Return);
        } else if (key == QLatin1Char('p')) {
            QTest::keyClick(viewer->find_bar->field, Qt::Key_Return, Qt::ShiftModifier);
        } else if (key == QLatin1Char('f')) {
            QTest::keyClick(viewer.get(), Qt::Key_F3);
        } else {
            QTest::keyClick(viewer.get(), Qt::Key_F3, Qt::ShiftModifier);
        }
        // Both numbers are raised by one to match the data column: hit 2 on page index 3 is noted
        // as "3/4".
        seen << QStringLiteral("%1/%2").arg(viewer->current_hit() + 1).arg(viewer->page() + 1);
    }
    QCOMPARE(seen.join(QLatin1Char(',')), shown);
    QCOMPARE(viewer->find_bar->count_label->text(), QStringLiteral("%1 / 3 件").arg(viewer->current_hit() + 1));
}

void TestPdfViewerFind::highlights_follow_the_current_hit()
{
    auto viewer = shown_viewer(m_file);
    QVERIFY(viewer);
    viewer->open_find(QStringLiteral("ふぁいる"));
    wait_complete(*viewer);
    // A copy of the marks as they are now; after find_next() they are read again. The second of
    // each pair tells whether the mark belongs to the current hit.
    const auto marks = viewer->pages->marks(1);
    // The hit across the line break is one mark per line.
    QCOMPARE(marks.size(), size_t(3));
    QVERIFY(marks[0].second);
    QVERIFY(!marks[1].second && !marks[2].second);
    viewer->find_next();
    QVERIFY(!viewer->pages->marks(1)[0].second);
    QVERIFY(viewer->pages->marks(1)[1].second && viewer->pages->marks(1)[2].second);
    QVERIFY(viewer->pages->marks(0).empty());
    QCOMPARE(viewer->pages->marks(3).size(), size_t(1));
}

void TestPdfViewerFind::escape_closes_and_clears()
{
    auto viewer = shown_viewer(m_file);
    QVERIFY(viewer);
    viewer->open_find(QStringLiteral("共有"));
    // Checked without waiting for the whole search: the hit on the second page has to be marked by
    // the time open_find() returns.
    QCOMPARE(viewer->pages->marks(1).size(), size_t(1));
    QTest::keyClick(viewer->find_bar->field, Qt::Key_Escape);
    QVERIFY(!viewer->find_bar->isVisible());
    QVERIFY(viewer->isVisible()); // Esc in the bar closes the bar, not the viewer
    QVERIFY(viewer->pages->marks(1).empty());
    // No hit: said so, and the buttons are off.
    viewer->open_find(QStringLiteral("請求書"));
    wait_complete(*viewer);
    QCOMPARE(viewer->find_bar->count_label->text(), QStringLiteral("見つかりません"));
    QVERIFY(!viewer->find_bar->next_button->isEnabled());
}

void TestPdfViewerFind::opened_at_the_first_hit()
{
    auto viewer = shown_viewer(m_file);
    QVERIFY(viewer);
    // Starting from the last page, behind the only hit, shows that the view moves back to it.
    viewer->go_to_page(3);
    viewer->open_find(QStringLiteral("共有"), true);
    QCOMPARE(viewer->find_bar->query(), QStringLiteral("共有"));
    QCOMPARE(viewer->page(), 1);
    QCOMPARE(viewer->current_hit(), 0);
}

void TestPdfViewerFind::recognised_text_is_found_on_scans()
{
    auto viewer = std::make_unique<PdfViewer>(m_file);
    QList<int> asked;
    viewer->set_recognised_text([&](int page) -> std::optional<PdfPageText> {
        asked << page;
        // Index 2 is the page without text. The recorded calls are compared later, so a lookup for
        // another page would show up there.
        if (page != 2) {
            return std::nullopt;
        }
        PdfPageText scan;
        scan.text = QStringLiteral("スキャンしたファイル\n");
        for (int i = 0; i < scan.text.size() - 1; ++i) {
            scan.boxes.push_back(QRectF(100 + 12 * i, 400, 12, 14));
        }
        // Boxes run parallel to the characters. The line end has no place on the page but still
        // needs an entry, or the counts would differ by one.
        scan.boxes.push_back(QRectF());
        return scan;
    });
    viewer->show();
    viewer->open_find(QStringLiteral("ファイル"), true);
    wait_complete(*viewer);
    QCOMPARE(hit_pages(*viewer), QStringLiteral("2,2,3,4"));
    // Only pages without text of their own are looked up.
    QCOMPARE(asked, QList<int> { 2 });
    const auto marks = viewer->pages->marks(2);
    QCOMPARE(marks.size(), size_t(1));
    // ファイル starts at character 6, so its mark begins at 100 + 72 = 172 and covers four boxes of
    // 12, which is 48 wide.
    QCOMPARE(marks[0].first, QRectF(100 + 12 * 6, 400, 48, 14));
}

// A query with no hit in a long document returns before every page is
// searched; the rest is searched between events.
void TestPdfViewerFind::typing_does_not_wait_for_every_page()
{
    const QString path = m_dir->filePath(QStringLiteral("long.pdf"));
    {
        PdfDocument doc = PdfDocument::create();
        for (int i = 0; i < 60; ++i) {
            pdf_builders::append_test_page(doc, A4, 0, QStringLiteral("Page %1").arg(i + 1));
        }
        doc.save(path);
    }
    auto viewer = shown_viewer(path);
    QVERIFY(viewer);
    viewer->open_find(QStringLiteral("nowhere"));
    // No events have run since open_find(), so the pages left over cannot have been searched yet.
    QVERIFY(!viewer->find_complete());
    // -1 stands for no current hit.
    QCOMPARE(viewer->current_hit(), -1);
    wait_complete(*viewer);
    QCOMPARE(viewer->find_bar->count_label->text(), QStringLiteral("見つかりません"));
    // A hit on the last page is shown once the search gets there.
    viewer->close_find();
    viewer->open_find(QStringLiteral("Page 60"));
    wait_complete(*viewer);
    QCOMPARE(viewer->current_hit(), 0);
    // "Page 60" occurs on the sixtieth page alone, which has index 59.
    QCOMPARE(viewer->page(), 59);
}

QTEST_MAIN(TestPdfViewerFind)
#include "test_pdf_viewer_find.moc"
