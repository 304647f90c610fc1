// Writing records into a PDF: the annotations of each kind, their appearances and
// the in-place save.

#include "core/annotation_pdf.h"

#include "core/json_format.h"
#include "core/safe_write.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace annotation_model {

namespace {

using Json = nlohmann::ordered_json;

// Widths come from subjects that another program may have written. Far above
// anything drawn on a page, and inside what PDF readers take as a number: the
// library writes a huge width, and the rectangle it grows by it, as a whole
// number beyond every reader's integer range.
constexpr double MAX_WRITTEN_WIDTH = 1000.0;

double written_width(double width, double minimum)
{
    return std::isfinite(width) ? std::clamp(width, minimum, MAX_WRITTEN_WIDTH) : minimum;
}

} // namespace

void _set_pdf_border(PdfAnnotation& annotation, double width, const QString& line_style)
{
    annotation.set_border_width(written_width(width, 0.1));
    const std::vector<double> dash = _pdf_dash_pattern(line_style);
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
            path.emplace_back(pdf_rect.x() + p.x() * pdf_rect.width(),
                              pdf_rect.y() + p.y() * pdf_rect.height());
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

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

void mark_as_ours(PdfAnnotation& annotation, const QString& subject, const QString& contents)
{
    annotation.set_title(QString::fromLatin1(ANNOT_TITLE));
    annotation.set_subject(subject);
    annotation.set_contents(contents);
}

// The editor's margin around a text inside its item, and the corner radius
// of a stamp's frame, scene units.
constexpr double TEXT_MARGIN = 4.0;
constexpr double CORNER_RADIUS = 5.0;
// Space between a date stamp's text and its circle, points.
constexpr double STAMP_TEXT_MARGIN = 1.0;

const QString& japanese_font()
{
    static const QString font = QStringLiteral("japan");
    return font;
}

} // namespace

