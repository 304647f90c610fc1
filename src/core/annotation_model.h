#pragma once

// One editable annotation as the editor holds it, its kinds and constants, and the
// texts and values of its subject and style fields.

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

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
// Whether two records say the same thing: every field but `id` equal.
bool same_record(const AnnotationModel& a, const AnnotationModel& b);
} // namespace annotation_model

namespace annotation_model {

inline constexpr const char* HEADING_PAGE_PREFIX = "QuillFernHPN|";
inline constexpr const char* DATE_STAMP_PART_PREFIX = "QuillFernDateStampPart|";
inline constexpr const char* ANNOT_TITLE = "QuillFern";
inline constexpr const char* SUBJECT_PREFIX = "QuillFern|";
inline constexpr const char* LEGACY_SUBJECT_PREFIX = "QuillFern:";
inline constexpr double MIN_ITEM_SIZE = 24.0;
inline constexpr double SCALE = 1.35; // scene units per PDF point
inline constexpr const char* DEFAULT_COLOR = "#d32f2f";
// Side of a note's icon on the page, points: what readers show and the
// editor draws at the record's top-left corner.
inline constexpr double NOTE_ICON_SIZE = 20.0;
// The smallest size of a note read from a PDF, scene units.
inline constexpr double NOTE_MIN_WIDTH = 180.0;
inline constexpr double NOTE_MIN_HEIGHT = 105.0;
// Font sizes read from a subject or written are kept within ±MAX_FONT_SIZE.
inline constexpr int MAX_FONT_SIZE = 1'000'000;

inline const QStringList ANNOTATION_KINDS = {
    QStringLiteral("text"),   QStringLiteral("note"),     QStringLiteral("highlight"),
    QStringLiteral("rect"),   QStringLiteral("ellipse"),  QStringLiteral("arrow"),
    QStringLiteral("freehand"), QStringLiteral("stamp"), QStringLiteral("date_stamp")};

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

// The value as a finite number, or nothing. Texts are read in the C locale
// with surrounding white space allowed.
std::optional<double> number_from(const QVariant& value);

// The value as a number truncated toward zero and clamped to 0..100; the
// default, unchanged, when the value is not a number.
int _clamp_percent(const QVariant& value, int default_value = 100);
int _clamp_percent(const std::optional<int>& value, int default_value = 100);

// The value as a finite number; the default when it is missing or not one.
double _float_value(const QVariant& value, double default_value);
double _float_value(const std::optional<double>& value, double default_value);

} // namespace annotation_model
