// Scans recognised, found in the index, and saved as searchable PDFs that
// other readers search and show exactly as before.
#include "core/database.h"
#include "core/pdf_engine.h"
#include "core/text_fold.h"
#include "core/text_recognition.h"
#include "core/version_store.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"
#include "support/scan_fixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace pdf_fixtures;
using scan_fixtures::png;
using scan_fixtures::scanned;

namespace {

const QString JAPANESE = QStringLiteral("業務委託契約書 本契約は甲と乙の間で締結される。請求書は毎月末日に発行する。");
const QString ENGLISH = QStringLiteral("Quarterly report of the Tokyo office. Revenue and invoices.");

// A file that cannot be opened gives an empty array, which never equals a real digest of 32 bytes.
QByteArray digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// Pixels that differ between two pictures of the same size (-1 when the sizes differ).
int differing_pixels(const QImage& a, const QImage& b)
{
    // This check must come first, because the loops below use the first picture's width and height
    // to read both.
    if (a.size() != b.size()) {
        return -1;
    }
    // Both pictures are brought to 32 bits a pixel. The casts to QRgb below depend on it, and a
    // difference in storage format alone then does not count.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The comparison yields 0 or 1, so a pixel counts once however far its colours are
            // apart.
            n += p[col] != q[col];
        }
    }
    return n;
}

} // namespace

// The recogniser is made once and shared by the tests, while the folder is new for each test and
// data row. Files and kept versions therefore do not carry over from one to the next.
class TestTextRecognition : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void scanned_pdf_becomes_searchable_data();
    void scanned_pdf_becomes_searchable();
    void changed_file_is_not_written();
    void cancel_leaves_the_file();
    void picture_becomes_a_searchable_pdf();

private:
    // A.pdf: a Japanese scan (turned by `rotation`), a page with text, an English scan.
    QString write_scans(int rotation);
    std::unique_ptr<ocr::Recogniser> m_recogniser;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTextRecognition::initTestCase()
{
    QString why;
    // When this fails, Qt runs none of the tests, and the reason given by available() is printed.
    // The recogniser is only made after the check has passed.
    QVERIFY2(ocr::available(&why), qPrintable(why));
    m_recogniser = std::make_unique<ocr::Recogniser>();
}

void TestTextRecognition::init()
{
    // Assigning the new folder destroys the old one, which deletes the files of the previous test.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Old versions go inside the temporary folder too. A leftover version from another test would
    // upset the check that exactly one is kept.
    version_store::set_folder(m_dir->filePath(QStringLiteral("versions")));
}

// The file name is fixed, so a second call in the same test overwrites the first file.
// changed_file_is_not_written() uses this to play the other program.
QString TestTextRecognition::write_scans(int rotation)
{
    const QString path = m_dir->filePath(QStringLiteral("scans.pdf"));
    PdfDocument doc = PdfDocument::create();
    QImage japanese = scanned(JAPANESE);
    QSizeF size = A4;
    if (rotation != 0) {
        // Stored turned back, shown upright through /Rotate.
        japanese = japanese.transformed(QTransform().rotate(-rotation));
        // A quarter turn swaps the sides of the stored page. For 90, upright A4 is stored as
        // landscape, and /Rotate brings it back to portrait.
        if (rotation % 180 != 0) {
            size.transpose();
        }
    }
    doc.append_image_page(png(japanese), size);
    doc.set_page_rotation(0, rotation);
    pdf_builders::append_text_page(doc, A4, QStringLiteral("目次と索引"), QRectF(72, 72, 300, 40), 14);
    doc.append_image_page(png(scanned(ENGLISH)), A4);
    doc.save(path);
    return path;
}

void TestTextRecognition::scanned_pdf_becomes_searchable_data()
{
    QTest::addColumn<int>("rotation");
    QTest::newRow("upright") << 0;
    QTest::newRow("turned by /Rotate") << 90;
}

