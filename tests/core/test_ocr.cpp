// Text recognition of rendered pages: Japanese (horizontal and vertical) and
// English read back with at least 95 % of the characters right.
#include "core/ocr.h"
#include "core/pdf_engine.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QFont>
#include <QPainter>
#include <QtTest>

#include <algorithm>

using namespace pdf_fixtures;

namespace {

// Characters of `text` that count: no white space.
QList<uint> counted(const QString& text)
{
    // Works on code points, so a character stored as a surrogate pair counts once and not twice.
    QList<uint> out;
    for (const uint c : text.toUcs4()) {
        if (!QChar::isSpace(c)) {
            out << c;
        }
    }
    return out;
}

// 1 − (edit distance / length of the expected text), over characters.
double accuracy(const QString& expected, const QString& got)
{
    // Edit distance kept in a single row. After round i, row[j] is the number of insertions,
    // deletions and replacements between the first i expected and the first j recognised
    // characters. One wrong character in 20 gives 1 - 1/20 = 0.95, which just meets the limit used
    // below.
    const QList<uint> a = counted(expected);
    const QList<uint> b = counted(got);
    std::vector<int> row(size_t(b.size() + 1));
    for (int j = 0; j <= b.size(); ++j) {
        row[size_t(j)] = j;
    }
    for (int i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value for j - 1, which the write to row[j - 1] has already
        // replaced in the row.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({ above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    // An empty expected text scores 0, which avoids a division by zero. The score can fall below 0
    // when far more text is read than was set.
    return a.isEmpty() ? 0.0 : 1.0 - double(row[size_t(b.size())]) / double(a.size());
}

// A page of `text` in the program's face, rendered at the recognition resolution.
QImage rendered_page(const QString& text, double font_size)
{
    PdfDocument doc = PdfDocument::create();
    pdf_builders::append_text_page(doc, A4, text, QRectF(60, 60, 475, 700), font_size);
    // Page sizes are in points, 72 to the inch, so this scale gives PAGE_DPI pixels per inch.
    return doc.page(0).render(ocr::PAGE_DPI / 72.0, false);
}

// Text set top to bottom in columns from the right, as Japanese is printed.
QImage vertical_page(const QStringList& columns)
{
    QImage image(1240, 1754, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(80);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Six columns start at x = 1000 and step left by 140, the last at 300. Characters follow each
    // other every 96 pixels, closer than the columns, which marks the reading direction as
    // downward. The longest column has 12 characters and ends at 150 + 11 * 96 + 90 = 1296, inside
    // the image.
    int x = 1000;
    for (const QString& column : columns) {
        int y = 150;
        for (const uint c : column.toUcs4()) {
            const char32_t ch = c;
            painter.drawText(QRect(x, y, 90, 90), Qt::AlignCenter, QString::fromUcs4(&ch, 1));
            y += 96;
        }
        x -= 140;
    }
    // The painter refers to the image, so painting is finished before the image is handed out.
    painter.end();
    return image;
}

} // namespace

class TestOcr : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recognises_data();
    void recognises();
    void vertical_japanese();
    void cancelled_before_it_starts();

private:
    // Made once in initTestCase and used by all tests.
    std::unique_ptr<ocr::Recogniser> m_recogniser;
};

void TestOcr::initTestCase()
{
    QString why;
    // When this fails Qt Test runs none of the test functions, so they can use m_recogniser
    // without a null check.
    QVERIFY2(ocr::available(&why), qPrintable(why));
    m_recogniser = std::make_unique<ocr::Recogniser>();
}

void TestOcr::recognises_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("font_size");
    QTest::newRow("japanese") << QStringLiteral(
        "本契約は、甲と乙の間で締結される業務委託契約である。乙は、甲の指示に従い、誠実に業務を遂行するものとする。"
        "請求書は毎月末日に発行し、翌月二十日までに支払う。")
                              << 14.0;
    QTest::newRow("english") << QStringLiteral(
        "The quarterly report shows revenue of 1,250 thousand yen. Invoices are issued at the end of each "
        "month and paid within twenty days.")
                             << 14.0;
    QTest::newRow("mixed") << QStringLiteral("会議資料 2026年12月 Project Quill の進捗報告と今後の予定について")
                           << 16.0;
}

void TestOcr::recognises()
{
    QFETCH(QString, text);
    QFETCH(double, font_size);
    const QImage page = rendered_page(text, font_size);
    // The last argument repeats the scale of the rendering, so that word boxes come back in page
    // points and can be compared with the text area below.
    const ocr::Result result = m_recogniser->recognise(page, ocr::PAGE_DPI, ocr::PAGE_DPI / 72.0);
    const double score = accuracy(text, result.text);
    QVERIFY2(score >= 0.95, qPrintable(QStringLiteral("%1 read as: %2").arg(score).arg(result.text)));
    QVERIFY(result.confidence > 0.5);
    // There is one box for each UTF-16 unit of the text, not one for each word.
    QCOMPARE(result.boxes.size(), size_t(result.text.size()));
    // Every word stands where the text was set (page points).
    const QRectF set_in(50, 50, 495, 720);
    for (const ocr::Word& word : result.words) {
        QVERIFY2(set_in.contains(word.box), qPrintable(word.text));
    }
}

void TestOcr::vertical_japanese()
{
    const QStringList columns = { QStringLiteral("縦書きの文書を読み取る"), QStringLiteral("稟議書と契約書の写し"),
        QStringLiteral("本日の会議は午後三時から"), QStringLiteral("第二会議室で行います"),
        QStringLiteral("資料は事前に配布します"), QStringLiteral("ご確認をお願いします") };
    const ocr::Result result = m_recogniser->recognise(vertical_page(columns), ocr::PAGE_DPI);
    // The columns are joined in reading order, rightmost first, so columns read from left to right
    // would score low.
    const double score = accuracy(columns.join(QString()), result.text);
    QVERIFY2(score >= 0.95, qPrintable(QStringLiteral("%1 read as: %2").arg(score).arg(result.text)));
    QVERIFY(std::any_of(result.words.begin(), result.words.end(), [](const ocr::Word& w) { return w.vertical; }));
}

void TestOcr::cancelled_before_it_starts()
{
    // Set before the call: the result must say it was cancelled and hold no words.
    const std::atomic_bool cancel { true };
    const ocr::Result result
        = m_recogniser->recognise(rendered_page(QStringLiteral("取り消し"), 20), ocr::PAGE_DPI, 1.0, &cancel);
    QVERIFY(result.cancelled);
    QVERIFY(result.words.empty());
}

// Drawing text with QFont and QPainter needs a GUI application object.
QTEST_MAIN(TestOcr)
#include "test_ocr.moc"
