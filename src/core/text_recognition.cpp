// Recognising scans, and writing what was recognised as an invisible text
// layer.
#include "core/text_recognition.h"

#include "core/explanations.h"
#include "core/pdf_engine.h"
#include "core/platform.h"
#include "core/safe_write.h"
#include "core/text_appearance.h"
#include "core/text_fold.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace text_recognition {

namespace {

// The file's state now, as the index keys it.
FulltextFile file_state(const QString& path)
{
    // When no stamp can be had, time and size keep their initial values and no error is raised
    // here.
    FulltextFile file;
    file.path = path;
    if (const std::optional<platform::FileStamp> stamp = platform::file_stamp(path)) {
        file.modified_ns = stamp->modified_ns;
        file.size = stamp->size;
    }
    return file;
}

FulltextPage recognised_page(int index, const ocr::Result& result)
{
    // The folded text is stored beside the original, so a query must go through the same folding
    // to match it. The source mark tells these pages from those whose text came from the PDF
    // itself.
    FulltextPage page;
    page.page = index;
    page.text = result.text;
    page.folded = fold_for_search(result.text).text;
    page.source = QStringLiteral("ocr");
    page.confidence = result.confidence;
    page.boxes = result.boxes;
    return page;
}

// The program's own resource name for the hidden text's font.
constexpr char FONT_NAME[] = "QfOcr";

QByteArray number(double v) { return text_appearance::pdf_number(v); }

// The words of each line as one word over the line's box: readers then
// extract a line as one run, without gaps between its words.
std::vector<ocr::Word> lines_of(const std::vector<ocr::Word>& words)
{
    std::vector<ocr::Word> lines;
    for (const ocr::Word& word : words) {
        // Words are merged with the line just before them only, so the words of a line must follow
        // one another; a change of direction also starts a new line.
        if (lines.empty() || lines.back().line != word.line || lines.back().vertical != word.vertical) {
            lines.push_back(word);
            continue;
        }
        ocr::Word& line = lines.back();
        // Words are joined by a space unless the characters on both sides of the seam belong to
        // unspaced text: "PDF" and "file" become "PDF file".
        if (!(ocr::unspaced(line.text.back().unicode()) && ocr::unspaced(word.text.front().unicode()))) {
            line.text += QLatin1Char(' ');
        }
        line.text += word.text;
        line.box = line.box.united(word.box);
    }
    return lines;
}

// Content showing `words` invisibly over the page, each line stretched over
// its box: horizontal lines along their box's width with the box's height
// as size, vertical lines turned to run down their box.
QByteArray hidden_text(PdfPage& page, const std::vector<ocr::Word>& words, text_appearance::AppearanceWriter& writer)
{
    const QTransform to_user = page.to_user_space();
    // Render mode 3 neither fills nor strokes, which leaves the text selectable but unseen. The
    // font is set at size 1 because the matrix of each line carries the real size.
    QByteArray content = "BT\n3 Tr\n/" + QByteArray(FONT_NAME) + " 1 Tf\n";
    for (const ocr::Word& word : lines_of(words)) {
        // An empty box would give a size of 0 to divide by below; the check on the advance guards
        // the same division.
        if (word.text.isEmpty() || word.box.isEmpty()) {
            continue;
        }
        int advance = 0;
        const QByteArray codes = writer.show(word.text, &advance);
        if (advance <= 0) {
            continue;
        }
        const QRectF& box = word.box;
        QTransform placed;
        if (word.vertical) {
            // The box's width is the glyph size here, and the stretch makes the text's natural
            // length equal the box's height.
            const double size = box.width();
            const double stretch = box.height() / (size * advance / 1000.0);
            // Text x runs down the box, text y towards its right edge.
            placed = QTransform(0, stretch * size, size, 0, box.left() + 0.12 * size, box.top());
        } else {
            const double size = box.height();
            const double stretch = box.width() / (size * advance / 1000.0);
            // For a box 100 wide and 10 high and an advance of 5000, the text is naturally 50
            // long, so the stretch is 2 and the matrix scales by 20 across and 10 up. The minus
            // sign is needed because page coordinates run downwards and glyphs upwards; the
            // baseline lies 1.2 above the box's bottom.
            placed = QTransform(stretch * size, 0, 0, -size, box.left(), box.bottom() - 0.12 * size);
        }
        // Qt applies the left factor first: from text to the page's coordinates, then to PDF user
        // space.
        const QTransform m = placed * to_user;
        content += number(m.m11()) + ' ' + number(m.m12()) + ' ' + number(m.m21()) + ' ' + number(m.m22()) + ' '
            + number(m.dx()) + ' ' + number(m.dy()) + " Tm\n<" + codes + "> Tj\n";
    }
    content += "ET\n";
    return content;
}

// The recognised words of `result`'s pages written into `doc`.
void add_hidden_text(PdfDocument& doc, const FileResult& result)
{
    // One writer serves all pages, so they share a single font subset.
    text_appearance::AppearanceWriter writer;
    if (!writer.can_draw()) {
        throw PdfEngineError(QStringLiteral("ValueError"), QStringLiteral("no font for the text layer"));
    }
    for (const RecognisedPage& recognised : result.recognised) {
        if (recognised.words.empty() || recognised.page >= doc.page_count()) {
            continue;
        }
        PdfPage page = doc.page(recognised.page);
        // The resource name given to the page must be the one hidden_text selects with Tf, or the
        // codes would have no font.
        const int font = writer.font_xref(page);
        page.append_contents(hidden_text(page, recognised.words, writer), { { QByteArray(FONT_NAME), font } });
    }
    // Comes after the last page, because show() adds to the glyphs the subset must hold.
    writer.finish();
}

} // namespace