void TestTextRecognition::scanned_pdf_becomes_searchable()
{
    QFETCH(int, rotation);
    const QString path = write_scans(rotation);
    const std::atomic_bool cancel { false };
    QList<int> progress;
    // Each report is packed into one number, done times ten plus the count. With three pages the
    // calls give 13, 23 and 33, so the page that already has text is reported as well.
    const text_recognition::FileResult result = text_recognition::recognise_pdf(
        path, *m_recogniser, cancel, [&](int done, int count) { progress << done * 10 + count; });
    QVERIFY(result.file.failure.isEmpty());
    QCOMPARE(progress, (QList<int> { 13, 23, 33 }));
    // The page with text is read, not recognised.
    QCOMPARE(result.recognised.size(), size_t(2));
    QCOMPARE(result.recognised[0].page, 0);
    QCOMPARE(result.recognised[1].page, 2);
    QCOMPARE(result.pages.size(), size_t(3));
    QCOMPARE(result.pages[1].source, QStringLiteral("text"));
    QCOMPARE(result.pages[0].source, QStringLiteral("ocr"));
    QVERIFY(result.pages[0].confidence > 0.5);
    // Text and boxes run in parallel, one box for each unit of the text, so a position in the text
    // also finds its place on the page.
    QCOMPARE(result.pages[0].boxes.size(), size_t(result.pages[0].text.size()));

    // The index finds recognised words, and gives their boxes back.
    Database db(m_dir->filePath(QStringLiteral("catalogue.db")));
    db.add_document(1, std::nullopt, path, QStringLiteral("scans"), 0, 0);
    db.store_fulltext(result.file, result.pages);
    const QList<FulltextHit> hits = db.search_fulltext(fold_query(QStringLiteral("委託契約")));
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].page, 0);
    // The scan has the word in small letters, so this hit depends on the folding. value(0) gives a
    // default hit for an empty list, where indexing would go out of bounds.
    QCOMPARE(db.search_fulltext(fold_query(QStringLiteral("INVOICES"))).value(0).page, 2);
    const std::optional<FulltextPage> stored = db.fulltext_page(path, 0);
    QVERIFY(stored);
    QCOMPARE(stored->source, QStringLiteral("ocr"));
    QCOMPARE(stored->boxes.size(), result.pages[0].boxes.size());

    // The pictures and the digest must be taken before saving, because save_searchable_pdf()
    // replaces the file at the same path. Pages 0 and 2 are the recognised ones, whose content
    // gains text.
    const QList<QImage> before = { poppler_render(path, 0, 50), poppler_render(path, 2, 50) };
    const QByteArray old_digest = digest(path);
    text_recognition::save_searchable_pdf(path, result);

    // Other readers find the words; the pages look exactly as before.
    QVERIFY(qpdf_check(path));
    const std::optional<QStringList> texts = page_texts(path);
    QVERIFY(texts);
    // Both sides go through the same folding, so the check compares the extracted text the way a
    // search would.
    QVERIFY2(
        fold_query(texts->value(0)).contains(fold_query(QStringLiteral("委託契約書"))), qPrintable(texts->value(0)));
    QVERIFY2(texts->value(2).contains(QStringLiteral("Quarterly report")), qPrintable(texts->value(2)));
    // Not one pixel may change, so the added text has to be invisible.
    QCOMPARE(differing_pixels(poppler_render(path, 0, 50), before[0]), 0);
    QCOMPARE(differing_pixels(poppler_render(path, 2, 50), before[1]), 0);
    // The previous file is kept, and what now has text is not recognised again.
    const std::vector<version_store::Version> versions = version_store::versions_of(path);
    QCOMPARE(versions.size(), size_t(1));
    // The kept version is the earlier file byte for byte, not a rewritten copy.
    QCOMPARE(digest(versions[0].path), old_digest);
    const text_recognition::FileResult again = text_recognition::recognise_pdf(path, *m_recogniser, cancel);
    QVERIFY(again.recognised.empty());
    QVERIFY(again.pages[0].text.contains(QStringLiteral("委託")));
}

void TestTextRecognition::changed_file_is_not_written()
{
    const QString path = write_scans(0);
    const std::atomic_bool cancel { false };
    const text_recognition::FileResult result = text_recognition::recognise_pdf(path, *m_recogniser, cancel);
    // The second write holds the same pages and may give a file of the same size. The pause gives
    // it a later modification time than the one that was recognised.
    QTest::qWait(20);
    write_scans(0); // another program writes the file again
    // Taken after the second write, so the last check proves that the refused save left the newer
    // file alone.
    const QByteArray digest_now = digest(path);
    QVERIFY_THROWS_EXCEPTION(FileError, text_recognition::save_searchable_pdf(path, result));
    QCOMPARE(digest(path), digest_now);
}

void TestTextRecognition::cancel_leaves_the_file()
{
    const QString path = write_scans(0);
    const QByteArray before = digest(path);
    // The flag is set before the call, so no page may be recognised, and the result reports the
    // cancel instead of an exception.
    const std::atomic_bool cancel { true };
    const text_recognition::FileResult result = text_recognition::recognise_pdf(path, *m_recogniser, cancel);
    QVERIFY(result.cancelled);
    QVERIFY(result.recognised.empty());
    QCOMPARE(digest(path), before);
}

void TestTextRecognition::picture_becomes_a_searchable_pdf()
{
    const QString picture = m_dir->filePath(QStringLiteral("scan.png"));
    QImage image = scanned(JAPANESE);
    // The file stores dots per metre: 200 dots per inch divided by 0.0254 metres gives 7874.
    image.setDotsPerMeterX(qRound(200 / 0.0254));
    image.setDotsPerMeterY(qRound(200 / 0.0254));
    QVERIFY(image.save(picture));
    // The temporary QFile is closed at the end of this statement and leaves an empty scan.pdf
    // behind. The save has to go to a numbered name and not overwrite it.
    QFile(m_dir->filePath(QStringLiteral("scan.pdf"))).open(QIODevice::WriteOnly); // name already taken
    const std::atomic_bool cancel { false };
    const text_recognition::FileResult result = text_recognition::recognise_picture(picture, *m_recogniser, cancel);
    QCOMPARE(result.recognised.size(), size_t(1));
    const QString pdf = text_recognition::save_picture_as_searchable_pdf(picture, result);
    QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("scan (2).pdf"));
    QVERIFY(qpdf_check(pdf));
    const std::optional<QStringList> texts = page_texts(pdf);
    QVERIFY(texts);
    QVERIFY2(
        fold_query(texts->value(0)).contains(fold_query(QStringLiteral("委託契約書"))), qPrintable(texts->value(0)));
    // The page is A4 again: the picture's 200 dpi were kept.
    PdfDocument doc = PdfDocument::open(pdf);
    // One point of slack allows for whole pixels: at 200 dpi a single pixel is 72 / 200 = 0.36
    // points wide.
    QVERIFY(qAbs(doc.page(0).rect().width() - A4.width()) < 1);
}

QTEST_MAIN(TestTextRecognition)
#include "test_text_recognition.moc"
