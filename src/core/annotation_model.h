#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

#include "core/pdf_engine.h"
#include "core/text_appearance.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <vector>

// One editable annotation of a PDF, as the annotation editor holds it.
// Geometry is in scene units (page points × SCALE); an absent optional is an
// absent key, and every consumer applies its own default for it.
struct AnnotationModel {
    QString id;   // random UUID, fresh at every reading
    int page = 0; // page index from 0
    QString kind; // one of ANNOTATION_KINDS
    QRectF rect;  // top-left corner and size, scene units
    std::optional<QString> color;
    std::optional<int> font_size;
    std::optional<QString> text;
    std::optional<QString> line_color;
    std::optional<QString> fill_color;
    std::optional<bool> fill_enabled;
    std::optional<double> line_width;
    std::optional<QString> line_style;
    std::optional<int> opacity;
    std::optional<QString> highlight_color;
    std::optional<double> highlight_width;
    std::optional<QString> arrow_style;
    // "highlight" and "freehand": points as fractions of the rectangle.
    std::optional<QList<QList<QPointF>>> strokes;
    // "arrow": [start, end] as fractions of the rectangle.
    std::optional<QList<QPointF>> line_points;
    // "date_stamp": the placed stamp record, keys in their own order.
    std::optional<nlohmann::ordered_json> date_stamp;
    // Object number of the annotation the record was read from.
    std::optional<int> source_xref;
};

