#pragma once

// Reading a PDF's annotations into records and writing records back into the PDF
// in place.

#include "core/annotation_model.h"
#include "core/pdf_engine.h"
#include "core/text_appearance.h"

#include <QColor>
#include <QMap>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace annotation_model {

// The only annotation types read, and the only ones deleted before writing.
inline constexpr std::array<PdfAnnotType, 6> SUPPORTED_ANNOT_TYPES = {
    PdfAnnotType::Text,   PdfAnnotType::FreeText, PdfAnnotType::Line,
    PdfAnnotType::Square, PdfAnnotType::Circle,   PdfAnnotType::Ink};

bool is_supported_annot_type(PdfAnnotType type);

// The kind of a PDF annotation given its parsed subject; nothing when the
// editor does not read it.
std::optional<QString> _kind_from_annot(const PdfAnnotation& annotation,
                                        const QMap<QString, QString>& metadata);
std::optional<QString> _kind_from_annot(const PdfAnnotation& annotation);

// The primary colour (#rrggbb) of a PDF annotation given its parsed subject.
QString _annotation_color(const PdfAnnotation& annotation, const QMap<QString, QString>& metadata);

// The record read from one annotation of page `page`; nothing when the
// editor does not read it. The id is fresh.
std::optional<AnnotationModel> _model_from_annotation(const PdfAnnotation& annotation, int page);

// Whether the editor wrote the annotation: its subject is the editor's.
bool is_editor_subject(const QString& subject);

// Every editable record of the document, page by page in annotation order,
// each with a fresh id. Headings and date-stamp parts are not read.
std::vector<AnnotationModel> load_models_from_pdf(const PdfDocument& document);

// The page's annotations that writing replaces or keeps: every supported
// type except heading and page-number annotations.
std::vector<PdfAnnotation> _supported_annotations(const PdfPage& page);

// Border width (at least 0.1) and, for a dashed style, its dash array.
void _set_pdf_border(PdfAnnotation& annotation, double width, const QString& line_style);

// Annotations written onto one page whose appearances the library generates
// together, once all the page's records are written.
struct PendingAppearances {
    std::vector<PdfAnnotation> annotations;
    // Generated appearances painted translucent: fills, strokes.
    struct Opacity {
        PdfAnnotation annotation;
        double fill;
        double stroke;
    };
    std::vector<Opacity> opacities;
};

// Writes one record onto its page. Kinds without a PDF form, and a freehand
// record without a stroke of two points, write nothing. Texts are drawn by
// `writer` (whose font the caller finishes before saving), or by a writer of
// its own when none is given. Other appearances are generated at once, or
// later by _generate_appearances when `pending` is given. `existing`, the
// annotation the record was read from, is rewritten in place: it keeps its
// object (so popups and replies still point to it), its author and its
// dates, and takes the record's geometry, colours, text and subject.
// A date stamp rewritten in place reuses `existing_parts` (its lines and
// bands) for its own and deletes those left over.
void _add_model_to_pdf(PdfPage& page, const AnnotationModel& model,
                       text_appearance::AppearanceWriter* writer = nullptr, PendingAppearances* pending = nullptr,
                       PdfAnnotation* existing = nullptr, std::vector<PdfAnnotation>* existing_parts = nullptr);
// The main Circle, two Lines and up to three FreeTexts of a date stamp, given
// its rectangle in page points and its colour; the Circle rewrites
// `existing` in place when given, the Lines and FreeTexts those of
// `existing_parts`, the rest of which are deleted.
void _add_date_stamp_to_pdf(PdfPage& page, const AnnotationModel& model, const QRectF& pdf_rect,
                            const QColor& rgb, text_appearance::AppearanceWriter* writer = nullptr,
                            PendingAppearances* pending = nullptr, PdfAnnotation* existing = nullptr,
                            std::vector<PdfAnnotation>* existing_parts = nullptr);
// Generates the appearances of the annotations written onto `page`, in one
// pass over the page, and empties `pending`.
void _generate_appearances(PdfPage& page, PendingAppearances& pending);

// ".{stem}.quillfern_tmp.pdf" beside the PDF.
inline constexpr const char* TEMP_SUFFIX = ".quillfern_tmp.pdf";
QString temporary_save_path(const QString& pdf_path);

// Rewrites the PDF in place with `models` as its editable annotations: an
// annotation of another program whose record is as it was read stays as it
// is; one whose record changed, and every one of the editor's, is rewritten
// in place; records without an annotation are added and annotations without
// a record deleted. The result is saved in
// full to the temporary file beside it (a link's target is written) and,
// once it reads back, renamed over the PDF in one step. The temporary file is
// removed in every case; on a failure the PDF is unchanged. Returns the
// records read back from the saved file. Throws PdfEngineError (the PDF) or
// FileError (the file: read-only, no space, a protection that cannot be kept).
std::vector<AnnotationModel> save_models_in_place(const QString& pdf_path,
                                                  const std::vector<AnnotationModel>& models);

} // namespace annotation_model
