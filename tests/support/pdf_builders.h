#pragma once

// Test-only PDF content made with MuPDF's own calls: pages with text,
// annotations as another program writes them, links between pages.

#include "core/pdf_engine.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace pdf_builders {

// Appends a page of `size` points with /Rotate `rotation` and, when `text`
// is not empty, that text in Helvetica 24 (Latin-1) near its top-left
// corner. Returns the new page's index.
int append_test_page(PdfDocument& document, const QSizeF& size, int rotation = 0, const QString& text = {});
// Appends a page of `size` points whose contents show `text` laid out in
// `box` (points, origin top left) at `font_size`, in an embedded subset of
// the program's Japanese face with a ToUnicode map, as page text every
// reader extracts (not an annotation). Returns the new page's index.
int append_text_page(PdfDocument& document, const QSizeF& size, const QString& text, const QRectF& box,
                     double font_size = 12.0);
// Adds an annotation to a page from the source text of a PDF dictionary,
// exactly as written ("<< /Type /Annot /Subtype /Square /Rect [...] >>"),
// the way another program would; /P is set, no appearance is made.
// Returns its object number. A PdfPage of that page loaded before does
// not see it; load the page again after dropping every handle to it.
int add_raw_annotation(PdfDocument& document, int page_index, const QByteArray& dictionary);
// Adds a link on a page to another page of the same document, as a /Dest
// (`as_action` false) or a GoTo action.
void add_test_link(PdfDocument& document, int page_index, const QRectF& rect, int target_page, bool as_action = false);

} // namespace pdf_builders
