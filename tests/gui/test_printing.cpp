// Printing to a PDF file through QPrinter's own PDF output: which pages, in
// which order and how many copies, at which scale, with annotations and
// headings; giant pages within the render budget; cancelling; the print
// command through the dialog seam.
//
// By default pages are printed as pictures rendered by the engine (what the
// viewer shows, whatever fonts the file uses), so the printed file is judged
// by its pixels as poppler renders them, not by its text. A file written as
// the pages' own drawing (what "印刷…" does for a file) is judged by both.

#include "gui/viewer/password_dialog.h"
#include "gui/viewer/printing.h"

#include "core/annotation_model.h"
#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

#include <functional>

namespace {

struct Colour {
    const char* name;
    QColor value;
};
// One filled box a page, told apart by its colour.
const Colour PAGE_COLOURS[] = {{"#ff0000", QColor(255, 0, 0)}, {"#00a000", QColor(0, 160, 0)},
                               {"#0000ff", QColor(0, 0, 255)}, {"#ff00ff", QColor(255, 0, 255)}};

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60
        && std::abs(a.blue() - b.blue()) < 60;
}

// Pixels of about `colour`, and the rectangle they span.
QRect colour_bounds(const QImage& image, const QColor& colour, int* count = nullptr)
{
    QRect bounds;
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixelColor(x, y), colour)) {
                bounds |= QRect(x, y, 1, 1);
                ++found;
            }
        }
    }
    if (count) {
        *count = found;
    }
    return bounds;
}

// Which page's box a printed page shows: its index in PAGE_COLOURS, -1 for none.
int page_shown(const QImage& image)
{
    int best = -1;
    int most = 50;
    for (int i = 0; i < int(std::size(PAGE_COLOURS)); ++i) {
        int count = 0;
        colour_bounds(image, PAGE_COLOURS[i].value, &count);
        if (count > most) {
            most = count;
            best = i;
        }
    }
    return best;
}

// A filled box on each page (an annotation, as the editor writes it), in the
// page's colour, 100 × 60 pt at (40, 40).
void add_boxes(const QString& path, int pages)
{
    std::vector<AnnotationModel> models;
    for (int page = 0; page < pages; ++page) {
        AnnotationModel model;
        model.id = annotation_model::new_model_id();
        model.page = page;
        model.kind = "rect";
        model.rect = QRectF(40 * 1.35, 40 * 1.35, 100 * 1.35, 60 * 1.35);
        model.line_color = QString(PAGE_COLOURS[page].name);
        model.fill_color = QString(PAGE_COLOURS[page].name);
        model.fill_enabled = true;
        models.push_back(model);
    }
    annotation_model::save_models_in_place(path, models);
}

void write_page(const QString& path, const QSizeF& size)
{
    pdf_fixtures::DocSpec layout;
    layout.pages.push_back({size, 0, "Page"});
    pdf_fixtures::write_pdf(path, layout);
}

int qpdf_pages(const QString& path)
{
    QProcess qpdf;
    qpdf.start("qpdf", {"--show-npages", path});
    if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) {
        return -1;
    }
    return qpdf.readAllStandardOutput().trimmed().toInt();
}

// A printer writing a PDF at `dpi`, no margins.
void to_pdf(QPrinter& printer, const QString& path, int dpi = 72)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(dpi);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList print_leftovers()
{
    return QDir::temp().entryList({"quillfern_print_*"}, QDir::Files | QDir::Hidden);
}

// Mean difference of two pictures per pixel and channel (0-255), over the
// part they share, seen from `far` times farther (edges of letters and lines,
// which two renderers smooth differently, blur away).
double difference(QImage a, QImage b, int far = 1)
{
    const QRect common(0, 0, std::min(a.width(), b.width()), std::min(a.height(), b.height()));
    const QSize seen = common.size() / far;
    a = a.copy(common).convertToFormat(QImage::Format_RGB32).scaled(seen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    b = b.copy(common).convertToFormat(QImage::Format_RGB32).scaled(seen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    }
    return double(sum) / (3.0 * a.width() * a.height());
}

PrintOptions as_drawing()
{
    PrintOptions options;
    options.file_output = PrintOptions::FileOutput::Drawing;
    return options;
}

// One A4 page holding `content` (a content stream) with `resources`.
void write_content_page(const QString& path, const QByteArray& content, const QByteArray& resources,
                        const QList<QByteArray>& more_objects = {})
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources " + resources + " >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    objects += more_objects;
    pdf_fixtures::write_raw_pdf(path, objects);
}

} // namespace

