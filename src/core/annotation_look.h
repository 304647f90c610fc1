#pragma once

// What a record looks like on the page, in points: its texts with their
// frames, its note icon and the opacity of its fills. The PDF writer draws
// this and the editor paints the same, so both show one picture.

#include "core/annotation_model.h"
#include "core/text_appearance.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace annotation_look {

// The record's rectangle on the page, points.
QRectF page_rect(const AnnotationModel& model);

// The text colour: `color`, normalised, else the default red.
QColor text_color(const AnnotationModel& model);

// One text of a record set in a box of the page.
struct BoxText {
    QRectF box; // page points
    QString text;
    text_appearance::TextStyle style;
    text_appearance::FrameStyle frame;
    // Opacity of the frame's fill; the border and the text are opaque.
    std::optional<double> fill_opacity;
};

// A text box's text; a stamp's text in its frame; a date stamp's non-empty
// bands. Nothing for the other kinds.
std::vector<BoxText> box_texts(const AnnotationModel& model);

// The note's icon, NOTE_ICON_SIZE points square, y downwards from its
// top-left corner (the record's): a sheet with a folded corner and three
// lines of writing.
struct NoteIcon {
    QPainterPath sheet;
    QPainterPath fold;
    QPainterPath lines;
    QColor body;   // sheet colour, opaque; the fold is a shade darker
    QColor pen;    // outline and lines
    double pen_width = 1.0;
    double body_opacity = 1.0;
};
NoteIcon note_icon(const AnnotationModel& model);

// How opaque a kind's fills are: rectangles and ellipses at the record's
// opacity, a stamp's body at least 0.1, a note's at least 0.15; highlights,
// stroke and fill alike, at least 0.05. Outlines, lines and texts are opaque.
double fill_opacity(const AnnotationModel& model);

} // namespace annotation_look
