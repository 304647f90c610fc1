// Finding a text in an open document: hits in page order, stepping forwards
// and backwards with wrap-around, and pages read only when needed.
#include "core/document_find.h"

#include <QtTest>

namespace {

// Gives each UTF-16 unit of the text one box, so a character's offset is also the index of its
// box. Line breaks get a null rectangle, keeping the two lists the same length: "目次\n" yields
// boxes at x = 0 and 10, then a null one.
PdfPageText text_of(const QString& text)
{
    PdfPageText page;
    page.text = text;
    for (int i = 0; i < text.size(); ++i) {
        page.boxes.push_back(text[i] == QLatin1Char('\n') ? QRectF() : QRectF(10.0 * i, 0, 10, 10));
    }
    return page;
}

// The expected offsets below count into these strings, line breaks included, so any change here
// shifts them.
const QStringList PAGES = {
    QStringLiteral("表紙\n"),
    QStringLiteral("ファイルの一覧\nPDFファ\nイル\n"),
    QStringLiteral("目次\n"),
    QStringLiteral("ふぁいる管理 ＰＤＦ\n"),
};

} // namespace

class TestDocumentFind : public QObject {
    Q_OBJECT
private slots:
    void hits_data();
    void hits();
    void stepping_wraps_around();
    void pages_are_read_once_and_only_when_needed();
};

void TestDocumentFind::hits_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("found"); // page:from-to, …
    // `to` is exclusive. On page 1 the second hit starts at 11 and has its line break at 13, so it
    // spans five units, 11 to 16, for a four-character query. Page 3 matches in hiragana.
    QTest::newRow("kana folded, across a line break") << "ファイル"
                                                      << "1:0-4,1:11-16,3:0-4";
    QTest::newRow("width and case") << "pdf"
                                    << "1:8-11,3:7-10";
    QTest::newRow("none") << "請求書"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDocumentFind::hits()
{
    QFETCH(QString, query);
    QFETCH(QString, found);
    DocumentFind find(int(PAGES.size()), [](int page) { return text_of(PAGES[page]); });
    find.set_query(query);
    while (find.search_more(1)) { }
    QVERIFY(find.complete());
    QStringList parts;
    for (const FindHit& hit : find.hits()) {
        parts << QStringLiteral("%1:%2-%3").arg(hit.page).arg(hit.from).arg(hit.to);
    }
    // Without hits the join is empty and equals the empty `found` of the last two rows.
    QCOMPARE(parts.join(QLatin1Char(',')), found);
}

void TestDocumentFind::stepping_wraps_around()
{
    DocumentFind find(int(PAGES.size()), [](int page) { return text_of(PAGES[page]); });
    find.set_query(QStringLiteral("ふぁいる"));
    // The result is an index into the hits, here 0 = 1:0-4, 1 = 1:11-16, 2 = 3:0-4; the arguments
    // are page, offset and direction.
    QCOMPARE(find.next_hit(0, 0, true), std::optional<int>(0));
    QCOMPARE(find.next_hit(1, 1, true), std::optional<int>(1));
    QCOMPARE(find.next_hit(2, 0, true), std::optional<int>(2));
    QCOMPARE(find.next_hit(3, 1, true), std::optional<int>(0)); // past the last: the first
    // A hit starting exactly at the given offset does not count backwards: from 11 the answer is
    // hit 0, not hit 1.
    QCOMPARE(find.next_hit(1, 11, false), std::optional<int>(0));
    QCOMPARE(find.next_hit(1, 0, false), std::optional<int>(2)); // before the first: the last
    find.set_query(QStringLiteral("請求書"));
    QCOMPARE(find.next_hit(0, 0, true), std::nullopt);
    QCOMPARE(find.next_hit(3, 0, false), std::nullopt);
}

void TestDocumentFind::pages_are_read_once_and_only_when_needed()
{
    // Logs each call of the page reader; declared before `find`, whose callback refers to it.
    QList<int> reads;
    DocumentFind find(int(PAGES.size()), [&](int page) {
        reads << page;
        return text_of(PAGES[page]);
    });
    find.set_query(QStringLiteral("一覧"));
    QCOMPARE(find.next_hit(0, 0, true), std::optional<int>(0));
    // The first hit is on page 1, so pages 2 and 3 stay unread.
    QCOMPARE(reads, (QList<int> { 0, 1 }));
    QVERIFY(!find.complete());
    find.set_query(QStringLiteral("目次"));
    while (find.search_more(2)) { }
    QCOMPARE(find.hits().size(), size_t(1));
    // The new query searched pages 0 and 1 without reading them again; only 2 and 3 were added.
    QCOMPARE(reads, (QList<int> { 0, 1, 2, 3 }));
    QCOMPARE(find.page_text(1).text, PAGES[1]);
}

QTEST_GUILESS_MAIN(TestDocumentFind)
#include "test_document_find.moc"
