/*
 * Draws one annotation as a scene item and turns mouse gestures into changes of its record.
 * paint() derives a set of values from the record and hands them to the painter that KIND_ROWS
 * lists for its kind. The record is held by shared pointer: dragging, resizing and moving arrow
 * ends write straight into it, then tell the editor. When the record is changed from outside,
 * reload_from_model() or, for style alone, apply_model_style() must follow, because size and
 * margin are cached. Stroke and arrow points are fractions of the item's size, so they follow a
 * resize without being rewritten.
 */
#include "gui/annotation/annotation_items.h"

#include "core/annotation_look.h"
#include "core/json_format.h"
#include "core/text_appearance.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace annotation_model;

namespace {

const QString DEFAULT_COLOR_TEXT = QString::fromLatin1(DEFAULT_COLOR);
// Fractions of the item's size, used when a record lacks two usable points: in a box of 100 by 50
// the line runs from (4, 2) to (96, 48).
const QList<QPointF> DEFAULT_LINE_POINTS = {QPointF(0.04, 0.04), QPointF(0.96, 0.96)};

const QColor SELECTION_BLUE(QStringLiteral("#1769d2"));
const QColor HANDLE_START_GREEN(QStringLiteral("#19a974"));
const QColor HANDLE_END_ORANGE(QStringLiteral("#e67e22"));

// Everything a kind's painter reads, derived from the record once per paint.
struct PaintValues {
    // A reference, so a PaintValues must not outlive the record. It is built for one paint or one
    // margin calculation and then dropped.
    const AnnotationModel& model;
    double width;
    double height;
    QColor text_color;
    QColor line_color;
    QColor fill_color; // invalid when absent or empty
    QColor highlight_color;
    int font_size;
    double line_width;      // scene units
    double highlight_width; // scene units
    double opacity;         // 0..1
    Qt::PenStyle line_style;
    std::pair<QPointF, QPointF> arrow_points;

