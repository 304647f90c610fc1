// What other readers see of a PDF annotated through the editor: qpdf's check,
// poppler's rendering, pdf.js's annotation list, a second editing session, and
// the annotations of other programs and generated headings left alone.

#include "annotation_fixture.h"

#include "core/heading_page_number_pdf.h"
#include "core/json_format.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPainter>

using namespace annotation_test;
using namespace annotation_model;

namespace {

// At 100 dots per inch a point is about 1.39 pixels wide, so an A4 page of 595 by 842 points
// renders to roughly 826 by 1169 pixels. The pixel thresholds in the poppler test are tuned to
// this resolution.
constexpr int DPI = 100;
constexpr double PX = DPI / 72.0; // pixels per point

const QString TEXT = QStringLiteral("日本語の文字注釈");
const QString NOTE = QStringLiteral("付箋のメモ");
const QString STAMP = QStringLiteral("承認");
const QString STAMP_TOP = QStringLiteral("受付");
const QString STAMP_BOTTOM = QStringLiteral("総務部");

// What another program left on the page: a stamp and a text markup, types the
// editor neither reads nor deletes.
const QByteArray FOREIGN_STAMP =
    "<< /Type /Annot /Subtype /Stamp /Rect [420 80 560 130] /Name /Approved /Contents (foreign stamp) "
    "/T (Other) /C [0 0.5 0] >>";
// PDF coordinates grow upward from the foot of the page, so this bar lies 60 to 75 points above
// the lower edge. The editor's records count downward from the top.
const QByteArray FOREIGN_MARKUP =
    "<< /Type /Annot /Subtype /Highlight /Rect [60 60 300 75] /QuadPoints [60 75 300 75 60 60 300 60] "
    "/Contents (foreign highlight) /T (Other) /C [1 1 0] >>";

// Type, rectangle, subject, title and contents of every annotation that is
// not one of the editor's, in page order.
QStringList others_of(const QString& path)
{
    QStringList found;
    const PdfDocument document = PdfDocument::open(path);
    for (int p = 0; p < document.page_count(); ++p) {
        for (const PdfAnnotation& a : document.page(p).annotations()) {
            const QString subject = a.subject();
            // The title alone does not decide: an annotation titled QuillFern is still listed when
            // its subject starts with QuillFernHPN|, which lets generated headings and page
            // numbers count among the others.
            if (a.title() == QLatin1String("QuillFern") && !subject.startsWith(QLatin1String("QuillFernHPN|"))) {
                continue;
            }
            const QRectF r = a.bounds();
            // The three free texts go in through one arg() call, which replaces %7 to %9 in a
            // single pass, so a percent sign inside a subject or title is not taken for a
            // placeholder. Rectangles are rounded to two decimals.
            found << QStringLiteral("%1 %2 [%3 %4 %5 %6] %7 %8 %9")
                         .arg(p)
                         .arg(a.type_name())
                         .arg(r.x(), 0, 'f', 2)
                         .arg(r.y(), 0, 'f', 2)
                         .arg(r.width(), 0, 'f', 2)
                         .arg(r.height(), 0, 'f', 2)
                         .arg(subject, a.title(), a.contents());
        }
    }
    return found;
}

// A record's fields as one comparable line, without its id and object number.
QString describe(const AnnotationModel& m)
{
    // The ordered object keeps keys in the order they are added, so two records with equal fields
    // give equal lines.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // An absent optional adds no key at all. A field that is missing therefore differs from one
    // that is set to its default, and a save that fills in defaults shows up in the comparison.
    auto opt = [&j](const char* key, const auto& value) {
        if (value) {
            // The JSON library takes numbers and booleans as they are but has no conversion for
            // QString, so strings go through UTF-8. The choice has to be made at compile time
            // because only one branch compiles for a given type.
            if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>) {
                j[key] = value->toStdString();
            } else {
                j[key] = *value;
            }
        }
    };
    j["page"] = m.page;
    j["kind"] = m.kind.toStdString();
    j["rect"] = {m.rect.x(), m.rect.y(), m.rect.width(), m.rect.height()};
    opt("color", m.color);
    opt("font_size", m.font_size);
    opt("text", m.text);
    opt("line_color", m.line_color);
    opt("fill_color", m.fill_color);
    opt("fill_enabled", m.fill_enabled);
    opt("line_width", m.line_width);
    opt("line_style", m.line_style);
    opt("opacity", m.opacity);
    opt("highlight_color", m.highlight_color);
    opt("highlight_width", m.highlight_width);
    opt("arrow_style", m.arrow_style);
    if (m.strokes) {
        nlohmann::ordered_json strokes = nlohmann::ordered_json::array();
        for (const auto& stroke : *m.strokes) {
            nlohmann::ordered_json s = nlohmann::ordered_json::array();
            for (const QPointF& p : stroke) {
                s.push_back({p.x(), p.y()});
            }
            strokes.push_back(s);
        }
        j["strokes"] = strokes;
    }
    if (m.line_points) {
        for (const QPointF& p : *m.line_points) {
            // The first push_back turns the missing entry into an array. An empty point list never
            // gets here and reads like an absent one, whereas empty strokes leave an empty array.
            j["line_points"].push_back({p.x(), p.y()});
        }
    }
    if (m.date_stamp) {
        j["date_stamp"] = *m.date_stamp;
    }
    return QString::fromStdString(json_format::to_line_text(j));
}

