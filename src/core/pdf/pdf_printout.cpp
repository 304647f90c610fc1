// PdfPrintout: pages recorded once, checked for what MuPDF's PDF writer device
// cannot carry, then copied as drawing onto their sheets, or rendered in
// bands and put there as pictures.
#include "core/pdf/pdf_printout.h"

#include "core/pdf/mupdf_call.h"
#include "core/pdf/raw_handles.h"

#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using namespace mupdf_call;

namespace {

// A device that draws nothing and notes whether a page uses what the PDF
// writer device (MuPDF 1.21) drops (shadings, clips by an image mask),
// misplaces (a tiling pattern's cell drawn once, a stroke clip taken as a
// fill clip, vertical text), shows that should not be seen (invisible text
// comes out filled) or refuses (Type 3 fonts, fonts it cannot embed).
// It also records each glyph's text (font, glyph, character) into `glyphs`:
// the writer names a copied font's characters by the font's own character
// map, which a subset font (most Japanese ones) lacks or contradicts.
struct CopyCheck {
    fz_device super;
    int lossy;
    fz_buffer* glyphs;
};

struct GlyphText {
    fz_font* font;
    int gid; // -1: one more character of the glyph before
    int ucs;
};

void mark_lossy(fz_device* dev)
{
    reinterpret_cast<CopyCheck*>(dev)->lossy = 1;
}

void check_text(fz_context* c, fz_device* dev, const fz_text* text)
{
    fz_buffer* glyphs = reinterpret_cast<CopyCheck*>(dev)->glyphs;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        if (span->wmode != 0 || fz_font_t3_procs(c, span->font) || !pdf_font_writing_supported(span->font)) {
            mark_lossy(dev);
        }
        for (int i = 0; i < span->len; ++i) {
            const GlyphText glyph{span->font, span->items[i].gid, span->items[i].ucs};
            fz_append_data(c, glyphs, &glyph, sizeof glyph);
        }
    }
}

void check_fill_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*, const float*,
                     float, fz_color_params)
{
    check_text(c, dev, text);
}

void check_stroke_text(fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix,
                       fz_colorspace*, const float*, float, fz_color_params)
{
    check_text(c, dev, text);
}

void check_clip_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix, fz_rect)
{
    check_text(c, dev, text);
}

void lossy_ignore_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix)
{
    mark_lossy(dev);
}

void lossy_clip_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect)
{
    mark_lossy(dev);
}

void lossy_clip_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect)
{
    mark_lossy(dev);
}

void lossy_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params)
{
    mark_lossy(dev);
}

void lossy_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect)
{
    mark_lossy(dev);
}

int lossy_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    mark_lossy(dev);
    return 0;
}

fz_device* new_copy_check(fz_context* c, fz_buffer* glyphs)
{
    auto* check = reinterpret_cast<CopyCheck*>(fz_new_device_of_size(c, sizeof(CopyCheck)));
    check->lossy = 0;
    check->glyphs = glyphs;
    check->super.fill_text = check_fill_text;
    check->super.stroke_text = check_stroke_text;
    check->super.clip_text = check_clip_text;
    check->super.clip_stroke_text = lossy_clip_stroke_text;
    check->super.ignore_text = lossy_ignore_text;
    check->super.clip_stroke_path = lossy_clip_stroke_path;
    check->super.fill_shade = lossy_fill_shade;
    check->super.clip_image_mask = lossy_clip_image_mask;
    check->super.begin_tile = lossy_begin_tile;
    return &check->super;
}

// MuPDF 1.21's PDF device strokes text with whatever line width and dash
// were set last (by the page's previous stroke): the text's own stroke is
// set first by stroking an invisible point with it, then the device's own
// stroke_text follows. Every PDF device has the same one.
using StrokeText = decltype(fz_device::stroke_text);
std::atomic<StrokeText> pdf_device_stroke_text{nullptr};

