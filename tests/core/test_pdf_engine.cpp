/*
 * Exercises the PDF engine end to end: documents are built in memory or written by fixture
 * helpers, changed through PdfDocument, PdfPage and PdfAnnotation, then often saved, opened again
 * and checked by property, by pixels or with outside tools. The tests share one temporary folder
 * and some file names, so a test writes its input before it reads it. Inner blocks limit how long
 * documents, pages and annotations live, which matters where a file is replaced or a document is
 * closed. Some checks are left out when qpdf or pdftotext is absent.
 */
#include "core/pdf_engine.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace pdf_builders;
using namespace pdf_fixtures;

using DocumentChange = std::function<void(PdfDocument&)>;
// Lets a test row carry a function, so that each row of page_lookups_follow_changes can make its
// own change to the document.
Q_DECLARE_METATYPE(DocumentChange)

namespace {

// Counts the pixels for which pred holds. Callers mostly compare the count with a loose bound,
// since antialiased edges blend colours and fit neither is_red nor is_dark reliably.
int count_pixels(const QImage& image, const std::function<bool(QColor)>& pred)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += pred(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

// The margins accept slightly blended red but leave out the pale pixels at an edge.
bool is_red(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool is_dark(QColor c) { return c.lightness() < 100; }

} // namespace

class TestPdfEngine : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so a missing temporary folder is reported
    // at once and not as a puzzling file error.
    void init() { QVERIFY(m_dir.isValid()); }

    void japanese_file_names();
    void broken_files_raise_data();
    void broken_files_raise();
    void damaged_xref_is_repaired();
    void name_with_nul_is_refused();
    void page_geometry_data();
    void page_geometry();
    void annotations_added_through_page_lookups_data();
    void annotations_added_through_page_lookups();
    void set_rotation_normalises_data();
    void set_rotation_normalises();
    void render_with_and_without_annotations();
    void render_area_is_that_part_of_the_page_data();
    void render_area_is_that_part_of_the_page();
    void render_area_into_a_picture_data();
    void render_area_into_a_picture();
    void render_stays_within_pixel_budget_data();
    void render_stays_within_pixel_budget();
    void out_of_range_page_is_value_error();
    void info_entries_round_trip_data();
    void info_entries_round_trip();
    void append_pages_copies_pages_not_document_info();
    void repeated_page_gets_own_annotation_objects();
    void page_lookups_follow_changes_data();
    void page_lookups_follow_changes();
    void annotated_pages_read_without_loading();
    void annotation_properties_round_trip_data();
    void annotation_properties_round_trip();
    void foreign_annotation_reads_raw_values();
    void annotations_by_xref_and_delete();
    void japanese_free_text_gets_an_appearance();
    void dashed_border_is_drawn_dashed_data();
    void dashed_border_is_drawn_dashed();
    void save_in_place_keeps_target_on_failure();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // One folder for the whole run, removed with the test object. Files from earlier tests are
    // still there, so a name that must not exist has to be unique.
    QTemporaryDir m_dir;
};

void TestPdfEngine::japanese_file_names()
{
    // File names reach the library in UTF-8, the form it takes on every
    // system: a Japanese folder and file are written, replaced and read.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("書類フォルダ")));
    const QString file = path(QStringLiteral("書類フォルダ/見積書 第2版.pdf"));
    {
        PdfDocument doc = PdfDocument::create();
        append_test_page(doc, QSizeF(200, 100));
        doc.save(file);
    }
    {
        // Opens the file and replaces that same file, which needs a temporary file beside it. The
        // inner block ends the document's life before the result is read.
        PdfDocument doc = PdfDocument::open(file);
        append_test_page(doc, QSizeF(100, 200));
        doc.save_in_place(file, QStringLiteral(".tmp.pdf"));
    }
    const PdfDocument doc = PdfDocument::open(file);
    QCOMPARE(doc.page_count(), 2);
    // The second page is the one added after reopening, which shows that the replaced file is
    // being read and not the first version.
    QCOMPARE(doc.render_page(1, 1.0).size(), QSize(100, 200));
    // Hidden files are listed as well, because the temporary file's name begins with a dot and a
    // leftover would otherwise go unseen.
    QCOMPARE(QDir(path(QStringLiteral("書類フォルダ"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("見積書 第2版.pdf")});
}

void TestPdfEngine::broken_files_raise_data()
{
    QTest::addColumn<QString>("kind_of_file");
    QTest::addColumn<QString>("expected_kind"); // empty: any kind
    QTest::addColumn<bool>("whole");            // read whole into memory first
    // Each kind of file is tried in both reading modes, as an error may surface at a different
    // point when the file is read in full first.
    for (const bool whole : {false, true}) {
        const char* how = whole ? ", read whole" : "";
        // No branch of the test writes this file, so it stays absent from the folder.
        QTest::addRow("missing%s", how) << "missing" << "GenericError" << whole;
        QTest::addRow("zero-byte%s", how) << "zero" << "" << whole;
        QTest::addRow("not a pdf%s", how) << "text" << "" << whole;
        QTest::addRow("truncated%s", how) << "truncated" << "" << whole;
        QTest::addRow("objects destroyed%s", how) << "damaged" << "" << whole;
        QTest::addRow("encrypted%s", how) << "encrypted" << "PasswordError" << whole;
    }
}

void TestPdfEngine::broken_files_raise()
{
    QFETCH(QString, kind_of_file);
    QFETCH(QString, expected_kind);
    QFETCH(bool, whole);
    const QString file = path(kind_of_file + ".pdf");
    if (kind_of_file == "zero") {
        write_zero_byte(file);
    } else if (kind_of_file == "text") {
        write_not_pdf(file);
    } else if (kind_of_file == "truncated") {
        write_truncated(file);
    } else if (kind_of_file == "damaged") {
        write_damaged(file);
    } else if (kind_of_file == "encrypted") {
        // Encrypting needs an outside tool; without it this row is skipped and does not count as
        // failed.
        if (!write_encrypted(file)) {
            QSKIP("qpdf is not installed");
        }
    }
    try {
        // Opening may succeed on a damaged file. The loop then renders each page, small to save
        // time, until the error appears.
        PdfDocument doc = PdfDocument::open(file, whole ? PdfRead::Whole : PdfRead::AsNeeded);
        // A file MuPDF can open must still fail somewhere before giving pages.
        for (int i = 0; i < doc.page_count(); ++i) {
            doc.render_page(i, 0.2);
        }
        // QFAIL records the failure and returns, so the handler below does not mistake it for the
        // expected error.
        QFAIL("no PdfEngineError");
    } catch (const PdfEngineError& e) {
        QVERIFY(!e.kind().isEmpty());
        QVERIFY(!e.message().isEmpty());
        // An empty expected kind accepts any error, as long as it has a kind and a message.
        if (!expected_kind.isEmpty()) {
            QCOMPARE(e.kind(), expected_kind);
        }
    }
}

void TestPdfEngine::damaged_xref_is_repaired()
{
    const QString file = path("xref.pdf");
    write_damaged_xref(file);
    for (const PdfRead read : {PdfRead::AsNeeded, PdfRead::Whole}) {
        PdfDocument doc = PdfDocument::open(file, read);
        QCOMPARE(doc.page_count(), 3);
        // The last of the three pages is drawn: a right page count alone would not show that its
        // contents can be found.
        const QImage image = doc.render_page(2, 0.5);
        QVERIFY(count_pixels(image, is_dark) > 20);
    }
}

// The system would open the file named by the part before the NUL.
void TestPdfEngine::name_with_nul_is_refused()
{
    const QString file = path("report.pdf");
    // The file has to exist and be valid. If the name were cut at the NUL, opening would succeed
    // and the test would notice.
    write_labelled_pdf(file, "Report", 1);
    try {
        PdfDocument::open(file + QChar(u'\0') + ".backup");
        QFAIL("a name holding a NUL was opened");
    } catch (const PdfEngineError& e) {
        QVERIFY(e.file_failure().has_value());
        QCOMPARE(e.file_failure()->problem, FileProblem::InvalidName);
        // A NUL in the message could cut it short wherever it is passed on as a C string.
        QVERIFY(!e.message().contains(QChar(u'\0')));
    }
}

void TestPdfEngine::page_geometry_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSizeF>("displayed");
    QTest::addColumn<int>("read_rotation");
    QTest::newRow("portrait") << QSizeF(595, 842) << 0 << QSizeF(595, 842) << 0;
    // A quarter turn swaps the displayed width and height; a half turn leaves them as they are.
    QTest::newRow("portrait turned 90") << QSizeF(595, 842) << 90 << QSizeF(842, 595) << 90;
    QTest::newRow("landscape turned 180") << QSizeF(842, 595) << 180 << QSizeF(842, 595) << 180;
    QTest::newRow("small turned 270") << QSizeF(200, 100) << 270 << QSizeF(100, 200) << 270;
    // A turn of -90 is read back as 270, the same direction counted from 0 to 359.
    QTest::newRow("negative turn") << QSizeF(200, 100) << -90 << QSizeF(100, 200) << 270;
}

void TestPdfEngine::page_geometry()
{
    QFETCH(QSizeF, size);
    QFETCH(int, rotation);
    QFETCH(QSizeF, displayed);
    QFETCH(int, read_rotation);
    const QString file = path("geometry.pdf");
    // Only the pages of the description are filled in; its other parts stay empty.
    write_pdf(file, {{{size, rotation, "Hello"}}, {}, {}, {}, {}});
    PdfDocument doc = PdfDocument::open(file);
    QCOMPARE(doc.page_count(), 1);
    const QRectF rect = doc.page_rect(0);
    // The displayed page starts at (0, 0) whatever its rotation, so callers need not correct for
    // an offset.
    QCOMPARE(rect.topLeft(), QPointF(0, 0));
    QCOMPARE(rect.size(), displayed);
    QCOMPARE(doc.page_sizes(), std::vector<QSizeF>{displayed}); // the same without loading the page
    QCOMPARE(doc.page_rotation(0), read_rotation);
    const QImage image = doc.render_page(0, 0.5);
    QVERIFY(!image.hasAlphaChannel());
    // One pixel is allowed for rounding: 595 points at half scale are 297.5 pixels.
    QVERIFY(qAbs(image.width() - displayed.width() * 0.5) <= 1);
    QVERIFY(qAbs(image.height() - displayed.height() * 0.5) <= 1);
}

// Pages loaded while a PdfPageLookups is alive take new annotations exactly
// as pages loaded by walking the tree: each annotation in its page's /Annots,
// its /P a reference to that page.
void TestPdfEngine::annotations_added_through_page_lookups_data()
{
    QTest::addColumn<bool>("with_lookups");
    QTest::newRow("walking the tree") << false;
    QTest::newRow("through the map") << true;
}

void TestPdfEngine::annotations_added_through_page_lookups()
{
    QFETCH(bool, with_lookups);
    const QString file = path("lookups.pdf");
    const QSizeF A4(595, 842);
    write_pdf(file, {{{A4, 0, "one"}, {A4, 0, "two"}, {A4, 0, "three"}, {A4, 0, "four"}}, {}, {}, {}, {}});
    {
        PdfDocument doc = PdfDocument::open(file);
        // An optional, so that the same code runs with and without the map and the map's life can
        // be ended at a chosen point.
        std::optional<PdfPageLookups> lookups;
        if (with_lookups) {
            lookups.emplace(doc);
        }
        // The pages are taken out of order, so a lookup that merely follows the sequence of calls
        // would be found out. Page 0 is left alone and must stay without annotations.
        for (const int index : {3, 1, 2}) {
            PdfPage page = doc.page(index);
            for (int k = 0; k < 2; ++k) {
                PdfAnnotation a = page.create_annotation(PdfAnnotType::Square);
                a.set_rect(QRectF(50 + 60 * k, 50, 40, 40));
                // Page and position go into the subject, so an annotation that lands on the wrong
                // page can be told apart: p3-1 is the second one on page index 3.
                a.set_subject(QStringLiteral("p%1-%2").arg(index).arg(k));
                a.update();
            }
        }
        // The map goes before the save, because save_in_place closes the document it was made
        // from.
        lookups.reset();
        doc.save_in_place(file, QStringLiteral(".lookups_tmp.pdf"));
    }
    QVERIFY(qpdf_check(file));
    const auto subjects = annotation_subjects(file);
    QVERIFY(subjects);
    const QList<QStringList> expected = {{}, {"p1-0", "p1-1"}, {"p2-0", "p2-1"}, {"p3-0", "p3-1"}};
    QCOMPARE(*subjects, expected);
    const auto json = qpdf_json(file, {QStringLiteral("qpdf")});
    QVERIFY(json);
    // The "qpdf" entry is an array whose second element maps names such as "obj:7 0 R" to objects.
    // The raw objects are read here to see the references themselves, which the engine's own
    // reading could hide.
    const QJsonObject objects = json->value("qpdf").toArray().at(1).toObject();
    int squares = 0;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        // Streams have no "value" entry and turn into an empty object here, so the subtype test
        // passes over them.
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.value("/Subtype").toString() != "/Square") {
            continue;
        }
        ++squares;
        const QString parent = value.value("/P").toString();
        // An indirect reference is written as "7 0 R". A page dictionary copied into /P would give
        // an empty string and fail here.
        QVERIFY2(parent.endsWith(" R"), qPrintable(it.key() + " /P is not a reference"));
        const QJsonObject page = objects.value("obj:" + parent).toObject().value("value").toObject();
        QCOMPARE(page.value("/Type").toString(), QStringLiteral("/Page"));
        // Checks the way back from page to annotation. Dropping the four characters "obj:" from
        // the key leaves "7 0 R", the form in which /Annots lists it.
        QVERIFY(page.value("/Annots").toArray().contains(it.key().mid(4)));
    }
    // Three pages with two squares each. Without this count the loop would pass if it found no
    // squares at all.
    QCOMPARE(squares, 6);
}