// The page's pixels that differ between two renderings, inside `area` (points).
int changed_pixels(const QImage& before, const QImage& after, const QRectF& area)
{
    // toAlignedRect rounds outward, so pixels only partly covered by the area are included, and
    // the intersection keeps pixelColor inside the image. Both images must have the same size,
    // because only `after` is used for clipping.
    const QRect pixels = QRectF(area.x() * PX, area.y() * PX, area.width() * PX, area.height() * PX)
                             .toAlignedRect()
                             .intersected(after.rect());
    int changed = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            // The differences of the three channels are added before the test: 10 in each channel
            // gives 30 and is ignored, while 11, 10 and 10 give 31 and count as one changed pixel.
            changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 30
                ? 1
                : 0;
        }
    }
    return changed;
}

} // namespace

// Qt Test runs initTestCase first and skips the tests if it fails; the slots then run in the order
// declared. They share one file on disk, and second_session_reads_every_record_unchanged saves it
// again, so the last test sees the file after two saves.
class TestAnnotationInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void qpdf_accepts_the_file();
    void poppler_shows_every_annotation_inside_its_rectangle();
    void pdfjs_reads_every_annotation_with_its_contents();
    void second_session_reads_every_record_unchanged();
    void others_annotations_and_headings_untouched();

private:
    // Every kind drawn through the editor on page 1, then saved.
    void _annotate_every_kind();

    std::unique_ptr<TempHome> m_home;
    QString m_pdf;
    QString m_original; // a copy before the editor touched it
    QStringList m_others_before;
    std::vector<AnnotationModel> m_drawn;  // the records as drawn, before saving
    std::vector<AnnotationModel> m_saved;  // the records read back by the save
};

void TestAnnotationInterop::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_pdf = m_home->file("annotated.pdf");
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{pdf_fixtures::A4, 0, "Interop"}, {pdf_fixtures::A4, 0, "second"}};
    fixture.raw_annotations = {{0, FOREIGN_STAMP}, {0, FOREIGN_MARKUP}};
    pdf_fixtures::write_pdf(m_pdf, fixture);
    // Headings and page numbers are written before the baseline list and the copy are taken, so
    // both include them and the editor's save can be held against them.
    heading_page_number_pdf::overwrite_settings(
        m_pdf, json_format::parse(R"({"top":{"enabled":true,"text":"見出し"},"page":{"enabled":true}})"));
    m_others_before = others_of(m_pdf);
    QVERIFY(m_others_before.size() >= 4); // two foreign, a heading and a number per page
    m_original = m_home->file("original.pdf");
    QVERIFY(QFile::copy(m_pdf, m_original));
    _annotate_every_kind();
}

