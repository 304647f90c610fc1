#pragma once

// The annotation editor's rules as pure functions: the kinds and what each one
// is, the style the controls stand for, and the record a drag, a click, a date
// stamp placement or a style change makes.

#include "core/annotation_model.h"
#include "core/date_stamp_templates.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

enum class AnnotationKind { Text, Note, Highlight, Rect, Ellipse, Arrow, Freehand, Stamp, DateStamp, Unknown };

// The kind a record's `kind` or a tool name stands for: the one place kind
// names are compared.
AnnotationKind annotation_kind(const QString& name);
QString annotation_kind_name(AnnotationKind kind);

// The label of a kind as the selection shows it ("四角" for "rect"); an
// unknown kind is shown as itself.
QString annotation_kind_label(const QString& kind);
// Kinds whose contents the user edits (double-click, "内容").
bool annotation_kind_has_contents(const QString& kind);
// Drawn with the line style: rectangles, ellipses, arrows and freehand lines.
bool is_shape_kind(AnnotationKind kind);
// Placed by a click: texts, notes, stamps and date stamps.
bool is_click_kind(AnnotationKind kind);
// Drawn by a drag: the shapes and highlights.
bool is_drag_kind(AnnotationKind kind);

inline const QString DEFAULT_FILL_COLOR = QStringLiteral("#fff2cc");
inline const QString DEFAULT_HIGHLIGHT_COLOR = QStringLiteral("#fff200");

// What the editor's style controls hold; the defaults stand where a control is missing.
struct AnnotationStyle {
    QColor text_color = QColor(QString::fromLatin1(annotation_model::DEFAULT_COLOR));
    int font_size = 12;
    QColor line_color = QColor(QString::fromLatin1(annotation_model::DEFAULT_COLOR));
    double line_width = 2.0;
    QString line_style = QStringLiteral("solid");
    QString arrow_style = QStringLiteral("end");
    bool fill_enabled = false;
    QColor fill_color = QColor(DEFAULT_FILL_COLOR);
    int opacity = 100;
    QColor highlight_color = QColor(DEFAULT_HIGHLIGHT_COLOR);
    double highlight_width = 14.0;
};

// The records below have every field but `id`, which the caller gives.

// The record a drag from `start` to `end` (scene units) draws on `page`;
// `free_points` is the freehand path. Nothing for a drag too short to draw or
// a kind that is not drawn.
std::optional<AnnotationModel> record_for_drag(const QString& kind, const QPointF& start, const QPointF& end,
                                               const QList<QPointF>& free_points, const AnnotationStyle& style,
                                               int page);

// The box a click places a text, a note or a stamp in, scene units; nothing
// for other kinds.
std::optional<QSizeF> click_size(const QString& kind);
// The record a click at `position` places with the entered `text` (trimmed);
// nothing when the kind is not placed this way or the text is blank.
std::optional<AnnotationModel> record_for_click(const QString& kind, const QPointF& position, const QString& text,
                                                const AnnotationStyle& style, int page);

// The side of a date stamp's square in scene units.
double date_stamp_side(const DateStampInstance& stamp);
// The record of `stamp` placed with its top-left corner at `position`.
AnnotationModel record_for_date_stamp(const DateStampInstance& stamp, const QPointF& position, int page);
// Takes an edited stamp into its record: the stamp, its colour (when given),
// font size and side.
void take_date_stamp(AnnotationModel& model, const DateStampInstance& stamp);

// Gives the record the style's values its kind shows; the rest stays.
void restyle(AnnotationModel& model, const AnnotationStyle& style);
