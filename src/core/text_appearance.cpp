/*
 * Breaks text into lines that fit a box, choosing a font size on the way, and turns the result
 * into PDF operators or a painter path. lay_out picks size and lines, place gives each line its
 * position, and both draw and text_outline go through that pair, so the two outputs agree. Glyph
 * measures are in thousandths of the font size, and box measures in the box's own units. An
 * AppearanceWriter collects the glyphs of its draw calls under one reserved font object, which
 * finish fills in; finish therefore belongs after the last draw.
 */
#include "core/text_appearance.h"

#include <QCryptographicHash>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <set>

namespace text_appearance {

namespace {

// Characters a line may not start with: closing brackets and punctuation,
// small kana, the prolonged sound mark and iteration marks.
const std::u32string NO_LINE_START = U")]}>,.:;!?%"
                                     U"、。，．・：；？！ー―‐〜～）」』】〕〉》〙〗｝］’”»"
                                     U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ々〻ゝゞヽヾ゛゜";
// Characters a line may not end with: opening brackets.
const std::u32string NO_LINE_END = U"([{<（「『【〔〈《〘〖｛［‘“«";

bool contains(const std::u32string& set, char32_t c)
{
    return set.find(c) != std::u32string::npos;
}

// The ideographic space U+3000 is not counted here: it falls in the is_cjk range, so it allows a
// break but is not trimmed from a line's end.
bool is_space(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0xA0;
}

// Text set without spaces between words: Japanese, Chinese, full-width forms.
bool is_cjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x20000;
}

// The prohibitions are tested first and so win over the CJK rule: no break comes before "。" even
// after a kanji. In "a b" the only break lies between the space and "b".
bool may_break_between(char32_t before, char32_t after)
{
    if (contains(NO_LINE_START, after) || contains(NO_LINE_END, before)) {
        return false;
    }
    if (is_space(after)) {
        return false; // spaces stay with the text before them
    }
    return is_space(before) || is_cjk(before) || is_cjk(after);
}

// A run of characters with no permitted break inside. Only width minus trailing has to fit on a
// line, because the spaces at a line's end are trimmed.
struct Unit {
    std::u32string chars;
    double width = 0;    // all of it
    double trailing = 0; // of its spaces at the end
};

// "ab cd" gives the units "ab " and "cd"; an empty paragraph gives none. The empty() test comes
// first so that paragraph[i - 1] is not read at i = 0.
std::vector<Unit> units_of(const std::u32string& paragraph, const Advance& advance)
{
    std::vector<Unit> units;
    for (size_t i = 0; i < paragraph.size(); ++i) {
        const char32_t c = paragraph[i];
        if (units.empty() || may_break_between(paragraph[i - 1], c)) {
            units.emplace_back();
        }
        Unit& unit = units.back();
        const double w = advance(c);
        unit.chars += c;
        unit.width += w;
        // A later non-space resets the count: in "a )" no break is allowed before the bracket, so
        // the space lies inside the unit and counts as content.
        unit.trailing = is_space(c) ? unit.trailing + w : 0;
    }
    return units;
}

// Not QString::fromUcs4, which takes a leading U+FEFF for a byte-order mark
// and drops it.
QString text_of(const std::u32string& chars)
{
    QString text;
    text.reserve(qsizetype(chars.size()));
    for (const char32_t c : chars) {
        text.append(QChar::fromUcs4(c));
    }
    return text;
}

std::u32string trimmed_right(std::u32string chars)
{
    while (!chars.empty() && is_space(chars.back())) {
        chars.pop_back();
    }
    return chars;
}

// Paragraphs of a text: its lines, with tabs as spaces.
std::vector<std::u32string> paragraphs_of(const QString& text)
{
    QString normal = text;
    // The pair must go before the lone carriage return below, or one Windows line end would become
    // two paragraphs.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar separator : {QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x0B), QChar(0x0C)}) {
        normal.replace(separator, QLatin1Char('\n'));
    }
    // Done before the control characters are filtered out, which would otherwise drop the tab and
    // join the words around it.
    normal.replace(QLatin1Char('\t'), QLatin1Char(' '));
    std::vector<std::u32string> paragraphs;
    // The split keeps empty parts, so blank lines survive as empty paragraphs and an empty text
    // still gives one.
    for (const QString& line : normal.split(QLatin1Char('\n'))) {
        std::u32string chars;
        for (const char32_t c : line.toUcs4()) {
            if (c >= 0x20 && c != 0x7F) {
                chars += c;
            }
        }
        paragraphs.push_back(std::move(chars));
    }
    return paragraphs;
}