void TestAnnotationInterop::_annotate_every_kind()
{
    // The recorders are declared before the editor and so outlive it: locals are destroyed in
    // reverse order.
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    TestEditor editor(m_pdf);
    editor.show();
    // Without scaling, one scene unit is one viewport pixel, so the whole-number positions below
    // are not rounded on their way through mouse events.
    editor.view()->resetTransform();
    editor.view()->ensureVisible(QRectF(0, 0, 10, 10));
    // The page already holds foreign annotations and headings here, and none of them may turn up
    // as an editable record.
    QCOMPARE(editor.models().size(), size_t(0));
    QGraphicsView* view = editor.view();

    // The answer has to be in place before the mouse is pressed, as the click itself may open the
    // dialog that asks for it.
    auto click = [&](const QString& tool, const QPointF& at, const QVariant& answer) {
        editor.set_tool(tool);
        dialogs.answers = {answer};
        press(view, at);
        release(view, at);
    };
    auto gesture = [&](const QString& tool, const QPointF& from, const QPointF& to) {
        editor.set_tool(tool);
        drag(view, from, to, 8);
    };
    click("text", QPointF(120, 160), TEXT);
    click("note", QPointF(420, 160), NOTE);
    click("stamp", QPointF(650, 160), STAMP);
    // The date stamp takes its texts from `picked` instead of a dialog answer, which is why the
    // click passes an empty QVariant.
    editor.picked = {stamp_instance(STAMP_TOP, STAMP_BOTTOM)};
    click("date_stamp", QPointF(120, 330), QVariant());
    gesture("highlight", QPointF(300, 360), QPointF(600, 360));
    // The controls are changed between gestures and their order matters: the fill is on before the
    // rectangle and the ellipse are drawn, and the line style changes only for the arrow and the
    // freehand line.
    editor.fill_enabled_check->setChecked(true);
    gesture("rect", QPointF(120, 480), QPointF(300, 600));
    gesture("ellipse", QPointF(360, 480), QPointF(560, 600));
    editor.line_style_combo->setCurrentIndex(1); // dashed
    gesture("arrow", QPointF(620, 480), QPointF(760, 620));
    gesture("freehand", QPointF(120, 700), QPointF(400, 780));
    // Four clicks and five drags make nine records. The text comes first, which the glyph check in
    // the poppler test relies on.
    QCOMPARE(editor.models().size(), size_t(9));

    // The records are copied by value, so whatever the save does to the editor's models cannot
    // reach the state kept as drawn.
    for (const auto& model : editor.models()) {
        m_drawn.push_back(*model);
    }
    boxes.answers = {QMessageBox::Yes};
    editor.save_overwrite();
    // One box takes the queued Yes and the last one reports the finished save. Checking the title
    // of the last box tells a completed save from one that ended in an error message.
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown.back().title, QStringLiteral("保存完了"));
    for (const auto& model : editor.models()) {
        m_saved.push_back(*model);
    }
    // The later tests pair drawn and saved records by index, so the counts have to agree.
    QCOMPARE(m_saved.size(), m_drawn.size());
}

void TestAnnotationInterop::qpdf_accepts_the_file()
{
    // A missing tool skips this test instead of failing it, so the others still count on a machine
    // without qpdf.
    if (!pdf_fixtures::have_tool("qpdf")) {
        QSKIP("qpdf is not installed");
    }
    QString output;
    QVERIFY2(pdf_fixtures::qpdf_check(m_pdf, &output), qPrintable(output));
}