void stroke_text_with_its_stroke(fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                                 fz_matrix ctm, fz_colorspace* colorspace, const float* color, float alpha,
                                 fz_color_params params)
{
    fz_path* point = fz_new_path(c);
    fz_try(c)
    {
        fz_moveto(c, point, 0, 0);
        dev->stroke_path(c, dev, point, stroke, ctm, colorspace, color, 0.0f, params);
    }
    fz_always(c)
    {
        fz_drop_path(c, point);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
    pdf_device_stroke_text.load()(c, dev, text, stroke, ctm, colorspace, color, alpha, params);
}

// How a page lands on its sheet and how finely its pictures are rendered.
struct Landing {
    float scale;
    float x;
    float y;
    fz_rect clip;   // sheet points
    float render;   // pixels per page point
    long long band_pixels;
};

// Renders pixel rows `bbox` of the page recorded in `list` and puts them on
// `dev` where they land on the sheet.
void put_band(fz_context* c, fz_device* dev, fz_display_list* list, const Landing& at, fz_irect bbox)
{
    fz_pixmap* pix = nullptr;
    fz_device* draw = nullptr;
    fz_image* image = nullptr;
    fz_var(pix);
    fz_var(draw);
    fz_var(image);
    fz_try(c)
    {
        pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), bbox, nullptr, 0);
        fz_clear_pixmap_with_value(c, pix, 0xff);
        draw = fz_new_draw_device(c, fz_identity, pix);
        fz_run_display_list(c, list, draw, fz_scale(at.render, at.render), fz_rect_from_irect(bbox), nullptr);
        fz_close_device(c, draw);
        image = fz_new_image_from_pixmap(c, pix, nullptr);
        // Sheet points per pixel; an image fills the unit square.
        const float step = at.scale / at.render;
        const fz_matrix placed = fz_make_matrix(float(bbox.x1 - bbox.x0) * step, 0, 0, float(bbox.y1 - bbox.y0) * step,
                                                float(bbox.x0) * step + at.x, float(bbox.y0) * step + at.y);
        fz_fill_image(c, dev, image, placed, 1.0f, fz_default_color_params);
    }
    fz_always(c)
    {
        fz_drop_image(c, image);
        fz_drop_device(c, draw);
        fz_drop_pixmap(c, pix);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
}

// Puts the part of the page that lands in the clip on `dev` as pictures, in
// bands of at most `at.band_pixels` pixels (a row and a column spare: the
// band's edges are whole pixels).
void put_pictures(fz_context* c, fz_device* dev, fz_display_list* list, fz_rect page, Landing at, int* renders,
                  long long* largest)
{
    const fz_rect on_page = fz_intersect_rect(
        page, fz_make_rect((at.clip.x0 - at.x) / at.scale, (at.clip.y0 - at.y) / at.scale,
                           (at.clip.x1 - at.x) / at.scale, (at.clip.y1 - at.y) / at.scale));
    if (fz_is_empty_rect(on_page)) {
        return;
    }
    // A row must fit a band: a page that wide is rendered coarser.
    at.render = std::min(at.render, float(double(at.band_pixels / 2 - 1) / std::max(1.0f, on_page.x1 - on_page.x0)));
    const int left = int(std::floor(on_page.x0 * at.render));
    const int right = std::max(left + 1, int(std::ceil(on_page.x1 * at.render)));
    const int top = int(std::floor(on_page.y0 * at.render));
    const int bottom = std::max(top + 1, int(std::ceil(on_page.y1 * at.render)));
    const long long width = right - left;
    const int rows = int(std::max(1LL, at.band_pixels / (width + 1) - 1));
    for (int row = top; row < bottom; row += rows) {
        const fz_irect band = {left, row, right, std::min(bottom, row + rows)};
        put_band(c, dev, list, at, band);
        ++*renders;
        *largest = std::max(*largest, width * (band.y1 - band.y0));
    }
}

