// Reading a PDF's annotations into records, and the annotation types the editor owns.

#include "core/annotation_pdf.h"

#include "core/json_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace annotation_model {

// Turns a PDF's annotations into editable records and holds the tests that decide which
// annotations the editor touches. load_models_from_pdf walks the annotated pages and hands each
// annotation to _model_from_annotation, which filters by type and subject, parses the subject into
// a key-value map and settles the kind. Fields then come from the subject where it has them, next
// from the annotation's own entries, and last from a default. Date stamps branch off early,
// because their settings are JSON in the contents. Rectangles are scaled from page points to scene
// units by SCALE, while stroke and arrow points become fractions of the rectangle.
bool is_supported_annot_type(PdfAnnotType type)
{
    return std::find(SUPPORTED_ANNOT_TYPES.begin(), SUPPORTED_ANNOT_TYPES.end(), type)
        != SUPPORTED_ANNOT_TYPES.end();
}

namespace {

using Json = nlohmann::ordered_json;

bool has_prefix(const QString& subject, const char* prefix)
{
    return subject.startsWith(QLatin1String(prefix));
}

// A subject's `font` as a whole number (a real is truncated); nothing when it
// is not a number.
std::optional<int> whole_number(const QString& text)
{
    const std::optional<double> number = number_from(QVariant(text));
    if (!number) {
        return std::nullopt;
    }
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined. Truncation goes towards zero, so 10.9 gives 10 and -10.9 gives -10.
    return static_cast<int>(std::clamp(std::trunc(*number), -double(MAX_FONT_SIZE), double(MAX_FONT_SIZE)));
}

// PDF reals are read at single precision; this gives back the decimal as
// written in the file (0.6, not 0.6000000238), so limits and truncation work
// on the written value.
double as_written(double value)
{
    const float single = static_cast<float>(value);
    // Only a value that is exactly a single-precision number is shortened; one with real double
    // precision, an infinity or a NaN goes back untouched.
    if (!std::isfinite(single) || static_cast<double>(single) != value) {
        return value;
    }
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // which 32 bytes hold easily. Reading that text as a double gives the decimal: 0.7 arrives as
    // 0.699999988, is printed as "0.7" and returns as 0.7.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, single);
    double decimal = value;
    std::from_chars(buffer, result.ptr, decimal);
    return decimal;
}

// The annotation's opacity as the file wrote it, or nothing when it has none. Both the 0.6 limit
// in _kind_from_annot and the truncated percentage in _model_from_annotation depend on the excess
// digits being gone.
std::optional<double> constant_opacity(const PdfAnnotation& annotation)
{
    const std::optional<double> ca = annotation.opacity();
    return ca ? std::optional<double>(as_written(*ca)) : std::nullopt;
}

// A missing key and an empty value both give the fallback, since QMap::value returns an empty
// string for a key it does not hold.
QString non_empty_or(const QMap<QString, QString>& metadata, const char* key, const QString& fallback)
{
    const QString value = metadata.value(QString::fromLatin1(key));
    return value.isEmpty() ? fallback : value;
}

// The minimum sizes are in scene units and apply after scaling. A box that is too small grows to
// the right and downwards; its top left corner stays where it is.
QRectF scene_rect_from(const QRectF& pdf_rect, double min_width, double min_height)
{
    return QRectF(pdf_rect.x() * SCALE, pdf_rect.y() * SCALE,
                  std::max(pdf_rect.width() * SCALE, min_width),
                  std::max(pdf_rect.height() * SCALE, min_height));
}

// The result is an object in every case, so callers can look up fields without checking first.
// Empty contents, text that does not parse and JSON of another shape, such as [1, 2], all give an
// empty object.
Json stamp_from_contents(const QString& contents)
{
    if (contents.isEmpty()) {
        return Json::object();
    }
    const QByteArray utf8 = contents.toUtf8();
    std::optional<Json> parsed = json_format::try_parse(std::string_view(utf8.constData(), utf8.size()));
    if (!parsed || !parsed->is_object()) {
        return Json::object();
    }
    return std::move(*parsed);
}

// Builds the record from the stamp's main annotation alone. Colour and font size come from the
// subject first, then from the JSON, then from a default, which is 10 for the font here and 12 for
// the other kinds.
std::optional<AnnotationModel> date_stamp_model(const PdfAnnotation& annotation, int page,
                                                const QMap<QString, QString>& metadata)
{
    Json stamp = stamp_from_contents(annotation.contents());
    AnnotationModel model;
    model.id = new_model_id();
    model.page = page;
    model.kind = QStringLiteral("date_stamp");
    model.rect = scene_rect_from(annotation.bounds(), MIN_ITEM_SIZE, MIN_ITEM_SIZE);
    QString color = metadata.value(QStringLiteral("color"));
    if (color.isEmpty()) {
        color = json_format::text_value(stamp, "color");
    }
    model.color = color.isEmpty() ? QString::fromLatin1(DEFAULT_COLOR) : color;
    std::optional<int> font = whole_number(metadata.value(QStringLiteral("font")));
    model.font_size = font ? *font : json_format::int_value(stamp, "font_size", 10);
    // The contents are the JSON kept in date_stamp, not text to show, so the text is left empty.
    model.text = QString();
    // The move has to follow the colour and font lookups above, which still read from the JSON.
    model.date_stamp = std::move(stamp);
    model.source_xref = annotation.xref();
    return model;
}

} // namespace

