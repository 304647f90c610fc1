// What the editor shows is what readers show: every kind at 30 % and 100 %
// opacity painted by its scene item and rendered from the saved page at the
// same scale by poppler, MuPDF (our own viewer) and pdf.js (where installed). Texts, outlines and lines are opaque in both, in
// the same colour; fills and highlights translucent in both, by the same
// amount; texts and notes in the same place.

#include "annotation_fixture.h"

#include "core/annotation_pdf.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

using namespace annotation_test;
using namespace annotation_model;

namespace {

// Scene units are pixels: the page at SCALE pixels per point.
constexpr double DPI = 72.0 * SCALE;

// The colours must stay well over 40 apart in some channel, the tolerance of ink_of, or one would
// be counted as another. BLUE and LIGHT_BLUE, the closest pair used together, differ by 80 in
// green (101 and 181), so even a fully opaque fill is not taken for outline.
const QColor RED(QStringLiteral("#d32f2f"));
const QColor BLUE(QStringLiteral("#1565c0"));
const QColor LIGHT_BLUE(QStringLiteral("#64b5f6"));
const QColor GREEN(QStringLiteral("#2e7d32"));
const QColor PURPLE(QStringLiteral("#6a1b9a"));
const QColor HIGHLIGHT(QStringLiteral("#00c853"));
const QColor YELLOW(QStringLiteral("#ffeb3b"));

struct Fill {
    // Relative to the top left corner of the model's rect; the test adds the two to get the pixel
    // it samples.
    QPointF at;   // item coordinates
    QColor color; // opaque
    // Floor for the expected opacity: the larger of this and the model's own opacity counts. The
    // rows use at most 0.15, so at 30 % and 100 % the model's value decides.
    double min_alpha = 0.0;
};

struct Case {
    AnnotationModel model;
    // Left empty for highlights, which have no opaque part; the ink checks are then skipped.
    QList<QColor> inks; // opaque colours of texts, outlines and lines
    std::optional<Fill> fill;
    // When false, only the numbers of ink pixels are compared, not where they lie.
    bool same_place = false; // the ink lies in the same box in both pictures
};

// Blends each channel with a white page. LIGHT_BLUE at 0.3 has a green of 181 * 0.3 + 255 * 0.7 =
// 232.8, rounded to 233.
QColor over_white(const QColor& color, double alpha)
{
    auto mix = [alpha](int c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

// The largest difference in a single channel, so a limit on it holds for red, green and blue
// alike.
int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Pixels within `tolerance` of `ink` in `area`, and their bounding box.
std::pair<int, QRect> ink_of(const QImage& image, const QColor& ink, const QRect& area, int tolerance = 40)
{
    int count = 0;
    QRect box;
    // The area may reach past the page edge; clipping keeps pixelColor within the image.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            // The tolerance admits slightly blended edge pixels but not faded ink: RED at 30 %
            // over white has a green of 193 instead of 47, a distance of 146.
            if (distance(image.pixelColor(x, y), ink) <= tolerance) {
                ++count;
                // Uniting with a null rectangle gives the other one, so the box starts at the
                // first match and stays null if there is none.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return {count, box};
}

// The mean colour of the 3 × 3 pixels around a point.
QColor around(const QImage& image, const QPointF& p)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // There is no clipping here: the point must lie at least one pixel inside the image.
            const QColor c = image.pixelColor(int(p.x()) + dx, int(p.y()) + dy);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    // Integer division drops the remainder, so a channel comes out less than 1 too low, far within
    // the limit of 10 used for fills.
    return QColor(r / n, g / n, b / n);
}

// Renders the first page with pdftoppm and returns a null image if the program fails, does not
// start or takes over a minute.
QImage poppler_page(const QString& path)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath("page");
    QProcess p;
    // With -singlefile the output is named prefix.png, without a page number. The resolution of 72
    // * SCALE gives SCALE pixels per point, as in the editor's scene.
    p.start("pdftoppm", {"-r", QString::number(DPI), "-f", "1", "-l", "1", "-png", "-singlefile", path, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {};
    }
    // The picture is loaded into memory here, before the temporary folder is removed on return.
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

QImage editor_page(const std::shared_ptr<AnnotationModel>& model, const QSize& size)
{
    // Declared before the scene, which owns and deletes the item, so the host outlives the item
    // built on it.
    FakeHost host;
    QGraphicsScene scene(0, 0, size.width(), size.height());
    scene.addItem(new EditableAnnotationItem(host, model));
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined contents; white is the paper that over_white reckons with.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source and target are the same rectangle, so one scene unit becomes one pixel and nothing is
    // scaled.
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    painter.end();
    return image;
}

// Common starting values for the rows. Text, line, fill and highlight each get a colour of their
// own, so that a pixel tells which part painted it; the fill stays off until a row turns it on.
AnnotationModel base(const QString& kind, const QRectF& rect, int opacity)
{
    AnnotationModel m;
    m.id = new_model_id();
    m.kind = kind;
    m.rect = rect;
    m.color = RED.name();
    m.font_size = 14;
    m.text = QString();
    m.line_color = BLUE.name();
    m.fill_color = LIGHT_BLUE.name();
    m.fill_enabled = false;
    m.line_width = 2.0;
    m.line_style = "solid";
    m.opacity = opacity;
    m.highlight_color = HIGHLIGHT.name();
    m.highlight_width = 14.0;
    m.arrow_style = "end";
    return m;
}

} // namespace

// Lets a Case travel through addColumn and QFETCH. The macro specialises a Qt template and so must
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Case)

class TestAnnotationWysiwyg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void editor_and_poppler_agree_data();
    void editor_and_poppler_agree();

private:
    QTemporaryDir m_dir;
};

void TestAnnotationWysiwyg::initTestCase()
{
    // Skipping here skips the whole class, for poppler is required; a missing pdf.js only leaves
    // out one comparison.
    if (!pdf_fixtures::have_tool("pdftoppm")) {
        QSKIP("pdftoppm is not installed");
    }
    QVERIFY(m_dir.isValid());
}

void TestAnnotationWysiwyg::editor_and_poppler_agree_data()
{
    QTest::addColumn<Case>("c");
    const QRectF box(120, 120, 270, 110);
    for (const int opacity : {30, 100}) {
        // Added to each row name, so the rows of the two opacities can be told apart.
        const QByteArray at = " at " + QByteArray::number(opacity) + "%";
        {
            AnnotationModel m = base("text", box, opacity);
            m.text = QStringLiteral("赤い文字の注釈 Red text that wraps onto the next line");
            QTest::newRow("text: red, not pale pink" + at) << Case{m, {RED}, {}, true};
        }
        {
            AnnotationModel m = base("text", QRectF(120, 120, 150, 40), opacity);
            m.text = QStringLiteral("入りきらない長い文字は小さくなります");
            QTest::newRow("text made smaller to fit" + at) << Case{m, {RED}, {}, true};
        }
        {
            AnnotationModel m = base("stamp", QRectF(120, 120, 150, 60), opacity);
            m.text = QStringLiteral("承認");
            m.font_size = 18;
            m.fill_enabled = true;
            // The fill is sampled 10 pixels from the left edge and halfway down the 60 pixel
            // height, beside the centred text rather than on it.
            QTest::newRow("stamp: centred text and border opaque, body translucent" + at)
                << Case{m, {RED, BLUE}, Fill{QPointF(10, 30), LIGHT_BLUE, 0.1}, true};
        }
        {
            AnnotationModel m = base("note", QRectF(120, 120, 180, 110), opacity);
            m.text = QStringLiteral("付箋");
            m.fill_color = YELLOW.name();
            m.fill_enabled = true;
            // The sample point is written in points and multiplied by SCALE, unlike the pixel
            // offsets of the other rows. Only the outline is checked as ink, not the text.
            QTest::newRow("note: the icon, outline opaque, sheet translucent" + at)
                << Case{m, {BLUE}, Fill{QPointF(3 * SCALE, 4 * SCALE), YELLOW, 0.15}, true};
        }
        {
            AnnotationModel m = base("highlight", QRectF(120, 120, 270, 40), opacity);
            // Points are fractions of the rect. The stroke runs at half of the 40 pixel height, so
            // the sample at (135, 20) is its midpoint.
            m.strokes = QList<QList<QPointF>>{{QPointF(0.05, 0.5), QPointF(0.95, 0.5)}};
            QTest::newRow("highlight stroke: translucent" + at)
                << Case{m, {}, Fill{QPointF(135, 20), HIGHLIGHT, 0.05}, false};
        }
        {
            // Without strokes the highlight is a bar over the rect, sampled at the same middle
            // point.
            AnnotationModel m = base("highlight", QRectF(120, 120, 270, 40), opacity);
            QTest::newRow("highlight bar: translucent" + at)
                << Case{m, {}, Fill{QPointF(135, 20), HIGHLIGHT, 0.05}, false};
        }
        for (const char* kind : {"rect", "ellipse"}) {
            AnnotationModel m = base(kind, box, opacity);
            m.fill_enabled = true;
            // (135, 55) is the centre of the 270 by 110 box, inside both shapes and far from their
            // outlines.
            QTest::newRow(QByteArray(kind) + ": outline opaque, fill translucent" + at)
                << Case{m, {BLUE}, Fill{QPointF(135, 55), LIGHT_BLUE, 0.0}, true};
        }
        {
            AnnotationModel m = base("arrow", box, opacity);
            m.line_color = GREEN.name();
            m.line_points = QList<QPointF>{QPointF(0.1, 0.2), QPointF(0.9, 0.8)};
            QTest::newRow("arrow: opaque" + at) << Case{m, {GREEN}, {}, false};
        }
        {
            AnnotationModel m = base("freehand", box, opacity);
            m.line_color = PURPLE.name();
            m.line_width = 3.0;
            m.strokes = QList<QList<QPointF>>{{QPointF(0.1, 0.1), QPointF(0.5, 0.9), QPointF(0.9, 0.1)}};
            QTest::newRow("freehand: opaque" + at) << Case{m, {PURPLE}, {}, false};
        }
        {
            AnnotationModel m = base("date_stamp", QRectF(120, 120, 110, 110), opacity);
            m.font_size = 10;
            m.date_stamp = stamp_instance(QStringLiteral("承認"), QStringLiteral("総務部"));
            QTest::newRow("date stamp: texts centred in their bands" + at) << Case{m, {RED}, {}, true};
        }
    }
}

void TestAnnotationWysiwyg::editor_and_poppler_agree()
{
    QFETCH(Case, c);
    // Each row gets a file name of its own in the shared folder.
    const QString path = m_dir.filePath(QString::number(QRandomGenerator::global()->generate()) + ".pdf");
    pdf_fixtures::DocSpec layout;
    layout.pages = {{pdf_fixtures::A4, 0, QString()}};
    pdf_fixtures::write_pdf(path, layout);
    save_models_in_place(path, {c.model});

    QList<std::pair<QString, QImage>> readers;
    readers.append({"poppler", poppler_page(path)});
    // Must hold before going on, since the editor's picture takes its size from this one.
    QVERIFY(!readers.front().second.isNull());
    readers.append({"MuPDF", PdfDocument::open(path).page(0).render(SCALE).convertToFormat(QImage::Format_RGB32)});
    QString why;
    // A null image means that pdf.js gave no picture; the reason in why is printed at the end
    // instead of failing the row.
    const QImage pdfjs = pdf_fixtures::pdfjs_render(path, 0, SCALE, &why);
    if (!pdfjs.isNull()) {
        readers.append({"pdf.js", pdfjs.convertToFormat(QImage::Format_RGB32)});
    }
    const QImage editor = editor_page(std::make_shared<AnnotationModel>(c.model), readers.front().second.size());
    // The margin of 12 pixels takes in ink outside the rect, such as half the width of an outline.
    const QRect area = c.model.rect.toAlignedRect().adjusted(-12, -12, 12, 12);
    const auto where = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };

