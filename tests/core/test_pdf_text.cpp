// A page's structured text: what it says, where each character stands, and
// reading it from several threads at once.
#include "core/pdf_engine.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace pdf_fixtures;

class TestPdfText : public QObject {
    Q_OBJECT
private slots:
    void text_and_boxes_data();
    void text_and_boxes();
    void index_at_and_rects();
    void threads_read_their_own_documents();
    void documents_come_and_go_on_several_threads();

private:
    QTemporaryDir m_dir;
};

void TestPdfText::text_and_boxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("japanese_face");
    QTest::newRow("latin") << QStringLiteral("Invoice 2026") << false;
    QTest::newRow("japanese") << QStringLiteral("契約書のファイル") << true;
    QTest::newRow("mixed") << QStringLiteral("請求書 PDF 第3版") << true;
    QTest::newRow("outside the BMP") << QStringLiteral("𠮷野家の弁当") << true;
}

// The text reads back as written, pdftotext agrees, and every character's
// box lies on the page where it was drawn.
void TestPdfText::text_and_boxes()
{
    QFETCH(QString, text);
    QFETCH(bool, japanese_face);
    const QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    const QRectF box(72, 100, 400, 40);
    {
        PdfDocument doc = PdfDocument::create();
        if (japanese_face) {
            pdf_builders::append_text_page(doc, A4, text, box, 14);
        } else {
            pdf_builders::append_test_page(doc, A4, 0, text);
        }
        doc.save(path);
    }
    PdfDocument doc = PdfDocument::open(path);
    const PdfPageText read = doc.page(0).text();
    QCOMPARE(read.text, text + QLatin1Char('\n'));
    QCOMPARE(read.boxes.size(), size_t(read.text.size()));
    const QRectF drawn = japanese_face ? box : QRectF(30, 0, 565, 100);
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            continue;
        }
        QVERIFY2(drawn.contains(read.boxes[size_t(i)].center()),
            qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                           .arg(i)
                           .arg(read.boxes[size_t(i)].x())
                           .arg(read.boxes[size_t(i)].y())
                           .arg(read.boxes[size_t(i)].width())
                           .arg(read.boxes[size_t(i)].height())));
    }
    QVERIFY(read.boxes.back().isNull());
    if (have_tool(QStringLiteral("pdftotext"))) {
        const std::optional<QStringList> pages = page_texts(path);
        QVERIFY(pages);
        QCOMPARE(pages->value(0), text);
    }
}

void TestPdfText::index_at_and_rects()
{
    PdfDocument doc = PdfDocument::create();
    // Two lines: the box is narrow enough to break after the fourth character.
    const QString text = QStringLiteral("文書管理とファイル検索");
    pdf_builders::append_text_page(doc, A4, text, QRectF(72, 100, 4.5 * 20, 80), 20);
    const PdfPageText read = doc.page(0).text();
    QCOMPARE(read.text.count(QLatin1Char('\n')), 3);
    QCOMPARE(QString(read.text).remove(QLatin1Char('\n')), text);

    const int first = 0;
    QCOMPARE(read.index_at(read.boxes[first].center()), first);
    QCOMPARE(read.index_at(QPointF(500, 700)), -1);
    // Right of a line's end: its last character is the nearest.
    const int line_end = int(read.text.indexOf(QLatin1Char('\n')));
    const QPointF beside(read.boxes[size_t(line_end - 1)].right() + 30, read.boxes[size_t(line_end - 1)].center().y());
    QCOMPARE(read.index_at(beside, true), line_end - 1);

    // A range across the line break gives one rectangle per line.
    const std::vector<QRectF> rects = read.rects(line_end - 2, line_end + 3);
    QCOMPARE(rects.size(), size_t(2));
    QVERIFY(rects[0].bottom() <= rects[1].top() + 1);
    QVERIFY(read.rects(0, 0).empty());
    QVERIFY(read.rects(-5, 1000).size() >= 2);
}

// Each thread opens its own document and renders and reads it while the
// others do the same; the results equal those of one thread alone.
void TestPdfText::threads_read_their_own_documents()
{
    const QString path = m_dir.filePath(QStringLiteral("threads.pdf"));
    {
        PdfDocument doc = PdfDocument::create();
        for (int i = 0; i < 8; ++i) {
            pdf_builders::append_text_page(
                doc, A4, QStringLiteral("第%1頁 ページ page %1").arg(i + 1), QRectF(72, 72, 450, 60), 18);
        }
        doc.save(path);
    }
    auto read_all = [path] {
        PdfDocument doc = PdfDocument::open(path);
        QStringList texts;
        QList<QByteArray> pictures;
        for (int i = 0; i < doc.page_count(); ++i) {
            const PdfPage page = doc.page(i);
            texts << page.text().text;
            const QImage image = page.render(0.5);
            pictures << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        }
        return std::make_pair(texts, pictures);
    };
    const auto alone = read_all();
    QCOMPARE(alone.first.size(), 8);
    QVERIFY(alone.first[3].startsWith(QStringLiteral("第4頁")));
    std::vector<std::future<std::pair<QStringList, QList<QByteArray>>>> runs;
    for (int t = 0; t < 4; ++t) {
        runs.push_back(std::async(std::launch::async, read_all));
    }
    for (auto& run : runs) {
        const auto together = run.get();
        QCOMPARE(together.first, alone.first);
        QVERIFY(together.second == alone.second);
    }
}

// Documents opened, read and closed over and over on several threads at
// once: resources one thread finds in the shared store are never compared
// with those of a document another thread is closing.
void TestPdfText::documents_come_and_go_on_several_threads()
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 400;
    QStringList paths;
    for (int t = 0; t < THREADS; ++t) {
        paths << write_labelled_pdf(m_dir.filePath(QStringLiteral("come_and_go_%1.pdf").arg(t)),
                                    QStringLiteral("Thread%1").arg(t), 2);
    }
    auto open_and_close = [](const QString& path) {
        QStringList texts;
        for (int round = 0; round < ROUNDS; ++round) {
            PdfDocument doc = PdfDocument::open(path);
            texts << doc.page(round % 2).text().text;
        }
        return texts;
    };
    std::vector<std::future<QStringList>> runs;
    for (const QString& path : std::as_const(paths)) {
        runs.push_back(std::async(std::launch::async, open_and_close, path));
    }
    for (int t = 0; t < THREADS; ++t) {
        const QStringList texts = runs[size_t(t)].get();
        QCOMPARE(texts.size(), ROUNDS);
        QCOMPARE(texts[1], labels(QStringLiteral("Thread%1").arg(t), 2)[1] + QLatin1Char('\n'));
    }
}

QTEST_GUILESS_MAIN(TestPdfText)
#include "test_pdf_text.moc"