void TestPdfEngine::set_rotation_normalises_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 90;
    QTest::newRow("-90") << -90 << 270;
    QTest::newRow("450") << 450 << 90;
    QTest::newRow("360") << 360 << 0;
    // Full turns are added until the value lies in 0 to 359: -540 + 720 = 180.
    QTest::newRow("-540") << -540 << 180;
}

void TestPdfEngine::set_rotation_normalises()
{
    QFETCH(int, degrees);
    QFETCH(int, stored);
    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, A4);
    doc.set_page_rotation(0, degrees);
    // Read from the open document first and from the saved file afterwards, so a value normalised
    // only while writing would not pass.
    QCOMPARE(doc.page_rotation(0), stored);
    const QString file = path("rot.pdf");
    doc.save(file);
    QCOMPARE(PdfDocument::open(file).page_rotation(0), stored);
}

void TestPdfEngine::render_with_and_without_annotations()
{
    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, QSizeF(200, 200), 0, "X");
    {
        PdfPage page = doc.page(0);
        PdfAnnotation square = page.create_annotation(PdfAnnotType::Square);
        square.set_rect(QRectF(50, 50, 100, 100));
        square.set_color(QColor(Qt::red));
        square.set_interior_color(QColor(Qt::red));
        square.update();
    }
    const QImage with = doc.render_page(0, 1.0, true);
    const QImage without = doc.render_page(0, 1.0, false);
    QCOMPARE(with.size(), QSize(200, 200));
    // The square is 100 by 100 points, about 10000 pixels at scale 1. The bound leaves 1000 for
    // blended edges.
    QVERIFY(count_pixels(with, is_red) > 9000);
    QCOMPARE(count_pixels(without, is_red), 0);
    // Leaving the annotations out must not leave out the page's own content.
    QVERIFY(count_pixels(without, is_dark) > 10); // the text
    // The image owns its pixels: still valid after the document is gone.
    doc.close();
    QVERIFY(count_pixels(with, is_red) > 9000);
}