bool needs_recognition(const PdfPage& page)
{
    const PdfPageText text = page.text(false, true);
    // Any text on the page rules recognition out, however much of the page is an image.
    if (!text.empty()) {
        return false;
    }
    const QRectF area = page.rect();
    double covered = 0;
    for (const QRectF& image : text.image_areas) {
        const QRectF part = image.intersected(area);
        // The largest single image counts, not the sum, clipped to the page. On a page of 600 by
        // 800 points one image must cover 240000 square points; two separate images of 40% each do
        // not qualify.
        covered = std::max(covered, part.width() * part.height());
    }
    return area.width() * area.height() > 0 && covered >= 0.5 * area.width() * area.height();
}

FileResult recognise_pdf(
    const QString& path, ocr::Recogniser& recogniser, const std::atomic_bool& cancel, const Progress& progress)
{
    FileResult result;
    // Taken before the file is opened, so that a change during the long recognition is noticed by
    // save_searchable_pdf.
    result.file = file_state(path);
    try {
        // Nothing of a protected file goes into the index.
        PdfDocument doc = PdfDocument::open(path, PdfRead::AsNeeded, PdfUnlock::Never);
        const int count = doc.page_count();
        result.file.page_count = count;
        for (int i = 0; i < count; ++i) {
            // Checked before each page; the pages finished so far stay in the result, marked as
            // cancelled.
            if (cancel) {
                result.cancelled = true;
                return result;
            }
            const PdfPage page = doc.page(i);
            if (needs_recognition(page)) {
                const QImage picture = page.render(ocr::PAGE_DPI / 72.0, false);
                // A page larger than the render budget comes out at a lower
                // resolution: its boxes are scaled by what it really got.
                const double unit = picture.width() / page.rect().width();
                // The unit is pixels per point: a page 600 points wide rendered 1200 pixels wide
                // gives 2, which is 144 dpi.
                const ocr::Result read = recogniser.recognise(picture, unit * 72.0, unit, &cancel);
                if (read.cancelled) {
                    result.cancelled = true;
                    return result;
                }
                if (!read.words.empty()) {
                    result.pages.push_back(recognised_page(i, read));
                    // Only recognised pages are listed here, so add_hidden_text never puts a
                    // second layer over a page that had its own text.
                    result.recognised.push_back({ i, read.words });
                }
            } else {
                FulltextPage text;
                text.page = i;
                text.text = page.text().text;
                text.folded = fold_for_search(text.text).text;
                // Text of white space alone folds to nothing, and such a page gets no entry.
                if (!text.folded.isEmpty()) {
                    result.pages.push_back(std::move(text));
                }
            }
            shrink_render_cache(50);
            if (progress) {
                progress(i + 1, count);
            }
        }
    } catch (const std::exception& e) {
        // A failure at any page discards the earlier ones as well, so the result holds either a
        // failure or pages, not a mixture.
        result.pages.clear();
        result.recognised.clear();
        result.file.failure = failure_text(e);
    }
    return result;
}

