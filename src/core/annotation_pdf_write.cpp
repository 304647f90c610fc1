// Writing records into a PDF: the annotations of each kind and their appearances.

#include "core/annotation_pdf.h"

#include "core/annotation_look.h"

#include "core/json_format.h"

#include <QDateTime>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace annotation_model {

namespace {

using Json = nlohmann::ordered_json;

// Widths come from subjects that another program may have written. Far above
// anything drawn on a page, and inside what PDF readers take as a number: the
// library writes a huge width, and the rectangle it grows by it, as a whole
// number beyond every reader's integer range.
constexpr double MAX_WRITTEN_WIDTH = 1000.0;

// A width that is not finite becomes the minimum, not the maximum. The test is needed because
// std::clamp passes a NaN through. With a minimum of 0.5, a width of 0 becomes 0.5 and 5000
// becomes 1000.
double written_width(double width, double minimum)
{
    return std::isfinite(width) ? std::clamp(width, minimum, MAX_WRITTEN_WIDTH) : minimum;
}

} // namespace

void _set_pdf_border(PdfAnnotation& annotation, double width, const QString& line_style)
{
    annotation.set_border_width(written_width(width, 0.1));
    const std::vector<double> dash = _pdf_dash_pattern(line_style);
    // A solid style has no pattern and sets nothing. On an annotation rewritten in place no old
    // dash survives, since annotation_for has already dropped BS and Border.
    if (!dash.empty()) {
        annotation.set_border_dash(dash);
    }
}