void TestPdfEngine::render_area_is_that_part_of_the_page_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QRect>("pixels"); // the same part of the whole render

    QTest::newRow("top strip") << 0 << QRectF(0, 0, 300, 50) << QRect(0, 0, 600, 100);
    // At scale 2 each number of the area doubles: (40, 60, 100, 80) becomes (80, 120, 200, 160).
    QTest::newRow("middle") << 0 << QRectF(40, 60, 100, 80) << QRect(80, 120, 200, 160);
    // Areas are given on the page as displayed. Turned by 90 degrees, the 300 by 200 page is 200
    // wide, so this strip spans its full width.
    QTest::newRow("turned page, top") << 90 << QRectF(0, 0, 200, 60) << QRect(0, 0, 400, 120);
    // The area is cut to the page. The whole render is 600 by 400 pixels, and from (500, 300) only
    // 100 by 100 of them remain.
    QTest::newRow("reaching past the page") << 0 << QRectF(250, 150, 500, 500) << QRect(500, 300, 100, 100);
}

void TestPdfEngine::render_area_is_that_part_of_the_page()
{
    QFETCH(int, rotation);
    QFETCH(QRectF, area);
    QFETCH(QRect, pixels);

    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, QSizeF(300, 200), rotation, "Area");
    {
        // The red outline runs through several of the areas, so annotations and not only text are
        // compared at the cut edges.
        PdfPage page = doc.page(0);
        PdfAnnotation square = page.create_annotation(PdfAnnotType::Square);
        square.set_rect(QRectF(30, 20, 150, 110));
        square.set_color(QColor(Qt::red));
        square.set_border_width(4);
        square.update();
    }
    const PdfPage page = doc.page(0);
    const QImage whole = page.render(2.0);
    const QImage part = page.render_area(area, 2.0);
    QCOMPARE(part.size(), pixels.size());
    // Exact equality: parts drawn separately and put side by side have to give the same picture as
    // one whole render.
    QCOMPARE(part, whole.copy(pixels));
    // Guards against both renders being blank and therefore equal.
    QVERIFY(count_pixels(whole, is_red) > 0);
}

void TestPdfEngine::render_area_into_a_picture_data()
{
    // Takes over the same rows, so the test below needs the same three columns.
    render_area_is_that_part_of_the_page_data();
}

