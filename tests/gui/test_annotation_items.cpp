/*
 * Checks how annotation items paint themselves and react to the mouse, and how the view turns tool
 * gestures into previews and calls to its host. The painting tests draw one item straight into a
 * QImage, without a view, and compare single pixels or the extent of the ink. The interaction
 * tests build an ItemStage, a shown view over a scene with one item, send mouse events to it and
 * then read the record, the item and what the FakeHost counted. Every test makes its own host, so
 * no counter carries over from one to the next.
 */
#include "annotation_fixture.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <numbers>

using namespace annotation_test;
using annotation_model::SCALE;

namespace {

// One pixel to look at. The position is relative to the item's upper left corner; pixel() adds the
// image margin.
struct Probe {
    QPointF at;      // item coordinates
    QColor expected; // what the pixel shows over white
};

// A table row for painting_by_kind: the record to paint, the pixels to check and whether the item
// is selected first, which brings out its handles.
struct PaintCase {
    std::shared_ptr<AnnotationModel> model;
    QList<Probe> probes;
    bool selected = false;
};

const QColor WHITE(Qt::white);
// The outline colour differs clearly from the fills used below, so a probe can tell an outline
// pixel from a fill pixel.
const QColor LINE(QStringLiteral("#2e7d32"));
const QColor BLUE(QStringLiteral("#0000ff"));
const QColor GREEN(QStringLiteral("#00ff00"));

// `color` at `alpha` over white.
QColor over_white(const QColor& color, double alpha)
{
    // Blends each channel with 255. Blue at 0.5 has red 0 * 0.5 + 255 * 0.5 = 127.5, rounded to
    // 128, green the same and blue 255, which gives #8080ff.
    auto mix = [alpha](int c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

// The tolerance applies to each channel by itself: a difference of 12 in all three still passes,
// 13 in a single one fails. It absorbs rounding and slight smoothing at edges.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The item painted on white, 8 units of margin around its rectangle.
QImage painted(EditableAnnotationItem& item)
{
    // The margin keeps outlines and handles that reach over the rectangle's edge on the image, and
    // pixel() and ink_bounds() add the same 8. Changing it here alone would shift every probe.
    QImage image(int(item.width()) + 16, int(item.height()) + 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(8, 8);
    // The style option stays at its defaults and carries no selected state, so handles can appear
    // only through the item's own selection.
    QStyleOptionGraphicsItem option;
    item.paint(&painter, &option, nullptr);
    painter.end();
    return image;
}

QColor pixel(const QImage& image, const QPointF& item_point)
{
    // Flooring picks the pixel that contains the point: (0.5, 40) reads image pixel (8, 48), the
    // first column inside the item, where the left outline runs.
    return image.pixelColor(int(std::floor(item_point.x())) + 8, int(std::floor(item_point.y())) + 8);
}

// Pixels of `image` close to `color` inside `area` (item coordinates).
QRect ink_bounds(const QImage& image, const QColor& color, const QRectF& area)
{
    // Starts empty and grows by one pixel square per hit. An empty result means no ink was found,
    // which callers check before they use its position.
    QRect bounds;
    for (int y = int(area.top()) + 8; y < int(area.bottom()) + 8; ++y) {
        for (int x = int(area.left()) + 8; x < int(area.right()) + 8; ++x) {
            // The wide tolerance of 80 takes in smoothed glyph edges: (60, 60, 255) counts as
            // blue, (100, 100, 255) does not. The second condition keeps the white background out
            // when a pale colour is searched.
            if (near(image.pixelColor(x, y), color, 80) && !near(image.pixelColor(x, y), WHITE, 40)) {
                bounds |= QRect(x - 8, y - 8, 1, 1);
            }
        }
    }
    return bounds;
}

std::shared_ptr<AnnotationModel> styled(const QString& kind, const QSizeF& size = QSizeF(120, 80))
{
    // Sets the style explicitly so that probes do not depend on defaults. Fill colour and
    // fill_enabled are not set here, because several cases test what their absence means.
    auto m = record(kind, QRectF(QPointF(50, 50), size));
    m->color = QStringLiteral("#0000ff");
    m->line_color = LINE.name();
    m->line_width = 2.0;
    m->opacity = 100;
    return m;
}

// A point 10 units back along the wing of an arrow head at `end`.
QPointF wing_point(const QPointF& start, const QPointF& end)
{
    // The wing leaves the shaft at pi / 7, about 25.7 degrees. For an arrow pointing right the
    // point is about 9.0 left of the tip and 4.3 below it. Swapping the arguments gives the
    // matching point at the start, which shows whether a head is there too.
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    return end - 10.0 * QPointF(std::cos(angle - std::numbers::pi / 7), std::sin(angle - std::numbers::pi / 7));
}

} // namespace

// QTest::addColumn and QFETCH pass values through QVariant, so these types have to be declared as
// metatypes.
Q_DECLARE_METATYPE(PaintCase)
Q_DECLARE_METATYPE(std::optional<QList<QPointF>>)
Q_DECLARE_METATYPE(std::shared_ptr<AnnotationModel>)

class TestAnnotationItems : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row, so the two names have to stay in step.
    void painting_by_kind_data();
    void painting_by_kind();
    void text_is_drawn_inside_its_margin();
    void date_stamp_texts_are_centred_in_their_bands();
    void thick_lines_stay_inside_the_bounding_rect_data();
    void thick_lines_stay_inside_the_bounding_rect();
    void arrow_points_data();
    void arrow_points();
    void building_keeps_record_and_reports_nothing();

    void press_on_selected_arrow_data();
    void press_on_selected_arrow();
    void resizing_stops_at_min_size();
    void move_off_page_is_kept_unclamped();
    void handles_need_a_selected_item();
    void hover_cursors_data();
    void hover_cursors();
    void double_click_edits_contents_data();
    void double_click_edits_contents();

    void click_tools_hand_over_the_position();
    void drag_previews_data();
    void drag_previews();
    void freehand_preview_and_points();
    void preview_discarded_by_a_rebuild_comes_back();
};

// ---- painting ----------------------------------------------------------------

void TestAnnotationItems::painting_by_kind_data()
{
    QTest::addColumn<PaintCase>("paint_case");

    {
        auto m = styled("rect");
        m->fill_color = BLUE.name(); // a fill colour but no fill_enabled: no fill
        QTest::newRow("rect, fill_enabled absent: outline only")
            << PaintCase{m, {{QPointF(0.5, 40), LINE}, {QPointF(60, 40), WHITE}}};
    }
    {
        auto m = styled("rect");
        m->fill_color = BLUE.name();
        m->fill_enabled = true;
        m->opacity = 50;
        // The opacity reaches only the fill: the middle is expected half blended with white, the
        // outline in its full colour.
        QTest::newRow("rect, fill at 50%, outline opaque")
            << PaintCase{m, {{QPointF(0.5, 40), LINE}, {QPointF(60, 40), over_white(BLUE, 0.5)}}};
    }
    {
        // The probe at (3, 3) lies within the rectangle but outside the ellipse, since (57/60)² +
        // (37/40)² is about 1.76 and more than 1. A fill of the whole rectangle would be caught
        // there.
        auto m = styled("ellipse");
        m->fill_color = BLUE.name();
        m->fill_enabled = true;
        QTest::newRow("ellipse: inscribed, corners empty")
            << PaintCase{m, {{QPointF(3, 3), WHITE}, {QPointF(60, 40), BLUE}, {QPointF(0.5, 40), LINE}}};
    }
    {
        auto m = styled("highlight");
        m->highlight_color = GREEN.name();
        // The middle of the top edge is filled but the very corner is not, which tells a rounded
        // bar from a plain rectangle.
        QTest::newRow("highlight without strokes: rounded bar")
            << PaintCase{m, {{QPointF(60, 40), GREEN}, {QPointF(0.5, 0.5), WHITE}, {QPointF(60, 1), GREEN}}};
    }
    {
        auto m = styled("highlight");
        m->highlight_color = GREEN.name();
        m->opacity = 40;
        // Points are fractions of the item: the first stroke crosses it at y 40, the second is a
        // single point at (24, 8). The probe at (60, 5) is away from both and would show a bar
        // painted behind the strokes.
        m->strokes = QList<QList<QPointF>>{{QPointF(0, 0.5), QPointF(1, 0.5)}, {QPointF(0.2, 0.1)}};
        QTest::newRow("highlight with strokes: only the strokes, at the opacity")
            << PaintCase{m, {{QPointF(60, 40), over_white(GREEN, 0.4)}, {QPointF(60, 5), WHITE}}};
    }
    {
        auto m = styled("freehand");
        m->opacity = 20; // not used by freehand
        // The line runs from (0, 0) to (60, 40) to (120, 0). (30, 20) is halfway along the first
        // leg, and (60, 70) lies below the tip, where nothing may be painted.
        m->strokes = QList<QList<QPointF>>{{QPointF(0, 0), QPointF(0.5, 0.5), QPointF(1, 0)}};
        QTest::newRow("freehand: opaque polyline")
            << PaintCase{m, {{QPointF(30, 20), LINE}, {QPointF(60, 70), WHITE}}};
    }
    {
        auto m = styled("arrow");
        m->opacity = 10; // not used by arrows
        // Without line_points an arrow runs between 4 % and 96 % of its rectangle, here from (4.8,
        // 3.2) to (115.2, 76.8).
        const QPointF start(0.04 * 120, 0.04 * 80);
        const QPointF end(0.96 * 120, 0.96 * 80);
        QTest::newRow("arrow 'end': head at the end only")
            << PaintCase{m,
                         {{(start + end) / 2, LINE}, {wing_point(start, end), LINE}, {wing_point(end, start), WHITE}}};
        auto both = styled("arrow");
        both->arrow_style = QStringLiteral("both");
        QTest::newRow("arrow 'both': heads at both ends")
            << PaintCase{both, {{wing_point(start, end), LINE}, {wing_point(end, start), LINE}}};
        auto none = styled("arrow");
        none->arrow_style = QStringLiteral("none");
        QTest::newRow("arrow 'none': no head")
            << PaintCase{none, {{wing_point(start, end), WHITE}, {wing_point(end, start), WHITE}}};
    }
    {
        // The icon readers show, 20 points square, whatever the record's size.
        const double pt = SCALE;
        auto m = styled("note");
        m->fill_color = QStringLiteral("#add8e6"); // fill_enabled absent: on for notes
        // Icon probes are given in points and multiplied by SCALE, but (10, 31) is in item units:
        // it is inside the 80 high record and below the icon, and would be coloured if the icon
        // stretched with the record.
        QTest::newRow("note: fill colour when fill_enabled is absent")
            << PaintCase{m,
                         {{QPointF(2 * pt, 5 * pt), QColor("#add8e6")},
                          {QPointF(16.5 * pt, 5 * pt), QColor("#add8e6").darker(110)},
                          {QPointF(6 * pt, 11.5 * pt), LINE},
                          {QPointF(10, 31), WHITE}}};
        auto plain = styled("note");
        // A colour name that cannot be parsed has to lead to the default pen, as a missing one
        // would.
        plain->line_color = QStringLiteral("not a colour");
        QTest::newRow("note: yellow body and pen without colours")
            << PaintCase{plain, {{QPointF(2 * pt, 5 * pt), QColor("#fff3a3")}, {QPointF(0.5 * pt, 10 * pt), QColor("#c6a72e")}}};
    }
    {
        auto m = styled("stamp");
        m->fill_color = QStringLiteral("#ffc0cb");
        QTest::newRow("stamp: fill colour when fill_enabled is absent")
            << PaintCase{m, {{QPointF(60, 70), QColor("#ffc0cb")}, {QPointF(0.5, 40), LINE}}};
        auto off = styled("stamp");
        off->fill_color = QStringLiteral("#ffc0cb");
        // fill_enabled has three states. Absent means no fill for a rectangle but a fill for notes
        // and stamps; only an explicit false gives the stamp its white body.
        off->fill_enabled = false;
        QTest::newRow("stamp: white body with the fill off")
            << PaintCase{off, {{QPointF(60, 70), WHITE}, {QPointF(0.5, 40), LINE}}};
    }
    {
        auto m = styled("date_stamp", QSizeF(100, 100));
        m->date_stamp = nlohmann::ordered_json::object();
        // The dividing lines are at 34 % and 66 % of the height. There the circle spans from x 2.6
        // to 97.4, so the probes at 2 and 98 look at the places where a line meets the rim.
        QTest::newRow("date stamp: circle and two lines in the text colour")
            << PaintCase{m,
                         {{QPointF(0.5, 50), BLUE},
                          {QPointF(2, 34), BLUE},
                          {QPointF(98, 66), BLUE},
                          {QPointF(5, 5), WHITE},
                          {QPointF(50, 50), WHITE}}};
        // (20, 10) lies outside the stretched ellipse, as (60/80)² + (30/40)² is 1.125. The left
        // and top probes show that the outline touches the sides of the uneven rectangle.
        auto wide = styled("date_stamp", QSizeF(160, 80));
        QTest::newRow("date stamp resized unevenly: an ellipse")
            << PaintCase{wide, {{QPointF(0.5, 40), BLUE}, {QPointF(80, 0.5), BLUE}, {QPointF(20, 10), WHITE}}};
    }
    {
        auto m = styled("rect");
        // The resize handle is the 12 by 12 square in the lower right corner, here from (108, 68)
        // to (120, 80), so its centre is (114, 74).
        QTest::newRow("selected rect: blue resize handle")
            << PaintCase{m, {{QPointF(114, 74), QColor("#1769d2")}}, true};
        // A selected arrow has a handle on each end of its line besides the resize handle; the
        // probes are the centres of the two.
        auto arrow = styled("arrow");
        QTest::newRow("selected arrow: green start and orange end handles")
            << PaintCase{arrow,
                         {{QPointF(0.04 * 120, 0.04 * 80), QColor("#19a974")},
                          {QPointF(0.96 * 120, 0.96 * 80), QColor("#e67e22")}},
                         true};
    }
    {
        // A kind the item does not know must paint nothing, neither an outline nor a fill.
        auto m = styled("unknown");
        QTest::newRow("unknown kind: nothing") << PaintCase{m, {{QPointF(0.5, 40), WHITE}, {QPointF(60, 40), WHITE}}};
    }
}

void TestAnnotationItems::painting_by_kind()
{
    QFETCH(PaintCase, paint_case);
    FakeHost host;
    QGraphicsScene scene;
    // The scene takes ownership of the item. It is declared after the host and destroyed before
    // it, so the item never outlives the host it refers to.
    auto* item = new EditableAnnotationItem(host, paint_case.model);
    scene.addItem(item);
    item->setSelected(paint_case.selected);
    const QImage image = painted(*item);
    for (const Probe& probe : paint_case.probes) {
        const QColor actual = pixel(image, probe.at);
        QVERIFY2(near(actual, probe.expected),
                 qPrintable(QStringLiteral("at (%1, %2): %3, expected %4")
                                .arg(probe.at.x())
                                .arg(probe.at.y())
                                .arg(actual.name(), probe.expected.name())));
    }
}

void TestAnnotationItems::text_is_drawn_inside_its_margin()
{
    FakeHost host;
    auto m = styled("text", QSizeF(200, 90));
    m->text = QStringLiteral("注釈 Annotation text that wraps onto a second line");
    m->font_size = 12;
    EditableAnnotationItem item(host, m);
    const QImage image = painted(item);
    // The search area covers the whole image, margin included, so text that ran out of the item
    // would be found and would fail the check below.
    const QRect ink = ink_bounds(image, BLUE, QRectF(-8, -8, 216, 106));
    QVERIFY(!ink.isEmpty());
    // The allowed area is the 200 by 90 item less 4 units on each side.
    QVERIFY2(QRectF(4, 4, 192, 82).contains(QRectF(ink)), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(ink.x())
                                                                        .arg(ink.y())
                                                                        .arg(ink.width())
                                                                        .arg(ink.height())));
    QVERIFY2(ink.height() > 20, "the text wraps to the item's width");
    // Left-aligned text starts close to the margin; centred text of a short width would begin
    // further in.
    QVERIFY(ink.left() < 12);
}

void TestAnnotationItems::date_stamp_texts_are_centred_in_their_bands()
{
    FakeHost host;
    auto m = styled("date_stamp", QSizeF(120, 120));
    m->font_size = 10;
    nlohmann::ordered_json stamp = nlohmann::ordered_json::object();
    stamp["top_text"] = "承認";
    stamp["date_text"] = "26.7.11";
    stamp["bottom_text"] = "担当者";
    m->date_stamp = stamp;
    EditableAnnotationItem item(host, m);
    const QImage image = painted(item);
    // Inside each band, away from the circle and the lines.
    const QList<QRectF> bands = {QRectF(20, 6, 80, 32), QRectF(8, 44, 104, 32), QRectF(20, 82, 80, 32)};
    // Each middle lies halfway between the borders of its band: 0.17 between 0 and 0.34, 0.5
    // between 0.34 and 0.66, 0.83 between 0.66 and 1. For a height of 120 that is 20.4, 60 and
    // 99.6.
    const QList<double> middles = {0.17 * 120, 0.5 * 120, 0.83 * 120};
    for (int i = 0; i < bands.size(); ++i) {
        const QRect ink = ink_bounds(image, BLUE, bands.at(i));
        QVERIFY2(!ink.isEmpty(), qPrintable(QStringLiteral("band %1 is empty").arg(i)));
        // Ink is measured instead of the text box, and glyph shapes are uneven, so the centre may
        // be off by 3 units across and 4 down.
        QVERIFY2(std::abs(QRectF(ink).center().x() - 60.0) <= 3.0, qPrintable(QStringLiteral("band %1 x %2").arg(i).arg(QRectF(ink).center().x())));
        QVERIFY2(std::abs(QRectF(ink).center().y() - middles.at(i)) <= 4.0, qPrintable(QStringLiteral("band %1 y %2").arg(i).arg(QRectF(ink).center().y())));
    }
}

void TestAnnotationItems::thick_lines_stay_inside_the_bounding_rect_data()
{
    // The view repaints only an item's bounding rectangle: ink outside it stays
    // behind as a trail when the item moves.
    QTest::addColumn<std::shared_ptr<AnnotationModel>>("model");
    QTest::addColumn<bool>("selected");
    // The stroke touches both upper corners and the lower edge, so a thick pen sticks out of the
    // rectangle as far as it can.
    const QList<QPointF> edge = {QPointF(0, 0), QPointF(0.5, 1), QPointF(1, 0)};
    for (const char* kind : {"rect", "ellipse", "note", "stamp", "freehand", "arrow"}) {
        auto m = styled(kind);
        m->line_width = 20.0;
        m->strokes = QList<QList<QPointF>>{edge};
        m->line_points = QList<QPointF>{QPointF(0, 0), QPointF(1, 1)};
        m->arrow_style = QStringLiteral("both");
        QTest::newRow(kind) << m << true;
    }
    auto highlight = styled("highlight");
    // Highlights take their thickness from highlight_width, not line_width. At 40 the stroke
    // reaches 20 units to either side of its points.
    highlight->highlight_width = 40.0;
    highlight->strokes = QList<QList<QPointF>>{edge};
    QTest::newRow("highlight stroke") << highlight << false;
    auto bar = styled("highlight");
    bar->highlight_width = 40.0;
    QTest::newRow("highlight bar") << bar << false;
    auto stamp = styled("date_stamp");
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    // A date stamp carries a line width in its own data, so the bounding rectangle has to take
    // that one into account as well.
    data["line_width"] = 30.0;
    stamp->date_stamp = data;
    QTest::newRow("date stamp") << stamp << false;
}

void TestAnnotationItems::thick_lines_stay_inside_the_bounding_rect()
{
    QFETCH(std::shared_ptr<AnnotationModel>, model);
    QFETCH(bool, selected);
    FakeHost host;
    QGraphicsScene scene;
    auto* item = new EditableAnnotationItem(host, model);
    scene.addItem(item);
    item->setSelected(selected);
    // The margin is far wider than any line tested, so ink outside the bounding rectangle still
    // lands on the image and can be found instead of being cut off.
    constexpr int margin = 80;
    QImage image(int(item->width()) + 2 * margin, int(item->height()) + 2 * margin, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(margin, margin);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    painter.end();
    const QRectF bounds = item->boundingRect().translated(margin, margin);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any pixel that is not pure white counts, even the faintest smoothed edge, because a
            // view would leave that behind too.
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    QVERIFY(!ink.isEmpty());
    QVERIFY2(bounds.contains(QRectF(ink)), qPrintable(QStringLiteral("ink %1,%2 %3x%4 outside %5,%6 %7x%8")
                                                          .arg(ink.x() - margin)
                                                          .arg(ink.y() - margin)
                                                          .arg(ink.width())
                                                          .arg(ink.height())
                                                          .arg(bounds.x() - margin)
                                                          .arg(bounds.y() - margin)
                                                          .arg(bounds.width())
                                                          .arg(bounds.height())));
}

void TestAnnotationItems::arrow_points_data()
{
    QTest::addColumn<std::optional<QList<QPointF>>>("line_points");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    const double nan = std::nan("");
    // The default is 4 % and 96 % of each side: in a rectangle of 100 by 200 that is (4, 8) and
    // (96, 192).
    QTest::newRow("absent: the default diagonal") << std::optional<QList<QPointF>>() << QPointF(4, 8) << QPointF(96, 192);
    QTest::newRow("one point: the default diagonal")
        << std::optional<QList<QPointF>>(QList<QPointF>{QPointF(0.5, 0.5)}) << QPointF(4, 8) << QPointF(96, 192);
    // Each coordinate is limited by itself: (-0.5, 2.0) becomes (0, 1), which is (0, 200), and
    // (1.5, 0.25) becomes (1, 0.25), which is (100, 50).
    QTest::newRow("outside 0..1: clamped")
        << std::optional<QList<QPointF>>(QList<QPointF>{QPointF(-0.5, 2.0), QPointF(1.5, 0.25)}) << QPointF(0, 200)
        << QPointF(100, 50);
    // One coordinate that is not a number discards the whole point: its y of 0.1 would give 20,
    // but the middle, 100, is used. The second point is unaffected.
    QTest::newRow("not numbers: the middle")
        << std::optional<QList<QPointF>>(QList<QPointF>{QPointF(nan, 0.1), QPointF(0.2, 0.2)}) << QPointF(50, 100)
        << QPointF(20, 40);
}

void TestAnnotationItems::arrow_points()
{
    QFETCH(std::optional<QList<QPointF>>, line_points);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    FakeHost host;
    auto m = record("arrow", QRectF(0, 0, 100, 200));
    m->line_points = line_points;
    EditableAnnotationItem item(host, m);
    const auto [s, e] = item.arrow_points();
    QCOMPARE(s, start);
    QCOMPARE(e, end);
    // Handles are 16 by 16 squares centred on the end points and may reach over the item's edge.
    QCOMPARE(item.arrow_handle_rect("start"), QRectF(start - QPointF(8, 8), QSizeF(16, 16)));
    // Any name other than "start" gives the handle at the end.
    QCOMPARE(item.arrow_handle_rect("anything"), QRectF(end - QPointF(8, 8), QSizeF(16, 16)));
}

void TestAnnotationItems::building_keeps_record_and_reports_nothing()
{
    FakeHost host;
    QGraphicsScene scene;
    // The record is smaller than the minimum item size of 24 by 24, so the item's size and the
    // record's size differ from the outset.
    auto m = record("rect", QRectF(30, 40, 10, 5));
    auto* item = new EditableAnnotationItem(host, m);
    scene.addItem(item);
    QCOMPARE(item->pos(), QPointF(30, 40));
    QCOMPARE(item->width(), 24.0);
    QCOMPARE(item->height(), 24.0);
    // The rectangle grows by 8 on every side, so 24 becomes 40.
    QCOMPARE(item->boundingRect(), QRectF(-8, -8, 40, 40));
    QCOMPARE(item->resize_handle_rect(), QRectF(12, 12, 12, 12));
    // Enlarging the item for display must not write back to the record or report a change, or
    // merely showing a page would mark the document as modified.
    QCOMPARE(m->rect, QRectF(30, 40, 10, 5));
    QCOMPARE(item->zValue(), 20.0);
    QCOMPARE(host.modified_calls, 0);

    // Moving writes only the position: the record keeps its own 10 by 5 size although the item is
    // 24 by 24, and the host is told once.
    item->setPos(35, 40);
    QCOMPARE(m->rect, QRectF(35, 40, 10, 5));
    QCOMPARE(host.modified_calls, 1);
}

// ---- interaction on the view ----------------------------------------------------

namespace {

// A view over a scene with one item, shown, the item selected.
struct ItemStage {
    // The member order matters: the view is destroyed first, then the scene with its item, and
    // last the host that both refer to. The fixed scene rectangle keeps the mapping from scene to
    // viewport steady while items move.
    FakeHost host;
    QGraphicsScene scene{0, 0, 800, 800};
    AnnotationView view{host, &scene};
    // Owned by the scene and no longer valid once the scene is cleared.
    EditableAnnotationItem* item = nullptr;
    std::shared_ptr<AnnotationModel> model;

    explicit ItemStage(std::shared_ptr<AnnotationModel> m, bool selected = true)
        : model(std::move(m))
    {
        view.resize(900, 900);
        view.show();
        item = new EditableAnnotationItem(host, model);
        scene.addItem(item);
        item->setSelected(selected);
        // Adding and selecting the item may already call the host, so the counters start again
        // from zero after the setup.
        host.modified_calls = 0;
        host.selection_calls = 0;
    }
    QPointF scene_of(const QPointF& item_point) const { return item->mapToScene(item_point); }
};

// The arrow a drag from (100, 100) to (200, 200) makes: its box grown by 12.
std::shared_ptr<AnnotationModel> fresh_arrow()
{
    auto m = record("arrow", QRectF(88, 88, 124, 124));
    // The points are fractions of the grown box: 12 / 124 puts the start at (12, 12) in the item
    // and 112 / 124 the end at (112, 112), which are the drag's own positions.
    m->line_points = QList<QPointF>{QPointF(12.0 / 124, 12.0 / 124), QPointF(112.0 / 124, 112.0 / 124)};
    return m;
}

} // namespace

void TestAnnotationItems::press_on_selected_arrow_data()
{
    QTest::addColumn<QPointF>("press_at"); // item coordinates
    QTest::addColumn<QString>("acts_on");
    // The end handle (104..120) covers most of the resize handle (112..124).
    QTest::newRow("end handle over the resize handle") << QPointF(116, 116) << "end";
    QTest::newRow("strip of the resize handle outside the end handle") << QPointF(122, 122) << "resize";
    QTest::newRow("start handle") << QPointF(12, 12) << "start";
    // The point is within the rectangle but away from the diagonal line: a press anywhere in the
    // box moves the arrow, not just one on the line.
    QTest::newRow("body") << QPointF(60, 30) << "move";
}

void TestAnnotationItems::press_on_selected_arrow()
{
    QFETCH(QPointF, press_at);
    QFETCH(QString, acts_on);
    ItemStage stage(fresh_arrow());
    const QList<QPointF> points_before = *stage.model->line_points;
    const QPointF delta(-30, -20);
    drag(&stage.view, stage.scene_of(press_at), stage.scene_of(press_at) + delta);

    const QList<QPointF> points = *stage.model->line_points;
    if (acts_on == "end" || acts_on == "start") {
        // Point 0 is the start, point 1 the end. The dragged point goes to the mouse itself, so
        // the end lands at (116 - 30) / 124, about 0.69, and the start at (12 - 30) / 124, which
        // is negative and becomes 0.
        const int moved = acts_on == "start" ? 0 : 1;
        QCOMPARE(stage.model->rect, QRectF(88, 88, 124, 124));
        // The end point stays inside the item's rectangle.
        const QPointF expected(std::clamp((press_at.x() - 30) / 124, 0.0, 1.0),
                               std::clamp((press_at.y() - 20) / 124, 0.0, 1.0));
        // A hundredth of 124 is a little over one unit, which allows for mouse positions in whole
        // pixels.
        QVERIFY(std::abs(points.at(moved).x() - expected.x()) < 0.01);
        QVERIFY(std::abs(points.at(moved).y() - expected.y()) < 0.01);
        QCOMPARE(points.at(1 - moved), points_before.at(1 - moved));
    } else if (acts_on == "resize") {
        // The fractions stay as they were, so the line shrinks along with the rectangle: 124 - 30
        // = 94 wide and 124 - 20 = 104 high.
        QCOMPARE(points, points_before);
        QCOMPARE(stage.model->rect.topLeft(), QPointF(88, 88));
        QVERIFY(std::abs(stage.model->rect.width() - 94) < 1.01);
        QVERIFY(std::abs(stage.model->rect.height() - 104) < 1.01);
        QCOMPARE(stage.item->width(), stage.model->rect.width());
    } else {
        QCOMPARE(points, points_before);
        QVERIFY(std::abs(stage.model->rect.x() - 58) < 1.01);
        QVERIFY(std::abs(stage.model->rect.y() - 68) < 1.01);
        QCOMPARE(stage.model->rect.size(), QSizeF(124, 124));
    }
    QVERIFY(stage.host.modified_calls > 0);
    QVERIFY(stage.item->isSelected());
}

void TestAnnotationItems::resizing_stops_at_min_size()
{
    ItemStage stage(record("ellipse", QRectF(100, 100, 100, 80)));
    // (94, 74) is the centre of the resize handle of a 100 by 80 item.
    const QPointF handle = stage.scene_of(QPointF(94, 74));
    drag(&stage.view, handle, handle + QPointF(-300, -10));
    // Each side is limited by itself: the width would fall to -200 and stops at 24, while the
    // height follows the mouse from 80 to 70.
    QCOMPARE(stage.model->rect, QRectF(100, 100, 24, 70));
    // The handle has moved with the corner, to x 12 to 24 and y 58 to 70, so the second drag has
    // to start there. It widens 24 to 64 and stops the height at 24.
    const QPointF again = stage.scene_of(QPointF(20, 66));
    drag(&stage.view, again, again + QPointF(40, -200));
    QCOMPARE(stage.model->rect, QRectF(100, 100, 64, 24));
    QCOMPARE(stage.item->boundingRect(), QRectF(-8, -8, 80, 40));
    QVERIFY(stage.host.selection_calls >= 2); // after each resize
}

void TestAnnotationItems::move_off_page_is_kept_unclamped()
{
    ItemStage stage(record("rect", QRectF(10, 20, 60, 40)));
    const QPointF body = stage.scene_of(QPointF(30, 20));
    drag(&stage.view, body, body + QPointF(-100, -70));
    // The record follows the drag exactly, 10 - 100 = -90 and 20 - 70 = -50, with no limit at the
    // page's edge.
    QCOMPARE(stage.model->rect, QRectF(-90, -50, 60, 40));
    QVERIFY(stage.host.modified_calls > 0);
}

void TestAnnotationItems::handles_need_a_selected_item()
{
    ItemStage stage(record("rect", QRectF(100, 100, 100, 80)), false);
    // This is where the resize handle would be if the item were selected. Only the selection at
    // the time of the press decides what the drag does.
    const QPointF handle = stage.scene_of(QPointF(94, 74));
    drag(&stage.view, handle, handle + QPointF(50, 50));
    // The first press selects and moves; it does not resize.
    QCOMPARE(stage.model->rect, QRectF(150, 150, 100, 80));
    QVERIFY(stage.item->isSelected());
}

void TestAnnotationItems::hover_cursors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QPointF>("over");
    QTest::addColumn<int>("cursor");
    // The point lies in both handles; as with a press, the end handle comes before the resize
    // handle, so the cursor shows what a drag would do.
    QTest::newRow("selected arrow, end handle") << "arrow" << true << QPointF(116, 116) << int(Qt::CrossCursor);
    QTest::newRow("selected arrow, resize strip") << "arrow" << true << QPointF(122, 122) << int(Qt::SizeFDiagCursor);
    QTest::newRow("selected rect, resize handle") << "rect" << true << QPointF(118, 118) << int(Qt::SizeFDiagCursor);
    QTest::newRow("unselected rect, resize handle") << "rect" << false << QPointF(118, 118) << int(Qt::OpenHandCursor);
    QTest::newRow("selected rect, body") << "rect" << true << QPointF(40, 40) << int(Qt::OpenHandCursor);
}

void TestAnnotationItems::hover_cursors()
{
    QFETCH(QString, kind);
    QFETCH(bool, selected);
    QFETCH(QPointF, over);
    QFETCH(int, cursor);
    auto m = fresh_arrow();
    // The arrow's record is reused for a rectangle too, so both kinds are 124 units square and the
    // positions in the table fit either.
    m->kind = kind;
    ItemStage stage(m, selected);
    // The mouse first goes to a place nearby, so that the second call is a real movement onto the
    // target and brings a hover event with it.
    move_to(&stage.view, stage.scene_of(over - QPointF(30, 30)));
    move_to(&stage.view, stage.scene_of(over));
    QCOMPARE(int(stage.item->cursor().shape()), cursor);
}

void TestAnnotationItems::double_click_edits_contents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("edits");
    for (const char* kind : {"note", "text", "stamp", "date_stamp"}) {
        QTest::newRow(kind) << kind << 1;
    }
    // Kinds without text or stamp data have nothing to edit, so a double click must not call the
    // host.
    for (const char* kind : {"rect", "arrow", "highlight"}) {
        QTest::newRow(kind) << kind << 0;
    }
}

