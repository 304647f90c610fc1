// PdfPage: the handle, its annotations and links, and rendering within the
// pixel budget.
#include "core/pdf/pdf_page.h"

#include "core/pdf/mupdf_call.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

using namespace mupdf_call;

namespace {

// Rendered pages: four bytes a pixel, opaque, in the layout QPixmap takes
// without converting (B G R 255 in memory is 0xffRRGGBB on little-endian).
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr QImage::Format RENDER_FORMAT = QImage::Format_RGB32;
// Belongs with RENDER_FORMAT: the colour order MuPDF writes must be the order Qt reads, so the two
// change together or red and blue swap.
fz_colorspace* render_colorspace(fz_context* c) { return fz_device_bgr(c); }
#else
constexpr QImage::Format RENDER_FORMAT = QImage::Format_RGBX8888;
fz_colorspace* render_colorspace(fz_context* c) { return fz_device_rgb(c); }
#endif

} // namespace

// Takes over the caller's reference without adding one, since the destructor drops it. Whoever
// constructs a page must hand over a reference of its own.
PdfPage::PdfPage(void* page, int index)
    : m_page(page)
    , m_index(index)
{
}

// Both handles share one loaded page, each with its own reference. A moved-from handle has a null
// page and copies as null.
PdfPage::PdfPage(const PdfPage& other)
    : m_page(other.m_page)
    , m_index(other.m_index)
{
    if (m_page) {
        fz_keep_page(context(), &page_of(m_page)->super);
    }
}