void _add_model_to_pdf(PdfPage& page, const AnnotationModel& model, text_appearance::AppearanceWriter* writer,
                       PendingAppearances* pending)
{
    const QRectF& r = model.rect;
    const QRectF pdf_rect(QPointF(r.x() / SCALE, r.y() / SCALE),
                          QPointF((r.x() + r.width()) / SCALE, (r.y() + r.height()) / SCALE));

    const QString text_color_text = normalized_color(model.color.value_or(QString::fromLatin1(DEFAULT_COLOR)));
    const QColor text_color(text_color_text);
    const QColor line_color = valid_color(model.line_color.value_or(text_color_text));
    const QColor highlight_color = valid_color(model.highlight_color.value_or(text_color_text));
    const QColor fill_color(model.fill_color.value_or(QString()));
    const bool fill_in_use = model.fill_enabled.value_or(false) && fill_color.isValid();

    const int font_size = model.font_size.value_or(12);
    const double line_width = std::max(0.1, _float_value(model.line_width, 2.0));
    const QString line_style = model.line_style.value_or(QStringLiteral("solid"));
    const double opacity = _clamp_percent(model.opacity, 100) / 100.0;
    const QString subject = _metadata_subject(model.kind, text_color_text, font_size, &model);
    const QString text = model.text.value_or(QString());
    const QString& kind = model.kind;

    std::optional<PdfAnnotation> created;
    text_appearance::TextStyle text_style;
    text_appearance::FrameStyle frame;
    bool text_drawn = false;
    if (kind == QLatin1String("date_stamp")) {
        _add_date_stamp_to_pdf(page, model, pdf_rect, text_color, writer, pending);
        return;
    } else if (kind == QLatin1String("text")) {
        PdfAnnotation a = page.create_annotation(PdfAnnotType::FreeText);
        a.set_rect(pdf_rect);
        a.set_contents(text);
        a.set_default_appearance(japanese_font(), font_size, text_color);
        a.set_border_width(0.0);
        a.set_quadding(0);
        // As the editor shows it: left and top, inside the item's margin.
        text_style.font_size = font_size;
        text_style.color = text_color;
        text_style.padding = QMarginsF(TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN) / SCALE;
        text_drawn = true;
        created = std::move(a);
    } else if (kind == QLatin1String("stamp")) {
        PdfAnnotation a = page.create_annotation(PdfAnnotType::FreeText);
        a.set_rect(pdf_rect);
        a.set_contents(text);
        a.set_default_appearance(japanese_font(), font_size, text_color);
        a.set_quadding(1);
        // Readers that draw a FreeText themselves take its background from /C.
        const QColor background = fill_in_use ? fill_color : QColor(Qt::white);
        a.set_color(background);
        a.set_border_width(0.0);
        _set_pdf_border(a, line_width, line_style);
        // Bold and centred in its frame: the fill, the border in the line
        // colour and style, the editor's rounded corners.
        const double border = written_width(line_width, 0.1);
        text_style.font_size = font_size;
        text_style.color = text_color;
        text_style.align = text_appearance::Align::Center;
        text_style.center_vertically = true;
        text_style.bold = true;
        const double inset = border + TEXT_MARGIN / SCALE;
        text_style.padding = QMarginsF(inset, inset, inset, inset);
        frame.fill = background;
        frame.border = line_color;
        frame.border_width = border;
        frame.dash = _pdf_dash_pattern(line_style);
        frame.corner_radius = CORNER_RADIUS / SCALE;
        text_drawn = true;
        created = std::move(a);
    } else if (kind == QLatin1String("note")) {
        PdfAnnotation a = page.create_annotation(PdfAnnotType::Text);
        a.set_rect(QRectF(pdf_rect.topLeft(), QSizeF(20.0, 20.0)));
        a.set_icon_name(QStringLiteral("Note"));
        a.set_color(line_color);
        created = std::move(a);
    } else if (kind == QLatin1String("highlight")) {
        const std::vector<std::vector<QPointF>> paths = page_strokes(model, pdf_rect);
        if (!paths.empty()) {
            PdfAnnotation a = page.create_annotation(PdfAnnotType::Ink);
            a.set_ink_list(paths);
            a.set_color(highlight_color);
            a.set_border_width(written_width(_float_value(model.highlight_width, 14.0), 0.5));
            a.set_border_dash({});
            created = std::move(a);
        } else {
            PdfAnnotation a = page.create_annotation(PdfAnnotType::Square);
            a.set_rect(pdf_rect);
            a.set_color(highlight_color);
            a.set_interior_color(highlight_color);
            a.set_border_width(0.0);
            created = std::move(a);
        }
    } else if (kind == QLatin1String("rect") || kind == QLatin1String("ellipse")) {
        PdfAnnotation a = page.create_annotation(kind == QLatin1String("rect") ? PdfAnnotType::Square
                                                                               : PdfAnnotType::Circle);
        a.set_rect(pdf_rect);
        a.set_color(line_color);
        if (fill_in_use) {
            a.set_interior_color(fill_color);
        }
        _set_pdf_border(a, line_width, line_style);
        created = std::move(a);
    } else if (kind == QLatin1String("arrow")) {
        QPointF start = pdf_rect.topLeft();
        QPointF end = pdf_rect.bottomRight();
        const QList<QPointF> fractions =
            model.line_points.value_or(QList<QPointF>{QPointF(0.04, 0.04), QPointF(0.96, 0.96)});
        if (fractions.size() >= 2) {
            auto at = [&pdf_rect](const QPointF& f) {
                return QPointF(pdf_rect.x() + f.x() * pdf_rect.width(), pdf_rect.y() + f.y() * pdf_rect.height());
            };
            start = at(fractions.at(0));
            end = at(fractions.at(1));
        }
        PdfAnnotation a = page.create_annotation(PdfAnnotType::Line);
        a.set_line(start, end);
        a.set_color(line_color);
        _set_pdf_border(a, line_width, line_style);
        const auto [start_style, end_style] = line_endings(model.arrow_style.value_or(QStringLiteral("end")));
        a.set_line_ending_styles(start_style, end_style);
        created = std::move(a);
    } else if (kind == QLatin1String("freehand")) {
        const std::vector<std::vector<QPointF>> paths = page_strokes(model, pdf_rect);
        if (paths.empty()) {
            return;
        }
        PdfAnnotation a = page.create_annotation(PdfAnnotType::Ink);
        a.set_ink_list(paths);
        a.set_color(line_color);
        _set_pdf_border(a, line_width, line_style);
        created = std::move(a);
    } else {
        return;
    }

    mark_as_ours(*created, subject, text);
    created->set_opacity(opacity);
    text_appearance::AppearanceWriter own;
    text_appearance::AppearanceWriter& drawing = writer ? *writer : own;
    if (text_drawn && drawing.can_draw()) {
        drawing.draw(page, *created, text, text_style, frame, opacity);
        if (!writer) {
            own.finish();
        }
        return;
    }
    PendingAppearances generated_here;
    PendingAppearances& updates = pending ? *pending : generated_here;
    updates.annotations.push_back(*created);
    if (kind == QLatin1String("note")) {
        updates.notes.emplace_back(*created, pdf_rect);
    }
    if (!pending) {
        _generate_appearances(page, generated_here);
    }
}