// Rendered into a picture held before: the same pixels; its memory serves
// again when it is of that size and not shared, and a copy of what it held
// is left alone.
void TestPdfEngine::render_area_into_a_picture()
{
    QFETCH(int, rotation);
    QFETCH(QRectF, area);
    QFETCH(QRect, pixels);

    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, QSizeF(300, 200), rotation, "Area");
    const PdfPage page = doc.page(0);
    const QImage part = page.render_area(area, 2.0);

    // Right size and format, held by nobody else: the case in which the memory can be used again.
    // The green fill would show through wherever old pixels were left.
    QImage own(pixels.size(), part.format());
    own.fill(Qt::green);
    // constBits does not detach the image, so taking the address cannot itself cause the change of
    // memory that is being tested.
    const uchar* memory = own.constBits();
    page.render_area_into(own, area, 2.0);
    QCOMPARE(own, part);
    QCOMPARE(own.constBits(), memory);

    QImage shared = own.copy();
    shared.fill(Qt::green);
    // Copying a QImage shares its pixels. Rendering straight into them would change this copy too,
    // so new memory is needed in this case.
    const QImage held = shared;
    page.render_area_into(shared, area, 2.0);
    QCOMPARE(shared, part);
    QCOMPARE(held.pixelColor(0, 0), QColor(Qt::green));

    // One pixel too wide: the picture must be replaced by one of the right size, not partly
    // filled.
    QImage other_size(pixels.size() + QSize(1, 0), part.format());
    page.render_area_into(other_size, area, 2.0);
    QCOMPARE(other_size, part);

    QImage outside(pixels.size(), part.format());
    // The area starts beyond the page in both orientations. The result is a null image, so a
    // caller cannot go on showing what the picture held before.
    page.render_area_into(outside, QRectF(400, 300, 10, 10), 2.0);
    QVERIFY(outside.isNull());
}

void TestPdfEngine::render_stays_within_pixel_budget_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<double>("scale");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QSize>("expected"); // invalid: only the budget is checked

    QTest::newRow("ordinary page, untouched") << QSizeF(200, 100) << 2.0 << RENDER_PIXEL_BUDGET << QSize(400, 200);
    // 14400 by 14400 points make 207360000 pixels at scale 1.
    QTest::newRow("giant square page") << QSizeF(14400, 14400) << 1.0 << RENDER_PIXEL_BUDGET << QSize();
    // At scale 4 each side is 57600 and the product 3317760000, more than a 32-bit int can hold,
    // which is why the budget is a qint64.
    QTest::newRow("giant page zoomed in") << QSizeF(14400, 14400) << 4.0 << RENDER_PIXEL_BUDGET << QSize();
    // An extreme shape: 200 by 2880000 pixels if it were not reduced. The short side has to shrink
    // along with the long one and still leave an image.
    QTest::newRow("tall strip") << QSizeF(1, 14400) << 200.0 << RENDER_PIXEL_BUDGET << QSize();
    // 200 by 200 pixels are four times the budget of 10000, so about half the scale, 100 by 100,
    // should come out.
    QTest::newRow("small budget") << QSizeF(200, 200) << 1.0 << qint64(10'000) << QSize();
}

void TestPdfEngine::render_stays_within_pixel_budget()
{
    QFETCH(QSizeF, page);
    QFETCH(double, scale);
    QFETCH(qint64, budget);
    QFETCH(QSize, expected);

    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, page);
    const QImage image = doc.render_page(0, scale, true, budget);
    QVERIFY(!image.isNull());
    // A row with an exact size is a page that fits the budget and must not be scaled down.
    if (expected.isValid()) {
        QCOMPARE(image.size(), expected);
        return;
    }
    // One side is widened to 64 bits before the multiplication, so the product cannot wrap.
    QVERIFY2(qint64(image.width()) * image.height() <= budget,
             qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    // Close to the budget, not far below it, and in the page's proportions.
    QVERIFY(qint64(image.width()) * image.height() > budget / 2);
    const double page_ratio = page.width() / page.height();
    const double image_ratio = double(image.width()) / image.height();
    // Sides are whole pixels, so the proportions can be slightly off. For an image of 100 by 100
    // the first test allows a difference of 2 / 100 = 0.02; the second allows 5 percent of the
    // ratio instead.
    QVERIFY(std::abs(image_ratio - page_ratio) <= 2.0 / std::min(image.width(), image.height()) + 1e-6 ||
            std::abs(image_ratio / page_ratio - 1.0) < 0.05);
}

void TestPdfEngine::out_of_range_page_is_value_error()
{
    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, A4);
    // Below the range, one past the end of a one-page document, and far beyond it.
    for (int index : {-1, 1, 7}) {
        try {
            doc.page(index);
            QFAIL("no error");
        } catch (const PdfEngineError& e) {
            QCOMPARE(e.kind(), QString("ValueError"));
        }
    }
    // A document that was neither created nor opened reports an error and does not pass for one
    // with no pages.
    PdfDocument closed;
    QVERIFY_THROWS_EXCEPTION(PdfEngineError, closed.page_count());
}

void TestPdfEngine::info_entries_round_trip_data()
{
    QTest::addColumn<QString>("keywords");
    QTest::newRow("ascii") << "invoice";
    QTest::newRow("japanese") << "請求書, 見積";
    // The line break and the text after it have to come back unchanged.
    QTest::newRow("two lines") << "invoice\nQuillFernHPN=eyJ0b3AiOnt9fQ==";
}