    for (const auto& [name, reader] : readers) {
        for (const QColor& ink : c.inks) {
            const auto [in_editor, editor_box] = ink_of(editor, ink, area);
            const auto [in_reader, reader_box] = ink_of(reader, ink, area);
            const QString counts = QStringLiteral("%1 pixels of %2: editor %3, %4 %5")
                                       .arg(QString::fromUtf8(QTest::currentDataTag()), ink.name())
                                       .arg(in_editor)
                                       .arg(name)
                                       .arg(in_reader);
            // At least 20 pixels on both sides rule out stray matches and make sure that neither
            // box below is null. The next check allows a factor of three: 100 against 300 passes,
            // 100 against 301 does not.
            QVERIFY2(in_editor >= 20 && in_reader >= 20, qPrintable(counts));
            // Neither is drawn much fainter than the other.
            QVERIFY2(std::min(in_editor, in_reader) * 3 >= std::max(in_editor, in_reader), qPrintable(counts));
            if (c.same_place) {
                // The largest shift of the four edges, so a text of another size is noticed as
                // well as one that has moved.
                const int off = std::max({std::abs(editor_box.left() - reader_box.left()),
                                          std::abs(editor_box.right() - reader_box.right()),
                                          std::abs(editor_box.top() - reader_box.top()),
                                          std::abs(editor_box.bottom() - reader_box.bottom())});
                QVERIFY2(off <= 3, qPrintable(QStringLiteral("%1 lies at %2 in the editor, at %3 in %4")
                                                  .arg(ink.name(), where(editor_box), where(reader_box), name)));
            }
        }
        if (c.fill) {
            // The opacity is an optional percentage, which base always sets; 30 becomes 0.3.
            const double alpha = std::max(c.fill->min_alpha, *c.model.opacity / 100.0);
            const QColor expected = over_white(c.fill->color, alpha);
            const QPointF at = c.model.rect.topLeft() + c.fill->at;
            const QColor in_editor = around(editor, at);
            const QColor in_reader = around(reader, at);
            const QString colours = QStringLiteral("fill at %1,%2: editor %3, %4 %5, expected %6")
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(in_editor.name(), name, in_reader.name(), expected.name());
            // Both pictures are held against the computed colour, not against each other, so a
            // fill wrong in the same way in both still fails. For LIGHT_BLUE at 30 %, green may
            // lie from 223 to 243.
            QVERIFY2(distance(in_editor, expected) <= 10 && distance(in_reader, expected) <= 10, qPrintable(colours));
        }
    }
    if (pdfjs.isNull()) {
        qInfo("pdf.js not compared: %s", qPrintable(why));
    }
}

QTEST_MAIN(TestAnnotationWysiwyg)
#include "test_annotation_wysiwyg.moc"