void _generate_appearances(PdfPage& page, PendingAppearances& pending)
{
    page.update(pending.annotations);
    std::vector<PdfAnnotation> moved;
    for (auto& [note, pdf_rect] : pending.notes) {
        // The library draws the icon inside the rectangle and shrinks the
        // rectangle to it; move it so the icon starts at the record's corner.
        const QPointF shift = note.rect().topLeft() - pdf_rect.topLeft();
        if (std::abs(shift.x()) > 1e-3 || std::abs(shift.y()) > 1e-3) {
            note.set_rect(QRectF(pdf_rect.topLeft() - shift, QSizeF(20.0, 20.0)));
            moved.push_back(note);
        }
    }
    if (!moved.empty()) {
        page.update(moved);
    }
    pending = {};
}

void _add_date_stamp_to_pdf(PdfPage& page, const AnnotationModel& model, const QRectF& pdf_rect,
                            const QColor& rgb, text_appearance::AppearanceWriter* writer,
                            PendingAppearances* pending)
{
    PendingAppearances generated_here;
    PendingAppearances& updates = pending ? *pending : generated_here;
    Json stamp = model.date_stamp && model.date_stamp->is_object() ? *model.date_stamp : Json::object();
    if (json_format::text_value(stamp, "group_id").isEmpty()) {
        stamp["group_id"] = new_model_id().toStdString();
    }
    QString color = model.color.value_or(json_format::text_value(stamp, "color"));
    if (color.isEmpty()) {
        color = QString::fromLatin1(DEFAULT_COLOR);
    }
    stamp["color"] = color.toStdString();
    // Within the range a subject's font is read in, so the outer bands' one
    // point more cannot overflow.
    const int font_size = std::clamp(model.font_size ? *model.font_size : json_format::int_value(stamp, "font_size", 10),
                                     -MAX_FONT_SIZE, MAX_FONT_SIZE);
    stamp["font_size"] = font_size;
    const double border = written_width(json_format::real_value(stamp, "line_width", 1.3), 1.0);
    const QString group = json_format::text_value(stamp, "group_id");
    const QString part_subject = QString::fromLatin1(DATE_STAMP_PART_PREFIX) + QStringLiteral("group=") + group;

    PdfAnnotation circle = page.create_annotation(PdfAnnotType::Circle);
    circle.set_rect(pdf_rect);
    circle.set_color(rgb);
    circle.set_interior_color(std::nullopt);
    circle.set_border_width(border);
    mark_as_ours(circle,
                 QStringLiteral("QuillFern|kind=date_stamp|color=%1|font=%2|group=%3")
                     .arg(color)
                     .arg(font_size)
                     .arg(group),
                 QString::fromStdString(json_format::to_line_text(stamp)));
    updates.annotations.push_back(circle);

    const double left = pdf_rect.left();
    const double right = pdf_rect.right();
    const double top = pdf_rect.top();
    const double bottom = pdf_rect.bottom();
    const double a = top + 0.34 * pdf_rect.height();
    const double b = top + 0.66 * pdf_rect.height();
    for (const double y : {a, b}) {
        PdfAnnotation line = page.create_annotation(PdfAnnotType::Line);
        line.set_line(QPointF(left, y), QPointF(right, y));
        line.set_color(rgb);
        line.set_border_width(border);
        mark_as_ours(line, part_subject, QString());
        updates.annotations.push_back(line);
    }

    struct Band {
        double y0;
        double y1;
        const char* key;
        int size;
        bool bold;
    };
    const Band bands[] = {
        {top, a, "top_text", std::max(6, font_size + 1), true},
        {a, b, "date_text", std::max(6, font_size), false},
        {b, bottom, "bottom_text", std::max(6, font_size + 1), true},
    };
    text_appearance::AppearanceWriter own;
    text_appearance::AppearanceWriter& drawing = writer ? *writer : own;
    for (const Band& band : bands) {
        const QString text = json_format::text_value(stamp, band.key);
        if (text.isEmpty()) {
            continue;
        }
        PdfAnnotation box = page.create_annotation(PdfAnnotType::FreeText);
        box.set_rect(QRectF(QPointF(left, band.y0), QPointF(right, band.y1)));
        box.set_default_appearance(japanese_font(), band.size, rgb);
        box.set_border_width(0.0);
        box.set_quadding(1);
        mark_as_ours(box, part_subject, text);
        if (!drawing.can_draw()) {
            updates.annotations.push_back(box);
            continue;
        }
        // Centred in its band on one line, no wider than the stamp's circle
        // where the line's em box reaches furthest from its middle, and made
        // smaller where it would not fit.
        text_appearance::TextStyle style;
        style.font_size = band.size;
        style.color = rgb;
        style.align = text_appearance::Align::Center;
        style.center_vertically = true;
        style.wrap = false;
        style.bold = band.bold;
        style.padding = QMarginsF(0, border / 2, 0, border / 2);
        const double half_em = band.size / 2.0;
        const double reach = std::abs((band.y0 + band.y1) / 2 - (top + bottom) / 2) + half_em;
        const double rx = pdf_rect.width() / 2;
        const double ry = pdf_rect.height() / 2;
        const double chord = reach < ry ? 2 * rx * std::sqrt(1 - (reach / ry) * (reach / ry)) : 0.0;
        style.max_line_width = std::max(chord - border - 2 * STAMP_TEXT_MARGIN, 1.0);
        drawing.draw(page, box, text, style);
    }
    if (!writer) {
        own.finish();
    }
    if (!pending) {
        _generate_appearances(page, updates);
    }
}