class TestPrinting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pages_to_print_data();
    void pages_to_print();
    void prints_pages_in_order_data();
    void prints_pages_in_order();
    void printed_page_is_the_page();
    void scale_data();
    void scale();
    void giant_page_within_budget_data();
    void giant_page_within_budget();
    void cancelled_print_leaves_nothing_data();
    void cancelled_print_leaves_nothing();
    void drawing_is_the_page();
    void drawing_keeps_pictures_where_it_would_lose_data();
    void drawing_keeps_pictures_where_it_would_lose();
    void print_command_data();
    void print_command();
    void print_onto_the_document_refused();

private:
    std::unique_ptr<TempHome> m_home;
    QString m_pdf; // four A4 pages, a coloured box on each
};

void TestPrinting::initTestCase()
{
    if (!pdf_fixtures::have_tool("qpdf") || !pdf_fixtures::have_tool("pdftoppm")) {
        QSKIP("qpdf and pdftoppm (poppler-utils) judge the printed files");
    }
}

void TestPrinting::init()
{
    m_home = std::make_unique<TempHome>();
    m_pdf = m_home->file("doc.pdf");
    pdf_fixtures::write_labelled_pdf(m_pdf, "Doc", 4);
    add_boxes(m_pdf, 4);
}

void TestPrinting::cleanup()
{
    m_home.reset();
}

void TestPrinting::pages_to_print_data()
{
    QTest::addColumn<QString>("ranges"); // empty: all pages
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("all") << "" << 3 << QList<int>{0, 1, 2};
    QTest::newRow("one range") << "2-3" << 4 << QList<int>{1, 2};
    QTest::newRow("pages and ranges") << "1,3-4" << 4 << QList<int>{0, 2, 3};
    QTest::newRow("past the end dropped") << "3-9" << 4 << QList<int>{2, 3};
    QTest::newRow("wholly past the end") << "7-9" << 4 << QList<int>{};
    QTest::newRow("no pages") << "" << 0 << QList<int>{};
}

void TestPrinting::pages_to_print()
{
    QFETCH(QString, ranges);
    QFETCH(int, count);
    QFETCH(QList<int>, expected);

    QPrinter printer;
    if (!ranges.isEmpty()) {
        printer.setPageRanges(QPageRanges::fromString(ranges));
        printer.setPrintRange(QPrinter::PageRange);
    }
    const std::vector<int> pages = ::pages_to_print(printer, count);
    QCOMPARE(QList<int>(pages.begin(), pages.end()), expected);
}

void TestPrinting::prints_pages_in_order_data()
{
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<bool>("last_first");
    QTest::addColumn<QList<int>>("shown"); // the page each printed sheet shows
    QTest::addColumn<bool>("drawing");     // written as the pages' drawing, not pictures

    QTest::newRow("all pages") << "" << 1 << true << false << QList<int>{0, 1, 2, 3} << false;
    QTest::newRow("pages 2-3") << "2-3" << 1 << true << false << QList<int>{1, 2} << false;
    QTest::newRow("pages 1, 4") << "1,4" << 1 << true << false << QList<int>{0, 3} << false;
    QTest::newRow("two copies collated") << "2-3" << 2 << true << false << QList<int>{1, 2, 1, 2} << false;
    QTest::newRow("two copies uncollated") << "2-3" << 2 << false << false << QList<int>{1, 1, 2, 2} << false;
    QTest::newRow("last page first") << "1-3" << 1 << true << true << QList<int>{2, 1, 0} << false;
    QTest::newRow("last page first, two copies") << "1,2" << 2 << true << true << QList<int>{1, 0, 1, 0} << false;
    QTest::newRow("drawing: all pages") << "" << 1 << true << false << QList<int>{0, 1, 2, 3} << true;
    QTest::newRow("drawing: pages 1, 4") << "1,4" << 1 << true << false << QList<int>{0, 3} << true;
    QTest::newRow("drawing: two copies collated") << "2-3" << 2 << true << false << QList<int>{1, 2, 1, 2} << true;
    QTest::newRow("drawing: two copies uncollated") << "2-3" << 2 << false << false << QList<int>{1, 1, 2, 2} << true;
    QTest::newRow("drawing: last page first, two copies") << "1,2" << 2 << true << true << QList<int>{1, 0, 1, 0}
                                                          << true;
}