double width_of(const std::u32string& chars, const Advance& advance)
{
    double width = 0;
    for (const char32_t c : chars) {
        width += advance(c);
    }
    return width;
}

// Fills lines greedily, unit by unit. With letters 500 wide, spaces 250 and a limit of 1000, "ab
// cd" gives "ab" and "cd": the first unit is 1250 wide but only 1000 of it is content, and adding
// "cd" would reach 2250.
std::vector<std::u32string> break_chars(const std::u32string& paragraph, double max_width, const Advance& advance)
{
    std::vector<std::u32string> lines;
    std::u32string line;
    double line_width = 0; // with its trailing spaces
    const auto push = [&] {
        lines.push_back(trimmed_right(line));
        line.clear();
        line_width = 0;
    };
    for (const Unit& unit : units_of(paragraph, advance)) {
        const double content = unit.width - unit.trailing;
        if (!line.empty() && line_width + content > max_width) {
            push();
        }
        // A unit this wide always finds the line empty, since the test above has just pushed
        // whatever was there. Its last piece stays in the line, so the next unit can follow on it.
        if (line.empty() && content > max_width) {
            // Too wide for any line: broken between its characters.
            for (const char32_t c : unit.chars) {
                const double w = advance(c);
                // Spaces before a character stop trailing: they count.
                if (!line.empty() && !is_space(c) && line_width + w > max_width) {
                    // Pushing needs a non-empty line, so a character wider than the limit still
                    // gets a line of its own, even at a limit of 0.
                    push();
                }
                line += c;
                line_width += w;
            }
            continue;
        }
        line += unit.chars;
        line_width += unit.width;
    }
    // An empty paragraph yields one empty line and so keeps its height in the block.
    if (!line.empty() || lines.empty()) {
        push();
    }
    return lines;
}

} // namespace

// max_width is in the units that advance returns. Line separators are not split here; lay_out does
// that beforehand through paragraphs_of.
QStringList break_paragraph(const QString& paragraph, double max_width, const Advance& advance)
{
    QStringList lines;
    for (const std::u32string& line : break_chars(paragraph.toStdU32String(), max_width, advance)) {
        lines << text_of(line);
    }
    return lines;
}

