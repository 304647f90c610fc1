#pragma once

// PdfPrintout: a print written as a new PDF by the engine itself, each page's
// own drawing (contents and annotations, text staying text) placed on a
// sheet of paper; a page the PDF writer cannot copy faithfully is put on its
// sheet as pictures instead.

#include "core/pdf/pdf_document.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <map>
#include <vector>

class QIODevice;

// Where a page lands on its sheet, in points with the origin at the sheet's
// top-left corner: a point p of the page (its space as displayed) lands at
// p × scale + offset, and only what falls in `clip` is printed.
struct PrintoutPlacement {
    double scale = 1.0;
    QPointF offset;
    QRectF clip;
};

// The pictures a printout needed for pages it could not copy as drawing.
struct PrintoutRenders {
    int count = 0;       // pictures rendered (bands)
    qint64 largest = 0;  // pixels of the largest of them
};

// A new PDF of sheets, all of one paper size, built in memory and written
// whole. Move-only.
class PdfPrintout {
public:
    explicit PdfPrintout(const QSizeF& paper);

    // Adds a sheet showing page `index` of `document` with its annotations.
    // The page is copied as drawing unless it uses what the PDF writer would
    // lose or misplace (Type 3 fonts, fonts it cannot embed, vertical text,
    // invisible text, shadings, tiling patterns, clips by stroke or image
    // mask); such a page is rendered at `dpi` in bands of at most
    // `band_pixels` pixels and put on the sheet as pictures (counted in
    // `renders`). Returns whether the page was copied as drawing.
    bool add_sheet(const PdfDocument& document, int index, const PrintoutPlacement& placement, double dpi,
                   qint64 band_pixels, PrintoutRenders& renders);
    int sheet_count() const { return m_doc.page_count(); }
    // Writes the PDF.
    void write_to(QIODevice& device);

private:
    void _note_glyphs(void* glyphs);

    PdfDocument m_doc;
    QSizeF m_paper;
    // What characters the glyphs copied are, by font (object number) and
    // glyph: the writer's own guess from a font's character map is wrong
    // for a subset font (most Japanese ones).
    std::map<int, std::map<int, std::vector<int>>> m_glyph_texts;
};