FileResult recognise_picture(const QString& path, ocr::Recogniser& recogniser, const std::atomic_bool& cancel)
{
    FileResult result;
    result.file = file_state(path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        result.file.failure = QStringLiteral("画像を読み込めません（%1）").arg(reader.errorString());
        return result;
    }
    result.file.page_count = 1;
    const double dpm = picture.dotsPerMeterX();
    // A stored density is believed between 72 and 2400 dpi. Dots per metre are whole numbers, so
    // 72 dpi may be stored as 2834, just under 2834.6; the 1 taken off lets it pass. A value of
    // 11811 gives 300 dpi.
    const double dpi = dpm >= 72 / 0.0254 - 1 && dpm <= 2400 / 0.0254 ? dpm * 0.0254 : ocr::PAGE_DPI;
    const ocr::Result read = recogniser.recognise(picture, dpi, dpi / 72.0, &cancel);
    if (read.cancelled) {
        result.cancelled = true;
        return result;
    }
    if (!read.words.empty()) {
        result.pages.push_back(recognised_page(0, read));
        result.recognised.push_back({ 0, read.words });
    }
    return result;
}

void save_searchable_pdf(const QString& path, const FileResult& result)
{
    // Held until the function returns, so the comparison of the file's state and the saving happen
    // under one lock.
    const safe_write::UpdateLock lock(path);
    const FulltextFile now = file_state(path);
    // The words belong to the pages as they were when recognised; on a changed file they could
    // land on the wrong page or place.
    if (now.modified_ns != result.file.modified_ns || now.size != result.file.size) {
        throw FileError(FileFailure { FileProblem::ChangedMeanwhile, 0, path });
    }
    PdfDocument doc = PdfDocument::open(path, PdfRead::Whole, PdfUnlock::Never);
    add_hidden_text(doc, result);
    doc.save_in_place(path, QStringLiteral(".quillfern_ocr_tmp.pdf"));
}

QString save_picture_as_searchable_pdf(const QString& picture_path, const FileResult& result)
{
    QImageReader reader(picture_path);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        throw FileError(FileFailure { FileProblem::NotPdfOrDamaged, 0, picture_path }, reader.errorString());
    }
    // The file's own bytes, unless it is stored turned: then the picture as
    // it is shown (where the words were found), losslessly.
    QByteArray encoded;
    if (reader.transformation() == QImageIOHandler::TransformationNone) {
        QFile file(picture_path);
        if (file.open(QIODevice::ReadOnly)) {
            encoded = file.readAll();
        }
    }
    // Also reached when the file could not be opened or read a second time, since the decoded
    // picture is still at hand.
    if (encoded.isEmpty()) {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QFileInfo info(picture_path);
    QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    // With scan.pdf present the next name tried is "scan (2).pdf", then "scan (3).pdf", so an
    // existing file is not chosen.
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = info.dir().filePath(QStringLiteral("%1 (%2).pdf").arg(info.completeBaseName()).arg(n));
    }
    const double dpm = picture.dotsPerMeterX();
    // Must stay the same rule as in recognise_picture: the word boxes are in points at that
    // density, and the page has to come out at the same size. At 300 dpi, 2480 pixels make 595.2
    // points.
    const double dpi = dpm >= 72 / 0.0254 - 1 && dpm <= 2400 / 0.0254 ? dpm * 0.0254 : ocr::PAGE_DPI;
    PdfDocument doc = PdfDocument::create();
    doc.append_image_page(encoded, QSizeF(picture.width() * 72.0 / dpi, picture.height() * 72.0 / dpi));
    add_hidden_text(doc, result);
    doc.save(target);
    return target;
}

} // namespace text_recognition