    QRectF local() const { return QRectF(0.0, 0.0, width, height); }
    QString text() const { return model.text.value_or(QString()); }
};

// In item units and not multiplied by the scale. _margin() counts on the same two numbers, so a
// larger head drawn by other means would be cut off.
constexpr double ARROW_HEAD_LENGTH = 14.0;
constexpr double ARROW_HEAD_PEN = 3.0;

// Colours fall back in a chain: a missing line colour takes the text colour, and a missing text
// colour the default. Widths are raised to their floor before scaling, so a line width of 0.2 at
// scale 2 becomes 0.5 * 2 = 1. A missing fill colour stays invalid, which paint_shape() reads as
// no fill.
PaintValues paint_values(const AnnotationModel& m, double width, double height, double scale,
                         std::pair<QPointF, QPointF> arrow_points)
{
    const QString text_color_name = m.color.value_or(DEFAULT_COLOR_TEXT);
    const QString line_color_name = m.line_color.value_or(text_color_name);
    return PaintValues{
        m,
        width,
        height,
        QColor(text_color_name),
        QColor(line_color_name),
        QColor(m.fill_color.value_or(QString())),
        QColor(m.highlight_color.value_or(text_color_name)),
        m.font_size.value_or(12),
        std::max(0.5, _float_value(m.line_width, 2.0)) * scale,
        std::max(2.0, _float_value(m.highlight_width, 14.0)) * scale,
        _clamp_percent(m.opacity, 100) / 100.0,
        _qt_pen_style(m.line_style.value_or(QStringLiteral("solid"))),
        arrow_points,
    };
}

// A stamp that is missing or not an object is replaced by an empty one, so the default applies:
// 1.5 * 1.3 = 1.95. _margin() uses this function too, which keeps the reserved space in step with
// the pen drawn.
double date_stamp_pen_width(const AnnotationModel& m)
{
    const nlohmann::ordered_json stamp =
        m.date_stamp && m.date_stamp->is_object() ? *m.date_stamp : nlohmann::ordered_json::object();
    return std::max(1.0, 1.5 * json_format::real_value(stamp, "line_width", 1.3));
}

// Round caps and joins are for open lines and strokes, where Qt's default square ends and bevelled
// corners would show.
QPen styled_pen(const QColor& color, double width, Qt::PenStyle style, bool round = false)
{
    QPen pen(color, width, style);
    if (round) {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

// Clamped first, because setAlphaF() accepts only values from 0 to 1.
QColor with_alpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// Strokes of two points or more, in item coordinates.
void draw_strokes(QPainter& painter, const PaintValues& v)
{
    if (!v.model.strokes) {
        return;
    }
    for (const QList<QPointF>& stroke : *v.model.strokes) {
        if (stroke.size() < 2) {
            continue;
        }
        // Fractions become item coordinates: (0.5, 0.25) in an item of 200 by 80 starts the path
        // at (100, 20).
        QPainterPath path(QPointF(stroke.front().x() * v.width, stroke.front().y() * v.height));
        for (qsizetype i = 1; i < stroke.size(); ++i) {
            path.lineTo(stroke.at(i).x() * v.width, stroke.at(i).y() * v.height);
        }
        // Each stroke is drawn as one path, so a translucent pen does not darken where its
        // segments meet. Callers set no brush, since drawPath() would otherwise fill the area the
        // stroke encloses.
        painter.drawPath(path);
    }
}

void paint_highlight(QPainter& painter, const PaintValues& v)
{
    // At least 5 % opaque, so a highlight cannot vanish from the page. The shapes have no such
    // floor.
    const QColor color = with_alpha(v.highlight_color, std::max(0.05, v.opacity));
    // With strokes the marker follows them; without any, the whole rectangle is filled as one bar,
    // its corners rounded by half the marker width.
    if (v.model.strokes && !v.model.strokes->isEmpty()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(styled_pen(color, v.highlight_width, Qt::SolidLine, true));
        draw_strokes(painter, v);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(v.local(), v.highlight_width / 2.0, v.highlight_width / 2.0);
}

void paint_shape(QPainter& painter, const PaintValues& v, bool ellipse)
{
    painter.setPen(styled_pen(v.line_color, v.line_width, v.line_style));
    // Both are needed: the fill switched on and a colour that could be read. The opacity touches
    // the fill alone, and the outline keeps its full colour.
    if (v.model.fill_enabled.value_or(false) && v.fill_color.isValid()) {
        painter.setBrush(with_alpha(v.fill_color, std::max(0.0, v.opacity)));
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    // The outline inside the rectangle, as readers draw it.
    const double inset = v.line_width / 2.0;
    // A pen is centred on its path, so the path moves in by half its width. With a width of 4 in a
    // box of 100 by 60, the path runs from (2, 2) to (98, 58) and the ink ends at the box edge.
    const QRectF inside = v.local().adjusted(inset, inset, -inset, -inset);
    if (ellipse) {
        painter.drawEllipse(inside);
    } else {
        painter.drawRect(inside);
    }
}

void paint_rect(QPainter& painter, const PaintValues& v)
{
    paint_shape(painter, v, false);
}

void paint_ellipse(QPainter& painter, const PaintValues& v)
{
    paint_shape(painter, v, true);
}

void paint_arrow(QPainter& painter, const PaintValues& v)
{
    const auto [start, end] = v.arrow_points;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(styled_pen(v.line_color, v.line_width, v.line_style, true));
    painter.drawLine(start, end);
    const QString style = v.model.arrow_style.value_or(QStringLiteral("end"));
    // "both" passes this test and the next one; a value that matches neither, such as "none",
    // leaves the line without heads.
    if (style == QLatin1String("end") || style == QLatin1String("both")) {
        EditableAnnotationItem::_paint_arrow_head(&painter, start, end, v.line_color);
    }
    if (style == QLatin1String("both") || style == QLatin1String("start")) {
        // The head is drawn at the second point given, so swapping the points puts it at the
        // start, facing outwards.
        EditableAnnotationItem::_paint_arrow_head(&painter, end, start, v.line_color);
    }
}

void paint_freehand(QPainter& painter, const PaintValues& v)
{
    // An open stroke must not be filled, and the brush is cleared for that.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(styled_pen(v.line_color, v.line_width, v.line_style, true));
    draw_strokes(painter, v);
}

// The record's texts as the written PDF shows them: the same layout, the same
// face, drawn in points from the record's top-left corner.
void paint_box_texts(QPainter& painter, const PaintValues& v)
{
    const std::shared_ptr<const TextFont> font = TextFont::japanese();
    const QRectF page = annotation_look::page_rect(v.model);
    const double scale = SCALE;
    for (const annotation_look::BoxText& box : annotation_look::box_texts(v.model)) {
        // Without the font the text is drawn with the painter's own font instead, in the same box
        // less its padding, so it stays readable though its line breaks may differ.
        if (!font) {
            const QRectF area((box.box.topLeft() - page.topLeft()) * scale, box.box.size() * scale);
            EditableAnnotationItem::_paint_text(&painter, area.marginsRemoved(box.style.padding * scale),
                                                box.style.color, int(box.style.font_size), box.style.bold, box.text);
            continue;
        }
        text_appearance::Layout layout;
        // Also fills `layout`, whose font size sets the bold stroke below.
        const QPainterPath outline = text_appearance::text_outline(box.text, box.box.size(), box.style, *font, &layout);
        painter.save();
        // Scaling comes before the translation, so the offset counts in points: a box 10 points
        // from the record's corner lands at 20 with a scale of 2.
        painter.scale(scale, scale);
        painter.translate(box.box.topLeft() - page.topLeft());
        painter.fillPath(outline, box.style.color);
        // Bold is made by stroking the outline as well as filling it, with a pen proportional to
        // the laid-out font size.
        if (box.style.bold) {
            painter.strokePath(outline, QPen(box.style.color, layout.font_size * text_appearance::BOLD_STROKE));
        }
        painter.restore();
    }
}

void paint_note(QPainter& painter, const PaintValues& v)
{
    const annotation_look::NoteIcon icon = annotation_look::note_icon(v.model);
    // The icon's paths are laid out at NOTE_ICON_SIZE. _take_model_size() makes a note that size
    // times the editor's scale, so this division gives the scale back.
    const double scale = v.width / NOTE_ICON_SIZE;
    painter.save();
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.fillPath(icon.sheet, with_alpha(icon.body, icon.body_opacity));
    painter.fillPath(icon.fold, with_alpha(icon.body.darker(110), icon.body_opacity));
    QPen pen(icon.pen, icon.pen_width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Outlines follow the fills, which would otherwise cover their inner half. The pen width is in
    // icon units and grows with the icon.
    painter.strokePath(icon.sheet, pen);
    painter.strokePath(icon.fold, pen);
    painter.strokePath(icon.lines, pen);
    painter.restore();
}

void paint_text(QPainter& painter, const PaintValues& v)
{
    paint_box_texts(painter, v);
}

// Requires box_texts() to give a stamp at least one box whose frame has both a fill and a border
// colour: the first box and both colours are used directly.
void paint_stamp(QPainter& painter, const PaintValues& v)
{
    const std::vector<annotation_look::BoxText> boxes = annotation_look::box_texts(v.model);
    const annotation_look::BoxText& box = boxes.front();
    const double border = box.frame.border_width * SCALE;
    const double radius = 5.0;
    const QRectF inside = v.local().adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(Qt::NoPen);
    // The box's opacity applies to this fill; the border drawn over it stays opaque.
    painter.setBrush(with_alpha(*box.frame.fill, box.fill_opacity.value_or(1.0)));
    painter.drawRoundedRect(inside, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(styled_pen(*box.frame.border, border, v.line_style));
    painter.drawRoundedRect(inside, radius, radius);
    paint_box_texts(painter, v);
}

void paint_date_stamp(QPainter& painter, const PaintValues& v)
{
    painter.setPen(QPen(v.text_color, date_stamp_pen_width(v.model)));
    painter.setBrush(Qt::NoBrush);
    const double inset = date_stamp_pen_width(v.model) / 2.0;
    painter.drawEllipse(v.local().adjusted(inset, inset, -inset, -inset));
    // Two lines divide the stamp into three bands: at a height of 100 they lie at 34 and 66,
    // leaving 34, 32 and 34.
    const double a = 0.34 * v.height;
    const double b = 0.66 * v.height;
    painter.drawLine(QPointF(0.0, a), QPointF(v.width, a));
    painter.drawLine(QPointF(0.0, b), QPointF(v.width, b));
    paint_box_texts(painter, v);
}

using KindPainter = void (*)(QPainter&, const PaintValues&);

struct KindRow {
    AnnotationKind kind;
    KindPainter paint;
};

// Links each kind to its painter. A new kind needs a row here, or paint() shows nothing of it but
// the selection frame.
constexpr KindRow KIND_ROWS[] = {
    {AnnotationKind::Text, paint_text},
    {AnnotationKind::Note, paint_note},
    {AnnotationKind::Highlight, paint_highlight},
    {AnnotationKind::Rect, paint_rect},
    {AnnotationKind::Ellipse, paint_ellipse},
    {AnnotationKind::Arrow, paint_arrow},
    {AnnotationKind::Freehand, paint_freehand},
    {AnnotationKind::Stamp, paint_stamp},
    {AnnotationKind::DateStamp, paint_date_stamp},
};

KindPainter kind_painter(const QString& kind)
{
    const AnnotationKind wanted = annotation_kind(kind);
    for (const KindRow& row : KIND_ROWS) {
        if (row.kind == wanted) {
            return row.paint;
        }
    }
    return nullptr;
}

// Keeps a point from a record inside the item: (1.3, -0.2) becomes (1, 0). NaN is caught first,
// since std::clamp would let it through, and such a point goes to the centre.
QPointF clamped_fraction(const QPointF& point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        return QPointF(0.5, 0.5);
    }
    return QPointF(std::clamp(point.x(), 0.0, 1.0), std::clamp(point.y(), 0.0, 1.0));
}

} // namespace

EditableAnnotationItem::EditableAnnotationItem(AnnotationEditorHost& editor, std::shared_ptr<AnnotationModel> model,
                                               QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_editor(editor)
    , m_model(std::move(model))
{
    // The size has to be known before _margin() is called below, since the margin is worked out
    // from values that include it.
    _take_model_size();
    // Placed before the flags are set, so placing reports no change.
    setPos(m_model->rect.topLeft());
    _update_tool_tip();
    m_margin = _margin();
    // ItemSendsGeometryChanges is what makes Qt report moves to itemChange(); without it a drag
    // would not reach the record.
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setZValue(20.0);
}

// Built from the cached margin and size. The scene indexes items by this rectangle, so whoever
// changes either must call prepareGeometryChange() first.
QRectF EditableAnnotationItem::boundingRect() const
{
    return local_rect().adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

// How far ink reaches outside the local rectangle, at least 8: half the kind's
// widest pen, for arrows the heads and the end-point handles, and a pixel of
// antialiasing. Texts are clipped.
double EditableAnnotationItem::_margin() const
{
    // Uses the same values as paint(), so floors and scaling of the pen widths count here as well.
    const PaintValues v = paint_values(*m_model, m_width, m_height, m_editor.scale(), arrow_points());
    const AnnotationKind kind = annotation_kind(m_model->kind);
    double reach = 1.0; // the selection frame
    if (kind == AnnotationKind::Highlight) {
        // A highlight without strokes is a bar filled inside the rectangle and needs no extra
        // reach.
        if (m_model->strokes && !m_model->strokes->isEmpty()) {
            reach = std::max(reach, v.highlight_width / 2.0);
        }
    } else if (kind == AnnotationKind::DateStamp) {
        reach = std::max(reach, date_stamp_pen_width(*m_model) / 2.0);
    } else if (kind != AnnotationKind::Text) {
        reach = std::max(reach, v.line_width / 2.0);
    }
    if (_is_arrow()) {
        // A head can reach 14 + 3 / 2 = 15.5 past the line's end, so with the pixel added below an
        // arrow's margin is at least 16.5.
        reach = std::max({reach, ARROW_HEAD_LENGTH + ARROW_HEAD_PEN / 2.0, (HANDLE_SIZE + 4.0) / 2.0 + 0.5});
    }
    // For thin pens the minimum decides: a rectangle with a line width of 4 reaches 2, plus 1 is
    // 3, and gets 8.
    return std::max(8.0, reach + 1.0);
}

QRectF EditableAnnotationItem::resize_handle_rect() const
{
    if (_is_note()) {
        // An empty rectangle contains no point, so the hover and press tests fail for a note
        // without a check of their own.
        return QRectF(); // an icon keeps its size
    }
    return QRectF(m_width - HANDLE_SIZE, m_height - HANDLE_SIZE, HANDLE_SIZE, HANDLE_SIZE);
}

// The arrow's ends in item coordinates. Fewer than two points in the record bring in the default
// line, and points after the second are ignored.
std::pair<QPointF, QPointF> EditableAnnotationItem::arrow_points() const
{
    const QList<QPointF>& points =
        m_model->line_points && m_model->line_points->size() >= 2 ? *m_model->line_points : DEFAULT_LINE_POINTS;
    const QPointF start = clamped_fraction(points.at(0));
    const QPointF end = clamped_fraction(points.at(1));
    return {QPointF(start.x() * m_width, start.y() * m_height), QPointF(end.x() * m_width, end.y() * m_height)};
}

QRectF EditableAnnotationItem::arrow_handle_rect(const QString& endpoint_name) const
{
    const auto [start, end] = arrow_points();
    // Any name other than "start" means the end point.
    const QPointF centre = endpoint_name == QLatin1String("start") ? start : end;
    // Slightly larger than the resize handle and centred on the point, so half of it can lie
    // outside the item. _margin() allows for the same size.
    const double side = HANDLE_SIZE + 4.0;
    return QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side);
}

void EditableAnnotationItem::apply_model_style()
{
    prepareGeometryChange(); // a wider pen reaches further
    // Must stay after prepareGeometryChange(): the scene has to note the old rectangle before the
    // margin changes.
    m_margin = _margin();
    _update_tool_tip();
    update();
}

void EditableAnnotationItem::_take_model_size()
{
    const QRectF& r = m_model->rect;
    if (_is_note()) {
        // The icon readers show at the record's corner, whatever its size.
        m_width = m_height = NOTE_ICON_SIZE * m_editor.scale();
    } else {
        // An infinite or NaN size counts as 0 and is then raised to the minimum. Only the item's
        // size is corrected here; the record keeps its own.
        m_width = std::max(MIN_ITEM_SIZE, std::isfinite(r.width()) ? r.width() : 0.0);
        m_height = std::max(MIN_ITEM_SIZE, std::isfinite(r.height()) ? r.height() : 0.0);
    }
}

// Takes over position, size and style after the record was changed elsewhere, without marking the
// document as modified.
void EditableAnnotationItem::reload_from_model()
{
    prepareGeometryChange();
    _take_model_size();
    // Without change reports: the record already holds the position.
    const QRectF rect = m_model->rect;
    // With the flag off, setPos() does not reach itemChange(), which would call mark_modified().
    setFlag(ItemSendsGeometryChanges, false);
    setPos(rect.topLeft());
    setFlag(ItemSendsGeometryChanges, true);
    // Puts back the copy taken before placing, so the record leaves here with exactly the
    // rectangle it came with.
    m_model->rect = rect;
    apply_model_style();
}

void EditableAnnotationItem::_update_tool_tip()
{
    // A note shows its text as readers do: beside the icon, not on the page.
    setToolTip(_is_note() ? m_model->text.value_or(QString()) : QString());
}

// Changes size in both the item and the record while the top-left corner stays. It does not report
// the change; mouseMoveEvent() calls mark_modified() after it.
void EditableAnnotationItem::set_size(double width, double height)
{
    if (_is_note()) {
        return;
    }
    prepareGeometryChange();
    // Dragging the corner past the opposite one stops at the minimum size and does not turn the
    // item inside out.
    m_width = std::max(MIN_ITEM_SIZE, width);
    m_height = std::max(MIN_ITEM_SIZE, height);
    m_model->rect.setSize(QSizeF(m_width, m_height));
    m_margin = _margin();
    update();
}

bool EditableAnnotationItem::_is_arrow() const
{
    return annotation_kind(m_model->kind) == AnnotationKind::Arrow;
}

bool EditableAnnotationItem::_is_note() const
{
    return annotation_kind(m_model->kind) == AnnotationKind::Note;
}

void EditableAnnotationItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    const PaintValues values = paint_values(*m_model, m_width, m_height, m_editor.scale(), arrow_points());
    if (const KindPainter paint = kind_painter(m_model->kind)) {
        // Saved and restored around the painter, so its clip, pen and brush do not carry over into
        // the selection frame.
        painter->save();
        // Nothing may reach past the bounding rectangle (a text too long for
        // its box): the view repaints only that, and the rest would trail.
        painter->setClipRect(boundingRect(), Qt::IntersectClip);
        paint(*painter, values);
        painter->restore();
    }
    // Drawn last, to lie above the annotation's own ink, and outside the clip set for the painter.
    if (isSelected()) {
        _paint_selection(painter);
    }
}

void EditableAnnotationItem::_paint_selection(QPainter* painter) const
{
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(SELECTION_BLUE, 2.0, Qt::DashLine));
    painter->drawRect(local_rect());
    const QPen white(QColor(QStringLiteral("#ffffff")), 1.0);
    painter->setPen(white);
    painter->setBrush(SELECTION_BLUE);
    // Null for notes, which get the frame but no handle.
    if (!resize_handle_rect().isNull()) {
        painter->drawRect(resize_handle_rect());
    }
    if (_is_arrow()) {
        // Different colours tell the start of an arrow from its end, even when it has a head at
        // both or at neither.
        painter->setBrush(HANDLE_START_GREEN);
        painter->drawEllipse(arrow_handle_rect(QStringLiteral("start")));
        painter->setBrush(HANDLE_END_ORANGE);
        painter->drawEllipse(arrow_handle_rect(QStringLiteral("end")));
    }
    painter->restore();
}

void EditableAnnotationItem::_paint_text(QPainter* painter, const QRectF& rectangle, const QColor& color,
                                         int font_size, bool bold, const QString& text)
{
    painter->save();
    QFont font = painter->font();
    // Sizes below 6 points are raised, which also keeps setPointSize() from receiving zero or a
    // negative value.
    font.setPointSize(std::max(6, font_size));
    font.setBold(bold);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rectangle, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter->restore();
}

// Draws two short lines back from `end`, so the caller picks the tipped end by the order of the
// points.
void EditableAnnotationItem::_paint_arrow_head(QPainter* painter, const QPointF& start, const QPointF& end,
                                               const QColor& color)
{
    constexpr double length = ARROW_HEAD_LENGTH;
    // About 25.7 degrees to either side of the line.
    constexpr double spread = std::numbers::pi / 7.0;
    // atan2() copes with vertical lines. When both points coincide it gives 0, and the head points
    // right.
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    // For a line from (0, 0) to (100, 0) the angle is 0, and the two barbs end near (87.4, 6.1)
    // and (87.4, -6.1).
    const QPointF p1 = end - length * QPointF(std::cos(angle - spread), std::sin(angle - spread));
    const QPointF p2 = end - length * QPointF(std::cos(angle + spread), std::sin(angle + spread));
    painter->save();
    // A fresh solid pen, so a dashed or dotted line still gets an unbroken head.
    painter->setPen(QPen(color, ARROW_HEAD_PEN));
    painter->drawLine(end, p1);
    painter->drawLine(end, p2);
    painter->restore();
}

QVariant EditableAnnotationItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionHasChanged) {
        // Moves the rectangle and keeps its size. Any placing reported by Qt counts as an edit,
        // which is why reload_from_model() turns the reports off.
        m_model->rect.moveTopLeft(value.toPointF());
        m_editor.mark_modified();
    } else if (change == ItemSelectedHasChanged) {
        m_editor.annotation_selection_changed();
    }
    return QGraphicsObject::itemChange(change, value);
}

void EditableAnnotationItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QPointF pos = event->pos();
    // Tests in the same order as mousePressEvent(), so the cursor announces what a press would do.
    // Arrow handles come first because an end near the lower right corner can overlap the resize
    // handle.
    if (isSelected() && _is_arrow()
        && (arrow_handle_rect(QStringLiteral("start")).contains(pos)
            || arrow_handle_rect(QStringLiteral("end")).contains(pos))) {
        setCursor(Qt::CrossCursor);
    } else if (isSelected() && resize_handle_rect().contains(pos)) {
        setCursor(Qt::SizeFDiagCursor);
    } else {
        setCursor(Qt::OpenHandCursor);
    }
    QGraphicsObject::hoverMoveEvent(event);
}

void EditableAnnotationItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF pos = event->pos();
    // Handles react only on a selected item; a press on an unselected one goes to Qt, which
    // selects it and may start a move.
    if (isSelected() && _is_arrow()) {
        // Where both handles overlap, the start is taken.
        for (const QString& name : {QStringLiteral("start"), QStringLiteral("end")}) {
            if (arrow_handle_rect(name).contains(pos)) {
                m_arrow_endpoint_drag = name;
                // Accepted and returned without calling the base class, so no move of the whole
                // item begins and the following mouse moves arrive here.
                event->accept();
                return;
            }
        }
    }
    if (isSelected() && resize_handle_rect().contains(pos)) {
        m_resizing = true;
        // Scene coordinates serve as the reference, since they do not depend on the item whose
        // size is changing.
        m_resize_start = event->scenePos();
        m_original_size = QSizeF(m_width, m_height);
        event->accept();
        return;
    }
    setCursor(Qt::ClosedHandCursor);
    QGraphicsObject::mousePressEvent(event);
}

void EditableAnnotationItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_arrow_endpoint_drag.isEmpty()) {
        const QPointF pos = event->pos();
        // The pointer becomes a fraction of the item: x = 50 in a width of 200 gives 0.25. Beyond
        // an edge it stays at 0 or 1, so an end cannot leave the rectangle.
        const QPointF fraction(std::clamp(pos.x() / std::max(m_width, 1.0), 0.0, 1.0),
                               std::clamp(pos.y() / std::max(m_height, 1.0), 0.0, 1.0));
        QList<QPointF> points = m_model->line_points.value_or(DEFAULT_LINE_POINTS);
        // Fills a short list from the default line at the same position, so that index 1 exists
        // and a single given point is kept.
        while (points.size() < 2) {
            points << DEFAULT_LINE_POINTS.at(points.size());
        }
        points[m_arrow_endpoint_drag == QLatin1String("start") ? 0 : 1] = fraction;
        m_model->line_points = points;
        // A repaint is enough: the ends stay inside the rectangle, and the margin already allows
        // for heads and handles.
        update();
        m_editor.mark_modified();
        event->accept();
        return;
    }
    if (m_resizing) {
        const QPointF delta = event->scenePos() - m_resize_start;
        // Worked out from the size at the press plus the whole distance, not step by step: 100
        // wide and 30 to the right gives 130, and returning the pointer restores 100 even after
        // the minimum was reached.
        set_size(m_original_size.width() + delta.x(), m_original_size.height() + delta.y());
        m_editor.mark_modified();
        event->accept();
        return;
    }
    // A plain drag is left to Qt, whose position changes come back through itemChange().
    QGraphicsObject::mouseMoveEvent(event);
}

void EditableAnnotationItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_arrow_endpoint_drag.isEmpty()) {
        m_arrow_endpoint_drag.clear();
        // The selection is still the same, but this call lets the editor know that the gesture has
        // ended. The drag state is cleared before it, so the editor meets an item at rest.
        m_editor.annotation_selection_changed();
        event->accept();
        return;
    }
    if (m_resizing) {
        m_resizing = false;
        m_resize_start = QPointF();
        m_original_size = QSizeF();
        m_editor.annotation_selection_changed();
        event->accept();
        return;
    }
    setCursor(Qt::OpenHandCursor);
    QGraphicsObject::mouseReleaseEvent(event);
}

void EditableAnnotationItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (annotation_kind_has_contents(m_model->kind)) {
        // No item is passed along: the call relies on the first press of the double click having
        // selected this one. Kinds without contents go to the base class, which handles the event
        // as another press.
        m_editor.edit_selected_text();
        event->accept();
        return;
    }
    QGraphicsObject::mouseDoubleClickEvent(event);
}
