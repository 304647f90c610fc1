// The kinds' table and the rules that make and restyle records.

#include "gui/annotation/annotation_records.h"

#include "core/json_format.h"
#include "core/units.h"

#include <QLineF>
#include <QRectF>

#include <algorithm>

using namespace annotation_model;

namespace {

// Both drag minimums are in scene units and apply to the raw drag, before a margin or minimum item
// size enlarges the box. For a box it is the shorter side that must reach 4, for an arrow the
// straight distance from start to end.
constexpr double DRAG_MIN_SHAPE = 4.0;
constexpr double DRAG_MIN_ARROW = 4.0;
constexpr double ARROW_MARGIN = 12.0;

enum class Gesture { Click, Drag, None };

struct KindRow {
    AnnotationKind kind;
    const char* name;
    const char* label;
    bool has_contents; // edited by double-click and "内容"
    bool shape;        // drawn with the line style
    Gesture gesture;
    QSizeF click_size; // text, note and stamp
};

// Each kind except Unknown has one row here, and the lookups below read kinds from this table, so
// a kind without a row behaves as Unknown. An empty QSizeF() means that click_size() gives no box.
// The date stamp has one although it is placed by a click, because its side comes from the stamp's
// own diameter. Names are read as Latin-1 and labels as UTF-8.
const KindRow KIND_ROWS[] = {
    {AnnotationKind::Text, "text", "文字", true, false, Gesture::Click, QSizeF(220.0, 80.0)},
    {AnnotationKind::Note, "note", "付箋", true, false, Gesture::Click, QSizeF(180.0, 110.0)},
    {AnnotationKind::Highlight, "highlight", "蛍光", false, false, Gesture::Drag, QSizeF()},
    {AnnotationKind::Rect, "rect", "四角", false, true, Gesture::Drag, QSizeF()},
    {AnnotationKind::Ellipse, "ellipse", "丸", false, true, Gesture::Drag, QSizeF()},
    {AnnotationKind::Arrow, "arrow", "矢印", false, true, Gesture::Drag, QSizeF()},
    {AnnotationKind::Freehand, "freehand", "フリーハンド", false, true, Gesture::Drag, QSizeF()},
    {AnnotationKind::Stamp, "stamp", "スタンプ", true, false, Gesture::Click, QSizeF(150.0, 60.0)},
    {AnnotationKind::DateStamp, "date_stamp", "日付印", true, false, Gesture::Click, QSizeF()},
};

// The result points into the static table, so it stays valid. Unknown has no row and gives
// nullptr, which the callers turn into an empty name, the name itself or false.
const KindRow* kind_row(AnnotationKind kind)
{
    for (const KindRow& row : KIND_ROWS) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

// A rectangle whose width and height are raised to the smallest item size,
// the left and top edges staying.
QRectF at_least_min(const QRectF& rect)
{
    return QRectF(rect.topLeft(), QSizeF(std::max(rect.width(), MIN_ITEM_SIZE), std::max(rect.height(), MIN_ITEM_SIZE)));
}

// The list must hold at least one point, since the first one seeds the four edges. A straight
// horizontal or vertical path gives a box with zero height or width.
QRectF bounding_box(const QList<QPointF>& points)
{
    double left = points.front().x();
    double right = left;
    double top = points.front().y();
    double bottom = top;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Places the point relative to the box: the top-left corner is (0, 0) and the bottom-right (1, 1).
// In a box at (10, 20) of size 100 x 50, the point (35, 45) becomes (0.25, 0.5). Width and height
// are divisors, so a box that may be flat has to go through at_least_min() first.
QPointF fraction_of(const QRectF& rect, const QPointF& point)
{
    return QPointF((point.x() - rect.x()) / rect.width(), (point.y() - rect.y()) / rect.height());
}

// The colour a record of `kind` is drawn in.
QString drawn_color(AnnotationKind kind, const AnnotationStyle& style)
{
    if (kind == AnnotationKind::Highlight) {
        return style.highlight_color.name();
    }
    return is_shape_kind(kind) ? style.line_color.name() : style.text_color.name();
}

// The keys a shape's style changes, its colour apart.
void take_line_and_fill(AnnotationModel& model, const AnnotationStyle& style)
{
    // name() gives the colour as #rrggbb without alpha, so transparency is carried by the opacity
    // field alone.
    model.line_color = style.line_color.name();
    model.fill_color = style.fill_color.name();
    model.fill_enabled = style.fill_enabled;
    model.line_width = style.line_width;
    model.line_style = style.line_style;
    model.opacity = style.opacity;
    model.arrow_style = style.arrow_style;
}

// The record's kind must be set before this call, because it decides which of the style's three
// colours becomes the record's main colour.
void take_whole_style(AnnotationModel& model, const AnnotationStyle& style)
{
    model.color = drawn_color(annotation_kind(model.kind), style);
    model.font_size = style.font_size;
    take_line_and_fill(model, style);
    model.highlight_color = style.highlight_color.name();
    model.highlight_width = style.highlight_width;
}

// A new record of `kind` in `rect` with every style key of `style`.
AnnotationModel styled_record(const QString& kind, const QRectF& rect, const AnnotationStyle& style, int page)
{
    AnnotationModel model;
    model.page = page;
    model.kind = kind;
    model.rect = rect;
    model.text = QString();
    take_whole_style(model, style);
    return model;
}

} // namespace

// The match is exact and case-sensitive; an empty or unlisted name gives Unknown.
AnnotationKind annotation_kind(const QString& name)
{
    for (const KindRow& row : KIND_ROWS) {
        if (name == QLatin1String(row.name)) {
            return row.kind;
        }
    }
    return AnnotationKind::Unknown;
}

QString annotation_kind_name(AnnotationKind kind)
{
    const KindRow* row = kind_row(kind);
    return row ? QString::fromLatin1(row->name) : QString();
}

QString annotation_kind_label(const QString& kind)
{
    const KindRow* row = kind_row(annotation_kind(kind));
    return row ? QString::fromUtf8(row->label) : kind;
}

bool annotation_kind_has_contents(const QString& kind)
{
    const KindRow* row = kind_row(annotation_kind(kind));
    return row && row->has_contents;
}

bool is_shape_kind(AnnotationKind kind)
{
    const KindRow* row = kind_row(kind);
    return row && row->shape;
}

bool is_click_kind(AnnotationKind kind)
{
    const KindRow* row = kind_row(kind);
    return row && row->gesture == Gesture::Click;
}

bool is_drag_kind(AnnotationKind kind)
{
    const KindRow* row = kind_row(kind);
    return row && row->gesture == Gesture::Drag;
}

// Strokes and arrow ends are stored as fractions of the finished box, so the box has its margins
// and minimum size before fraction_of() is called. Enlarging it afterwards would shift the drawn
// line.
std::optional<AnnotationModel> record_for_drag(const QString& kind, const QPointF& start, const QPointF& end,
                                               const QList<QPointF>& free_points, const AnnotationStyle& style,
                                               int page)
{
    switch (annotation_kind(kind)) {
    case AnnotationKind::Highlight: {
        const double t = style.highlight_width * SCALE;
        // Half the line's thickness is added on each side so the band fits inside the box. With t
        // = 20, a drag from (100, 50) to (200, 50) gives a box at (90, 40) of 120 x 20 before the
        // minimum size applies. There is no minimum length here, so a press without movement still
        // makes a highlight.
        const QRectF rect = at_least_min(QRectF(start, end).normalized().adjusted(-t / 2, -t / 2, t / 2, t / 2));
        AnnotationModel model = styled_record(kind, rect, style, page);
        model.strokes = QList<QList<QPointF>>{{fraction_of(rect, start), fraction_of(rect, end)}};
        return model;
    }
    case AnnotationKind::Freehand: {
        // A press and release without a move in between leaves just the starting point, which
        // makes no line.
        if (free_points.size() < 2) {
            return std::nullopt;
        }
        // A perfectly straight stroke has a flat box; raising it to the minimum size keeps zero
        // from becoming the divisor in fraction_of().
        const QRectF rect = at_least_min(bounding_box(free_points));
        QList<QPointF> stroke;
        stroke.reserve(free_points.size());
        for (const QPointF& point : free_points) {
            stroke << fraction_of(rect, point);
        }
        AnnotationModel model = styled_record(kind, rect, style, page);
        model.strokes = QList<QList<QPointF>>{stroke};
        return model;
    }
    case AnnotationKind::Arrow: {
        if (QLineF(start, end).length() < DRAG_MIN_ARROW) {
            return std::nullopt;
        }
        // The margin keeps the line off the edges of its box. A horizontal drag of 100 units gives
        // 124 x 24 before the minimum size applies, and the start then lies 12 / 124, about 0.1,
        // of the way across.
        const QRectF rect = at_least_min(
            QRectF(start, end).normalized().adjusted(-ARROW_MARGIN, -ARROW_MARGIN, ARROW_MARGIN, ARROW_MARGIN));
        AnnotationModel model = styled_record(kind, rect, style, page);
        model.line_points = QList<QPointF>{fraction_of(rect, start), fraction_of(rect, end)};
        return model;
    }
    case AnnotationKind::Rect:
    case AnnotationKind::Ellipse: {
        const QRectF rect = QRectF(start, end).normalized();
        // Both sides are tested separately, unlike the arrow's length: a drag of 3 by 3 is about
        // 4.24 long, enough for an arrow but refused as a rectangle or ellipse.
        if (rect.width() < DRAG_MIN_SHAPE || rect.height() < DRAG_MIN_SHAPE) {
            return std::nullopt;
        }
        return styled_record(kind, rect, style, page);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QSizeF> click_size(const QString& kind)
{
    const KindRow* row = kind_row(annotation_kind(kind));
    // Covers the drag kinds and the date stamp, whose rows hold an empty size.
    if (!row || row->click_size.isEmpty()) {
        return std::nullopt;
    }
    return row->click_size;
}

std::optional<AnnotationModel> record_for_click(const QString& kind, const QPointF& position, const QString& text,
                                                const AnnotationStyle& style, int page)
{
    const std::optional<QSizeF> size = click_size(kind);
    const QString entered = text.trimmed();
    if (!size || entered.isEmpty()) {
        return std::nullopt;
    }
    AnnotationModel model = styled_record(kind, QRectF(position, *size), style, page);
    model.text = entered;
    return model;
}

// Converts the diameter from millimetres to PDF points and then to scene units; a stamp without a
// diameter gets the default one.
double date_stamp_side(const DateStampInstance& stamp)
{
    return json_format::real_value(stamp, "diameter_mm", DEFAULT_STAMP_DIAMETER_MM) * MM_TO_PT * SCALE;
}

// The look comes from the stamp's own values and fixed defaults, not from the style controls. The
// remaining style fields are filled too, so the record is as complete as one made by a drag or a
// click.
AnnotationModel record_for_date_stamp(const DateStampInstance& stamp, const QPointF& position, int page)
{
    const double d = date_stamp_side(stamp);
    const QString color = json_format::text_value(stamp, "color", QString::fromLatin1(DEFAULT_COLOR));
    AnnotationModel model;
    model.page = page;
    model.kind = annotation_kind_name(AnnotationKind::DateStamp);
    model.rect = QRectF(position, QSizeF(d, d));
    // The default passed above covers a missing colour; this covers one that is present but empty.
    model.color = color.isEmpty() ? QString::fromLatin1(DEFAULT_COLOR) : color;
    model.font_size = json_format::int_value(stamp, "font_size", DEFAULT_STAMP_FONT_SIZE);
    model.line_color = model.color;
    model.fill_color = QString();
    model.fill_enabled = false;
    model.line_width = json_format::real_value(stamp, "line_width", DEFAULT_STAMP_LINE_WIDTH);
    model.line_style = QStringLiteral("solid");
    model.opacity = 100;
    model.highlight_color = DEFAULT_HIGHLIGHT_COLOR;
    model.highlight_width = 14.0;
    model.arrow_style = QStringLiteral("end");
    model.text = QString();
    model.date_stamp = stamp;
    return model;
}

void take_date_stamp(AnnotationModel& model, const DateStampInstance& stamp)
{
    model.date_stamp = stamp;
    const QString color = json_format::text_value(stamp, "color");
    if (!color.isEmpty()) {
        model.color = color;
    }
    // A stamp without a font size keeps the record's present one, and the default applies when the
    // record has none either. The diameter has no such fallback to the record: without it the side
    // returns to the default.
    model.font_size = json_format::int_value(stamp, "font_size", model.font_size.value_or(DEFAULT_STAMP_FONT_SIZE));
    const double d = date_stamp_side(stamp);
    // setSize() leaves the top-left corner where it is, so an edited stamp grows or shrinks to the
    // right and downwards.
    model.rect.setSize(QSizeF(d, d));
}

void restyle(AnnotationModel& model, const AnnotationStyle& style)
{
    const AnnotationKind kind = annotation_kind(model.kind);
    if (kind == AnnotationKind::DateStamp) {
        model.color = style.text_color.name();
        model.font_size = style.font_size;
        // Works on a copy of the stamp so its other keys survive; a missing or non-object stamp
        // starts as an empty object. Colour and font size go into both the record and the stamp,
        // because take_date_stamp() reads them back from the stamp and would otherwise bring back
        // the old values.
        nlohmann::ordered_json stamp =
            model.date_stamp && model.date_stamp->is_object() ? *model.date_stamp : nlohmann::ordered_json::object();
        stamp["color"] = model.color->toStdString();
        stamp["font_size"] = *model.font_size;
        model.date_stamp = std::move(stamp);
        return;
    }
    if (kind == AnnotationKind::Highlight) {
        model.color = style.highlight_color.name();
        model.highlight_color = style.highlight_color.name();
        model.highlight_width = style.highlight_width;
        model.opacity = style.opacity;
        return;
    }
    // Font size and the highlight fields are left alone, since a shape does not show them.
    if (is_shape_kind(kind)) {
        model.color = drawn_color(kind, style);
        take_line_and_fill(model, style);
        return;
    }
    // Reached by texts, notes and stamps, and by records of an unknown kind, which take the text
    // colour as their main colour.
    take_whole_style(model, style);
}