std::optional<AnnotationModel> _model_from_annotation(const PdfAnnotation& annotation, int page)
{
    if (!is_supported_annot_type(annotation.type())) {
        return std::nullopt;
    }
    const QString subject = annotation.subject();
    // A date stamp's lines and bands are recreated from its main annotation's record. Read on
    // their own, they would show up as separate arrows and texts beside the stamp.
    if (has_prefix(subject, HEADING_PAGE_PREFIX) || has_prefix(subject, DATE_STAMP_PART_PREFIX)) {
        return std::nullopt;
    }
    const QMap<QString, QString> metadata = _parse_subject(subject);
    // This must come before the general path, which would put the stamp's JSON into the text
    // field.
    if (metadata.value(QStringLiteral("kind")) == QLatin1String("date_stamp")) {
        return date_stamp_model(annotation, page, metadata);
    }
    const std::optional<QString> kind = _kind_from_annot(annotation, metadata);
    if (!kind) {
        return std::nullopt;
    }

    const QRectF pdf_rect = annotation.bounds();
    const std::optional<QColor> interior = annotation.interior_color();
    AnnotationModel model;
    model.id = new_model_id();
    model.page = page;
    model.kind = *kind;

    // The main colour is settled first because line_color and highlight_color fall back to it.
    const QString color = normalized_color(_annotation_color(annotation, metadata));
    model.color = color;
    const std::optional<int> font = whole_number(metadata.value(QStringLiteral("font")));
    model.font_size = font.value_or(12);
    model.text = annotation.contents();
    model.line_color = non_empty_or(metadata, "line_color", color);
    QString fill = metadata.value(QStringLiteral("fill_color"));
    if (fill.isEmpty() && interior) {
        fill = interior->name();
    }
    model.fill_color = fill;
    // When the subject has the key, it decides alone, and only "1" means on: fill_enabled=0 keeps
    // the fill off even if the annotation has an interior colour. Without the key, having an
    // interior colour means filled.
    model.fill_enabled = metadata.contains(QStringLiteral("fill_enabled"))
        ? metadata.value(QStringLiteral("fill_enabled")) == QLatin1String("1")
        : interior.has_value();

    // The subject's width wins over the annotation's border, and 2.0 stands when neither is there.
    double line_width = 2.0;
    if (metadata.contains(QStringLiteral("line_width"))) {
        line_width = _float_value(QVariant(metadata.value(QStringLiteral("line_width"))), 2.0);
    } else if (const std::optional<double> border = annotation.border_width()) {
        line_width = as_written(*border);
    }
    model.line_width = line_width;
    model.line_style = non_empty_or(metadata, "line_style", QStringLiteral("solid"));

    int fallback = 100;
    if (const std::optional<double> ca = constant_opacity(annotation); ca && *ca >= 0.0) {
        // An opacity of 0.7 gives 70; from the raw single-precision value it would truncate to 69.
        // The cap at 1.0e6 keeps the cast within int, and a negative opacity leaves the fallback
        // at 100.
        fallback = static_cast<int>(std::trunc(std::min(*ca * 100.0, 1.0e6)));
    }
    model.opacity = _clamp_percent(metadata.contains(QStringLiteral("opacity"))
                                       ? QVariant(metadata.value(QStringLiteral("opacity")))
                                       : QVariant(fallback),
                                   fallback);

    model.highlight_color = non_empty_or(metadata, "highlight_color", color);
    if (metadata.contains(QStringLiteral("highlight_width"))) {
        model.highlight_width = _float_value(QVariant(metadata.value(QStringLiteral("highlight_width"))), 14.0);
    } else {
        // A highlight without the key takes the line width found above, so a border of 8 gives 8.
        // Other kinds get 14.
        model.highlight_width = *kind == QLatin1String("highlight") ? line_width : 14.0;
    }
    model.arrow_style = non_empty_or(metadata, "arrow_style", QStringLiteral("end"));

    // A note's rectangle in the PDF covers just its icon, so notes have a minimum size of their
    // own.
    if (*kind == QLatin1String("note")) {
        model.rect = scene_rect_from(pdf_rect, NOTE_MIN_WIDTH, NOTE_MIN_HEIGHT);
    } else {
        model.rect = scene_rect_from(pdf_rect, MIN_ITEM_SIZE, MIN_ITEM_SIZE);
    }
    model.source_xref = annotation.xref();

    if (*kind == QLatin1String("arrow")) {
        if (const auto line = annotation.line()) {
            const QPointF start = line->first * SCALE;
            const QPointF end = line->second * SCALE;
            // The rectangle is rebuilt around the two end points with a margin of 12 on each side,
            // and the points are stored as fractions of it. Ends at x 100 and 200 give x = 88 and
            // w = 124, so the start lies at 12 / 124. The margin also keeps w and h above zero for
            // a level or upright arrow.
            const double x = std::min(start.x(), end.x()) - 12.0;
            const double y = std::min(start.y(), end.y()) - 12.0;
            const double w = std::max(std::abs(end.x() - start.x()) + 24.0, MIN_ITEM_SIZE);
            const double h = std::max(std::abs(end.y() - start.y()) + 24.0, MIN_ITEM_SIZE);
            model.rect = QRectF(x, y, w, h);
            model.line_points = QList<QPointF>{QPointF((start.x() - x) / w, (start.y() - y) / h),
                                               QPointF((end.x() - x) / w, (end.y() - y) / h)};
        }
    }
    // The type is checked as well because a highlight can also be a Square, which has no strokes.
    if ((*kind == QLatin1String("freehand") || *kind == QLatin1String("highlight"))
        && annotation.type() == PdfAnnotType::Ink) {
        // At least 1, so that a perfectly straight level or upright stroke does not divide by
        // zero. With a rectangle at x 50 and 200 wide, a point at x 100 becomes 0.25, and one at x
        // 30 is clamped to 0. page_strokes does the reverse on writing.
        const double w = std::max(pdf_rect.width(), 1.0);
        const double h = std::max(pdf_rect.height(), 1.0);
        QList<QList<QPointF>> strokes;
        for (const std::vector<QPointF>& path : annotation.ink_list()) {
            if (path.empty()) {
                continue;
            }
            QList<QPointF> stroke;
            stroke.reserve(static_cast<qsizetype>(path.size()));
            for (const QPointF& p : path) {
                stroke << QPointF(std::clamp((p.x() - pdf_rect.x()) / w, 0.0, 1.0),
                                  std::clamp((p.y() - pdf_rect.y()) / h, 0.0, 1.0));
            }
            strokes << stroke;
        }
        model.strokes = strokes;
    }
    return model;
}