namespace annotation_model {

// The only annotation types read, and the only ones deleted before writing.
inline constexpr std::array<PdfAnnotType, 6> SUPPORTED_ANNOT_TYPES = {
    PdfAnnotType::Text,   PdfAnnotType::FreeText, PdfAnnotType::Line,
    PdfAnnotType::Square, PdfAnnotType::Circle,   PdfAnnotType::Ink};

inline constexpr const char* HEADING_PAGE_PREFIX = "QuillFernHPN|";
inline constexpr const char* DATE_STAMP_PART_PREFIX = "QuillFernDateStampPart|";
inline constexpr const char* ANNOT_TITLE = "QuillFern";
inline constexpr const char* SUBJECT_PREFIX = "QuillFern|";
inline constexpr const char* LEGACY_SUBJECT_PREFIX = "QuillFern:";
inline constexpr double MIN_ITEM_SIZE = 24.0;
inline constexpr double SCALE = 1.35; // scene units per PDF point
inline constexpr const char* DEFAULT_COLOR = "#d32f2f";
// The smallest size of a note read from a PDF, scene units.
inline constexpr double NOTE_MIN_WIDTH = 180.0;
inline constexpr double NOTE_MIN_HEIGHT = 105.0;

inline const QStringList ANNOTATION_KINDS = {
    QStringLiteral("text"),   QStringLiteral("note"),     QStringLiteral("highlight"),
    QStringLiteral("rect"),   QStringLiteral("ellipse"),  QStringLiteral("arrow"),
    QStringLiteral("freehand"), QStringLiteral("stamp"), QStringLiteral("date_stamp")};

bool is_supported_annot_type(PdfAnnotType type);

// A fresh random (version 4) UUID in its 36-character form.
QString new_model_id();

// Shortest decimal text that reads back to the same value, with at least
// one digit after the point: 2.0, 0.5, 12.5.
QString format_subject_number(double value);

// The colour's text normalised through Qt to #rrggbb; "#000000" when Qt
// cannot read it.
QString normalized_color(const QString& color);

// "QuillFern|kind=…|color=…|font=…" followed, when a record is given, by its
// style fields in a fixed order. Empty values are left out.
QString _metadata_subject(const QString& kind, const QString& color, int font_size,
                          const AnnotationModel* model = nullptr);

// Key/value fields of an editor subject; empty for any other subject. The old
// "QuillFern:{kind}" form gives only `kind`.
QMap<QString, QString> _parse_subject(const QString& subject);

// Red, green and blue as fractions 0..1.
std::array<float, 3> _rgb_tuple(const QString& color);
std::array<float, 3> _rgb_tuple(const QColor& color);

// A colour from a PDF colour array; the fallback when it has fewer than three
// components.
QColor _qcolor_from_pdf(const std::vector<float>& values,
                        const QString& fallback = QString::fromLatin1(DEFAULT_COLOR));

Qt::PenStyle _qt_pen_style(const QString& value);

// PDF dash array of a line style; empty for solid and unknown styles.
std::vector<double> _pdf_dash_pattern(const QString& value);

// The value as a number truncated toward zero and clamped to 0..100; the
// default, unchanged, when the value is not a number.
int _clamp_percent(const QVariant& value, int default_value = 100);
int _clamp_percent(const std::optional<int>& value, int default_value = 100);

// The value as a finite number; the default when it is missing or not one.
double _float_value(const QVariant& value, double default_value);
double _float_value(const std::optional<double>& value, double default_value);

// --- PDF encoding ---

// The kind of a PDF annotation given its parsed subject; nothing when the
// editor does not read it.
std::optional<QString> _kind_from_annot(const PdfAnnotation& annotation,
                                        const QMap<QString, QString>& metadata);
std::optional<QString> _kind_from_annot(const PdfAnnotation& annotation);

// The primary colour (#rrggbb) of a PDF annotation given its parsed subject.
QString _annotation_color(const PdfAnnotation& annotation, const QMap<QString, QString>& metadata);

// Every editable record of the document, page by page in annotation order,
// each with a fresh id. Headings and date-stamp parts are not read.
std::vector<AnnotationModel> load_models_from_pdf(const PdfDocument& document);

// The page's annotations that writing replaces: every supported type except
// heading and page-number annotations.
std::vector<PdfAnnotation> _supported_annotations(const PdfPage& page);
void _delete_supported_annotations(PdfPage& page);

// Border width (at least 0.1) and, for a dashed style, its dash array.
void _set_pdf_border(PdfAnnotation& annotation, double width, const QString& line_style);

// Annotations written onto one page whose appearances the library generates
// together, once all the page's records are written.
struct PendingAppearances {
    std::vector<PdfAnnotation> annotations;
    // Notes with the rectangle their record asks for: the library moves a
    // note's rectangle to its icon.
    std::vector<std::pair<PdfAnnotation, QRectF>> notes;
};

// Writes one record onto its page. Kinds without a PDF form, and a freehand
// record without a stroke of two points, write nothing. Texts are drawn by
// `writer` (whose font the caller finishes before saving), or by a writer of
// its own when none is given. Other appearances are generated at once, or
// later by _generate_appearances when `pending` is given.
void _add_model_to_pdf(PdfPage& page, const AnnotationModel& model,
                       text_appearance::AppearanceWriter* writer = nullptr, PendingAppearances* pending = nullptr);
// The main Circle, two Lines and up to three FreeTexts of a date stamp, given
// its rectangle in page points and its colour.
void _add_date_stamp_to_pdf(PdfPage& page, const AnnotationModel& model, const QRectF& pdf_rect,
                            const QColor& rgb, text_appearance::AppearanceWriter* writer = nullptr,
                            PendingAppearances* pending = nullptr);
// Generates the appearances of the annotations written onto `page`, in one
// pass over the page, and empties `pending`.
void _generate_appearances(PdfPage& page, PendingAppearances& pending);

// ".{stem}.quillfern_tmp.pdf" beside the PDF.
inline constexpr const char* TEMP_SUFFIX = ".quillfern_tmp.pdf";
QString temporary_save_path(const QString& pdf_path);

// Rewrites the PDF in place with `models` as its editable annotations: the
// supported annotations of every page are replaced, the result is saved in
// full to the temporary file beside it (a link's target is written) and,
// once it reads back, renamed over the PDF in one step. The temporary file is
// removed in every case; on a failure the PDF is unchanged. Returns the
// records read back from the saved file. Throws PdfEngineError (the PDF) or
// FileError (the file: read-only, no space, a protection that cannot be kept).
std::vector<AnnotationModel> save_models_in_place(const QString& pdf_path,
                                                  const std::vector<AnnotationModel>& models);

} // namespace annotation_model
