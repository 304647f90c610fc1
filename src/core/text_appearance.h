#pragma once

#include "core/pdf_engine.h"
#include "core/text_font.h"

#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Appearances of the texts this program writes into PDFs (text boxes, stamps,
// date stamp bands, headings, page numbers): the text is laid out here, with
// Japanese broken between characters, made smaller until every character lies
// inside its box, and drawn in an embedded subset of the PDF library's
// Japanese face, so every reader shows the same lines in the same place.
namespace text_appearance {

enum class Align { Left = 0, Center = 1, Right = 2 };

// The smallest size a text is made to fit at; a text that does not fit even
// then is cut at its box.
inline constexpr double MIN_FONT_SIZE = 0.25;

// How a text is set in its box.
struct TextStyle {
    double font_size = 12.0; // wanted size in points, made smaller where needed
    QColor color = Qt::black;
    Align align = Align::Left;
    bool center_vertically = false;
    // Break lines to the box's width; otherwise each paragraph is one line.
    bool wrap = true;
    bool bold = false;
    QMarginsF padding; // between the box's edges and the text
    // When above 0, no line is wider than this (a shape narrower than its box).
    double max_line_width = 0.0;
};

// What is drawn under the text.
struct FrameStyle {
    std::optional<QColor> fill;
    std::optional<QColor> border;
    double border_width = 0.0;
    std::vector<double> dash;
    double corner_radius = 0.0;
};

struct Line {
    QString text;
    double width = 0.0; // points, at the layout's size
};

struct Layout {
    double font_size = 0.0;
    std::vector<Line> lines;
    // The lines' em boxes (ascent to descent, at the layout's size) fill
    // this height: the first line's top to the last line's bottom.
    double height = 0.0;
    bool fits = true; // false when even MIN_FONT_SIZE overflows the box
};

// Width of a character in thousandths of the font size.
using Advance = std::function<int(char32_t)>;

// Breaks one paragraph (no line breaks in it) into lines no wider than
// `max_width` (thousandths of the size): at spaces, and between characters
// where Japanese or Chinese text is involved, never before closing
// punctuation or small kana nor after opening brackets. A word wider than a
// line is broken between its characters. Spaces at a line's end are dropped.
QStringList break_paragraph(const QString& paragraph, double max_width, const Advance& advance);

// Lays `text` out in a box of `box` points with the font's metrics.
Layout lay_out(const QString& text, const QSizeF& box, const TextStyle& style, const TextFont& font);

// Where a line of a layout sits in its box: x from the box's left edge and
// the baseline's distance from the box's top, points.
struct PlacedLine {
    QString text;
    double x = 0.0;
    double baseline = 0.0;
};
std::vector<PlacedLine> place(const Layout& layout, const QSizeF& box, const TextStyle& style, const TextFont& font);

// A number as content streams write it: at most three decimals, no
// trailing zeros; and a colour as the three operands of "rg" or "RG".
QByteArray pdf_number(double value);
QByteArray pdf_rgb(const QColor& color);

// Bold text is drawn by stroking the glyph outlines too, with a pen this
// fraction of the font size wide.
inline constexpr double BOLD_STROKE = 0.03;

// The text as the written appearance shows it in a box of `box` points: the
// glyph outlines at their places, y downwards from the box's top-left
// corner. Fill it (and, for a bold style, stroke it at BOLD_STROKE × the
// layout's size) to paint what readers show.
QPainterPath text_outline(const QString& text, const QSizeF& box, const TextStyle& style, const TextFont& font,
                          Layout* layout = nullptr);

// Draws texts as annotation appearances in one document, all in one
// embedded font subset. Use one writer for one document: draw every text,
// then finish() before the document is saved.
class AppearanceWriter {
public:
    // With the PDF library's Japanese face.
    AppearanceWriter();
    explicit AppearanceWriter(std::shared_ptr<const TextFont> font);

    // False when no face is available (a library built without it).
    bool can_draw() const { return m_font != nullptr; }

    // Lays out `text` in the annotation's rectangle and makes it the
    // annotation's appearance, with the frame under it; `fill_opacity`
    // applies to the frame's fill only, the border and the text stay
    // opaque. Set the annotation's other properties first. Returns the
    // layout drawn.
    Layout draw(PdfPage& page, PdfAnnotation& annotation, const QString& text, const TextStyle& style,
                const FrameStyle& frame = {}, std::optional<double> fill_opacity = std::nullopt);

    // Writes the font, holding the glyphs drawn, into the document. Nothing
    // to do when nothing was drawn.
    void finish();

    // For texts drawn elsewhere in the document (page contents) in the same
    // subset: the font's object, reserved on first use, and the codes that
    // show `text` (hex, for "<…> Tj"), its glyphs recorded for finish(), with
    // its advance in thousandths of the font size.
    int font_xref(PdfPage& page);
    QByteArray show(const QString& text, int* advance = nullptr);

private:
    struct Used {
        TextFont::Glyph glyph;
        QString text;
    };
    std::shared_ptr<const TextFont> m_font;
    std::optional<PdfPage> m_page; // a page of the document drawn into
    int m_font_xref = 0;
    std::map<int, Used> m_used; // by glyph index
};

} // namespace text_appearance