void TestPdfEngine::info_entries_round_trip()
{
    QFETCH(QString, keywords);
    const QString file = path("info.pdf");
    {
        PdfDocument doc = PdfDocument::create();
        append_test_page(doc, A4);
        // A new document has no info entries, and reading the keywords then gives an empty string,
        // not an error.
        QVERIFY(!doc.has_info());
        QCOMPARE(doc.keywords(), QString());
        doc.set_keywords(keywords);
        doc.set_info_entry("Title", "タイトル");
        doc.save(file);
    }
    {
        PdfDocument doc = PdfDocument::open(file);
        QCOMPARE(doc.keywords(), keywords);
        QCOMPARE(doc.info_entry("Title"), QString("タイトル"));
        // Clearing the keywords must leave the other info entries as they were, so the title is
        // read again.
        doc.set_keywords(QString());
        QCOMPARE(doc.keywords(), QString());
        QCOMPARE(doc.info_entry("Title"), QString("タイトル"));
        // Writes over the file this document was opened from while it is still open.
        doc.save(file);
    }
    QCOMPARE(PdfDocument::open(file).keywords(), QString());
    if (have_tool("qpdf")) {
        QVERIFY(qpdf_check(file));
    }
}

void TestPdfEngine::append_pages_copies_pages_not_document_info()
{
    const QString src_file = path("src.pdf");
    DocSpec layout;
    // Three pages that differ in text and rotation, so each copy can be traced to its source. The
    // annotation belongs to page index 1.
    layout.pages = {{A4, 0, "Alpha"}, {A4_LANDSCAPE, 90, "Beta"}, {A4, 270, "Gamma"}};
    layout.keywords = "secret keywords";
    layout.title = "Source title";
    layout.raw_annotations = {{1, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (hello)"
                                " /T (Other) /Subj (Foreign) >>"}};
    write_pdf(src_file, layout);

    const QString out_file = path("out.pdf");
    {
        PdfDocument src = PdfDocument::open(src_file);
        PdfDocument out = PdfDocument::create();
        // The list gives both choice and order: pages 2 and 1, then all three. The result holds
        // source pages 2, 1, 0, 1, 2.
        out.append_pages_from(src, {2, 1});
        out.append_all_pages_from(src);
        QCOMPARE(out.page_count(), 5);
        // The source has keywords and a title; copying its pages must bring over neither.
        QVERIFY(!out.has_info());
        out.save(out_file);
    }
    PdfDocument out = PdfDocument::open(out_file);
    QCOMPARE(out.page_count(), 5);
    const int rotations[] = {270, 90, 0, 90, 270};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(out.page_rotation(i), rotations[i]);
    }
    // The landscape page is 842 by 595 and turned by 90 degrees, so it is displayed as 595 by 842.
    QCOMPARE(out.page_rect(1).size(), QSizeF(595, 842));
    QCOMPARE(out.keywords(), QString());
    QVERIFY(!out.has_info());
    // Positions 1 and 3 both hold copies of source page 1, so the annotation is expected on each
    // of them, and not on position 4.
    const auto annots = out.page(1).annotations();
    QCOMPARE(int(annots.size()), 1);
    QCOMPARE(annots[0].contents(), QString("hello"));
    QCOMPARE(annots[0].subject(), QString("Foreign"));
    QCOMPARE(out.page(4).annotations().size(), size_t(0));
    QCOMPARE(out.page(3).annotations().size(), size_t(1));
    if (have_tool("qpdf")) {
        QString report;
        QVERIFY2(qpdf_check(out_file, &report), qPrintable(report));
        // Looks at the file itself, since an empty /Info could still be written while the engine
        // reports none.
        QVERIFY(!qpdf_trailer(out_file).contains("/Info"));
    }
    if (have_tool("pdftotext")) {
        const auto texts = page_texts(out_file);
        QVERIFY(texts);
        QCOMPARE(*texts, QStringList({"Gamma", "Beta", "Alpha", "Beta", "Gamma"}));
    }
}

