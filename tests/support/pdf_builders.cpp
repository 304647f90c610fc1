// Test-only PDF content made with MuPDF's own calls, as another program would
// write it: pages with text, raw annotation dictionaries, links between pages.
#include "support/pdf_builders.h"

#include "core/pdf/raw_handles.h"
#include "core/text_appearance.h"

using namespace mupdf_call;

namespace pdf_builders {

namespace {

// Parses one PDF object from source text (no indirect references needed).
pdf_obj* parse_object(fz_context* c, pdf_document* doc, const char* src, size_t len)
{
    // MuPDF's errors jump out of the try block, so variables assigned inside it are marked with
    // `fz_var` to keep their values for the cleanup. The caller owns the returned object and has
    // to drop it.
    fz_stream* stm = nullptr;
    pdf_obj* obj = nullptr;
    pdf_lexbuf lb;
    pdf_lexbuf_init(c, &lb, PDF_LEXBUF_SMALL);
    fz_var(stm);
    fz_var(obj);
    fz_try(c)
    {
        stm = fz_open_memory(c, reinterpret_cast<const unsigned char*>(src), len);
        obj = pdf_parse_stm_obj(c, doc, stm, &lb);
    }
    fz_always(c)
    {
        fz_drop_stream(c, stm);
        pdf_lexbuf_fin(c, &lb);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
    return obj;
}

} // namespace

// Adds a page at the end and returns its 0-based index. The text is one line of Helvetica, limited
// to Latin-1; an empty text gives a page with an empty content stream.
int append_test_page(PdfDocument& document, const QSizeF& size, int rotation, const QString& text)
{
    pdf_document* doc = PdfRawHandles::document(document);
    QByteArray escaped;
    for (char ch : text.toLatin1()) {
        // Parentheses delimit a PDF string and the backslash escapes, so "a(b" has to become
        // "a\(b" to stay one string.
        if (ch == '(' || ch == ')' || ch == '\\') {
            escaped += '\\';
        }
        escaped += ch;
    }
    QByteArray content;
    if (!text.isEmpty()) {
        // PDF measures from the bottom edge, so the baseline is 60 points below the top: 782.00 on
        // a page 842 high.
        content = "BT /F1 24 Tf 36 " + QByteArray::number(size.height() - 60.0, 'f', 2) + " Td ("
            + escaped + ") Tj ET\n";
    }
    static const char resources_src[] =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
        " /Encoding /WinAnsiEncoding >> >> >>";
    const fz_rect box = fz_make_rect(0, 0, float(size.width()), float(size.height()));
    const int rotate = normalised_rotation(rotation);
    int index = 0;
    PdfRawHandles::pages_changed(document);
    guarded([&](fz_context* c) {
        fz_buffer* buf = nullptr;
        pdf_obj* resources = nullptr;
        pdf_obj* page = nullptr;
        fz_var(buf);
        fz_var(resources);
        fz_var(page);
        fz_try(c)
        {
            buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(content.constData()),
                                                 size_t(content.size()));
            // The - 1 leaves out the literal's terminating zero byte, which is not PDF source.
            resources = parse_object(c, doc, resources_src, sizeof resources_src - 1);
            page = pdf_add_page(c, doc, box, rotate, resources, buf);
            // The count before the insertion is the index of the new last page: with 3 pages
            // present it is 3.
            index = pdf_count_pages(c, doc);
            pdf_insert_page(c, doc, index, page);
        }
        fz_always(c)
        {
            // These drop this function's own references, on success and on failure alike; the
            // document keeps its own to what was inserted. Dropping a null pointer does nothing,
            // so an early error needs no special case.
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, resources);
            pdf_drop_obj(c, page);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return index;
}

// Puts text into the page contents by way of a temporary text box: its appearance stream is
// registered as a form in the page's resources, drawn from an extra content stream, and the
// annotation is then taken off the page. Returns the new page's index.
int append_text_page(PdfDocument& document, const QSizeF& size, const QString& text, const QRectF& box,
                     double font_size)
{
    const int index = append_test_page(document, size);
    int annot_xref = 0;
    {
        // The text is drawn as a text box's appearance, which then becomes
        // part of the page's contents.
        PdfPage page = document.page(index);
        PdfAnnotation annotation = page.create_annotation(PdfAnnotType::FreeText);
        annotation.set_rect(box);
        text_appearance::AppearanceWriter writer;
        text_appearance::TextStyle style;
        style.font_size = font_size;
        writer.draw(page, annotation, text, style);
        writer.finish();
        // The number is all that leaves this block, so the page and annotation wrappers are gone
        // before the page dictionary is edited directly.
        annot_xref = annotation.xref();
    }
    pdf_document* doc = PdfRawHandles::document(document);
    // The appearance's /Matrix already places it at the box.
    const QByteArray placed = "q /Tx0 Do Q\n";
    guarded([&](fz_context* c) {
        pdf_obj* annot = nullptr;
        fz_buffer* buf = nullptr;
        pdf_obj* shown = nullptr;
        fz_var(annot);
        fz_var(buf);
        fz_var(shown);
        fz_try(c)
        {
            annot = pdf_load_object(c, doc, annot_xref);
            // Borrowed from `annot`, like the page and resources looked up below, and so not
            // dropped. `annot`, `buf` and `shown` are owned here and released in the cleanup.
            pdf_obj* form = pdf_dict_getp(c, annot, "AP/N");
            pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
            pdf_obj* resources = pdf_dict_get(c, page, PDF_NAME(Resources));
            // Puts in a fresh dictionary, which loses nothing because `append_test_page` gives its
            // pages only a /Font resource.
            pdf_obj* xobjects = pdf_dict_put_dict(c, resources, PDF_NAME(XObject), 1);
            pdf_dict_puts(c, xobjects, "Tx0", form);
            buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(placed.constData()),
                                                 size_t(placed.size()));
            shown = pdf_add_stream(c, doc, buf, nullptr, 0);
            // /Contents may be an array of streams drawn in order, so the existing stream stays
            // first and the form is painted after it.
            pdf_obj* contents = pdf_new_array(c, doc, 2);
            pdf_obj* before = pdf_dict_get(c, page, PDF_NAME(Contents));
            if (before && !pdf_is_null(c, before)) {
                pdf_array_push(c, contents, before);
            }
            pdf_array_push(c, contents, shown);
            // Hands the reference to `contents` over to the page, so it is missing from the
            // cleanup below.
            pdf_dict_put_drop(c, page, PDF_NAME(Contents), contents);
            // Without this the text would show twice, once from the contents and once from the
            // text box. The appearance survives, since /Tx0 now refers to it.
            pdf_dict_del(c, page, PDF_NAME(Annots));
        }
        fz_always(c)
        {
            pdf_drop_obj(c, shown);
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, annot);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    PdfRawHandles::pages_changed(document);
    return index;
}

// Adds the annotation as written, apart from /P, and returns its object number. Being raw source,
// it may hold entries or omissions that an annotation API would not produce.
int add_raw_annotation(PdfDocument& document, int page_index, const QByteArray& dictionary)
{
    pdf_document* doc = PdfRawHandles::document(document);
    check_index(page_index, document.page_count());
    int xref = 0;
    guarded([&](fz_context* c) {
        // Stands before the try block because a parse error leaves nothing to drop yet. `dict` is
        // not reassigned later, so only `ref` needs `fz_var`.
        pdf_obj* dict = parse_object(c, doc, dictionary.constData(), size_t(dictionary.size()));
        pdf_obj* ref = nullptr;
        fz_var(ref);
        fz_try(c)
        {
            // Source such as "[1 2]" parses well but is an array, and the entries below can be put
            // into a dictionary only.
            if (!pdf_is_dict(c, dict)) {
                fz_throw(c, FZ_ERROR_SYNTAX, "annotation source is not a dictionary");
            }
            pdf_obj* page = pdf_lookup_page_obj(c, doc, page_index);
            pdf_dict_put(c, dict, PDF_NAME(P), page);
            ref = pdf_add_object(c, doc, dict);
            pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
            // A page without annotations has no /Annots array, so the first one creates it; later
            // ones are appended, which keeps the order of the calls.
            if (!pdf_is_array(c, annots)) {
                annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 1);
            }
            pdf_array_push(c, annots, ref);
            xref = pdf_to_num(c, ref);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, ref);
            pdf_drop_obj(c, dict);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return xref;
}

// Adds a link to `target_page`, its destination stored either directly as /Dest or, with
// `as_action`, as /D of a GoTo action under /A. Both page indices are checked before the document
// is touched.
void add_test_link(PdfDocument& document, int page_index, const QRectF& rect, int target_page, bool as_action)
{
    pdf_document* doc = PdfRawHandles::document(document);
    const int count = document.page_count();
    check_index(page_index, count);
    check_index(target_page, count);
    const fz_rect r = to_fz_rect(rect);
    guarded([&](fz_context* c) {
        pdf_obj* link = pdf_new_dict(c, doc, 6);
        fz_try(c)
        {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, page_index);
            pdf_dict_put(c, link, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(c, link, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(c, link, PDF_NAME(Rect), r);
            pdf_obj* border = pdf_dict_put_array(c, link, PDF_NAME(Border), 3);
            for (int i = 0; i < 3; ++i) {
                // Three zeros, the last being the line width, keep viewers from drawing a frame
                // around the link.
                pdf_array_push_int(c, border, 0);
            }
            // The dictionary that receives the destination: the link itself, or the action created
            // inside it.
            pdf_obj* holder = link;
            if (as_action) {
                holder = pdf_dict_put_dict(c, link, PDF_NAME(A), 2);
                pdf_dict_put(c, holder, PDF_NAME(S), PDF_NAME(GoTo));
            }
            pdf_obj* dest = pdf_dict_put_array(c, holder, as_action ? PDF_NAME(D) : PDF_NAME(Dest), 2);
            // Pushes a reference to the page object rather than a page number, so the link still
            // reaches the same page if pages are inserted before it.
            pdf_array_push(c, dest, pdf_lookup_page_obj(c, doc, target_page));
            pdf_array_push(c, dest, PDF_NAME(Fit));
            pdf_dict_put(c, link, PDF_NAME(P), page);
            pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
            if (!pdf_is_array(c, annots)) {
                annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 1);
            }
            // `pdf_add_object` returns a new reference that the array takes over here; `link`
            // itself is still owned and dropped below.
            pdf_array_push_drop(c, annots, pdf_add_object(c, doc, link));
        }
        fz_always(c)
        {
            pdf_drop_obj(c, link);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

} // namespace pdf_builders
