/*
 * Typesets text on an in-memory PDF page, rasterises it, and wraps each picture as PNG in an image
 * page of a new PDF.
 */
#include "support/scan_fixtures.h"

#include "core/pdf_engine.h"
#include "support/pdf_builders.h"

#include <QBuffer>

#include <algorithm>

namespace scan_fixtures {

QImage scanned(const QString& text, const QSizeF& size, double dpi, double font_size)
{
    PdfDocument doc = PdfDocument::create();
    // The height stops at 300 unless the page is shorter than 460, where 80 stays free above and
    // below.
    const QRectF box(60, 80, size.width() - 120, std::min(300.0, size.height() - 160));
    pdf_builders::append_text_page(doc, size, text, box, font_size);
    // PDF points are 1/72 inch, so 200 dpi scales by about 2.78.
    return doc.page(0).render(dpi / 72.0, false);
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString write_scanned_pdf(const QString& path, const QStringList& texts, const QSizeF& size, double font_size)
{
    PdfDocument doc = PdfDocument::create();
    for (const QString& text : texts) {
        doc.append_image_page(png(scanned(text, size, 200.0, font_size)), size);
    }
    doc.save(path);
    return path;
}

} // namespace scan_fixtures