// A ToUnicode CMap for codes that are glyph numbers (Identity-H), each
// written as UTF-16BE.
QByteArray to_unicode_cmap(const std::map<int, std::vector<int>>& texts)
{
    const auto hex = [](unsigned value) { return QByteArray::number(value, 16).rightJustified(4, '0'); };
    QByteArray entries;
    int in_block = 0;
    QByteArray body;
    const auto flush = [&] {
        if (in_block > 0) {
            body += QByteArray::number(in_block) + " beginbfchar\n" + entries + "endbfchar\n";
        }
        entries.clear();
        in_block = 0;
    };
    for (const auto& [gid, characters] : texts) {
        QByteArray utf16;
        for (const int ucs : characters) {
            if (ucs >= 0x10000 && ucs <= 0x10ffff) {
                utf16 += hex(0xd800 + ((unsigned(ucs) - 0x10000) >> 10)) + hex(0xdc00 + ((unsigned(ucs) - 0x10000) & 0x3ff));
            } else if (ucs > 0 && ucs < 0x10000) {
                utf16 += hex(unsigned(ucs));
            }
        }
        if (utf16.isEmpty() || gid < 0 || gid > 0xffff) {
            continue;
        }
        entries += "<" + hex(unsigned(gid)) + "> <" + utf16 + ">\n";
        if (++in_block == 100) {
            flush();
        }
    }
    flush();
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<0000> <ffff>\nendcodespacerange\n"
        + body + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Drops a display list when leaving the scope (never inside fz_try).
struct ListGuard {
    fz_display_list* list = nullptr;
    ~ListGuard() { fz_drop_display_list(context(), list); }
};

} // namespace

PdfPrintout::PdfPrintout(const QSizeF& paper)
    : m_doc(PdfDocument::create())
    , m_paper(paper)
{
}