void TestAnnotationInterop::poppler_shows_every_annotation_inside_its_rectangle()
{
    if (!pdf_fixtures::have_tool("pdftoppm")) {
        QSKIP("pdftoppm is not installed");
    }
    const QImage before = pdf_fixtures::poppler_render(m_original, 0, DPI);
    const QImage after = pdf_fixtures::poppler_render(m_pdf, 0, DPI);
    QVERIFY(!before.isNull() && !after.isNull());
    // The pixel comparisons read both images at the same coordinates and need equal sizes.
    QCOMPARE(after.size(), before.size());

    QImage outside = after;
    for (const AnnotationModel& m : m_saved) {
        // Records hold scene units; dividing by SCALE turns them into page points, which
        // changed_pixels then turns into pixels.
        const QRectF points(m.rect.x() / SCALE, m.rect.y() / SCALE, m.rect.width() / SCALE, m.rect.height() / SCALE);
        const int changed = changed_pixels(before, after, points);
        QVERIFY2(changed > 20, qPrintable(QStringLiteral("%1 at %2,%3 shows %4 changed pixels")
                                              .arg(m.kind)
                                              .arg(points.x())
                                              .arg(points.y())
                                              .arg(changed)));
        // Blank out what may change: the rectangle and the stroke widths around it.
        QPainter painter(&outside);
        // Eight points are added on each side, so a box of 100 by 50 points blanks out 116 by 66.
        // This leaves room for outlines and arrow heads that reach past the record's rectangle.
        const QRectF grown = points.adjusted(-8, -8, 8, 8);
        painter.fillRect(QRectF(grown.x() * PX, grown.y() * PX, grown.width() * PX, grown.height() * PX),
                         Qt::black);
    }
    // The same areas are blackened in the original rendering. They then compare equal, and any
    // remaining difference lies outside every annotation.
    QImage before_outside = before;
    {
        // The inner block ends the painter before the image is read below.
        QPainter painter(&before_outside);
        for (const AnnotationModel& m : m_saved) {
            const QRectF grown = QRectF(m.rect.x() / SCALE, m.rect.y() / SCALE, m.rect.width() / SCALE,
                                        m.rect.height() / SCALE)
                                     .adjusted(-8, -8, 8, 8);
            painter.fillRect(QRectF(grown.x() * PX, grown.y() * PX, grown.width() * PX, grown.height() * PX),
                             Qt::black);
        }
    }
    QCOMPARE(changed_pixels(before_outside, outside, QRectF(0, 0, 595, 842)), 0);

    // The Japanese text is drawn: glyph pixels in the text colour (red; the
    // controls' 30 % opacity is for fills) inside the text box.
    const AnnotationModel& text = m_saved.front();
    QCOMPARE(text.kind, QStringLiteral("text"));
    const QRectF box(text.rect.x() / SCALE * PX, text.rect.y() / SCALE * PX, text.rect.width() / SCALE * PX,
                     text.rect.height() / SCALE * PX);
    // A pixel counts when red exceeds both green and blue by more than 20: (255, 200, 200), a pale
    // glyph edge, counts, while black, grey and white do not. This tells drawn glyphs from an
    // empty text box.
    int glyph_pixels = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y) {
        for (int x = int(box.left()); x < int(box.right()); ++x) {
            const QColor c = after.pixelColor(x, y);
            glyph_pixels += c.red() - c.green() > 20 && c.red() - c.blue() > 20 ? 1 : 0;
        }
    }
    QVERIFY2(glyph_pixels > 100, qPrintable(QStringLiteral("%1 glyph pixels").arg(glyph_pixels)));
}