// Tries the wanted size first and shrinks only when the text does not fit, never below
// MIN_FONT_SIZE. Text still too large at that size is returned whole, with fits false.
Layout lay_out(const QString& text, const QSizeF& box, const TextStyle& style, const TextFont& font)
{
    // A character the face lacks is measured with the missing glyph, the same one that show and
    // text_outline put in its place, so measured and drawn widths agree.
    const Advance advance = [&font](char32_t c) {
        const std::optional<TextFont::Glyph> glyph = font.glyph(c);
        return glyph ? glyph->advance : font.missing_glyph().advance;
    };
    double avail_w = std::max(0.0, box.width() - style.padding.left() - style.padding.right());
    // Limits only the width used for breaking and fitting; place still aligns lines within the
    // full padded width.
    if (style.max_line_width > 0) {
        avail_w = std::min(avail_w, style.max_line_width);
    }
    const double avail_h = std::max(0.0, box.height() - style.padding.top() - style.padding.bottom());
    // Descent is taken as negative, so this is the full height of one line: 880 and -120 give
    // 1000.
    const double em = font.ascent() - font.descent();
    const double line_height = font.line_height();
    // A size that is infinite or not a number becomes 12, so the size arithmetic below starts from
    // a finite value.
    const double wanted = std::max(MIN_FONT_SIZE, std::isfinite(style.font_size) ? style.font_size : 12.0);
    // Small rounding of the readers must not push a fitting line over the edge.
    const double slack = 1e-6;

    const std::vector<std::u32string> paragraphs = paragraphs_of(text);
    Layout layout;
    bool any = false;
    for (const std::u32string& p : paragraphs) {
        any = any || !trimmed_right(p).empty();
    }
    // Text of nothing but blanks gets a size and no lines, so place returns nothing and draw
    // writes no text block.
    if (!any) {
        layout.font_size = wanted;
        return layout;
    }

    // Wrapping depends on the size, so the lines are broken anew for each size tried. The width is
    // converted to glyph units: 100 at size 10 is 10000.
    const auto lines_at = [&](double size) {
        std::vector<std::u32string> lines;
        for (const std::u32string& p : paragraphs) {
            if (style.wrap) {
                for (std::u32string& line : break_chars(p, avail_w * 1000.0 / size, advance)) {
                    lines.push_back(std::move(line));
                }
            } else {
                lines.push_back(trimmed_right(p));
            }
        }
        return lines;
    };
    // The first line takes its full height and each further one a line height: with 1000 and 1200,
    // three lines at size 10 need (2 * 1200 + 1000) * 10 / 1000 = 34.
    const auto block_height = [&](size_t n, double size) { return ((double(n) - 1) * line_height + em) * size / 1000.0; };
    // Widths are checked even for wrapped lines, because a single character can be wider than the
    // box.
    const auto fits = [&](const std::vector<std::u32string>& lines, double size) {
        if (block_height(lines.size(), size) > avail_h + slack) {
            return false;
        }
        for (const std::u32string& line : lines) {
            if (width_of(line, advance) * size / 1000.0 > avail_w + slack) {
                return false;
            }
        }
        return true;
    };

    double size = wanted;
    if (!style.wrap) {
        // Without wrapping the lines do not depend on the size, so the argument has no effect and
        // the fitting size can be computed directly.
        const std::vector<std::u32string> lines = lines_at(1000.0);
        double widest = 0;
        for (const std::u32string& line : lines) {
            widest = std::max(widest, width_of(line, advance));
        }
        // Guards the division when every glyph shown has no width.
        if (widest > 0) {
            size = std::min(size, avail_w * 1000.0 / widest);
        }
        size = std::min(size, avail_h * 1000.0 / ((double(lines.size()) - 1) * line_height + em));
        // Down to hundredths, so the written size never rounds up past the fit.
        size = std::floor(size * 100.0) / 100.0;
    } else if (!fits(lines_at(size), size)) {
        // Bisects between the minimum, which is not itself tested here, and the wanted size, known
        // not to fit. low moves only to sizes that fit. A range of 8 drops below 0.01 after 10
        // halvings.
        double low = MIN_FONT_SIZE;
        double high = wanted;
        for (int i = 0; i < 24 && high - low > 0.01; ++i) {
            const double middle = (low + high) / 2;
            (fits(lines_at(middle), middle) ? low : high) = middle;
        }
        size = std::floor(low * 100.0) / 100.0;
    }
    // Rounding down or a box with no room can go below the minimum. The lines are then broken
    // again at the final size, and fits is judged on those.
    if (size < MIN_FONT_SIZE) {
        size = MIN_FONT_SIZE;
    }
    const std::vector<std::u32string> lines = lines_at(size);
    layout.font_size = size;
    layout.fits = fits(lines, size);
    for (const std::u32string& line : lines) {
        layout.lines.push_back({text_of(line), width_of(line, advance) * size / 1000.0});
    }
    layout.height = block_height(lines.size(), size);
    return layout;
}

