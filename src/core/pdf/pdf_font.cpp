// Fonts for appearance streams: composite fonts written into a document, the
// objects reserved for them, and the library's built-in Japanese font.
#include "core/pdf/pdf_font.h"

#include "core/pdf/mupdf_call.h"
#include "core/pdf/pdf_page.h"

#include <algorithm>

using namespace mupdf_call;

// Asks MuPDF for its Adobe-Japan1 CJK font, with the face index that selects the Japanese face
// within the data. A null pointer or a length of zero or less both give nothing. The returned
// QByteArray only wraps the pointer, so callers read the library's memory directly through it.
std::optional<std::pair<QByteArray, int>> builtin_japanese_font()
{
    const unsigned char* data = nullptr;
    int length = 0;
    int index = 0;
    guarded([&](fz_context* c) { data = fz_lookup_cjk_font(c, FZ_ADOBE_JAPAN, &length, &index); });
    if (!data || length <= 0) {
        return std::nullopt;
    }
    // The library's font data is static: no copy.
    return std::make_pair(QByteArray::fromRawData(reinterpret_cast<const char*>(data), length), index);
}

namespace {

// "<0041>" style hex of a 16-bit code, and UTF-16BE hex of a text.
QByteArray hex4(int code)
{
    // Masking first keeps the result at exactly four digits, which the two-byte code space needs.
    // Code 65 gives "41", then "0041"; a code above 0xFFFF would lose its upper bits.
    return QByteArray::number(code & 0xffff, 16).rightJustified(4, '0').toUpper();
}

// Goes over UTF-16 units, not characters, so a character outside the basic plane comes out as its
// surrogate pair: U+20BB7 becomes "D842DFB7", which is the form a ToUnicode map expects.
QByteArray utf16_hex(const QString& text)
{
    QByteArray out;
    for (const QChar ch : text) {
        out += hex4(ch.unicode());
    }
    return out;
}

// Builds the ToUnicode stream by which readers turn codes back into text. The code space covers
// all two-byte codes, matching the Identity-H encoding that write_type0_font sets. Entries keep
// the order they were given in.
QByteArray to_unicode_cmap(const std::vector<std::pair<int, QString>>& unicode)
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Codes without text are dropped before the blocks are cut, because each block announces its
    // number of entries and that number must equal the lines that follow.
    std::vector<std::pair<int, QString>> mapped;
    for (const auto& entry : unicode) {
        if (!entry.second.isEmpty()) {
            mapped.push_back(entry);
        }
    }
    // At most 100 entries per block.
    for (size_t start = 0; start < mapped.size(); start += 100) {
        // The last block takes what is left: 250 mapped codes give blocks of 100, 100 and 50. With
        // nothing mapped no block is written, and the map is still complete.
        const size_t end = std::min(mapped.size(), start + 100);
        cmap += QByteArray::number(qulonglong(end - start)) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            cmap += "<" + hex4(mapped[i].first) + "> <" + utf16_hex(mapped[i].second) + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// The bytes are copied, so the buffer does not depend on how long the QByteArray lives. Like every
// MuPDF call here it can throw by long jump, so it belongs inside guarded or fz_try.
fz_buffer* buffer_of(fz_context* c, const QByteArray& bytes)
{
    return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          size_t(bytes.size()));
}

// Adds a stream of `bytes` (uncompressed; the save compresses it) whose
// dictionary is `dict` (kept by the caller, may be null). Returns a reference.
pdf_obj* add_stream_of(fz_context* c, pdf_document* doc, const QByteArray& bytes, pdf_obj* dict)
{
    fz_buffer* buf = buffer_of(c, bytes);
    pdf_obj* ref = nullptr;
    // The buffer is only needed for this call and is dropped on both paths; an error then travels
    // on to the caller's own fz_try. The caller owns the returned reference, which is why it is
    // passed to pdf_dict_put_drop.
    fz_try(c) { ref = pdf_add_stream(c, doc, buf, dict, 0); }
    fz_always(c) { fz_drop_buffer(c, buf); }
    fz_catch(c) { fz_rethrow(c); }
    return ref;
}

} // namespace

// Creates only the object number. Other objects can refer to it at once, and write_type0_font
// fills it in later under the same number.
int PdfPage::reserve_object()
{
    pdf_document* doc = page_of(m_page)->doc;
    int num = 0;
    guarded([&](fz_context* c) { num = pdf_create_object(c, doc); });
    return num;
}