void TestPdfEngine::repeated_page_gets_own_annotation_objects()
{
    const QString src_file = path("src.pdf");
    DocSpec layout;
    layout.pages = {{A4, 0, "One"}};
    layout.raw_annotations = {{0, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /C [1 0 0] >>"}};
    write_pdf(src_file, layout);
    PdfDocument src = PdfDocument::open(src_file);
    PdfDocument out = PdfDocument::create();
    // The same page twice in one call, where sharing the annotation object between the copies
    // would be easiest to do.
    out.append_pages_from(src, {0, 0});
    const int first = out.page(0).annotation_xrefs().at(0);
    const int second = out.page(1).annotation_xrefs().at(0);
    QVERIFY(first != second);
    {
        PdfPage page = out.page(0);
        PdfAnnotation a = *page.annotation_by_xref(first);
        a.set_contents("changed");
    }
    // The source annotation has no contents, so the untouched copy must still read as empty. A
    // shared object would show "changed" here.
    QCOMPARE(out.page(1).annotations().at(0).contents(), QString());
}

void TestPdfEngine::page_lookups_follow_changes_data()
{
    // A change to a document whose pages were looked up (copied) before;
    // what a copy of all its pages shows afterwards.
    QTest::addColumn<DocumentChange>("change");
    QTest::addColumn<QStringList>("pages");
    // The texts write_labelled_pdf puts on its three pages, in page order.
    const QStringList l = labels("L", 3);
    // The first page goes to the end and the others move up by one.
    QTest::newRow("page moved") << DocumentChange([](PdfDocument& d) { d.move_page(0, 2); })
                                << QStringList{l[1], l[2], l[0]};
    // Source and target are the same document, so pages are being read while the page tree grows.
    QTest::newRow("page copied into itself")
        << DocumentChange([](PdfDocument& d) { d.append_pages_from(d, {2, 0}); }) << QStringList{l[0], l[1], l[2], l[2], l[0]};
    QTest::newRow("page added") << DocumentChange([](PdfDocument& d) { append_test_page(d, A4, 0, "Added"); })
                                << QStringList{l[0], l[1], l[2], "Added"};
    // Works as a choice as well as an order: page 1 is not listed and is gone afterwards.
    QTest::newRow("pages rearranged") << DocumentChange([](PdfDocument& d) { d.rearrange_pages({2, 0}); })
                                      << QStringList{l[2], l[0]};
    // Writing renumbers the objects of the open document.
    QTest::newRow("written") << DocumentChange([this](PdfDocument& d) { d.save(path("written.pdf")); })
                             << QStringList{l[0], l[1], l[2]};
}

void TestPdfEngine::page_lookups_follow_changes()
{
    QFETCH(DocumentChange, change);
    QFETCH(QStringList, pages);
    PdfDocument doc = PdfDocument::open(write_labelled_pdf(path("source.pdf"), "L", 3));
    PdfDocument before = PdfDocument::create();
    // Makes the document look up its pages before the change. The copy itself is not checked; it
    // is there so that anything remembered from this point would be out of date after change(doc).
    before.append_pages_from(doc, {2, 1});
    change(doc);
    PdfDocument after = PdfDocument::create();
    after.append_all_pages_from(doc);
    after.save(path("after.pdf"));
    // The size read by index and the one from the loaded page must agree on the last page, which
    // most of the changes replace.
    QCOMPARE(doc.page_rect(doc.page_count() - 1), doc.page(doc.page_count() - 1).rect());
    if (!have_tool("pdftotext")) {
        QSKIP("pdftotext is not installed");
    }
    // Compared as optionals, so text that could not be extracted counts as a failure.
    QCOMPARE(page_texts(path("after.pdf")), std::optional<QStringList>(pages));
}

void TestPdfEngine::annotated_pages_read_without_loading()
{
    // Page 2 carries a square, page 4 a link; once the square is deleted,
    // page 2 keeps an empty /Annots.
    DocSpec layout;
    layout.pages.resize(5);
    // Page numbers in the layout start at 0: index 1 is page 2, and the link sits on index 3, page
    // 4.
    layout.raw_annotations = {{1, "<< /Type /Annot /Subtype /Square /Rect [10 10 90 90] >>"}};
    layout.links = {{3, 0}};
    write_pdf(path("annotated.pdf"), layout);
    PdfDocument doc = PdfDocument::open(path("annotated.pdf"));
    // Links count as annotations here.
    QCOMPARE(doc.annotated_pages(), (std::vector<int>{1, 3}));
    {
        PdfPage page = doc.page(1);
        page.delete_annotation(page.annotations().at(0));
    }
    // An /Annots entry that is present but empty must not make the page count as annotated.
    QCOMPARE(doc.annotated_pages(), std::vector<int>{3});
}

void TestPdfEngine::annotation_properties_round_trip_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("Text") << int(PdfAnnotType::Text);
    QTest::newRow("FreeText") << int(PdfAnnotType::FreeText);
    QTest::newRow("Line") << int(PdfAnnotType::Line);
    QTest::newRow("Square") << int(PdfAnnotType::Square);
    QTest::newRow("Circle") << int(PdfAnnotType::Circle);
    QTest::newRow("Ink") << int(PdfAnnotType::Ink);
}

void TestPdfEngine::annotation_properties_round_trip()
{
    QFETCH(int, type);
    const auto t = PdfAnnotType(type);
    const QString file = path("annot.pdf");
    const QRectF rect(100, 120, 150, 80);
    // Two strokes of three and two points. They span 110 to 220 across, 110 points, which the
    // width check further down relies on.
    const std::vector<std::vector<QPointF>> ink = {{{110, 130}, {150, 170}, {200, 140}}, {{120, 180}, {220, 190}}};
    int xref = 0;
    {
        PdfDocument doc = PdfDocument::create();
        append_test_page(doc, A4, 0, "Page");
        PdfPage page = doc.page(0);
        PdfAnnotation a = page.create_annotation(t);
        // Lines and ink take their geometry from points, and their rectangle follows from it. The
        // other types are given a rectangle directly.
        if (t == PdfAnnotType::Line) {
            a.set_line(QPointF(110, 130), QPointF(240, 190));
            a.set_line_ending_styles("None", "OpenArrow");
        } else if (t == PdfAnnotType::Ink) {
            a.set_ink_list(ink);
        } else if (t == PdfAnnotType::Text) {
            a.set_rect(QRectF(rect.topLeft(), QSizeF(20, 20)));
        } else {
            a.set_rect(rect);
        }
        if (t == PdfAnnotType::Text) {
            a.set_icon_name("Note");
        }
        if (t == PdfAnnotType::FreeText) {
            // The text colour of a FreeText is part of its default appearance, so it is set and
            // read there and not through set_color.
            a.set_default_appearance("Helv", 14, QColor("#336699"));
            a.set_quadding(1);
        } else {
            a.set_color(QColor("#336699"));
        }
        if (t == PdfAnnotType::Square || t == PdfAnnotType::Circle) {
            a.set_interior_color(QColor("#ffcc00"));
        }
        if (t != PdfAnnotType::Text) {
            a.set_border_width(3.5);
            a.set_border_dash({4, 2});
        }
        a.set_opacity(0.5);
        a.set_title("QuillFern");
        a.set_subject("QuillFern|kind=test|color=#336699");
        a.set_contents("内容 text");
        // Called after all properties are set, so that the appearance is drawn from their final
        // values. The last check of this test looks for the resulting AP entry.
        a.update();
        xref = a.xref();
        QVERIFY(xref > 0);
        doc.save(file);
    }
    PdfDocument doc = PdfDocument::open(file);
    PdfPage page = doc.page(0);
    // The number is asked for again and not taken from before the save, because writing renumbers
    // objects.
    QCOMPARE(page.annotation_xrefs().size(), size_t(1));
    const std::optional<PdfAnnotation> found = page.annotation_by_xref(page.annotation_xrefs().at(0));
    QVERIFY(found);
    const PdfAnnotation& a = *found;
    QCOMPARE(int(a.type()), type);
    QCOMPARE(a.title(), QString("QuillFern"));
    QCOMPARE(a.subject(), QString("QuillFern|kind=test|color=#336699"));
    QCOMPARE(a.contents(), QString("内容 text"));
    QVERIFY(a.opacity());
    QCOMPARE(*a.opacity(), 0.5);
    if (t == PdfAnnotType::FreeText) {
        const PdfDefaultAppearance da = a.default_appearance();
        QCOMPARE(da.size, 14.0);
        QCOMPARE(da.color.name(), QString("#336699"));
        QCOMPARE(a.quadding(), 1);
    } else {
        QVERIFY(a.color());
        QCOMPARE(a.color()->name(), QString("#336699"));
    }
    if (t == PdfAnnotType::Square || t == PdfAnnotType::Circle) {
        QCOMPARE(a.interior_color()->name(), QString("#ffcc00"));
        QCOMPARE(a.rect(), rect);
    } else {
        // The other types report no interior colour at all, not a default one.
        QVERIFY(!a.interior_color());
    }
    if (t == PdfAnnotType::Text) {
        QCOMPARE(a.icon_name(), QString("Note"));
        // MuPDF centres its 18 × 18 icon in the rectangle.
        QVERIFY((a.rect().topLeft() - rect.topLeft()).manhattanLength() <= 4);
    } else {
        QCOMPARE(*a.border_width(), 3.5);
        QCOMPARE(a.border_dash(), std::vector<double>({4, 2}));
    }
    if (t == PdfAnnotType::Line) {
        const auto line = a.line();
        QVERIFY(line);
        QCOMPARE(line->first, QPointF(110, 130));
        QCOMPARE(line->second, QPointF(240, 190));
        QCOMPARE(a.line_ending_styles(), std::make_pair(QString("None"), QString("OpenArrow")));
    } else {
        QVERIFY(!a.line());
    }
    if (t == PdfAnnotType::Line || t == PdfAnnotType::Ink) {
        // The rectangle is the drawing's bound.
        const QRectF bound = a.rect();
        // The point may lie up to one point outside the rectangle, which leaves room for rounding.
        QVERIFY(bound.contains(QPointF(110, 130)) || bound.adjusted(-1, -1, 1, 1).contains(QPointF(110, 130)));
        // The line spans 130 points and the ink 110. The upper bound leaves room for border and
        // arrow head but not for a rectangle that fits neither.
        QVERIFY(bound.width() >= 100 && bound.width() < 160);
    }
    if (t == PdfAnnotType::Ink) {
        QCOMPARE(a.ink_list(), ink);
    } else {
        QVERIFY(a.ink_list().empty());
    }
    QVERIFY(a.has_entry("AP"));
}

void TestPdfEngine::foreign_annotation_reads_raw_values()
{
    const QString file = path("foreign.pdf");
    DocSpec layout;
    layout.pages = {{A4, 0, "Foreign"}};
    // Annotations as another program may write them: a colour of one or four numbers, the width in
    // the older /Border array, and no appearance. The getters have to cope with forms the engine's
    // setters are not used for here.
    layout.raw_annotations = {
        {0, "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /IC [1 1 0] /C [0.5] /CA 0.57"
            " /T (Acrobat) /Subj (Highlight box) >>"},
        {0, "<< /Type /Annot /Subtype /Circle /Rect [10 10 50 50] /Border [0 0 2.5] /C [0 0 0 1] >>"},
    };
    write_pdf(file, layout);
    PdfDocument doc = PdfDocument::open(file);
    PdfPage page = doc.page(0);
    const auto annots = page.annotations();
    QCOMPARE(annots.size(), size_t(2));
    const PdfAnnotation& square = annots[0];
    QCOMPARE(square.type(), PdfAnnotType::Square);
    QCOMPARE(square.type_name(), QString("Square"));
    QCOMPARE(square.interior_color()->name(), QString("#ffff00"));
    // One number is a grey level: 0.5 * 255 rounds to 128, which is 0x80 in each channel.
    QCOMPARE(square.color()->name(), QString("#808080"));
    QCOMPARE(*square.opacity(), 0.57);
    // No border entry means no value, which lets a caller tell an unstated width from a width of
    // 0.
    QVERIFY(!square.border_width());
    QVERIFY(square.border_dash().empty());
    QCOMPARE(square.title(), QString("Acrobat"));
    QCOMPARE(square.subject(), QString("Highlight box"));
    // Page space: origin top left, so y = 842 - 700.
    QCOMPARE(square.rect(), QRectF(100, 142, 100, 100));
    QCOMPARE(square.number_entry("CA").value(), 0.57);
    QVERIFY(!square.number_entry("Missing"));
    const PdfAnnotation& circle = annots[1];
    // The width is the third number of /Border.
    QCOMPARE(*circle.border_width(), 2.5);
    // Four numbers are CMYK; full black alone gives #000000.
    QCOMPARE(circle.color()->name(), QString("#000000"));
    QVERIFY(!circle.opacity());
    QCOMPARE(circle.title(), QString());
}

void TestPdfEngine::annotations_by_xref_and_delete()
{
    const QString file = path("delete.pdf");
    DocSpec layout;
    layout.pages = {{A4, 0, "A"}, {A4, 0, "B"}};
    layout.raw_annotations = {
        {0, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"},
        {0, "<< /Type /Annot /Subtype /FreeText /Rect [60 60 200 90] /Subj (QuillFernHPN|top) /DA (/Helv 10 Tf 0 g)"
            " /Contents (Heading) >>"},
        {1, "<< /Type /Annot /Subtype /Ink /Rect [10 10 50 50] /InkList [[10 10 20 20 30 10]] >>"},
    };
    write_pdf(file, layout);
    PdfDocument doc = PdfDocument::open(file);
    std::vector<int> xrefs = doc.page(0).annotation_xrefs();
    QCOMPARE(xrefs.size(), size_t(2));
    // The object exists, but on the other page. A lookup through a page must find only that page's
    // annotations.
    QVERIFY(!doc.page(0).annotation_by_xref(doc.page(1).annotation_xrefs().at(0)));
    QVERIFY(!doc.page(0).annotation_by_xref(99999));
    {
        PdfPage page = doc.page(0);
        const auto a = page.annotation_by_xref(xrefs[0]);
        QCOMPARE(a->type(), PdfAnnotType::Square);
        page.delete_annotation(*a);
        // The deletion shows at once on the loaded page, without a save or a reload.
        QVERIFY(!page.annotation_by_xref(xrefs[0]));
        // The handle stays usable after the deletion.
        QCOMPARE(a->type(), PdfAnnotType::Square);
    }
    doc.save(file);
    doc.close();
    doc = PdfDocument::open(file);
    const auto left = doc.page(0).annotations();
    // Of the two annotations on the first page the FreeText remains, with its subject and contents
    // untouched by the removal of its neighbour.
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left[0].subject(), QString("QuillFernHPN|top"));
    QCOMPARE(left[0].contents(), QString("Heading"));
    // The six numbers of the raw list are three points.
    QCOMPARE(doc.page(1).annotations().at(0).ink_list().at(0).size(), size_t(3));
}

void TestPdfEngine::japanese_free_text_gets_an_appearance()
{
    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, QSizeF(300, 200));
    {
        PdfPage page = doc.page(0);
        PdfAnnotation a = page.create_annotation(PdfAnnotType::FreeText);
        a.set_rect(QRectF(20, 20, 260, 60));
        a.set_contents("見出し テスト");
        a.set_default_appearance("japan", 20, QColor("#000000"));
        // Without a border, dark pixels on this otherwise empty page can come only from the text.
        a.set_border_width(0);
        a.update();
        QVERIFY(a.has_entry("AP"));
    }
    const QImage image = doc.render_page(0, 1.0);
    // An AP entry alone could hold an empty drawing or one with missing characters, so the page is
    // rendered and looked at as well.
    QVERIFY(count_pixels(image, is_dark) > 100);
    const QString file = path("jp.pdf");
    doc.save(file);
    if (have_tool("qpdf")) {
        QVERIFY(qpdf_check(file));
    }
}