// Positions are measured from the top left of the box with y downwards. The box, style and font
// must be those given to lay_out, or widths and heights will not match.
std::vector<PlacedLine> place(const Layout& layout, const QSizeF& box, const TextStyle& style, const TextFont& font)
{
    std::vector<PlacedLine> placed;
    const double s = layout.font_size;
    const double avail_w = std::max(0.0, box.width() - style.padding.left() - style.padding.right());
    const double avail_h = std::max(0.0, box.height() - style.padding.top() - style.padding.bottom());
    double top = style.padding.top();
    if (style.center_vertically) {
        // Negative when the text is too tall, so it then overflows equally above and below.
        top += (avail_h - layout.height) / 2;
    }
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const Line& line = layout.lines[i];
        double x = style.padding.left();
        if (style.align == Align::Center) {
            x += (avail_w - line.width) / 2;
        } else if (style.align == Align::Right) {
            x += avail_w - line.width;
        }
        // The baseline lies one ascent below the top of its line: with ascent 880, line height
        // 1200 and size 10, the second is 8.8 + 12 = 20.8 below the top.
        placed.push_back({line.text, x, top + (font.ascent() + double(i) * font.line_height()) * s / 1000.0});
    }
    return placed;
}

QPainterPath text_outline(const QString& text, const QSizeF& box, const TextStyle& style, const TextFont& font,
                          Layout* layout_out)
{
    const Layout layout = lay_out(text, box, style, font);
    const double s = layout.font_size / 1000.0;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const PlacedLine& line : place(layout, box, style, font)) {
        double x = line.x;
        for (const char32_t c : line.text.toUcs4()) {
            const std::optional<TextFont::Glyph> glyph = font.glyph(c);
            const TextFont::Glyph g = glyph ? *glyph : font.missing_glyph();
            QTransform to_box;
            // QTransform applies the last call first: the outline is scaled and flipped, as glyphs
            // have y upwards, and then moved to its place.
            to_box.translate(x, line.baseline);
            to_box.scale(s, -s);
            path.addPath(to_box.map(font.outline(g.index)));
            x += g.advance * s;
        }
    }
    if (layout_out) {
        *layout_out = layout;
    }
    return path;
}

// Fixed notation, because PDF numbers have no exponent form. The early return also keeps tiny
// negative values from becoming "-0".
QByteArray pdf_number(double value)
{
    if (std::abs(value) < 0.0005) {
        return "0";
    }
    QByteArray text = QByteArray::number(value, 'f', 3);
    // Three decimals are always written, so the point stops this loop before the whole part:
    // 100.000 becomes "100." and then "100".
    while (text.endsWith('0')) {
        text.chop(1);
    }
    if (text.endsWith('.')) {
        text.chop(1);
    }
    return text;
}

QByteArray pdf_rgb(const QColor& color)
{
    const QColor c = color.toRgb();
    return pdf_number(c.redF()) + ' ' + pdf_number(c.greenF()) + ' ' + pdf_number(c.blueF());
}

namespace {

QByteArray num(double value)
{
    return pdf_number(value);
}

QByteArray rgb(const QColor& color)
{
    return pdf_rgb(color);
}

// A rectangle with rounded corners as a path (Bézier quarter circles).
QByteArray rounded_rect(double x, double y, double w, double h, double r)
{
    // The clamp needs w and h not negative; frame_operators sees to that. A radius too large
    // becomes half the shorter side.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        return num(x) + ' ' + num(y) + ' ' + num(w) + ' ' + num(h) + " re\n";
    }
    // Distance of the control points from the ends of each quarter circle; a radius of 10 gives
    // 5.523. The path runs counter-clockwise with y upwards and carries no paint operator, which
    // the caller adds.
    const double k = r * 0.5523;
    const double x1 = x + w;
    const double y1 = y + h;
    QByteArray p;
    p += num(x + r) + ' ' + num(y) + " m\n";
    p += num(x1 - r) + ' ' + num(y) + " l\n";
    p += num(x1 - r + k) + ' ' + num(y) + ' ' + num(x1) + ' ' + num(y + r - k) + ' ' + num(x1) + ' ' + num(y + r) + " c\n";
    p += num(x1) + ' ' + num(y1 - r) + " l\n";
    p += num(x1) + ' ' + num(y1 - r + k) + ' ' + num(x1 - r + k) + ' ' + num(y1) + ' ' + num(x1 - r) + ' ' + num(y1) + " c\n";
    p += num(x + r) + ' ' + num(y1) + " l\n";
    p += num(x + r - k) + ' ' + num(y1) + ' ' + num(x) + ' ' + num(y1 - r + k) + ' ' + num(x) + ' ' + num(y1 - r) + " c\n";
    p += num(x) + ' ' + num(y + r) + " l\n";
    p += num(x) + ' ' + num(y + r - k) + ' ' + num(x + r - k) + ' ' + num(y) + ' ' + num(x + r) + ' ' + num(y) + " c\nh\n";
    return p;
}