void TestAnnotationItems::double_click_edits_contents()
{
    QFETCH(QString, kind);
    QFETCH(int, edits);
    ItemStage stage(record(kind, QRectF(100, 100, 100, 80)));
    QTest::mouseDClick(stage.view.viewport(), Qt::LeftButton, {}, at(&stage.view, stage.scene_of(QPointF(12, 12))));
    QCOMPARE(stage.host.edit_calls, edits);
}

// ---- the view's tools -------------------------------------------------------------

void TestAnnotationItems::click_tools_hand_over_the_position()
{
    ItemStage stage(record("rect", QRectF(100, 100, 100, 80)), false);
    // (150, 140) is inside the item, so a view that passed the press on would select it. With a
    // click tool the host gets the scene position instead.
    for (const char* tool : {"note", "text", "stamp", "date_stamp"}) {
        stage.host.current_tool = tool;
        press(&stage.view, QPointF(150, 140));
        release(&stage.view, QPointF(150, 140));
    }
    QCOMPARE(stage.host.clicks.size(), 4);
    QCOMPARE(stage.host.clicks.at(3).first, QStringLiteral("date_stamp"));
    QCOMPARE(stage.host.clicks.at(0).second, QPointF(150, 140));
    // The item under the click never got the press.
    QVERIFY(!stage.item->isSelected());
    QVERIFY(stage.host.drags.isEmpty());
}