bool PdfPrintout::add_sheet(const PdfDocument& document, int index, const PrintoutPlacement& placement, double dpi,
                            qint64 band_pixels, PrintoutRenders& renders)
{
    pdf_document* source = PdfRawHandles::document(document);
    check_index(index, document.page_count());
    pdf_document* out = PdfRawHandles::document(m_doc);
    const fz_rect sheet = fz_make_rect(0, 0, float(m_paper.width()), float(m_paper.height()));
    Landing at{};
    at.scale = float(placement.scale);
    at.x = float(placement.offset.x());
    at.y = float(placement.offset.y());
    at.clip = fz_intersect_rect(sheet, to_fz_rect(placement.clip));
    at.render = float(dpi / 72.0 * placement.scale);
    at.band_pixels = std::max<qint64>(band_pixels, 64);
    const fz_matrix ctm = fz_make_matrix(at.scale, 0, 0, at.scale, at.x, at.y);

    // The page's contents and annotations, recorded once for the check and
    // the sheet; the glyphs' text (with fonts the list keeps) for later.
    ListGuard recorded;
    fz_buffer* glyphs = nullptr;
    guarded([&](fz_context* c) { glyphs = fz_new_buffer(c, 4096); });
    struct BufferGuard {
        fz_buffer* buffer;
        ~BufferGuard() { fz_drop_buffer(context(), buffer); }
    } glyphs_guard{glyphs};
    fz_rect bounds = fz_empty_rect;
    bool drawing = false;
    guarded([&](fz_context* c) {
        fz_page* page = nullptr;
        fz_device* check = nullptr;
        fz_var(page);
        fz_var(check);
        fz_try(c)
        {
            page = fz_load_page(c, &source->super, index);
            bounds = fz_bound_page(c, page);
            recorded.list = fz_new_display_list_from_page(c, page);
            check = new_copy_check(c, glyphs);
            fz_run_display_list(c, recorded.list, check, fz_identity, fz_infinite_rect, nullptr);
            fz_close_device(c, check);
            drawing = reinterpret_cast<CopyCheck*>(check)->lossy == 0;
        }
        fz_always(c)
        {
            fz_drop_device(c, check);
            fz_drop_page(c, page);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });

    int count = 0;
    long long largest = 0;
    fz_display_list* list = recorded.list;
    guarded([&](fz_context* c) {
        fz_device* dev = nullptr;
        fz_path* edge = nullptr;
        pdf_obj* resources = nullptr;
        fz_buffer* contents = nullptr;
        pdf_obj* page_obj = nullptr;
        fz_var(dev);
        fz_var(edge);
        fz_var(resources);
        fz_var(contents);
        fz_var(page_obj);
        fz_try(c)
        {
            dev = pdf_page_write(c, out, sheet, &resources, &contents);
            pdf_device_stroke_text = dev->stroke_text;
            dev->stroke_text = stroke_text_with_its_stroke;
            if (!fz_is_empty_rect(at.clip)) {
                edge = fz_new_path(c);
                fz_rectto(c, edge, at.clip.x0, at.clip.y0, at.clip.x1, at.clip.y1);
                fz_clip_path(c, dev, edge, 0, fz_identity, at.clip);
                if (drawing) {
                    fz_run_display_list(c, list, dev, ctm, at.clip, nullptr);
                } else {
                    put_pictures(c, dev, list, bounds, at, &count, &largest);
                }
                fz_pop_clip(c, dev);
            }
            fz_close_device(c, dev);
            page_obj = pdf_add_page(c, out, sheet, 0, resources, contents);
            pdf_insert_page(c, out, -1, page_obj);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, page_obj);
            fz_drop_buffer(c, contents);
            pdf_drop_obj(c, resources);
            fz_drop_path(c, edge);
            fz_drop_device(c, dev);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    PdfRawHandles::pages_changed(m_doc);
    if (drawing) {
        _note_glyphs(glyphs);
    }
    renders.count += count;
    renders.largest = std::max<qint64>(renders.largest, largest);
    return drawing;
}

// Files the glyphs' text under the fonts the sheet's copy uses (the writer
// adds each font once and finds it again by its contents).
void PdfPrintout::_note_glyphs(void* buffer)
{
    pdf_document* out = PdfRawHandles::document(m_doc);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(context(), static_cast<fz_buffer*>(buffer), &data);
    const auto* glyph = reinterpret_cast<const GlyphText*>(data);
    const auto* const end = glyph + size / sizeof(GlyphText);
    std::map<const fz_font*, int> objects;
    std::map<int, std::vector<int>>* texts = nullptr;
    std::vector<int>* characters = nullptr; // of a glyph met the first time
    for (; glyph != end; ++glyph) {
        auto found = objects.find(glyph->font);
        if (found == objects.end()) {
            int num = 0;
            fz_font* font = glyph->font;
            guarded([&](fz_context* c) {
                pdf_obj* type0 = pdf_add_cid_font(c, out, font);
                num = pdf_to_num(c, type0);
                pdf_drop_obj(c, type0);
            });
            found = objects.emplace(glyph->font, num).first;
        }
        texts = &m_glyph_texts[found->second];
        if (glyph->gid >= 0) {
            const auto [at, inserted] = texts->try_emplace(glyph->gid);
            characters = inserted ? &at->second : nullptr;
        }
        if (characters && glyph->ucs > 0) {
            characters->push_back(glyph->ucs);
        }
    }
}

void PdfPrintout::write_to(QIODevice& device)
{
    pdf_document* doc = PdfRawHandles::document(m_doc);
    // Each copied font says which characters its glyphs are, as the pages did.
    for (const auto& [num, texts] : m_glyph_texts) {
        const QByteArray cmap = to_unicode_cmap(texts);
        const int font = num;
        guarded([&](fz_context* c) {
            pdf_obj* type0 = nullptr;
            fz_buffer* buffer = nullptr;
            pdf_obj* stream = nullptr;
            fz_var(type0);
            fz_var(buffer);
            fz_var(stream);
            fz_try(c)
            {
                type0 = pdf_new_indirect(c, doc, font, 0);
                buffer = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(cmap.constData()),
                                                        size_t(cmap.size()));
                stream = pdf_add_stream(c, doc, buffer, nullptr, 0);
                pdf_dict_put(c, type0, PDF_NAME(ToUnicode), stream);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, stream);
                fz_drop_buffer(c, buffer);
                pdf_drop_obj(c, type0);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
    }
    m_glyph_texts.clear();
    m_doc.write_to(device);
}