QString temporary_save_path(const QString& pdf_path)
{
    return QFileInfo(pdf_path).dir().filePath(QLatin1Char('.') + safe_write::stem_of(pdf_path)
                                              + QLatin1String(TEMP_SUFFIX));
}

std::vector<AnnotationModel> save_models_in_place(const QString& pdf_path,
                                                  const std::vector<AnnotationModel>& models)
{
    const safe_write::UpdateLock lock(pdf_path);
    PdfDocument document = PdfDocument::open(pdf_path);
    // Page by page: the page's annotations replaced, its records written and
    // their appearances generated, then the page let go. Pages without
    // annotations and without records are not loaded.
    std::map<int, std::vector<const AnnotationModel*>> records_of;
    for (const AnnotationModel& model : models) {
        records_of[model.page].push_back(&model);
    }
    for (const int index : document.annotated_pages()) {
        records_of.try_emplace(index);
    }
    {
        // One embedded font for all the texts written. The writer keeps a
        // page, and so the document, until it goes.
        text_appearance::AppearanceWriter writer;
        const PdfPageLookups lookups(document);
        PendingAppearances pending;
        for (const auto& [index, records] : records_of) {
            PdfPage page = document.page(index);
            _delete_supported_annotations(page);
            for (const AnnotationModel* model : records) {
                _add_model_to_pdf(page, *model, &writer, &pending);
            }
            _generate_appearances(page, pending);
        }
        writer.finish();
    }
    // The records are read back from the written file before it replaces the
    // PDF: once it has, the save has happened.
    std::vector<AnnotationModel> saved;
    document.save_in_place(pdf_path, QLatin1String(TEMP_SUFFIX),
                           [&saved](const PdfDocument& written) { saved = load_models_from_pdf(written); });
    return saved;
}

} // namespace annotation_model