void TestAnnotationInterop::pdfjs_reads_every_annotation_with_its_contents()
{
    const std::optional<std::vector<pdf_fixtures::ReaderAnnotation>> read = pdf_fixtures::pdfjs_annotations(m_pdf);
    // An empty result has two causes. Without node or the pdf.js build the test is skipped; with
    // both present it means that the file could not be read, which is a failure.
    if (!read) {
        if (pdf_fixtures::pdfjs_build_dir().isEmpty() || !pdf_fixtures::have_tool("node")) {
            QSKIP("node or pdf.js (libjs-pdf) is not installed");
        }
        QFAIL("pdf.js could not read the file");
    }
    const double page_height = 842.0;
    auto find = [&](const QString& subtype, const QRectF& rect) -> const pdf_fixtures::ReaderAnnotation* {
        for (const auto& a : *read) {
            // The reader's rectangles count from the foot of the page, so y plus height is the
            // upper edge. A box at y 700 with height 50 ends at 750 and starts 842 - 750 = 92
            // points below the top.
            const QRectF top_down(a.rect.x(), page_height - a.rect.bottom(), a.rect.width(), a.rect.height());
            // Pages count from 1 here, from 0 in the records. Only the upper left corner is
            // compared, within 1.5 points, so a reader's different idea of the size does not
            // matter.
            if (a.page == 1 && a.subtype == subtype && std::abs(top_down.x() - rect.x()) < 1.5
                && std::abs(top_down.y() - rect.y()) < 1.5) {
                return &a;
            }
        }
        return nullptr;
    };
    const QHash<QString, QString> subtypes = {{"text", "FreeText"}, {"note", "Text"},     {"stamp", "FreeText"},
                                              {"date_stamp", "Circle"}, {"highlight", "Ink"}, {"rect", "Square"},
                                              {"ellipse", "Circle"}, {"arrow", "Line"},   {"freehand", "Ink"}};
    for (const AnnotationModel& m : m_saved) {
        const QRectF points(m.rect.x() / SCALE, m.rect.y() / SCALE, m.rect.width() / SCALE, m.rect.height() / SCALE);
        // For these kinds an overlap with the record is enough. Highlight and freehand are both
        // Ink, but they were drawn far apart, so one cannot stand in for the other.
        if (m.kind == "arrow" || m.kind == "freehand" || m.kind == "highlight") {
            // Lines and ink: the rectangle is the library's, around the points.
            bool seen = false;
            for (const auto& a : *read) {
                seen = seen || (a.page == 1 && a.subtype == subtypes.value(m.kind)
                                && QRectF(a.rect.x(), page_height - a.rect.bottom(), a.rect.width(), a.rect.height())
                                       .intersects(points));
            }
            QVERIFY2(seen, qPrintable(m.kind));
            continue;
        }
        const pdf_fixtures::ReaderAnnotation* a = find(subtypes.value(m.kind), points);
        QVERIFY2(a, qPrintable(QStringLiteral("pdf.js has no %1 at %2,%3").arg(m.kind).arg(points.x()).arg(points.y())));
        // The circle of a date stamp carries the stamp's data as JSON in its contents; the other
        // kinds carry their plain text, or an empty string when the record has none.
        if (m.kind == "date_stamp") {
            const json_format::Json stamp = json_format::parse(a->contents.toStdString());
            QCOMPARE(json_format::text_value(stamp, "top_text"), STAMP_TOP);
            QCOMPARE(json_format::text_value(stamp, "bottom_text"), STAMP_BOTTOM);
        } else {
            QCOMPARE(a->contents, m.text.value_or(QString()));
        }
    }
    // The stamp's band texts and the others' annotations are read as well.
    QStringList contents;
    for (const auto& a : *read) {
        contents << a.contents;
    }
    // QStringList::contains compares whole entries. A band text that appears only inside the
    // circle's JSON does not satisfy it, so each has to be the contents of an annotation of its
    // own.
    for (const QString& expected : {TEXT, NOTE, STAMP, STAMP_TOP, STAMP_BOTTOM, QStringLiteral("26.7.11"),
                                    QStringLiteral("foreign stamp"), QStringLiteral("foreign highlight"),
                                    QStringLiteral("見出し")}) {
        QVERIFY2(contents.contains(expected), qPrintable(expected));
    }
}

