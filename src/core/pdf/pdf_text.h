#pragma once

// The text of a page as MuPDF's structured text reads it, with where each
// character stands, for finding, selecting, copying and indexing.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

// A page's text in reading order: each line ends with '\n'. boxes[i] is where
// text[i] stands on the page (points, page space as displayed); both UTF-16
// halves of a character outside the BMP share its box, and a line end has a
// null box.
struct PdfPageText {
    QString text;
    std::vector<QRectF> boxes;
    // Areas of the page covered by images (only when asked for).
    std::vector<QRectF> image_areas;

    bool empty() const { return text.trimmed().isEmpty(); }
    // The index of the character at `point`, or -1. With `nearest`, the
    // closest character instead (by distance to its box), -1 only for a page
    // without text.
    int index_at(const QPointF& point, bool nearest = false) const;
    // The boxes of text[from … to), one rectangle per run on a line.
    std::vector<QRectF> rects(int from, int to) const;
};