void TestAnnotationItems::drag_previews_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QColor>("pen");
    QTest::addColumn<double>("pen_width");
    QTest::addColumn<QColor>("brush"); // invalid: no brush
    const QColor line("#2e7d32");
    // The expected colours carry the opacity in their alpha, with the fill using it in its brush
    // and the highlight in its pen. The other outlines stay opaque.
    QColor fill_at_30("#fff2cc");
    fill_at_30.setAlphaF(0.3f);
    QColor highlight_at_30("#fff200");
    highlight_at_30.setAlphaF(0.3f);
    QTest::newRow("rect with fill: fill at the opacity, border opaque") << "rect" << true << line << 2.7 << fill_at_30;
    QTest::newRow("ellipse without fill") << "ellipse" << false << line << 2.7 << QColor();
    QTest::newRow("highlight: the line at the opacity") << "highlight" << false << highlight_at_30 << 18.9 << QColor();
    // The fill is on for the arrow, yet a line has no inside and must not get a brush.
    QTest::newRow("arrow: a plain opaque line") << "arrow" << true << line << 2.7 << QColor();
}

void TestAnnotationItems::drag_previews()
{
    QFETCH(QString, tool);
    QFETCH(bool, fill);
    QFETCH(QColor, pen);
    QFETCH(double, pen_width);
    QFETCH(QColor, brush);
    // The item is kept far from the gesture, so it neither gets in the way nor changes the counts
    // of scene items.
    ItemStage stage(record("rect", QRectF(600, 600, 50, 50)), false);
    stage.host.current_tool = tool;
    stage.host.fill = fill;

    press(&stage.view, QPointF(100, 100));
    // For the shape tools a press alone shows nothing; the preview appears with the first
    // movement.
    QVERIFY(!stage.view.preview_item());
    move_to(&stage.view, QPointF(160, 140));
    move_to(&stage.view, QPointF(200, 180));
    QGraphicsItem* preview = stage.view.preview_item();
    QVERIFY(preview);
    // Items are at 20, so a preview at 100 is drawn above them. The count below finds previews by
    // this value.
    QCOMPARE(preview->zValue(), 100.0);
    QCOMPARE(preview->scene(), &stage.scene);
    QPen actual_pen;
    QBrush actual_brush;
    // Rectangles and ellipses share this base class with pen and brush. A line does not derive
    // from it and takes the other branch, where the brush stays at its default, NoBrush.
    if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(preview)) {
        actual_pen = shape->pen();
        actual_brush = shape->brush();
        const QRectF drawn = tool == "rect" ? dynamic_cast<QGraphicsRectItem*>(preview)->rect()
                                            : dynamic_cast<QGraphicsEllipseItem*>(preview)->rect();
        QCOMPARE(drawn, QRectF(100, 100, 100, 80));
    } else {
        auto* line = dynamic_cast<QGraphicsLineItem*>(preview);
        QVERIFY(line);
        actual_pen = line->pen();
        QCOMPARE(line->line(), QLineF(100, 100, 200, 180));
    }
    // Colours are compared as 8-bit channels with alpha, so the tiny rounding difference of an
    // alpha of 0.3 does not matter.
    QCOMPARE(actual_pen.color().rgba(), pen.rgba());
    QVERIFY(std::abs(actual_pen.widthF() - pen_width) < 1e-9);
    if (brush.isValid()) {
        QCOMPARE(actual_brush.color().rgba(), brush.rgba());
    } else {
        QCOMPARE(actual_brush.style(), Qt::NoBrush);
    }
    // Exactly one preview, whatever the number of moves.
    int previews = 0;
    for (QGraphicsItem* item : stage.scene.items()) {
        previews += item->zValue() == 100.0 ? 1 : 0;
    }
    QCOMPARE(previews, 1);

    // The button is released away from the last movement, which shows that the gesture ends at the
    // release position. The preview has to leave the scene as well, so that only the original item
    // is left.
    release(&stage.view, QPointF(210, 190));
    QVERIFY(!stage.view.preview_item());
    QCOMPARE(stage.scene.items().size(), 1);
    QCOMPARE(stage.host.drags.size(), 1);
    QCOMPARE(stage.host.drags.front().kind, tool);
    QCOMPARE(stage.host.drags.front().start, QPointF(100, 100));
    QCOMPARE(stage.host.drags.front().end, QPointF(210, 190));
}