// Builds the font from the top down: the Type0 dictionary, its single CID font, then the
// descriptor with the embedded program. Type0 stays a loose dictionary until the last step puts it
// under `xref`, so a failure before that leaves the reserved object as it was.
void PdfPage::write_type0_font(int xref, const PdfFontProgram& font)
{
    pdf_document* doc = page_of(m_page)->doc;
    // The map and the sorted widths are prepared before guarded is entered: a MuPDF error leaves
    // by long jump, which would skip the destructors of C++ objects created inside.
    const QByteArray cmap = to_unicode_cmap(font.unicode);
    std::vector<std::pair<int, int>> widths = font.widths;
    // Pairs sort by code first, which the search for runs below relies on. The sorting is done on
    // a copy, so the caller's font keeps its order.
    std::sort(widths.begin(), widths.end());
    const std::pair<int, int>* w = widths.data();
    const size_t w_count = widths.size();
    const QByteArray& name = font.name;
    const QByteArray& program = font.cff;
    const QRect& box = font.bbox;
    const int ascent = font.ascent;
    const int descent = font.descent;
    const int cap_height = font.cap_height;
    guarded([&](fz_context* c) {
        pdf_obj* type0 = nullptr;
        pdf_obj* program_dict = nullptr;
        // Both pointers are assigned inside fz_try and read in fz_always. Without fz_var their
        // values could be lost in the long jump, and the drops would miss them.
        fz_var(type0);
        fz_var(program_dict);
        fz_try(c)
        {
            type0 = pdf_new_dict(c, doc, 6);
            pdf_dict_put(c, type0, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(c, type0, PDF_NAME(Subtype), PDF_NAME(Type0));
            pdf_dict_put_name(c, type0, PDF_NAME(BaseFont), name.constData());
            // Identity-H makes each two-byte code the CID itself, so the keys of the widths and of
            // the ToUnicode map are the numbers written in the content stream.
            pdf_dict_put(c, type0, PDF_NAME(Encoding), PDF_NAME(Identity_H));
            pdf_dict_put_drop(c, type0, PDF_NAME(ToUnicode), add_stream_of(c, doc, cmap, nullptr));

            pdf_obj* descendants = pdf_dict_put_array(c, type0, PDF_NAME(DescendantFonts), 1);
            pdf_obj* cid_font = pdf_add_new_dict(c, doc, 8);
            // The array takes over the reference, and cid_font is used below as a borrowed pointer
            // that the array keeps alive. The descriptor is handled the same way.
            pdf_array_push_drop(c, descendants, cid_font);
            pdf_dict_put(c, cid_font, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(c, cid_font, PDF_NAME(Subtype), PDF_NAME(CIDFontType0));
            pdf_dict_put_name(c, cid_font, PDF_NAME(BaseFont), name.constData());
            pdf_obj* info = pdf_dict_put_dict(c, cid_font, PDF_NAME(CIDSystemInfo), 3);
            pdf_dict_put_string(c, info, PDF_NAME(Registry), "Adobe", 5);
            // Identity names no character collection, so a reader cannot derive text from the
            // CIDs; that rests on the ToUnicode map.
            pdf_dict_put_string(c, info, PDF_NAME(Ordering), "Identity", 8);
            pdf_dict_put_int(c, info, PDF_NAME(Supplement), 0);
            pdf_dict_put_int(c, cid_font, PDF_NAME(DW), 1000);
            // Runs of consecutive codes: c [w1 w2 ...].
            pdf_obj* warr = pdf_dict_put_array(c, cid_font, PDF_NAME(W), int(w_count));
            // Widths for codes 5, 3, 4 and 9 of 500, 600, 620 and 1000 sort to 3, 4, 5, 9 and are
            // written as 3 [600 620 500] 9 [1000]. A gap ends the run, and a repeated code does
            // too.
            for (size_t i = 0; i < w_count;) {
                size_t j = i + 1;
                while (j < w_count && w[j].first == w[j - 1].first + 1) {
                    ++j;
                }
                pdf_array_push_int(c, warr, w[i].first);
                pdf_obj* run = pdf_array_push_array(c, warr, int(j - i));
                for (size_t k = i; k < j; ++k) {
                    pdf_array_push_int(c, run, w[k].second);
                }
                i = j;
            }

            pdf_obj* descriptor = pdf_add_new_dict(c, doc, 12);
            pdf_dict_put_drop(c, cid_font, PDF_NAME(FontDescriptor), descriptor);
            pdf_dict_put(c, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
            pdf_dict_put_name(c, descriptor, PDF_NAME(FontName), name.constData());
            pdf_dict_put_int(c, descriptor, PDF_NAME(Flags), 4); // symbolic
            pdf_obj* bbox = pdf_dict_put_array(c, descriptor, PDF_NAME(FontBBox), 4);
            // The box has y upwards, so top(), the smaller y, is its lower edge. The far corner is
            // computed from the width and height because QRect's right() and bottom() are one
            // less: left -10 and width 1000 give 990.
            pdf_array_push_int(c, bbox, box.left());
            pdf_array_push_int(c, bbox, box.top());
            pdf_array_push_int(c, bbox, box.left() + box.width());
            pdf_array_push_int(c, bbox, box.top() + box.height());
            pdf_dict_put_int(c, descriptor, PDF_NAME(ItalicAngle), 0);
            pdf_dict_put_int(c, descriptor, PDF_NAME(Ascent), ascent);
            pdf_dict_put_int(c, descriptor, PDF_NAME(Descent), descent);
            pdf_dict_put_int(c, descriptor, PDF_NAME(CapHeight), cap_height);
            pdf_dict_put_int(c, descriptor, PDF_NAME(StemV), 80);
            program_dict = pdf_new_dict(c, doc, 1);
            pdf_dict_put(c, program_dict, PDF_NAME(Subtype), PDF_NAME(CIDFontType0C));
            pdf_dict_put_drop(c, descriptor, PDF_NAME(FontFile3), add_stream_of(c, doc, program, program_dict));
            // Done last, once the dictionary is complete; anything already pointing at `xref` now
            // finds the font there.
            pdf_update_object(c, doc, xref, type0);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, type0);
            pdf_drop_obj(c, program_dict);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}
