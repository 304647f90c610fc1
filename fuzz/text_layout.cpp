// Line breaking, layout and drawing of arbitrary Unicode: every line within
// the width unless it holds one character, every character kept in order;
// a text record with the text saves and reads back as one record.
#include "fuzz_support.h"

#include "core/annotation_pdf.h"
#include "core/pdf_engine.h"
#include "core/safe_write.h"
#include "core/text_appearance.h"

using namespace fuzz_support;
using namespace text_appearance;

namespace {

// Widths that depend only on the character, so breaking is tested without a font. A space is 250,
// "a" is 300 + (97 % 7) * 100 = 900, and everything from U+2E80 up is 1000.
int advance(char32_t c)
{
    if (c == U' ') {
        return 250;
    }
    return c >= 0x2E80 ? 1000 : 300 + int(c % 7) * 100;
}

// Breaking may drop blanks at a line end, so both sides are compared without spaces, tabs and
// no-break spaces.
QString without_spaces(QString text)
{
    return text.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).remove(QChar(0xA0));
}

void check_breaking(const QString& paragraph, double width)
{
    const QStringList lines = break_paragraph(paragraph, width, advance);
    QString kept;
    for (const QString& line : lines) {
        // Counted in whole code points, so a surrogate pair is one character and not two.
        const std::u32string chars = line.toStdU32String();
        double w = 0;
        for (const char32_t c : chars) {
            w += advance(c);
        }
        // A single character may exceed the width, since it cannot be split: the smallest width is
        // 100, and even a space takes 250.
        if (chars.size() > 1 && w > width) {
            finding(QStringLiteral("a line of %1 units against %2").arg(w).arg(width));
        }
        kept += line;
    }
    if (without_spaces(kept) != without_spaces(paragraph)) {
        finding(QStringLiteral("characters lost or moved in breaking"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    // Ranges from 100 to 8099. The bytes 0x1F 0x40 make 8000, which wraps to 0 and gives 100.
    const double width = 100 + ((data[0] << 8) | data[1]) % 8000;
    const bool draw = (data[2] & 1) != 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        check_breaking(paragraph, width);
    }
    // Loaded once per process and kept, as inputs come in large numbers. Without the font, the
    // layout step is skipped.
    static const std::shared_ptr<const TextFont> font = TextFont::japanese();
    if (font) {
        TextStyle style;
        // Sizes run from 4 to 43: a byte of 79 gives 4 + 39 = 43.
        style.font_size = 4 + data[2] % 40;
        lay_out(text, QSizeF(width / 10.0, 200), style, *font);
    }
    if (!draw) {
        return 0;
    }
    clear_scratch();
    const QString path = scratch() + QStringLiteral("/in.pdf");
    write_bytes(path, blank_pdf());
    AnnotationModel model;
    model.kind = QStringLiteral("text");
    // The box is 25 to about 425 points wide, so on the 400-point page of blank_pdf() the widest
    // ones run past the right edge.
    model.rect = QRectF(20, 20, 20 + width / 20.0, 120);
    model.text = text;
    model.font_size = 4 + data[2] % 40;
    // Both errors count as findings here, because the document is known to be sound and only the
    // text varies.
    try {
        const std::vector<AnnotationModel> saved = annotation_model::save_models_in_place(path, {model});
        if (saved.size() != 1) {
            finding(QStringLiteral("a text record read back as %1 records").arg(saved.size()));
        }
    } catch (const PdfEngineError& e) {
        finding(QStringLiteral("a text record did not save: ") + e.message());
    } catch (const FileError& e) {
        finding(QStringLiteral("a text record did not save: ") + e.message());
    }
    return 0;
}