void TestPdfEngine::dashed_border_is_drawn_dashed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("dashed");
    QTest::newRow("solid square") << int(PdfAnnotType::Square) << false;
    QTest::newRow("dashed square") << int(PdfAnnotType::Square) << true;
    QTest::newRow("dashed line") << int(PdfAnnotType::Line) << true;
    QTest::newRow("dashed ink") << int(PdfAnnotType::Ink) << true;
}

void TestPdfEngine::dashed_border_is_drawn_dashed()
{
    QFETCH(int, type);
    QFETCH(bool, dashed);
    const auto t = PdfAnnotType(type);
    PdfDocument doc = PdfDocument::create();
    append_test_page(doc, QSizeF(300, 100));
    {
        PdfPage page = doc.page(0);
        PdfAnnotation a = page.create_annotation(t);
        if (t == PdfAnnotType::Square) {
            a.set_rect(QRectF(10, 40, 280, 50)); // top edge along y = 40
        } else if (t == PdfAnnotType::Line) {
            // All three shapes put a stroke along y = 40 from x = 10 to 290, so one row of pixels
            // serves to measure them.
            a.set_line(QPointF(10, 40), QPointF(290, 40));
        } else {
            a.set_ink_list({{{10, 40}, {150, 40}, {290, 40}}});
        }
        a.set_color(QColor(Qt::black));
        a.set_border_width(4);
        if (dashed) {
            a.set_border_dash({8, 8});
        }
        a.update();
        a.update(); // a second update adds no second dash operator
        if (dashed) {
            a.set_contents("changed"); // regenerates: the dash must come back
            a.update();
        }
    }
    const QString file = path("dash.pdf");
    doc.save(file);
    const QImage image = PdfDocument::open(file).render_page(0, 1.0);
    int dark = 0;
    // Stays 20 pixels or more away from both ends, where corners and caps would disturb the count,
    // and samples 240 pixels in the middle of the 4 point stroke.
    for (int x = 30; x < 270; ++x) {
        dark += is_dark(image.pixelColor(x, 40)) ? 1 : 0;
    }
    if (dashed) {
        // Round caps (ink) lengthen the dashes; a solid stroke covers all 240.
        QVERIFY2(dark > 80 && dark < 200, qPrintable(QString::number(dark)));
    } else {
        QCOMPARE(dark, 240);
    }
    if (have_tool("qpdf")) {
        QVERIFY(qpdf_check(file));
    }
}