QByteArray frame_operators(const QSizeF& box, const FrameStyle& frame, bool translucent_fill)
{
    const bool fill = frame.fill && frame.fill->isValid();
    const bool border = frame.border && frame.border->isValid() && frame.border_width > 0;
    if (!fill && !border) {
        return {};
    }
    // A stroke is centred on its path, so the path moves in by half the border: width 2 in a box
    // 100 wide runs from 1 to 99 and paints 0 to 100.
    const double inset = border ? frame.border_width / 2 : 0.0;
    const QByteArray path = rounded_rect(inset, inset, std::max(0.0, box.width() - 2 * inset),
                                         std::max(0.0, box.height() - 2 * inset), frame.corner_radius);
    // Colours, width and dash go out before the path, since PDF allows no such operators between
    // building a path and painting it.
    QByteArray ops;
    if (fill) {
        ops += rgb(*frame.fill) + " rg\n";
    }
    if (border) {
        ops += rgb(*frame.border) + " RG\n" + num(frame.border_width) + " w\n";
        if (!frame.dash.empty()) {
            ops += '[';
            for (size_t i = 0; i < frame.dash.size(); ++i) {
                ops += (i ? " " : "") + num(frame.dash[i]);
            }
            ops += "] 0 d\n";
        }
    }
    if (fill && translucent_fill) {
        // The fill alone under the translucent state, then the border.
        ops += "q\n/GS0 gs\n" + path + "f\nQ\n";
        if (border) {
            // Painting used up the path, so it is written again for the stroke. This comes after
            // Q, so the border stays outside the translucent state.
            ops += path + "S\n";
        }
        return ops;
    }
    ops += path;
    ops += fill && border ? "B\n" : fill ? "f\n" : "S\n";
    return ops;
}

// Codes are two bytes wide, so each takes exactly four digits: 26 becomes "001A".
QByteArray hex4(int code)
{
    return QByteArray::number(code & 0xffff, 16).rightJustified(4, '0').toUpper();
}

} // namespace

AppearanceWriter::AppearanceWriter()
    : AppearanceWriter(TextFont::japanese())
{
}

AppearanceWriter::AppearanceWriter(std::shared_ptr<const TextFont> font)
    : m_font(std::move(font))
{
}