namespace {

QColor valid_color(const QString& text)
{
    return QColor(normalized_color(text));
}

// Strokes in page points, keeping those of two points or more.
std::vector<std::vector<QPointF>> page_strokes(const AnnotationModel& model, const QRectF& pdf_rect)
{
    std::vector<std::vector<QPointF>> paths;
    // No strokes gives an empty list, which the callers treat differently: a highlight becomes a
    // filled Square, and a freehand record writes nothing.
    if (!model.strokes) {
        return paths;
    }
    for (const QList<QPointF>& stroke : *model.strokes) {
        if (stroke.size() < 2) {
            continue;
        }
        std::vector<QPointF> path;
        path.reserve(static_cast<size_t>(stroke.size()));
        for (const QPointF& p : stroke) {
            // Turns the stored fractions back into page points: 0.25 in a rectangle at x 50 and
            // 200 wide is x 100.
            path.emplace_back(pdf_rect.x() + p.x() * pdf_rect.width(),
                              pdf_rect.y() + p.y() * pdf_rect.height());
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

// Returns the ending at the start of the line, then the one at its end. An unknown style is
// treated as "end", the same default the reader uses.
std::pair<QString, QString> line_endings(const QString& arrow_style)
{
    const QString none = QStringLiteral("None");
    const QString arrow = QStringLiteral("OpenArrow");
    if (arrow_style == QLatin1String("start")) {
        return {arrow, none};
    }
    if (arrow_style == QLatin1String("both")) {
        return {arrow, arrow};
    }
    if (arrow_style == QLatin1String("none")) {
        return {none, none};
    }
    return {none, arrow};
}

// The subject and contents are what the next load reads the record from, so both are written on
// every save, whether the annotation is new or rewritten.
void mark_as_ours(PdfAnnotation& annotation, const QString& subject, const QString& contents, bool new_annotation)
{
    // One rewritten in place keeps its author.
    if (new_annotation) {
        annotation.set_title(QString::fromLatin1(ANNOT_TITLE));
    }
    annotation.set_subject(subject);
    annotation.set_contents(contents);
}

// What an earlier appearance of a rewritten annotation said about how it
// looks: dropped before the record's look is written.
constexpr const char* LOOK_ENTRIES[] = {"AP", "AS", "RC", "DS", "BE", "CA", "ca", "IC", "BS", "Border", "LE",
                                        "LL", "LLE", "LLO", "CL", "IT", "RD", "CP", "Cap", "BM"};

// The annotation a record is written into: `existing` rewritten in place
// when it has the type (its object, author, creation date, popup and replies
// stay; its modification date becomes now), else a new one.
PdfAnnotation annotation_for(PdfPage& page, PdfAnnotType type, PdfAnnotation* existing, bool& created)
{
    if (existing && existing->type() == type) {
        created = false;
        // The copy refers to the same object in the PDF, so the changes below land on the existing
        // annotation.
        PdfAnnotation a = *existing;
        // The writer sets some entries only when the record needs them, such as the interior
        // colour of a filled shape. Without this pass, a rectangle whose fill was switched off
        // would keep its old IC.
        for (const char* key : LOOK_ENTRIES) {
            if (a.has_entry(key)) {
                a.remove_entry(key);
            }
        }
        // The quoted parts of the format are literal text, giving a PDF date string in UTC, hence
        // the closing Z.
        a.set_text_entry("M", QDateTime::currentDateTimeUtc().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")));
        return a;
    }
    // An annotation cannot change its type in place, so one of another type is replaced. This
    // happens, for example, when a highlight read from a Square now has strokes and needs an Ink.
    // The caller's `existing` must not be used after this.
    if (existing) {
        page.delete_annotation(*existing);
    }
    created = true;
    return page.create_annotation(type);
}

// The string is static so that the returned reference stays valid.
const QString& japanese_font()
{
    static const QString font = QStringLiteral("japan");
    return font;
}

using text_appearance::pdf_number;
using text_appearance::pdf_rgb;

// A path drawn y downwards in a box `height` high, as PDF path operators
// (y upwards).
QByteArray path_operators(const QPainterPath& path, double height)
{
    QByteArray ops;
    // Flips y within the box: with a height of 20, a point at y 5 is written at 15.
    auto point = [height](double x, double y) { return pdf_number(x) + ' ' + pdf_number(height - y); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            ops += point(e.x, e.y) + " m\n";
        } else if (e.isLineTo()) {
            // QPainterPath stores a cubic curve as three elements: the first control point, the
            // second control point and the end point. They are joined into one "c" operator, and
            // the index then skips the two already used.
            ops += point(e.x, e.y) + " l\n";
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element to = path.elementAt(i + 2);
            ops += point(e.x, e.y) + ' ' + point(c2.x, c2.y) + ' ' + point(to.x, to.y) + " c\n";
            i += 2;
        }
    }
    return ops;
}

// The note's icon as its appearance: what the editor draws.
void draw_note_icon(PdfAnnotation& note, const AnnotationModel& model)
{
    const annotation_look::NoteIcon icon = annotation_look::note_icon(model);
    const double h = NOTE_ICON_SIZE;
    QByteArray ops = "q\n";
    // The same flag decides the "gs" operator here and the opacity in the resources below. The two
    // must agree, or the drawing would name a graphics state that nothing asked for.
    const bool translucent = icon.body_opacity < 1.0;
    if (translucent) {
        ops += "/GS0 gs\n";
    }
    // The order is the stacking order: the sheet, then the slightly darker fold, then the outlines
    // and text lines over both. Fills use "rg" and strokes use "RG", and only a fill opacity is
    // passed on, so the pen lines stay opaque.
    ops += pdf_rgb(icon.body) + " rg\n" + path_operators(icon.sheet, h) + "f\n";
    ops += pdf_rgb(icon.body.darker(110)) + " rg\n" + path_operators(icon.fold, h) + "f\n";
    ops += pdf_rgb(icon.pen) + " RG\n" + pdf_number(icon.pen_width) + " w\n0 J\n0 j\n";
    ops += path_operators(icon.sheet, h) + "S\n" + path_operators(icon.fold, h) + "S\n"
        + path_operators(icon.lines, h) + "S\nQ\n";
    PdfAppearanceResources resources;
    if (translucent) {
        resources.fill_opacity = icon.body_opacity;
    }
    note.set_appearance(ops, resources);
}

} // namespace

// Works in two stages. A branch for the kind picks or creates the annotation and sets its geometry
// and colours; the common end then writes subject and contents and sees to the appearance. Texts
// and stamps are drawn by the writer if it can draw, and the remaining shapes are queued for
// generation. Date stamps and notes finish inside their own branches.
void _add_model_to_pdf(PdfPage& page, const AnnotationModel& model, text_appearance::AppearanceWriter* writer,
                       PendingAppearances* pending, PdfAnnotation* existing, std::vector<PdfAnnotation>* existing_parts)
{
    const QRectF pdf_rect = annotation_look::page_rect(model);
    const QColor text_color = annotation_look::text_color(model);
    const QString text_color_text = text_color.name();
    // Records without a line or highlight colour use the text colour, matching the fallback on
    // reading.
    const QColor line_color = valid_color(model.line_color.value_or(text_color_text));
    const QColor highlight_color = valid_color(model.highlight_color.value_or(text_color_text));
    // An empty string makes an invalid QColor, so a record that asks for a fill but has no usable
    // colour is written unfilled.
    const QColor fill_color(model.fill_color.value_or(QString()));
    const bool fill_in_use = model.fill_enabled.value_or(false) && fill_color.isValid();

    const int font_size = model.font_size.value_or(12);
    const double line_width = std::max(0.1, _float_value(model.line_width, 2.0));
    const QString line_style = model.line_style.value_or(QStringLiteral("solid"));
    // The subject carries the record's settings in the form _parse_subject reads back, which is
    // how a later load recovers the kind and style.
    const QString subject = _metadata_subject(model.kind, text_color_text, font_size, &model);
    const QString text = model.text.value_or(QString());
    const QString& kind = model.kind;

    // Handled before anything is created, because a stamp consists of several annotations and
    // writes its own subjects.
    if (kind == QLatin1String("date_stamp")) {
        _add_date_stamp_to_pdf(page, model, pdf_rect, text_color, writer, pending, existing, existing_parts);
        return;
    }

    // Set by annotation_for, and passed to mark_as_ours so that only a new annotation gets the
    // editor's title.
    bool created_here = true;
    std::optional<PdfAnnotation> created;
    // Opacities of the generated appearance: fills, strokes.
    std::optional<std::pair<double, double>> opacity;
    bool text_drawn = false;
    if (kind == QLatin1String("text")) {
        PdfAnnotation a = annotation_for(page, PdfAnnotType::FreeText, existing, created_here);
        a.set_rect(pdf_rect);
        a.set_contents(text);
        a.set_default_appearance(japanese_font(), font_size, text_color);
        a.set_border_width(0.0);
        a.set_quadding(0);
        text_drawn = true;
        created = std::move(a);
    } else if (kind == QLatin1String("stamp")) {
        PdfAnnotation a = annotation_for(page, PdfAnnotType::FreeText, existing, created_here);
        a.set_rect(pdf_rect);
        a.set_contents(text);
        a.set_default_appearance(japanese_font(), font_size, text_color);
        // A quadding of 1 centres the text, while plain texts use 0, which aligns it to the left.
        a.set_quadding(1);
        // Readers that draw a FreeText themselves take its background from /C.
        const std::vector<annotation_look::BoxText> boxes = annotation_look::box_texts(model);
        a.set_color(boxes.front().frame.fill);
        a.set_border_width(0.0);
        _set_pdf_border(a, line_width, line_style);
        text_drawn = true;
        created = std::move(a);
    } else if (kind == QLatin1String("note")) {
        PdfAnnotation a = annotation_for(page, PdfAnnotType::Text, existing, created_here);
        // Only the top left corner of the record's rectangle is written. The size is always that
        // of the icon.
        a.set_rect(QRectF(pdf_rect.topLeft(), QSizeF(NOTE_ICON_SIZE, NOTE_ICON_SIZE)));
        // An annotation rewritten in place keeps the icon name it came with, as the name is not
        // among the dropped look entries.
        if (created_here || a.icon_name().isEmpty()) {
            a.set_icon_name(QStringLiteral("Note"));
        }
        a.set_color(line_color);
        // Marked here because this branch returns before the common end, with its appearance
        // already drawn.
        mark_as_ours(a, subject, text, created_here);
        draw_note_icon(a, model);
        return;
    } else if (kind == QLatin1String("highlight")) {
        const std::vector<std::vector<QPointF>> paths = page_strokes(model, pdf_rect);
        // With strokes the highlight is an Ink line of the highlighter's width; without them it is
        // a borderless Square filled with the colour.
        if (!paths.empty()) {
            PdfAnnotation a = annotation_for(page, PdfAnnotType::Ink, existing, created_here);
            a.set_ink_list(paths);
            a.set_color(highlight_color);
            a.set_border_width(written_width(_float_value(model.highlight_width, 14.0), 0.5));
            a.set_border_dash({});
            created = std::move(a);
        } else {
            PdfAnnotation a = annotation_for(page, PdfAnnotType::Square, existing, created_here);
            a.set_rect(pdf_rect);
            a.set_color(highlight_color);
            a.set_interior_color(highlight_color);
            a.set_border_width(0.0);
            created = std::move(a);
        }
        // The same opacity goes to fills and strokes, because the Ink form shows only a stroke and
        // the Square form only a fill.
        const double translucent = annotation_look::fill_opacity(model);
        opacity = std::make_pair(translucent, translucent);
    } else if (kind == QLatin1String("rect") || kind == QLatin1String("ellipse")) {
        PdfAnnotation a = annotation_for(page,
                                         kind == QLatin1String("rect") ? PdfAnnotType::Square : PdfAnnotType::Circle,
                                         existing, created_here);
        a.set_rect(pdf_rect);
        a.set_color(line_color);
        if (fill_in_use) {
            a.set_interior_color(fill_color);
            // Only the inside is translucent; the outline keeps full opacity. An unfilled shape
            // sets no opacity at all.
            opacity = std::make_pair(annotation_look::fill_opacity(model), 1.0);
        }
        _set_pdf_border(a, line_width, line_style);
        created = std::move(a);
    } else if (kind == QLatin1String("arrow")) {
        QPointF start = pdf_rect.topLeft();
        QPointF end = pdf_rect.bottomRight();
        // Without stored points the arrow runs from 4% to 96% of the rectangle: at x 100 and 50
        // wide, from x 102 to x 148. A list with fewer than two points leaves the corners set
        // above as its ends.
        const QList<QPointF> fractions =
            model.line_points.value_or(QList<QPointF>{QPointF(0.04, 0.04), QPointF(0.96, 0.96)});
        if (fractions.size() >= 2) {
            auto at = [&pdf_rect](const QPointF& f) {
                return QPointF(pdf_rect.x() + f.x() * pdf_rect.width(), pdf_rect.y() + f.y() * pdf_rect.height());
            };
            start = at(fractions.at(0));
            end = at(fractions.at(1));
        }
        PdfAnnotation a = annotation_for(page, PdfAnnotType::Line, existing, created_here);
        a.set_line(start, end);
        a.set_color(line_color);
        _set_pdf_border(a, line_width, line_style);
        const auto [start_style, end_style] = line_endings(model.arrow_style.value_or(QStringLiteral("end")));
        a.set_line_ending_styles(start_style, end_style);
        created = std::move(a);
    } else if (kind == QLatin1String("freehand")) {
        const std::vector<std::vector<QPointF>> paths = page_strokes(model, pdf_rect);
        // The existing annotation has to be deleted here. _write_page counts it as claimed by this
        // record and so leaves it out of its own deletions; without this step the old drawing
        // would stay on the page.
        if (paths.empty()) {
            if (existing) {
                page.delete_annotation(*existing);
            }
            return;
        }
        PdfAnnotation a = annotation_for(page, PdfAnnotType::Ink, existing, created_here);
        a.set_ink_list(paths);
        a.set_color(line_color);
        _set_pdf_border(a, line_width, line_style);
        created = std::move(a);
    } else {
        // As with an empty freehand record, the claimed annotation would otherwise remain although
        // its record now writes nothing.
        if (existing) {
            page.delete_annotation(*existing);
        }
        return;
    }

    // Every branch that gets this far has filled `created`, so it can be dereferenced.
    mark_as_ours(*created, subject, text, created_here);
    text_appearance::AppearanceWriter own;
    text_appearance::AppearanceWriter& drawing = writer ? *writer : own;
    // When the writer cannot draw, a text goes on to the generated path below, like a shape.
    if (text_drawn && drawing.can_draw()) {
        const annotation_look::BoxText box = annotation_look::box_texts(model).front();
        drawing.draw(page, *created, box.text, box.style, box.frame, box.fill_opacity);
        // Only a writer made here is finished here. A shared one goes on serving further records,
        // and its owner finishes it once.
        if (!writer) {
            own.finish();
        }
        return;
    }
    PendingAppearances generated_here;
    PendingAppearances& updates = pending ? *pending : generated_here;
    updates.annotations.push_back(*created);
    // A fully opaque annotation needs no further step after generation, so only translucent ones
    // are listed.
    if (opacity && (opacity->first < 1.0 || opacity->second < 1.0)) {
        updates.opacities.push_back({*created, opacity->first, opacity->second});
    }
    if (!pending) {
        _generate_appearances(page, generated_here);
    }
}

void _generate_appearances(PdfPage& page, PendingAppearances& pending)
{
    // The update has to come first: the opacity is applied to the appearance it generates.
    page.update(pending.annotations);
    for (auto& [annotation, fill, stroke] : pending.opacities) {
        annotation.set_appearance_opacity(fill, stroke);
    }
    // The save passes the same object from page to page, so it must start empty for the next one.
    pending = {};
}

// Writes the Circle first, then two Lines, then one FreeText for each band. All share a group id,
// which is how a later save finds the lines and bands that belong to the Circle. The full settings
// are stored as JSON in the Circle's contents, where stamp_from_contents reads them.
void _add_date_stamp_to_pdf(PdfPage& page, const AnnotationModel& model, const QRectF& pdf_rect,
                            const QColor& rgb, text_appearance::AppearanceWriter* writer,
                            PendingAppearances* pending, PdfAnnotation* existing,
                            std::vector<PdfAnnotation>* existing_parts)
{
    std::vector<PdfAnnotation> no_parts;
    std::vector<PdfAnnotation>& parts = existing_parts ? *existing_parts : no_parts;
    // A part of the stamp's earlier self when one of the type is left, else
    // a new annotation.
    auto part = [&page, &parts](PdfAnnotType type) {
        const auto found =
            std::find_if(parts.begin(), parts.end(), [type](const PdfAnnotation& a) { return a.type() == type; });
        if (found == parts.end()) {
            return page.create_annotation(type);
        }
        // Copied before the erase, which would leave `found` invalid. Since the type already
        // matches, annotation_for reuses the object and never creates one. Erasing it ensures that
        // no part is used twice.
        PdfAnnotation reused = *found;
        parts.erase(found);
        bool created = false;
        return annotation_for(page, type, &reused, created);
    };
    PendingAppearances generated_here;
    PendingAppearances& updates = pending ? *pending : generated_here;
    Json stamp = model.date_stamp && model.date_stamp->is_object() ? *model.date_stamp : Json::object();
    // Without an id, the parts could not be matched to their Circle on the next save.
    if (json_format::text_value(stamp, "group_id").isEmpty()) {
        stamp["group_id"] = new_model_id().toStdString();
    }
    QString color = model.color.value_or(json_format::text_value(stamp, "color"));
    if (color.isEmpty()) {
        color = QString::fromLatin1(DEFAULT_COLOR);
    }
    // Colour and font size are written back into the JSON so that it agrees with the subject,
    // which carries both too.
    stamp["color"] = color.toStdString();
    // Within the range a subject's font is read in, so the outer bands' one
    // point more cannot overflow.
    const int font_size = std::clamp(model.font_size ? *model.font_size : json_format::int_value(stamp, "font_size", 10),
                                     -MAX_FONT_SIZE, MAX_FONT_SIZE);
    stamp["font_size"] = font_size;
    const double border = written_width(json_format::real_value(stamp, "line_width", 1.3), 1.0);
    const QString group = json_format::text_value(stamp, "group_id");
    // _write_page looks for exactly this form, the part prefix followed by "group=" and the id, so
    // the two must change together.
    const QString part_subject = QString::fromLatin1(DATE_STAMP_PART_PREFIX) + QStringLiteral("group=") + group;

    bool created_here = true;
    PdfAnnotation circle = annotation_for(page, PdfAnnotType::Circle, existing, created_here);
    circle.set_rect(pdf_rect);
    circle.set_color(rgb);
    // A stamp has no fill, so the interior colour is cleared explicitly.
    circle.set_interior_color(std::nullopt);
    circle.set_border_width(border);
    // The kind in this subject sends the annotation to date_stamp_model on reading. Passing true
    // writes the editor's title even on a Circle that is being reused.
    mark_as_ours(circle,
                 QStringLiteral("QuillFern|kind=date_stamp|color=%1|font=%2|group=%3")
                     .arg(color)
                     .arg(font_size)
                     .arg(group),
                 QString::fromStdString(json_format::to_line_text(stamp)), true);
    updates.annotations.push_back(circle);

    const double left = pdf_rect.left();
    const double right = pdf_rect.right();
    const double top = pdf_rect.top();
    // The lines split the stamp into three bands at 34% and 66% of its height: with the top at 100
    // and a height of 50, they lie at 117 and 133.
    const double a = top + 0.34 * pdf_rect.height();
    const double b = top + 0.66 * pdf_rect.height();
    for (const double y : {a, b}) {
        PdfAnnotation line = part(PdfAnnotType::Line);
        line.set_line(QPointF(left, y), QPointF(right, y));
        line.set_color(rgb);
        line.set_border_width(border);
        mark_as_ours(line, part_subject, QString(), true);
        updates.annotations.push_back(line);
    }

    // The bands as the editor shows them, for the rectangle and colour given.
    AnnotationModel placed = model;
    // A record's rectangle is in scene units, so the page rectangle is scaled up before box_texts
    // lays out the bands. The boxes it returns are used as page points.
    placed.rect = QRectF(pdf_rect.x() * SCALE, pdf_rect.y() * SCALE, pdf_rect.width() * SCALE,
                         pdf_rect.height() * SCALE);
    placed.color = rgb.name();
    placed.font_size = font_size;
    text_appearance::AppearanceWriter own;
    text_appearance::AppearanceWriter& drawing = writer ? *writer : own;
    for (const annotation_look::BoxText& band : annotation_look::box_texts(placed)) {
        PdfAnnotation box = part(PdfAnnotType::FreeText);
        box.set_rect(band.box);
        // The size comes from the band's own style, as bands may differ from the stamp's font
        // size.
        box.set_default_appearance(japanese_font(), band.style.font_size, rgb);
        box.set_border_width(0.0);
        box.set_quadding(1);
        mark_as_ours(box, part_subject, band.text, true);
        // Without a usable writer the band is queued with the Circle and the Lines for a generated
        // appearance.
        if (!drawing.can_draw()) {
            updates.annotations.push_back(box);
            continue;
        }
        drawing.draw(page, box, band.text, band.style);
    }
    if (!writer) {
        own.finish();
    }
    // What is left was not needed again: a stamp that had three bands and now has two leaves one
    // FreeText here. The list is then cleared so that the caller holds no deleted annotations.
    page.delete_annotations(parts);
    parts.clear();
    // With no queue from the caller, `updates` is the local one, and nothing else would generate
    // its appearances.
    if (!pending) {
        _generate_appearances(page, updates);
    }
}

} // namespace annotation_model
