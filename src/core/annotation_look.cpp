// What a record looks like on the page, shared by the PDF writer and the editor.

#include "core/annotation_look.h"

#include "core/json_format.h"

#include <algorithm>
#include <cmath>

using namespace annotation_model;

namespace annotation_look {

namespace {

// The margin around a text inside its box, and the corner radius of a
// stamp's frame, points (4 and 5 scene units).
constexpr double TEXT_MARGIN = 4.0 / SCALE;
// At 1.35 scene units per point, this is about 3.7 points.
constexpr double CORNER_RADIUS = 5.0 / SCALE;
// Space between a date stamp's text and its circle, points.
constexpr double STAMP_TEXT_MARGIN = 1.0;
// Widths written stay inside what readers take as a number.
constexpr double MAX_WIDTH = 1000.0;

// Sheet and pen colours `note_icon` falls back to when the record gives no usable one.
const QColor NOTE_BODY(QStringLiteral("#fff3a3"));
const QColor NOTE_PEN(QStringLiteral("#c6a72e"));

// Non-finite widths are sorted out first because std::clamp hands NaN back unchanged. With a
// minimum of 0.1, a width of 0 gives 0.1, 5000 gives 1000, and infinity gives 0.1 rather than the
// maximum.
double clamped_width(double width, double minimum)
{
    return std::isfinite(width) ? std::clamp(width, minimum, MAX_WIDTH) : minimum;
}

// Percent to fraction: 35 gives 0.35, 150 is cut to 1.0, and an absent opacity counts as fully
// opaque.
double opacity_of(const AnnotationModel& model)
{
    return _clamp_percent(model.opacity, 100) / 100.0;
}

// Notes and stamps show their fill colour unless the fill is off (on when
// absent).
std::optional<QColor> body_fill(const AnnotationModel& model)
{
    // An absent colour becomes an empty name, which is an invalid QColor and so no fill. Callers
    // then put in their own colour, white for a stamp and NOTE_BODY for a note.
    const QColor fill(model.fill_color.value_or(QString()));
    if (model.fill_enabled.value_or(true) && fill.isValid()) {
        return fill;
    }
    return std::nullopt;
}

// Falls back to the text colour when the record has no line colour; a name Qt cannot read turns
// black through `normalized_color`.
QColor line_color_of(const AnnotationModel& model)
{
    return QColor(normalized_color(model.line_color.value_or(text_color(model).name())));
}

// Also the starting point for `stamp_box`, so a change to the text, size or colour here changes
// stamps too. The frame is left at its defaults.
BoxText text_box(const AnnotationModel& model)
{
    BoxText box;
    box.box = page_rect(model);
    box.text = model.text.value_or(QString());
    box.style.font_size = model.font_size.value_or(12);
    box.style.color = text_color(model);
    box.style.padding = QMarginsF(TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN);
    return box;
}

BoxText stamp_box(const AnnotationModel& model)
{
    BoxText box = text_box(model);
    const double border = clamped_width(_float_value(model.line_width, 2.0), 0.1);
    box.style.align = text_appearance::Align::Center;
    box.style.center_vertically = true;
    box.style.bold = true;
    // The padding counts the border as well as the margin, so a thick border does not eat into the
    // text's space. The default width of 2 gives 2 + 2.96 = 4.96 points on each side.
    const double inset = border + TEXT_MARGIN;
    box.style.padding = QMarginsF(inset, inset, inset, inset);
    box.frame.fill = body_fill(model).value_or(QColor(Qt::white));
    box.frame.border = line_color_of(model);
    box.frame.border_width = border;
    box.frame.dash = _pdf_dash_pattern(model.line_style.value_or(QStringLiteral("solid")));
    box.frame.corner_radius = CORNER_RADIUS;
    box.fill_opacity = fill_opacity(model);
    return box;
}

// Splits the stamp's height into bands of 34, 32 and 34 percent and sets one bold, one plain and
// one bold line in them. The outer lines are one size larger than the middle one: 10 gives 11, 10
// and 11, with no size below 6.
std::vector<BoxText> date_stamp_bands(const AnnotationModel& model)
{
    // Anything but a JSON object is replaced by an empty one, so the lookups below have an object
    // to read.
    const nlohmann::ordered_json stamp =
        model.date_stamp && model.date_stamp->is_object() ? *model.date_stamp : nlohmann::ordered_json::object();
    // The record's own size wins over the one in the stamp data. It is clamped before the bands
    // add 1, which would overflow at the largest int.
    const int font_size = std::clamp(model.font_size ? *model.font_size : json_format::int_value(stamp, "font_size", 10),
                                     -MAX_FONT_SIZE, MAX_FONT_SIZE);
    const double border = clamped_width(json_format::real_value(stamp, "line_width", 1.3), 1.0);
    const QRectF r = page_rect(model);
    const double a = r.top() + 0.34 * r.height();
    const double b = r.top() + 0.66 * r.height();
    struct Band {
        double y0;
        double y1;
        const char* key;
        int size;
        bool bold;
    };
    const Band bands[] = {
        {r.top(), a, "top_text", std::max(6, font_size + 1), true},
        {a, b, "date_text", std::max(6, font_size), false},
        {b, r.bottom(), "bottom_text", std::max(6, font_size + 1), true},
    };
    std::vector<BoxText> boxes;
    for (const Band& band : bands) {
        const QString text = json_format::text_value(stamp, band.key);
        if (text.isEmpty()) {
            continue;
        }
        // Centred in its band on one line, no wider than the stamp's circle
        // where the line's em box reaches furthest from its middle, and made
        // smaller where it would not fit.
        BoxText box;
        box.box = QRectF(QPointF(r.left(), band.y0), QPointF(r.right(), band.y1));
        box.text = text;
        box.style.font_size = band.size;
        box.style.color = text_color(model);
        box.style.align = text_appearance::Align::Center;
        box.style.center_vertically = true;
        box.style.wrap = false;
        box.style.bold = band.bold;
        box.style.padding = QMarginsF(0, border / 2, 0, border / 2);
        // Width of the ellipse at the line's outer edge. In a 60 by 60 stamp with size 10 and
        // border 1.3, the top band's middle lies 19.8 from the centre; with half of size 11 the
        // reach is 25.3, the chord 32.2, and the line may be 28.9 wide.
        const double half_em = band.size / 2.0;
        const double reach = std::abs((band.y0 + band.y1) / 2 - r.center().y()) + half_em;
        const double rx = r.width() / 2;
        const double ry = r.height() / 2;
        // A reach at or beyond the ellipse has no chord; the test also keeps the root from going
        // negative and a stamp of zero height from dividing by zero.
        const double chord = reach < ry ? 2 * rx * std::sqrt(1 - (reach / ry) * (reach / ry)) : 0.0;
        // Held at 1 point or more, so a tiny stamp or a wide border cannot give a zero or negative
        // line width.
        box.style.max_line_width = std::max(chord - border - 2 * STAMP_TEXT_MARGIN, 1.0);
        boxes.push_back(std::move(box));
    }
    return boxes;
}

} // namespace

// Scales both corners rather than a corner and a size: (135, 27) sized 270 by 54 becomes the
// corners (100, 20) and (300, 60).
QRectF page_rect(const AnnotationModel& model)
{
    const QRectF& r = model.rect;
    return QRectF(QPointF(r.x() / SCALE, r.y() / SCALE),
                  QPointF((r.x() + r.width()) / SCALE, (r.y() + r.height()) / SCALE));
}

QColor text_color(const AnnotationModel& model)
{
    return QColor(normalized_color(model.color.value_or(QString::fromLatin1(DEFAULT_COLOR))));
}

// Of the three kinds handled, "stamp" alone sets a frame and a fill opacity; the others leave them
// at their defaults.
std::vector<BoxText> box_texts(const AnnotationModel& model)
{
    if (model.kind == QLatin1String("text")) {
        return {text_box(model)};
    }
    if (model.kind == QLatin1String("stamp")) {
        return {stamp_box(model)};
    }
    if (model.kind == QLatin1String("date_stamp")) {
        return date_stamp_bands(model);
    }
    return {};
}

NoteIcon note_icon(const AnnotationModel& model)
{
    constexpr double s = NOTE_ICON_SIZE;
    constexpr double fold = 6.0;
    NoteIcon icon;
    const double w = 1.0;
    const double e = w / 2; // outlines stay inside the square
    // The cut corner runs from (14, 0.5) to (19.5, 6). The fold below shares these two points and
    // adds (14, 6), so both paths must change together.
    icon.sheet.moveTo(e, e);
    icon.sheet.lineTo(s - fold, e);
    icon.sheet.lineTo(s - e, fold);
    icon.sheet.lineTo(s - e, s - e);
    icon.sheet.lineTo(e, s - e);
    icon.sheet.closeSubpath();
    icon.fold.moveTo(s - fold, e);
    icon.fold.lineTo(s - fold, fold);
    icon.fold.lineTo(s - e, fold);
    icon.fold.closeSubpath();
    // Each pair is a line's height and its right end; all start at x = 4, and the first is the
    // shorter one.
    for (const auto& [y, x1] : {std::pair{8.0, 11.0}, std::pair{11.5, 16.0}, std::pair{15.0, 16.0}}) {
        icon.lines.moveTo(4.0, y);
        icon.lines.lineTo(x1, y);
    }
    icon.body = body_fill(model).value_or(NOTE_BODY);
    // Read without `normalized_color`, which would turn an unreadable name into a valid black and
    // keep NOTE_PEN from being chosen.
    const QColor pen(model.line_color.value_or(text_color(model).name()));
    icon.pen = pen.isValid() ? pen : NOTE_PEN;
    icon.pen_width = w;
    icon.body_opacity = fill_opacity(model);
    return icon;
}

// The floors matter for faint records: at 10 percent a highlight and a stamp stay at 0.1 while a
// note is raised to 0.15, and at 0 a rectangle's fill vanishes.
double fill_opacity(const AnnotationModel& model)
{
    const double opacity = opacity_of(model);
    if (model.kind == QLatin1String("highlight")) {
        return std::max(0.05, opacity);
    }
    if (model.kind == QLatin1String("stamp")) {
        return std::max(0.1, opacity);
    }
    if (model.kind == QLatin1String("note")) {
        return std::max(0.15, opacity);
    }
    return std::max(0.0, opacity);
}

} // namespace annotation_look