void TestAnnotationItems::freehand_preview_and_points()
{
    ItemStage stage(record("rect", QRectF(600, 600, 50, 50)), false);
    stage.host.current_tool = "freehand";
    stage.host.line_style = "dash";
    press(&stage.view, QPointF(100, 100));
    // Unlike the shape tools, freehand has its preview from the press on. The cast also fails on a
    // null preview, which the next check reports.
    auto* path = dynamic_cast<QGraphicsPathItem*>(stage.view.preview_item());
    QVERIFY2(path, "the freehand preview is there from the press on");
    QCOMPARE(path->pen().style(), Qt::DashLine);
    QCOMPARE(path->pen().capStyle(), Qt::RoundCap);
    move_to(&stage.view, QPointF(120, 110));
    move_to(&stage.view, QPointF(140, 100));
    // The path holds the press as its starting element and one line for each of the two movements.
    QCOMPARE(path->path().elementCount(), 3);
    release(&stage.view, QPointF(150, 90));
    const FakeHost::Drag& gesture = stage.host.drags.front();
    // Points are collected from the press and the movements. The release at (150, 90) adds none.
    QCOMPARE(gesture.free_points, (QList<QPointF>{QPointF(100, 100), QPointF(120, 110), QPointF(140, 100)}));

    // A click without movement hands over the single point.
    press(&stage.view, QPointF(300, 300));
    release(&stage.view, QPointF(300, 300));
    // The press alone puts one point in the list, so a dot reaches the host as a stroke of a
    // single point and not as an empty list.
    QCOMPARE(stage.host.drags.back().free_points, QList<QPointF>{QPointF(300, 300)});
}

void TestAnnotationItems::preview_discarded_by_a_rebuild_comes_back()
{
    ItemStage stage(record("rect", QRectF(600, 600, 50, 50)), false);
    stage.host.current_tool = "rect";
    press(&stage.view, QPointF(100, 100));
    move_to(&stage.view, QPointF(150, 150));
    QVERIFY(stage.view.preview_item());
    // The order matters: clearing the scene deletes the preview item, so the view has to let go of
    // its pointer first. The stage's own item is gone after this too and must not be used.
    stage.view.discard_preview();
    stage.scene.clear(); // what a page rebuild does
    QVERIFY(!stage.view.preview_item());
    // The gesture is still running, as the button was never released, so the next movement builds
    // a new preview in the emptied scene.
    move_to(&stage.view, QPointF(160, 170));
    QVERIFY(stage.view.preview_item());
    release(&stage.view, QPointF(170, 180));
    // The interruption neither ends the gesture nor splits it: the host receives a single drag.
    QCOMPARE(stage.host.drags.size(), 1);
    QVERIFY(stage.scene.items().isEmpty());
}

// Items, views and fonts need an application object, which this macro creates before it runs the
// tests.
QTEST_MAIN(TestAnnotationItems)
#include "test_annotation_items.moc"