void TestPrinting::prints_pages_in_order()
{
    QFETCH(QString, ranges);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(bool, last_first);
    QFETCH(QList<int>, shown);
    QFETCH(bool, drawing);

    const QString out = m_home->file("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    to_pdf(printer, out, 36);
    if (!ranges.isEmpty()) {
        printer.setPageRanges(QPageRanges::fromString(ranges));
        printer.setPrintRange(QPrinter::PageRange);
    }
    printer.setCopyCount(copies);
    printer.setCollateCopies(collate);
    printer.setPageOrder(last_first ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
    const PdfDocument document = PdfDocument::open(m_pdf);
    const PrintReport report = print_document(printer, document, drawing ? as_drawing() : PrintOptions());

    QVERIFY(!report.cancelled);
    QCOMPARE(report.sheets, shown.size());
    QCOMPARE(report.drawn_sheets, drawing ? shown.size() : 0);
    QCOMPARE(qpdf_pages(out), shown.size());
    QList<int> found;
    for (int i = 0; i < shown.size(); ++i) {
        found << page_shown(pdf_fixtures::poppler_render(out, i, 36));
    }
    QCOMPARE(found, shown);
    if (drawing) {
        QVERIFY(pdf_fixtures::qpdf_check(out));
        const std::optional<QStringList> texts = pdf_fixtures::page_texts(out);
        QVERIFY(texts && texts->size() == shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(texts->at(i).contains(QString("Doc page %1").arg(shown[i] + 1)), qPrintable(texts->at(i)));
        }
    }
}

// An A4 page fit to A4 paper without margins lands point for point: poppler's
// picture of the printed page is the engine's picture of the page, text,
// annotation and heading included.
void TestPrinting::printed_page_is_the_page()
{
    auto settings = heading_page_number_pdf::default_settings(4);
    settings["top"]["enabled"] = true;
    settings["top"]["text"] = "社外秘 HEADING";
    heading_page_number_pdf::overwrite_settings(m_pdf, settings);

    const QString out = m_home->file("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    to_pdf(printer, out, 144);
    printer.setPageRanges(QPageRanges::fromString("2"));
    printer.setPrintRange(QPrinter::PageRange);
    const PdfDocument document = PdfDocument::open(m_pdf);
    print_document(printer, document, PrintOptions());

    // The paper is A4 to the hundredth of a point, the page to the point: a
    // pixel more or less at the edge.
    QImage printed = pdf_fixtures::poppler_render(out, 0, 72).convertToFormat(QImage::Format_RGB32);
    QImage page = document.render_page(1, 1.0, true).convertToFormat(QImage::Format_RGB32);
    QImage bare = document.render_page(1, 1.0, false).convertToFormat(QImage::Format_RGB32);
    QVERIFY(std::abs(printed.width() - page.width()) <= 1 && std::abs(printed.height() - page.height()) <= 1);
    const QRect common(0, 0, std::min(printed.width(), page.width()) - 1, std::min(printed.height(), page.height()) - 1);
    printed = printed.copy(common);
    page = page.copy(common);
    bare = bare.copy(common);
    const double to_page = difference(printed, page);
    const double to_bare = difference(printed, bare);
    QVERIFY2(to_page < 1.0, qPrintable(QString::number(to_page)));
    // Without its annotations the page would look clearly different.
    QVERIFY2(to_bare > 5 * to_page + 0.5, qPrintable(QString("%1 %2").arg(to_page).arg(to_bare)));
}

void TestPrinting::scale_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<double>("box_width"); // of the 100 pt box on the printed A4 page, in points
    QTest::addColumn<bool>("drawing");

    // An A6 page (297.6 × 419.5 pt) on A4: fitted it doubles (595.3 / 297.6).
    QTest::newRow("fit to paper") << int(PrintOptions::Scale::FitToPaper) << 200.0 << false;
    QTest::newRow("actual size") << int(PrintOptions::Scale::ActualSize) << 100.0 << false;
    QTest::newRow("drawing, fit to paper") << int(PrintOptions::Scale::FitToPaper) << 200.0 << true;
    QTest::newRow("drawing, actual size") << int(PrintOptions::Scale::ActualSize) << 100.0 << true;
}

void TestPrinting::scale()
{
    QFETCH(int, scale);
    QFETCH(double, box_width);
    QFETCH(bool, drawing);

    const QString small = m_home->file("a6.pdf");
    write_page(small, QSizeF(297.64, 419.53));
    add_boxes(small, 1);
    const QString out = m_home->file("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    to_pdf(printer, out, 72);
    PrintOptions options = drawing ? as_drawing() : PrintOptions();
    options.scale = PrintOptions::Scale(scale);
    QCOMPARE(print_document(printer, PdfDocument::open(small), options).drawn_sheets, drawing ? 1 : 0);

    const QImage printed = pdf_fixtures::poppler_render(out, 0, 72);
    const QRect box = colour_bounds(printed, PAGE_COLOURS[0].value);
    QVERIFY(!box.isEmpty());
    QVERIFY2(std::abs(box.width() - box_width) <= 3, qPrintable(QString::number(box.width())));
    // Centred: the page's middle is the paper's.
    const double page_left = (595.28 - 297.64 * box_width / 100.0) / 2;
    QVERIFY2(std::abs(box.left() - (page_left + 40 * box_width / 100.0)) <= 3, qPrintable(QString::number(box.left())));
}

void TestPrinting::giant_page_within_budget_data()
{
    QTest::addColumn<bool>("fit");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("at_least_renders");
    QTest::addColumn<bool>("drawing");

    // Fitted to A4 at a printer's 1200 dpi: rendered at 600 dpi, on the paper only.
    QTest::newRow("fit to A4, 1200 dpi") << true << 1200 << RENDER_PIXEL_BUDGET << 1 << false;
    // Actual size on paper as large as the page: 7200 × 7200 pixels at
    // 36 dpi, more than the budget, printed in bands.
    QTest::newRow("actual size, giant paper") << false << 36 << RENDER_PIXEL_BUDGET << 2 << false;
    QTest::newRow("actual size, giant paper, small budget") << false << 36 << qint64(1'000'000) << 52 << false;
    // Written as drawing nothing is rendered, at any resolution.
    QTest::newRow("drawing, fit to A4, 1200 dpi") << true << 1200 << RENDER_PIXEL_BUDGET << 0 << true;
    QTest::newRow("drawing, actual size, giant paper") << false << 1200 << qint64(1'000'000) << 0 << true;
}

void TestPrinting::giant_page_within_budget()
{
    QFETCH(bool, fit);
    QFETCH(int, dpi);
    QFETCH(qint64, budget);
    QFETCH(int, at_least_renders);
    QFETCH(bool, drawing);

    const QString giant = m_home->file("giant.pdf");
    write_page(giant, QSizeF(14400, 14400));
    // A box from the top-left corner down across many bands: 100 × 6000 pt.
    AnnotationModel model;
    model.id = annotation_model::new_model_id();
    model.kind = "rect";
    model.rect = QRectF(0, 0, 100 * 1.35, 6000 * 1.35);
    model.line_color = QString("#ff0000");
    model.fill_color = QString("#ff0000");
    model.fill_enabled = true;
    annotation_model::save_models_in_place(giant, {model});

    const QString out = m_home->file("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    to_pdf(printer, out, dpi);
    if (!fit) {
        printer.setPageSize(QPageSize(QSizeF(14400, 14400), QPageSize::Point, "giant", QPageSize::ExactMatch));
    }
    PrintOptions options = drawing ? as_drawing() : PrintOptions();
    options.scale = fit ? PrintOptions::Scale::FitToPaper : PrintOptions::Scale::ActualSize;
    options.max_pixels = budget;
    const PrintReport report = print_document(printer, PdfDocument::open(giant), options);

    QCOMPARE(report.sheets, 1);
    QCOMPARE(report.drawn_sheets, drawing ? 1 : 0);
    QCOMPARE(report.renders == 0, drawing);
    QVERIFY2(report.largest_render <= budget, qPrintable(QString::number(report.largest_render)));
    QVERIFY2(report.renders >= at_least_renders, qPrintable(QString::number(report.renders)));
    // The box arrives whole: as tall as it should be, without gaps at the bands' seams.
    const int check_dpi = fit ? 72 : 2;
    const QImage printed = pdf_fixtures::poppler_render(out, 0, check_dpi);
    QVERIFY(!printed.isNull());
    int count = 0;
    const QRect box = colour_bounds(printed, QColor(255, 0, 0), &count);
    const double points_to_pixels = check_dpi / 72.0 * (fit ? 595.28 / 14400 : 1.0);
    const double height = 6000 * points_to_pixels;
    QVERIFY2(std::abs(box.height() - height) <= std::max(2.0, height * 0.02),
             qPrintable(QString("%1 of %2").arg(box.height()).arg(height)));
    QVERIFY2(count >= box.width() * box.height() * 0.9, "the box has gaps");
}

void TestPrinting::cancelled_print_leaves_nothing_data()
{
    QTest::addColumn<int>("cancel_at"); // the band (the sheet, as drawing) asked about when cancelling
    QTest::addColumn<bool>("existed");
    QTest::addColumn<bool>("drawing");

    QTest::newRow("before the first page, new file") << 0 << false << false;
    QTest::newRow("on the third page, new file") << 2 << false << false;
    QTest::newRow("on the third page, file there") << 2 << true << false;
    QTest::newRow("drawing, before the first page, new file") << 0 << false << true;
    QTest::newRow("drawing, on the last page, file there") << 3 << true << true;
}

void TestPrinting::cancelled_print_leaves_nothing()
{
    QFETCH(int, cancel_at);
    QFETCH(bool, existed);
    QFETCH(bool, drawing);

    const QString folder = m_home->file("out");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/printed.pdf";
    if (existed) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier print");
    }
    const QStringList before = files_in(folder);
    const QStringList leftovers = print_leftovers();

    QPrinter printer(QPrinter::HighResolution);
    to_pdf(printer, out, 36);
    int asked = 0;
    const PrintReport report = print_document(printer, PdfDocument::open(m_pdf), drawing ? as_drawing() : PrintOptions(),
                                              [&](int, int) { return asked++ < cancel_at; });

    QVERIFY(report.cancelled);
    QCOMPARE(asked, cancel_at + 1);
    QCOMPARE(files_in(folder), before);
    if (existed) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier print"));
    }
    QCOMPARE(print_leftovers(), leftovers);
    // The printer still writes where the user chose.
    QCOMPARE(printer.outputFileName(), out);
}

// Written as drawing, a page with text, every kind of annotation (Japanese
// text, opacity, dashes, a date stamp) and a heading is its text to a reader
// and looks as the pictures print does.
void TestPrinting::drawing_is_the_page()
{
    std::vector<AnnotationModel> models;
    for (int slot = 0; slot < 10; ++slot) {
        models.push_back(pdf_fixtures::sample_annotation(1, slot));
    }
    annotation_model::save_models_in_place(m_pdf, models);
    auto settings = heading_page_number_pdf::default_settings(4);
    settings["top"]["enabled"] = true;
    settings["top"]["text"] = "社外秘 HEADING";
    heading_page_number_pdf::overwrite_settings(m_pdf, settings);
    const PdfDocument document = PdfDocument::open(m_pdf);

    const QString drawn = m_home->file("drawn.pdf");
    const QString pictures = m_home->file("pictures.pdf");
    PrintReport report;
    for (const QString& out : {drawn, pictures}) {
        QPrinter printer(QPrinter::HighResolution);
        to_pdf(printer, out, 144);
        printer.setPageRanges(QPageRanges::fromString("2"));
        printer.setPrintRange(QPrinter::PageRange);
        report = print_document(printer, document, out == drawn ? as_drawing() : PrintOptions());
        if (out == drawn) {
            QCOMPARE(report.sheets, 1);
            QCOMPARE(report.drawn_sheets, 1);
            QCOMPARE(report.renders, 0);
        }
    }
    QString problems;
    QVERIFY2(pdf_fixtures::qpdf_check(drawn, &problems), qPrintable(problems));
    QCOMPARE(qpdf_pages(drawn), 1);
    const std::optional<QStringList> texts = pdf_fixtures::page_texts(drawn);
    QVERIFY(texts && texts->size() == 1);
    const QString text = texts->first();
    QVERIFY2(text.contains("Doc page 2"), qPrintable(text));
    QVERIFY2(text.contains("社外秘 HEADING"), qPrintable(text));
    for (const AnnotationModel& model : models) {
        if (model.kind == "text") {
            QVERIFY2(text.contains(*model.text), qPrintable(text));
        }
    }
    // Drawn by poppler, the drawing is the engine's picture of the page and
    // the pictures print, but for the edges of letters and lines (the
    // pictures, rendered at 144 dpi, are resampled).
    const QImage from_drawing = pdf_fixtures::poppler_render(drawn, 0, 72);
    const QImage from_pictures = pdf_fixtures::poppler_render(pictures, 0, 72);
    const QImage page = document.render_page(1, 1.0, true);
    QVERIFY(std::abs(from_drawing.width() - page.width()) <= 1 && std::abs(from_drawing.height() - page.height()) <= 1);
    const double to_pictures = difference(from_drawing, from_pictures, 4);
    const double to_page = difference(from_drawing, page, 4);
    const double to_bare = difference(from_drawing, document.render_page(1, 1.0, false), 4);
    QVERIFY2(to_page < 1.0, qPrintable(QString::number(to_page)));
    QVERIFY2(to_pictures < 2.5, qPrintable(QString::number(to_pictures)));
    // Without its annotations the page would look clearly different.
    QVERIFY2(to_bare > 5 * to_page + 0.5, qPrintable(QString("%1 %2").arg(to_page).arg(to_bare)));
    // Text stays text: smaller than the pictures even at 144 dpi, fonts included.
    QVERIFY2(QFileInfo(drawn).size() * 2 < QFileInfo(pictures).size(),
             qPrintable(QString("%1 %2").arg(QFileInfo(drawn).size()).arg(QFileInfo(pictures).size())));
}

void TestPrinting::drawing_keeps_pictures_where_it_would_lose_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<QList<QByteArray>>("objects"); // from object 5 on
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QColor>("seen"); // a colour the printed page shows, 100 × 100 pt at (100, 100)

    const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QTest::newRow("text and a filled box")
        << QByteArray("BT /F1 24 Tf 72 770 Td (Plain text) Tj ET 1 0 0 rg 100 642 100 100 re f")
        << QByteArray("<< /Font << /F1 5 0 R >> >>") << QList<QByteArray>{helvetica} << true << QColor(255, 0, 0);
    // The PDF writer drops shadings.
    QTest::newRow("shading")
        << QByteArray("q 100 642 100 100 re W n /Sh1 sh Q") << QByteArray("<< /Shading << /Sh1 5 0 R >> >>")
        << QList<QByteArray>{"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 200 0] /Function"
                             " << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> >>"}
        << false << QColor(0, 0, 255);
    // It refuses Type 3 fonts: a glyph that is a filled square.
    QTest::newRow("type 3 font")
        << QByteArray("0 0.6 0 rg BT /T3 100 Tf 100 642 Td (A) Tj ET") << QByteArray("<< /Font << /T3 5 0 R >> >>")
        << QList<QByteArray>{"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                             " /CharProcs << /sq 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >>"
                             " /FirstChar 65 /LastChar 65 /Widths [1000] >>",
                             "<< /Length 43 >>\nstream\n1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f\nendstream"}
        << false << QColor(0, 153, 0);
    // It would fill invisible text (a scan's recognised words).
    QTest::newRow("invisible text")
        << QByteArray("1 0 1 rg 100 642 100 100 re f BT 3 Tr /F1 24 Tf 72 770 Td (Hidden words) Tj ET")
        << QByteArray("<< /Font << /F1 5 0 R >> >>") << QList<QByteArray>{helvetica} << false << QColor(255, 0, 255);
    // It draws a tiling pattern's cell once instead of across the area.
    QTest::newRow("tiling pattern")
        << QByteArray("/Pattern cs /P1 scn 100 642 100 100 re f") << QByteArray("<< /Pattern << /P1 5 0 R >> >>")
        << QList<QByteArray>{"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                             " /Resources << >> /Length 23 >>\nstream\n1 0.5 0 rg 0 0 10 10 re f\nendstream"}
        << false << QColor(255, 128, 0);
}

// What the PDF writer would drop, misplace or refuse is printed as pictures,
// and shows.
void TestPrinting::drawing_keeps_pictures_where_it_would_lose()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, resources);
    QFETCH(QList<QByteArray>, objects);
    QFETCH(bool, drawn);
    QFETCH(QColor, seen);

    const QString file = m_home->file("page.pdf");
    write_content_page(file, content, resources, objects);
    const QString out = m_home->file("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    to_pdf(printer, out, 72);
    const PrintReport report = print_document(printer, PdfDocument::open(file), as_drawing());

    QCOMPARE(report.sheets, 1);
    QCOMPARE(report.drawn_sheets, drawn ? 1 : 0);
    QCOMPARE(report.renders > 0, !drawn);
    QVERIFY(pdf_fixtures::qpdf_check(out));
    const QImage printed = pdf_fixtures::poppler_render(out, 0, 72);
    int count = 0;
    const QRect box = colour_bounds(printed, seen, &count);
    QVERIFY2(std::abs(box.width() - 100) <= 2 && std::abs(box.height() - 100) <= 2,
             qPrintable(QString("%1 x %2").arg(box.width()).arg(box.height())));
    QVERIFY2(std::abs(box.left() - 100) <= 2 && std::abs(box.top() - 100) <= 2,
             qPrintable(QString("%1, %2").arg(box.left()).arg(box.top())));
    QVERIFY2(count >= 100 * 100 * 0.9, qPrintable(QString::number(count)));
    // Invisible text stays invisible: only the box is coloured.
    QVERIFY(colour_bounds(printed, QColor(0, 0, 0)).isEmpty() || drawn);
}

void TestPrinting::print_command_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("actual_size");
    QTest::addColumn<int>("pages");

    QTest::newRow("pages 2-3 fitted") << false << true << false << 2;
    QTest::newRow("actual size") << false << true << true << 2;
    QTest::newRow("cancelled") << false << false << false << -1;
    QTest::newRow("protected, password given") << true << true << false << 1; // two pages: 2-3 is page 2
}