PdfPage& PdfPage::operator=(const PdfPage& other)
{
    if (this != &other) {
        // The copy takes its reference before the old page is let go, and the move assignment then
        // does the exchange, so the reference counting stays in one place.
        PdfPage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The source is left null, so its destructor drops nothing; only its index stays readable.
PdfPage::PdfPage(PdfPage&& other) noexcept
    : m_page(std::exchange(other.m_page, nullptr))
    , m_index(other.m_index)
{
}

PdfPage& PdfPage::operator=(PdfPage&& other) noexcept
{
    // Without this test a self-move would drop the page and then store the same pointer again.
    if (this != &other) {
        if (m_page) {
            fz_drop_page(context(), &page_of(m_page)->super);
        }
        m_page = std::exchange(other.m_page, nullptr);
        m_index = other.m_index;
    }
    return *this;
}

PdfPage::~PdfPage()
{
    if (m_page) {
        fz_drop_page(context(), &page_of(m_page)->super);
    }
}

QRectF PdfPage::rect() const
{
    pdf_page* page = page_of(m_page);
    fz_rect r = fz_empty_rect;
    guarded([&](fz_context* c) { r = pdf_bound_page(c, page); });
    return to_qrect(r);
}

// A missing /Rotate reads as 0. The raw value goes through normalised_rotation because a document
// may hold any integer there.
int PdfPage::rotation() const
{
    pdf_page* page = page_of(m_page);
    int rotate = 0;
    guarded([&](fz_context* c) {
        rotate = pdf_to_int(c, pdf_dict_get_inheritable(c, page->obj, PDF_NAME(Rotate)));
    });
    return normalised_rotation(rotate);
}

// Each handle gets its own reference to the page and to the annotation, so it stays usable after
// this PdfPage and the returned list are gone.
std::vector<PdfAnnotation> PdfPage::annotations() const
{
    pdf_page* page = page_of(m_page);
    fz_context* c = context();
    std::vector<PdfAnnotation> result;
    std::unordered_set<int> seen;
    for (pdf_annot* a = pdf_first_annot(c, page); a; a = pdf_next_annot(c, a)) {
        // An object listed twice in /Annots is one annotation.
        const int num = pdf_to_num(c, pdf_annot_obj(c, a));
        // An annotation written directly into /Annots has no object number and reads as 0. Such
        // ones are never compared, or all but the first would be lost as duplicates.
        if (num > 0 && !seen.insert(num).second) {
            continue;
        }
        fz_keep_page(c, &page->super);
        result.push_back(PdfAnnotation(page, pdf_keep_annot(c, a)));
    }
    return result;
}

std::vector<int> PdfPage::annotation_xrefs() const
{
    std::vector<int> result;
    for (const PdfAnnotation& a : annotations()) {
        result.push_back(a.xref());
    }
    return result;
}

std::optional<PdfAnnotation> PdfPage::annotation_by_xref(int xref) const
{
    for (PdfAnnotation& a : annotations()) {
        if (a.xref() == xref) {
            // The list is a temporary that belongs to this loop, so the match can be moved out,
            // and the other handles release their references when the list goes.
            return std::move(a);
        }
    }
    return std::nullopt;
}

PdfAnnotation PdfPage::create_annotation(PdfAnnotType type)
{
    pdf_page* page = page_of(m_page);
    pdf_annot* raw = nullptr;
    // The value is cast straight across, so PdfAnnotType must keep the numbers of MuPDF's enum.
    const auto t = static_cast<enum pdf_annot_type>(int(type));
    guarded([&](fz_context* c) {
        // MuPDF 1.21's pdf_create_annot frees memory it does not own when it
        // fails: what would make it fail on a damaged page is refused here.
        pdf_obj* annots = pdf_dict_get(c, page->obj, PDF_NAME(Annots));
        // A page without /Annots is accepted; only an entry that is there but is not an array is
        // refused, along with a page object that is no dictionary.
        if (!pdf_is_dict(c, page->obj) || (annots && !pdf_is_array(c, annots))) {
            fz_throw(c, FZ_ERROR_SYNTAX, "page object is damaged: no annotation can be added");
        }
        raw = pdf_create_annot(c, page, t);
    });
    // pdf_create_annot hands over a reference of our own.
    fz_keep_page(context(), &page->super);
    return PdfAnnotation(page, raw);
}

void PdfPage::delete_annotation(const PdfAnnotation& annotation)
{
    pdf_page* page = page_of(m_page);
    pdf_annot* annot = annot_of(annotation.m_annot);
    guarded([&](fz_context* c) {
        // Read before the deletion, after which the annotation may no longer be asked for it.
        const int num = pdf_to_num(c, pdf_annot_obj(c, annot));
        pdf_delete_annot(c, page, annot);
        // An annotation without an object number cannot be listed by reference elsewhere, and 0
        // would match every other inline one in the loops below.
        if (num <= 0) {
            return;
        }
        // Every other listing of the same object goes with it: the page's
        // other handles on it, then what is left in /Annots.
        for (pdf_annot* a = pdf_first_annot(c, page); a;) {
            // Fetched before a possible deletion, which takes the annotation out of the list being
            // walked.
            pdf_annot* next = pdf_next_annot(c, a);
            if (pdf_to_num(c, pdf_annot_obj(c, a)) == num) {
                pdf_delete_annot(c, page, a);
            }
            a = next;
        }
        pdf_obj* annots = pdf_dict_get(c, page->obj, PDF_NAME(Annots));
        // Goes backwards because a deletion shifts the later entries down. With [7 5 7] and number
        // 7, index 2 goes first and then index 0, and no entry is skipped.
        for (int i = pdf_array_len(c, annots) - 1; i >= 0; --i) {
            if (pdf_to_num(c, pdf_array_get(c, annots, i)) == num) {
                pdf_array_delete(c, annots, i);
            }
        }
    });
}

void PdfPage::delete_annotations(const std::vector<PdfAnnotation>& doomed)
{
    if (doomed.empty()) {
        return;
    }
    pdf_page* page = page_of(m_page);
    fz_context* c = context();
    // Everything is gathered before MuPDF is called: the object numbers to
    // go, every handle of the page on them (an object listed twice has two),
    // in the page's order.
    std::unordered_set<int> gone;
    // Annotations without an object number are recognised by the address of their dictionary
    // instead.
    std::vector<pdf_obj*> inline_gone;
    for (const PdfAnnotation& annotation : doomed) {
        pdf_obj* obj = pdf_annot_obj(c, annot_of(annotation.m_annot));
        if (pdf_to_num(c, obj) > 0) {
            gone.insert(pdf_to_num(c, obj));
        } else {
            inline_gone.push_back(obj);
        }
    }
    std::vector<pdf_annot*> handles;
    for (pdf_annot* a = pdf_first_annot(c, page); a; a = pdf_next_annot(c, a)) {
        pdf_obj* obj = pdf_annot_obj(c, a);
        if (gone.count(pdf_to_num(c, obj)) != 0
            || std::find(inline_gone.begin(), inline_gone.end(), obj) != inline_gone.end()) {
            handles.push_back(a);
        }
    }
    // A deleted annotation's popup leaves /Annots with it, as MuPDF's own
    // deletion does.
    std::vector<int> popups(handles.size(), 0);
    // The vector already has its full size, so nothing is allocated on the C++ side while a MuPDF
    // error could jump out. A missing /Popup reads as 0 and is ignored afterwards.
    guarded([&](fz_context* cx) {
        for (size_t i = 0; i < handles.size(); ++i) {
            popups[i] = pdf_to_num(cx, pdf_dict_get(cx, pdf_annot_obj(cx, handles[i]), PDF_NAME(Popup)));
        }
    });
    for (const int popup : popups) {
        if (popup > 0) {
            gone.insert(popup);
        }
    }
    // MuPDF looks each deleted annotation up in /Annots, which makes a page's
    // deletions grow with the square of its annotations: /Annots is taken
    // off the page meanwhile and pruned in one pass afterwards.
    guarded([&](fz_context* cx) {
        // A reference of our own is needed: removing the entry drops the page's, which can be the
        // last one when the array is written directly in the page object.
        pdf_obj* annots = pdf_keep_obj(cx, pdf_dict_get(cx, page->obj, PDF_NAME(Annots)));
        int detached = 0;
        // Set inside fz_try and read in fz_always, so it has to survive the long jump; it tells
        // whether there is an array to put back.
        fz_var(detached);
        fz_try(cx)
        {
            if (annots) {
                pdf_dict_del(cx, page->obj, PDF_NAME(Annots));
                detached = 1;
            }
            for (pdf_annot* a : handles) {
                pdf_delete_annot(cx, page, a);
            }
            // Survivors move forward over the gaps in their old order, and the leftover tail is
            // cut off. [4 7 5 9] without 7 becomes [4 5 9 9] with three kept, and then index 3 is
            // deleted.
            if (pdf_is_array(cx, annots)) {
                const int n = pdf_array_len(cx, annots);
                int kept = 0;
                for (int i = 0; i < n; ++i) {
                    pdf_obj* item = pdf_array_get(cx, annots, i);
                    const int num = pdf_to_num(cx, item);
                    const bool drop = num > 0
                        ? gone.count(num) != 0
                        : std::find(inline_gone.begin(), inline_gone.end(), pdf_resolve_indirect(cx, item))
                            != inline_gone.end();
                    if (!drop) {
                        if (kept != i) {
                            // Held across the put, which lets go of what the slot held first.
                            pdf_keep_obj(cx, item);
                            pdf_array_put(cx, annots, kept, item);
                            pdf_drop_obj(cx, item);
                        }
                        ++kept;
                    }
                }
                // Cutting from the end means no deletion has to shift entries that follow.
                for (int i = n - 1; i >= kept; --i) {
                    pdf_array_delete(cx, annots, i);
                }
            }
        }
        fz_always(cx)
        {
            // The page gets its /Annots back whatever happened.
            if (detached) {
                pdf_dict_put(cx, page->obj, PDF_NAME(Annots), annots);
            }
            pdf_drop_obj(cx, annots);
        }
        fz_catch(cx)
        {
            fz_rethrow(cx);
        }
    });
}

// The dashes are applied after MuPDF has regenerated the appearances, and to every annotation of
// the page. The result tells only what pdf_update_page reported, not whether a dash was applied.
bool PdfPage::update()
{
    pdf_page* page = page_of(m_page);
    int changed = 0;
    guarded([&](fz_context* c) { changed = pdf_update_page(c, page); });
    for (PdfAnnotation& a : annotations()) {
        a._apply_dash();
    }
    return changed != 0;
}

// Only the handles passed in get their dashes applied, which avoids building the list of all
// annotations. They must belong to this page, since only this page is regenerated first.
void PdfPage::update(std::vector<PdfAnnotation>& changed)
{
    pdf_page* page = page_of(m_page);
    guarded([&](fz_context* c) { pdf_update_page(c, page); });
    for (PdfAnnotation& a : changed) {
        a._apply_dash();
    }
}

std::vector<PdfLink> PdfPage::links() const
{
    pdf_page* page = page_of(m_page);
    fz_link* head = nullptr;
    guarded([&](fz_context* c) { head = fz_load_links(c, &page->super); });
    // The list is one chain owned through its head. The guard drops it when this function ends,
    // also when converting a link or resolving its target throws.
    struct LinkGuard {
        fz_link* head;
        ~LinkGuard() { fz_drop_link(context(), head); }
    } guard{head};
    std::vector<PdfLink> result;
    for (fz_link* link = head; link; link = link->next) {
        PdfLink out;
        out.rect = to_qrect(link->rect);
        out.uri = text_or_empty(link->uri);
        int target = -1;
        const char* uri = link->uri;
        guarded([&](fz_context* c) {
            // A missing URI and an external one both leave the target at -1. Otherwise the chapter
            // and page location MuPDF resolves is turned into a single page number for the whole
            // document.
            if (uri && !fz_is_external_link(c, uri)) {
                target = fz_page_number_from_location(c, page->super.doc,
                                                      fz_resolve_link(c, page->super.doc, uri, nullptr, nullptr));
            }
        });
        out.target_page = target;
        result.push_back(out);
    }
    return result;
}

void shrink_render_cache(int percent)
{
    // Clamped before the conversion to unsigned, where a negative percentage would turn into a
    // huge one. 0 asks for everything that can be evicted, 100 for nothing.
    fz_shrink_store(context(), unsigned(std::clamp(percent, 0, 100)));
}

// A scale that is not finite becomes 0, and one of zero or less is returned as it is; for the
// renderers both end in an empty picture. A positive scale that fits the budget comes back
// unchanged.
double budget_scale(const QSizeF& page_size, double scale, qint64 max_pixels)
{
    if (!std::isfinite(scale)) {
        return 0.0;
    }
    if (scale <= 0.0) {
        return scale;
    }
    const double w = std::max(page_size.width(), 0.0);
    const double h = std::max(page_size.height(), 0.0);
    // MuPDF rounds the pixmap's edges outwards: allow one pixel more each way.
    const auto pixels = [&](double s) { return (std::ceil(w * s) + 1.0) * (std::ceil(h * s) + 1.0); };
    const double budget = double(std::max<qint64>(max_pixels, 1));
    if (pixels(scale) <= budget) {
        return scale;
    }
    // The square root gives the scale whose plain area meets the budget, but rounding can push it
    // over, so it is lowered in steps of one percent. A 1000 by 1000 page at scale 10 with
    // 50,000,000 pixels starts at 7.071, which counts 7073 squared, just too many; 7.0004 counts
    // 7002 squared and fits. The tiny floor avoids dividing by zero for an empty page.
    double fitted = std::min(scale, std::sqrt(budget / std::max(w * h, 1e-9)));
    while (fitted > 0.0 && pixels(fitted) > budget) {
        fitted *= 0.99;
    }
    return fitted;
}

QImage PdfPage::render(double scale, bool with_annotations, qint64 max_pixels) const
{
    return render_area(rect(), scale, with_annotations, max_pixels);
}

QImage PdfPage::render_area(const QRectF& area, double scale, bool with_annotations, qint64 max_pixels) const
{
    QImage picture;
    // Starting from a null picture means there is no memory to reuse, so a new one is allocated.
    render_area_into(picture, area, scale, with_annotations, max_pixels);
    return picture;
}

void PdfPage::render_area_into(QImage& image, const QRectF& area, double scale, bool with_annotations,
                               qint64 max_pixels) const
{
    pdf_page* page = page_of(m_page);
    // An area with negative width or height is turned the right way round first. The budget then
    // applies to this part and not to the page, so a small part of a huge page can still be drawn
    // at full scale.
    const QRectF part = area.normalized().intersected(rect());
    scale = budget_scale(part.size(), scale, max_pixels);
    const fz_matrix ctm = fz_scale(float(scale), float(scale));
    const fz_rect clip = to_fz_rect(part);
    // Only the pixels of the part are allocated; the draw device clips
    // everything else away. MuPDF draws straight into the picture's memory.
    const fz_irect bbox = fz_round_rect(fz_transform_rect(clip, ctm));
    const int width = std::max(0, bbox.x1 - bbox.x0);
    const int height = std::max(0, bbox.y1 - bbox.y0);
    if (width == 0 || height == 0) {
        image = QImage();
        return;
    }
    // A shared picture is replaced too. Writing to it through bits() would first copy its old
    // pixels, which are about to be overwritten anyway.
    if (image.width() != width || image.height() != height || image.format() != RENDER_FORMAT || !image.isDetached()) {
        image = QImage(width, height, RENDER_FORMAT);
    }
    // The pixmap is created over this memory without a row length of its own, so MuPDF assumes
    // rows of exactly four bytes a pixel. Padding at the row ends would slant the picture.
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4) {
        throw PdfEngineError(QStringLiteral("MemoryError"), QStringLiteral("cannot allocate a picture of the page"));
    }
    unsigned char* samples = image.bits();
    fz_pixmap* pix = nullptr;
    guarded([&](fz_context* c) {
        fz_device* dev = nullptr;
        fz_var(dev);
        fz_try(c)
        {
            // The 1 asks for an alpha channel, which makes the fourth byte of each pixel.
            pix = fz_new_pixmap_with_bbox_and_data(c, render_colorspace(c), bbox, nullptr, 1, samples);
            // Reused memory still holds the previous picture, and a page paints only its own
            // marks, so the background has to be laid down first.
            fz_clear_pixmap_with_value(c, pix, 0xff); // opaque white
            // The device gets the identity because the scale is passed to the run call; giving it
            // to both would apply it twice.
            dev = fz_new_draw_device(c, fz_identity, pix);
            if (with_annotations) {
                fz_run_page(c, &page->super, dev, ctm, nullptr);
            } else {
                fz_run_page_contents(c, &page->super, dev, ctm, nullptr);
            }
            // Closing finishes pending drawing, so it comes before the drop. After an error it is
            // skipped and the device is only dropped.
            fz_close_device(c, dev);
        }
        fz_always(c)
        {
            fz_drop_device(c, dev);
            fz_drop_pixmap(c, pix); // the samples belong to the picture
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

// MuPDF supplies the matrix from user space to the displayed page, so the inverse is what is
// wanted. The six values go across in the same order, as both libraries multiply row vectors. On
// an unrotated page 792 points high with its origin at the corner, the displayed point (100, 92)
// becomes (100, 700).
QTransform PdfPage::to_user_space() const
{
    pdf_page* page = page_of(m_page);
    fz_matrix ctm = fz_identity;
    guarded([&](fz_context* c) { pdf_page_transform(c, page, nullptr, &ctm); });
    const fz_matrix inverse = fz_invert_matrix(ctm);
    return QTransform(inverse.a, inverse.b, inverse.c, inverse.d, inverse.e, inverse.f);
}

// Puts one new stream before the existing contents and one after them, leaving the old streams
// themselves unedited. Calling it again nests another q … Q pair around everything, including what
// was added earlier.
void PdfPage::append_contents(const QByteArray& content, const std::vector<std::pair<QByteArray, int>>& fonts)
{
    pdf_page* page = page_of(m_page);
    pdf_document* doc = page->doc;
    static const char before[] = "q\n";
    // Built before guarded is entered, so that a MuPDF error cannot jump over its destructor. The
    // Q comes first, to restore the graphics state before the new content draws.
    const QByteArray after = "Q\n" + content;
    guarded([&](fz_context* c) {
        fz_buffer* head = nullptr;
        fz_buffer* tail = nullptr;
        pdf_obj* head_ref = nullptr;
        pdf_obj* tail_ref = nullptr;
        pdf_obj* resources = nullptr;
        pdf_obj* all = nullptr;
        // All six are assigned inside fz_try and dropped in fz_always, whichever of them had been
        // created when an error struck.
        fz_var(all);
        fz_var(head);
        fz_var(tail);
        fz_var(head_ref);
        fz_var(tail_ref);
        fz_var(resources);
        fz_try(c)
        {
            pdf_obj* obj = page->obj;
            // Resources inherited from the page tree become the page's own, so
            // that what is added reaches no other page.
            pdf_obj* own = pdf_dict_get(c, obj, PDF_NAME(Resources));
            if (!own) {
                pdf_obj* inherited = pdf_dict_get_inheritable(c, obj, PDF_NAME(Resources));
                // A deep copy is needed because editing the inherited dictionary would change it
                // for every page below the same node. Without any resources an empty dictionary is
                // started.
                resources = inherited ? pdf_deep_copy_obj(c, inherited) : pdf_new_dict(c, doc, 1);
                pdf_dict_put(c, obj, PDF_NAME(Resources), resources);
                own = resources;
            }
            pdf_obj* font_dict = pdf_dict_get(c, own, PDF_NAME(Font));
            if (!pdf_is_dict(c, font_dict)) {
                font_dict = pdf_dict_put_dict(c, own, PDF_NAME(Font), 1);
            }
            for (const auto& [name, xref] : fonts) {
                // A name already in the font dictionary is replaced, which would change text the
                // page already draws with it, so callers should pass names the page does not use.
                pdf_dict_puts_drop(c, font_dict, name.constData(), pdf_new_indirect(c, doc, xref, 0));
            }
            // The size leaves out the terminating zero byte of the literal.
            head = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(before), sizeof before - 1);
            tail = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(after.constData()),
                                                  size_t(after.size()));
            head_ref = pdf_add_stream(c, doc, head, nullptr, 0);
            tail_ref = pdf_add_stream(c, doc, tail, nullptr, 0);
            pdf_obj* contents = pdf_dict_get(c, obj, PDF_NAME(Contents));
            all = pdf_new_array(c, doc, 3);
            pdf_array_push(c, all, head_ref);
            // /Contents may be an array, a single stream or absent, and each becomes one flat
            // array: [12 13] turns into [head 12 13 tail], a single 12 into [head 12 tail]. An
            // array must not be pushed as one item, since the entries have to be streams.
            if (pdf_is_array(c, contents)) {
                for (int i = 0; i < pdf_array_len(c, contents); ++i) {
                    pdf_array_push(c, all, pdf_array_get(c, contents, i));
                }
            } else if (contents && !pdf_is_null(c, contents)) {
                pdf_array_push(c, all, contents);
            }
            pdf_array_push(c, all, tail_ref);
            // The old contents are in the new array before it replaces them.
            pdf_dict_put(c, obj, PDF_NAME(Contents), all);
        }
        fz_always(c)
        {
            // The page and the new array hold references of their own by now, so only the local
            // ones are released here.
            pdf_drop_obj(c, all);
            pdf_drop_obj(c, resources);
            pdf_drop_obj(c, tail_ref);
            pdf_drop_obj(c, head_ref);
            fz_drop_buffer(c, tail);
            fz_drop_buffer(c, head);
        }
        fz_catch(c) { fz_rethrow(c); }
    });
}