// Works in two stages: drawn against saved with small tolerances, since the file stores rounded
// numbers and other rectangles, then saved against a fresh session exactly, before and after that
// session saves.
void TestAnnotationInterop::second_session_reads_every_record_unchanged()
{
    // What was drawn is what came back from the file.
    for (size_t i = 0; i < m_drawn.size(); ++i) {
        const AnnotationModel& drawn = m_drawn.at(i);
        const AnnotationModel& saved = m_saved.at(i);
        QCOMPARE(saved.kind, drawn.kind);
        QCOMPARE(saved.text.value_or(QString()), drawn.text.value_or(QString()));
        if (drawn.strokes) {
            // Ink comes back in the library's rectangle around the strokes:
            // the points stay where they were drawn.
            auto on_page = [](const AnnotationModel& m, const QPointF& f) {
                // Stroke points are fractions of the record's rectangle, so equal points have
                // different fractions when the rectangle differs. With x 100 and width 200, 0.25
                // is 150; with x 90 and width 220 the same place is about 0.273.
                return QPointF(m.rect.x() + f.x() * m.rect.width(), m.rect.y() + f.y() * m.rect.height());
            };
            QCOMPARE(saved.strokes->size(), drawn.strokes->size());
            const QList<QPointF>& a = drawn.strokes->front();
            const QList<QPointF>& b = saved.strokes->front();
            QCOMPARE(b.size(), a.size());
            for (qsizetype k = 0; k < a.size(); ++k) {
                QVERIFY2(QLineF(on_page(drawn, a.at(k)), on_page(saved, b.at(k))).length() < 0.05,
                         qPrintable(drawn.kind));
            }
            // Ink stops here because its rectangle is expected to change, so the position and
            // width checks below would fail.
            continue;
        }
        QVERIFY2(std::abs(saved.rect.x() - drawn.rect.x()) < 0.01 && std::abs(saved.rect.y() - drawn.rect.y()) < 0.01,
                 qPrintable(drawn.kind));
        if (drawn.kind != "note") {
            QVERIFY2(std::abs(saved.rect.width() - drawn.rect.width()) < 0.01, qPrintable(drawn.kind));
        }
        if (drawn.kind != "date_stamp") {
            QCOMPARE(saved.line_style, drawn.line_style);
            QCOMPARE(saved.opacity, drawn.opacity);
            QCOMPARE(saved.fill_enabled, drawn.fill_enabled);
        }
    }
    // A second session reads the same records, and its save changes none.
    RecordingMessageBoxes boxes;
    TestEditor second(m_pdf);
    QCOMPARE(second.models().size(), m_saved.size());
    for (size_t i = 0; i < m_saved.size(); ++i) {
        // Both sides were read from the file, so no tolerance is allowed and an absent field must
        // stay absent.
        QCOMPARE(describe(*second.models().at(i)), describe(m_saved.at(i)));
    }
    // Nothing was edited in this session, so the modified flag is set by hand before the save.
    // Comparing again afterwards shows whether values drift from one save to the next.
    second.mark_modified();
    boxes.answers = {QMessageBox::Yes};
    second.save_overwrite();
    QCOMPARE(second.models().size(), m_saved.size());
    for (size_t i = 0; i < m_saved.size(); ++i) {
        QCOMPARE(describe(*second.models().at(i)), describe(m_saved.at(i)));
    }
}

void TestAnnotationInterop::others_annotations_and_headings_untouched()
{

    // The lists hold page order as well as fields, so a reordered annotation fails just like a
    // changed or missing one.
    QCOMPARE(others_of(m_pdf), m_others_before);
    QCOMPARE(PdfDocument::open(m_pdf).keywords(), PdfDocument::open(m_original).keywords());
}

QTEST_MAIN(TestAnnotationInterop)
#include "test_annotation_interop.moc"