// "印刷…" runs the print dialog through the seam; what it chooses is printed.
void TestPrinting::print_command()
{
    QFETCH(bool, locked);
    QFETCH(bool, accept);
    QFETCH(bool, actual_size);
    QFETCH(int, pages);

    QString file = m_pdf;
    if (locked) {
        file = m_home->file("locked.pdf");
        QVERIFY(pdf_fixtures::write_encrypted(file, "secret"));
    }
    const QString out = m_home->file("printed.pdf");
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    PrintScaleTab* scale_tab = nullptr;
    dialogs.on_exec = [&](QDialog& dialog) {
        if (auto* asking = qobject_cast<PasswordDialog*>(&dialog)) {
            asking->field->setText("secret");
            return int(QDialog::Accepted);
        }
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print || !accept) {
            return int(QDialog::Rejected);
        }
        scale_tab = print->findChild<PrintScaleTab*>();
        if (scale_tab && actual_size) {
            scale_tab->actual_button->setChecked(true);
        }
        to_pdf(*print->printer(), out, 36);
        print->printer()->setPageRanges(QPageRanges::fromString("2-3"));
        print->printer()->setPrintRange(QPrinter::PageRange);
        return int(QDialog::Accepted);
    };
    print_pdf(nullptr, file);

    QVERIFY2(boxes.shown.isEmpty(), boxes.shown.isEmpty() ? "" : qPrintable(boxes.shown.first().text));
    QCOMPARE(dialogs.asked.last().title, QStringLiteral("印刷"));
    QCOMPARE(dialogs.asked.first().title, locked ? QStringLiteral("パスワード") : QStringLiteral("印刷"));
    if (pages < 0) {
        QVERIFY(!QFile::exists(out));
        return;
    }
    QVERIFY(scale_tab);
    QCOMPARE(qpdf_pages(out), pages);
    if (!locked) {
        // The box of page 2, at the scale chosen: on A4 an A4 page is the same either way,
        // so only the order is checked here.
        QCOMPARE(page_shown(pdf_fixtures::poppler_render(out, 0, 36)), 1);
    }
}

// The print dialog offers "{name}.pdf" for a file output; whatever name is
// chosen, the document printed is never written over.
void TestPrinting::print_onto_the_document_refused()
{
    const QByteArray before = [&] {
        QFile file(m_pdf);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    QString proposed;
    dialogs.on_exec = [&](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print) {
            return int(QDialog::Rejected);
        }
        proposed = print->printer()->docName();
        to_pdf(*print->printer(), QDir(m_home->path()).filePath("./doc.pdf"), 36);
        return int(QDialog::Accepted);
    };
    print_pdf(nullptr, m_pdf);

    QVERIFY(!proposed.isEmpty());
    QVERIFY(proposed + ".pdf" != QFileInfo(m_pdf).fileName());
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().title, QStringLiteral("印刷できません"));
    QFile file(m_pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
