// Structured text of a page, and where its characters stand.
#include "core/pdf/pdf_text.h"

#include "core/pdf/mupdf_call.h"
#include "core/pdf/pdf_page.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace mupdf_call;

int PdfPageText::index_at(const QPointF& point, bool nearest) const
{
    int best = -1;
    double best_distance = std::numeric_limits<double>::max();
    for (int i = 0; i < int(boxes.size()); ++i) {
        const QRectF& box = boxes[size_t(i)];
        if (box.isNull()) {
            continue;
        }
        if (box.contains(point)) {
            return i;
        }
        if (nearest) {
            const double dx = std::max({ box.left() - point.x(), 0.0, point.x() - box.right() });
            const double dy = std::max({ box.top() - point.y(), 0.0, point.y() - box.bottom() });
            // A character on the pointer's line wins over one above or below.
            const double distance = dx + 4 * dy;
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
        }
    }
    return best;
}

std::vector<QRectF> PdfPageText::rects(int from, int to) const
{
    std::vector<QRectF> out;
    from = std::max(from, 0);
    to = std::min(to, int(boxes.size()));
    QRectF run;
    for (int i = from; i < to; ++i) {
        const QRectF& box = boxes[size_t(i)];
        if (box.isNull()) {
            if (!run.isNull()) {
                out.push_back(run);
            }
            run = QRectF();
            continue;
        }
        run = run.isNull() ? box : run.united(box);
    }
    if (!run.isNull()) {
        out.push_back(run);
    }
    return out;
}

namespace {

// Appends one character (a Unicode scalar) and its box.
void append_char(PdfPageText& out, int c, const QRectF& box)
{
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    const char32_t u = char32_t(c);
    const QString s = QString::fromUcs4(&u, 1);
    out.text += s;
    for (int k = 0; k < s.size(); ++k) {
        out.boxes.push_back(box);
    }
}

} // namespace

PdfPageText PdfPage::text(bool with_annotations, bool with_image_areas) const
{
    pdf_page* page = page_of(m_page);
    fz_stext_page* stext = nullptr;
    fz_stext_options options {};
    // Images are kept only as their areas: MuPDF holds on to the image too.
    options.flags = with_image_areas ? FZ_STEXT_PRESERVE_IMAGES : 0;
    guarded([&](fz_context* c) {
        fz_device* dev = nullptr;
        fz_var(dev);
        fz_try(c)
        {
            stext = fz_new_stext_page(c, pdf_bound_page(c, page));
            dev = fz_new_stext_device(c, stext, &options);
            if (with_annotations) {
                fz_run_page(c, &page->super, dev, fz_identity, nullptr);
            } else {
                fz_run_page_contents(c, &page->super, dev, fz_identity, nullptr);
            }
            fz_close_device(c, dev);
        }
        fz_always(c) { fz_drop_device(c, dev); }
        fz_catch(c)
        {
            fz_drop_stext_page(c, stext);
            stext = nullptr;
            fz_rethrow(c);
        }
    });
    // Reading the finished structure calls nothing that can fail in MuPDF.
    std::unique_ptr<fz_stext_page, void (*)(fz_stext_page*)> held(
        stext, [](fz_stext_page* s) { fz_drop_stext_page(context(), s); });
    PdfPageText out;
    for (fz_stext_block* block = stext->first_block; block; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_IMAGE) {
            out.image_areas.push_back(to_qrect(block->bbox));
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT) {
            continue;
        }
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            const bool upright = line->wmode == 0 && std::abs(line->dir.y) < 0.01f && line->dir.x > 0;
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                QRectF box = to_qrect(fz_rect_from_quad(ch->quad));
                // Fonts whose ascent and descent are read from a bounding box
                // (embedded CFF) give boxes far taller than the text: keep
                // upright characters to their em box around the baseline.
                if (upright && box.height() > 1.5 * ch->size) {
                    box.setTop(ch->origin.y - 0.88 * ch->size);
                    box.setBottom(ch->origin.y + 0.12 * ch->size);
                }
                append_char(out, ch->c, box);
            }
            out.text += QLatin1Char('\n');
            out.boxes.push_back(QRectF());
        }
    }
    return out;
}