// The save uses this to tell the editor's annotations from those of other programs: a foreign one
// whose record is unchanged stays as it is, while one of the editor's with an older subject form
// is written anew.
bool is_editor_subject(const QString& subject)
{
    return has_prefix(subject, SUBJECT_PREFIX) || has_prefix(subject, LEGACY_SUBJECT_PREFIX)
        || has_prefix(subject, DATE_STAMP_PART_PREFIX);
}

// A kind named in the subject wins if it is a known one. An unknown or missing kind falls back to
// the annotation's type.
std::optional<QString> _kind_from_annot(const PdfAnnotation& annotation,
                                        const QMap<QString, QString>& metadata)
{
    const QString kind = metadata.value(QStringLiteral("kind"));
    if (!kind.isEmpty() && ANNOTATION_KINDS.contains(kind)) {
        return kind;
    }
    switch (annotation.type()) {
    case PdfAnnotType::Text:
        return QStringLiteral("note");
    case PdfAnnotType::FreeText:
        return QStringLiteral("text");
    case PdfAnnotType::Line:
        return QStringLiteral("arrow");
    case PdfAnnotType::Circle:
        return QStringLiteral("ellipse");
    case PdfAnnotType::Ink:
        return QStringLiteral("freehand");
    case PdfAnnotType::Square: {
        const std::optional<double> ca = constant_opacity(annotation);
        // A filled Square counts as a highlight up to and including 0.6, which works because
        // constant_opacity has turned 0.6000000238 back into 0.6. Without an interior colour or an
        // opacity it is a plain rectangle.
        if (annotation.interior_color() && ca && *ca >= 0.0 && *ca <= 0.6) {
            return QStringLiteral("highlight");
        }
        return QStringLiteral("rect");
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> _kind_from_annot(const PdfAnnotation& annotation)
{
    return _kind_from_annot(annotation, _parse_subject(annotation.subject()));
}

// The subject's text is returned as it stands, and _model_from_annotation normalizes it. After it
// come the annotation's own colour, its interior colour and the default.
QString _annotation_color(const PdfAnnotation& annotation, const QMap<QString, QString>& metadata)
{
    const QString color = metadata.value(QStringLiteral("color"));
    if (!color.isEmpty()) {
        return color;
    }
    if (const std::optional<QColor> stroke = annotation.color()) {
        return stroke->name();
    }
    if (const std::optional<QColor> interior = annotation.interior_color()) {
        return interior->name();
    }
    return QString::fromLatin1(DEFAULT_COLOR);
}

std::vector<AnnotationModel> load_models_from_pdf(const PdfDocument& document)
{
    std::vector<AnnotationModel> models;
    if (!document.is_open()) {
        return models;
    }
    for (const int index : document.annotated_pages()) {
        const PdfPage page = document.page(index);
        for (const PdfAnnotation& annotation : page.annotations()) {
            // The try block sits inside the loop so that an unreadable annotation costs only
            // itself. An error from loading the page or listing its annotations still reaches the
            // caller.
            try {
                if (std::optional<AnnotationModel> model = _model_from_annotation(annotation, index)) {
                    models.push_back(std::move(*model));
                }
            } catch (const PdfEngineError&) {
                // An annotation that cannot be read is left alone.
            }
        }
    }
    return models;
}

// Unlike loading, this keeps date-stamp parts in the list, because the save has to group them with
// their stamp, reuse them or delete them. Headings are left out so that the save never deletes
// them.
std::vector<PdfAnnotation> _supported_annotations(const PdfPage& page)
{
    std::vector<PdfAnnotation> supported;
    for (PdfAnnotation& annotation : page.annotations()) {
        try {
            if (is_supported_annot_type(annotation.type())
                && !has_prefix(annotation.subject(), HEADING_PAGE_PREFIX)) {
                supported.push_back(std::move(annotation));
            }
        } catch (const PdfEngineError&) {
            // Not readable: neither read nor deleted.
        }
    }
    return supported;
}

} // namespace annotation_model