void TestPdfEngine::save_in_place_keeps_target_on_failure()
{
    const QString target = path("target.pdf");
    write_labelled_pdf(target, "Old", 1);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Kept as bytes, so that even a rewrite with equal content but another layout would show.
    const QByteArray before = f.readAll();
    f.close();

    {   // A folder holds the temporary file's name: saving fails.
        // The temporary name is a dot, the target's base name and the given suffix. The folder has
        // another inside it, so it cannot simply be deleted or replaced as a file could.
        QVERIFY(QDir().mkpath(path(".target.quillfern_tmp.pdf/inside")));
        PdfDocument doc = PdfDocument::open(target);
        append_test_page(doc, A4, 0, "New");
        QVERIFY_THROWS_EXCEPTION(FileError, doc.save_in_place(target, ".quillfern_tmp.pdf"));
        // The document is closed after a failed save too, so a caller has to open the file again
        // to go on.
        QVERIFY(!doc.is_open());
        // The blocker has to go, or the next save would fail for the same reason.
        QVERIFY(QDir(path(".target.quillfern_tmp.pdf")).removeRecursively());
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    // After the failure the target must still hold its former bytes.
    QCOMPARE(f.readAll(), before);
    f.close();

    {   // Success: the target has the new page, no temporary file remains.
        PdfDocument doc = PdfDocument::open(target);
        append_test_page(doc, A4, 0, "New");
        doc.save_in_place(target, ".quillfern_tmp.pdf");
        QVERIFY(!doc.is_open());
        QVERIFY(!QFile::exists(path(".target.quillfern_tmp.pdf")));
    }
    // One old page and one added page; the page from the failed attempt is not among them.
    QCOMPARE(PdfDocument::open(target).page_count(), 2);

    {   // The replacement keeps the target's permissions.
        // Narrows access to the owner. A new file takes default permissions, which may be wider,
        // so replacing the target must carry these over.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        PdfDocument doc = PdfDocument::open(target);
        append_test_page(doc, A4, 0, "Private");
        doc.save_in_place(target, ".quillfern_tmp.pdf");
    }
    // Masks out the owner's bits: none of the group's or others' read and write rights may have
    // appeared.
    QCOMPARE(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(PdfDocument::open(target).page_count(), 3);
}

// Rendering here goes through the engine into QImage and nothing is drawn with Qt fonts, so no GUI
// application object is needed.
QTEST_GUILESS_MAIN(TestPdfEngine)
#include "test_pdf_engine.moc"