// Lays out the text, writes the frame and then the lines over it, and hands the content to the
// annotation. The returned layout tells the caller the size used and whether the text fitted.
Layout AppearanceWriter::draw(PdfPage& page, PdfAnnotation& annotation, const QString& text, const TextStyle& style,
                              const FrameStyle& frame, std::optional<double> fill_opacity)
{
    if (!m_font) {
        throw PdfEngineError(QStringLiteral("ValueError"), QStringLiteral("no font for text appearances"));
    }
    // Called for its effect: it makes sure that m_font_xref is set before the resources below
    // refer to it.
    font_xref(page);
    const QSizeF box = annotation.rect().size();
    const Layout layout = lay_out(text, box, style, *m_font);
    const double s = layout.font_size;
    const bool translucent = fill_opacity && *fill_opacity < 1.0;

    QByteArray content = "q\n";
    content += frame_operators(box, frame, translucent);
    if (!layout.lines.empty()) {
        content += "BT\n/F0 " + num(s) + " Tf\n" + rgb(style.color) + " rg\n";
        // Bold is made by filling and also stroking the glyphs in the text colour, with a stroke
        // that grows with the size. The layout does not count the extra width.
        if (style.bold) {
            content += "2 Tr\n" + rgb(style.color) + " RG\n" + num(s * BOLD_STROKE) + " w\n";
        }
        for (const PlacedLine& line : place(layout, box, style, *m_font)) {
            const QByteArray codes = show(line.text);
            // Tm sets an absolute position, so lines do not build on each other. PDF has y
            // upwards: a baseline 20.8 below the top of a box 50 high is written as 29.2.
            content += "1 0 0 1 " + num(line.x) + ' ' + num(box.height() - line.baseline) + " Tm\n<" + codes
                + "> Tj\n";
        }
        content += "ET\n";
    }
    content += "Q\n";

    PdfAppearanceResources resources;
    if (!layout.lines.empty()) {
        resources.fonts.emplace_back("F0", m_font_xref);
    }
    // The same condition made frame_operators use GS0, so the two must change together.
    if (translucent) {
        resources.fill_opacity = std::max(0.0, *fill_opacity);
    }
    annotation.set_appearance(content, resources);
    return layout;
}

// The object is reserved once, through the first page drawn on, and its number is reused for later
// pages; these must therefore belong to the same document.
int AppearanceWriter::font_xref(PdfPage& page)
{
    if (!m_page) {
        m_page = page;
        m_font_xref = m_page->reserve_object();
    }
    return m_font_xref;
}

// Besides encoding the text, this records its glyphs for the subset. Text shown in this font by
// another route would be absent from what finish writes.
QByteArray AppearanceWriter::show(const QString& text, int* advance)
{
    QByteArray codes;
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        const std::optional<TextFont::Glyph> glyph = m_font->glyph(c);
        const TextFont::Glyph g = glyph ? *glyph : m_font->missing_glyph();
        codes += hex4(g.code);
        width += g.advance;
        if (glyph) {
            m_used.emplace(g.index, Used{g, QString::fromUcs4(&c, 1)});
        }
    }
    if (advance) {
        *advance = width;
    }
    return codes;
}

void AppearanceWriter::finish()
{
    if (!m_page || m_used.empty()) {
        return;
    }
    std::set<int> glyphs;
    PdfFontProgram font;
    QByteArray tag_source;
    for (const auto& [index, used] : m_used) {
        glyphs.insert(index);
        font.widths.emplace_back(used.glyph.code, used.glyph.advance);
        font.unicode.emplace_back(used.glyph.code, used.text);
        // The comma keeps the codes 1, 23 and 12, 3 from giving the same source text.
        tag_source += QByteArray::number(used.glyph.code) + ',';
    }
    // Characters the face lacks show its .notdef glyph (code 0).
    font.widths.emplace_back(0, m_font->missing_glyph().advance);
    font.cff = m_font->cff_subset(glyphs);
    // The subset tag: six capitals derived from the glyphs it holds.
    const QByteArray digest = QCryptographicHash::hash(tag_source, QCryptographicHash::Sha1);
    QByteArray tag;
    for (int i = 0; i < 6; ++i) {
        // The cast keeps bytes above 127 from giving a negative remainder. A byte of 200 leaves
        // 18, which is "S".
        tag += char('A' + (static_cast<unsigned char>(digest[i]) % 26));
    }
    font.name = tag + '+' + m_font->postscript_name();
    font.bbox = m_font->bbox();
    font.ascent = m_font->ascent();
    font.descent = m_font->descent();
    font.cap_height = m_font->cap_height();
    // Fills the object reserved by font_xref, to which the appearances already drawn refer by
    // number.
    m_page->write_type0_font(m_font_xref, font);
}

} // namespace text_appearance
