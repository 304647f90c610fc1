/*
 * Turns an OpenType face with CFF outlines into what PDF text needs: glyph codes, advances,
 * metrics, outlines and an embeddable subset. HarfBuzz handles the face, its advances, its
 * outlines and the subsetting, while a small CFF reader finds the code under which a content
 * stream shows a glyph. from_data builds the code table and the metrics once, and the const
 * methods then read them through the shared Face. Lengths given out are in thousandths of the font
 * size, whatever units the face uses. cff_subset runs the same CFF reader over its own result to
 * check that the codes survived.
 */
#include "core/text_font.h"

#include "core/pdf_engine.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <QCryptographicHash>

#include <algorithm>
#include <stdexcept>

namespace {

// Big-endian readers over a table; out-of-range reads give 0.
struct Bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;

    unsigned u8(size_t at) const { return at < size ? data[at] : 0; }
    unsigned u16(size_t at) const { return (u8(at) << 8) | u8(at + 1); }
    // The cast through short makes the value signed: 0xFF88 reads as -120, as a descent below the
    // baseline needs.
    int s16(size_t at) const { return int(short(u16(at))); }
    size_t offset(size_t at, unsigned width) const
    {
        size_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value = (value << 8) | u8(at + i);
        }
        return value;
    }
};

// One CFF INDEX: its items as [begin, end) ranges and where it ends.
struct CffIndex {
    std::vector<std::pair<size_t, size_t>> items;
    size_t end = 0;
};

// An INDEX is a two-byte count, one byte for the offset width, count + 1 offsets and then the item
// data. Item i lies between offsets i and i + 1, so the last offset also tells where the whole
// INDEX ends and the next structure begins.
CffIndex read_index(const Bytes& cff, size_t at)
{
    CffIndex index;
    const unsigned count = cff.u16(at);
    // An empty INDEX consists of its count alone, with no width byte or offsets, so it ends two
    // bytes on.
    if (count == 0) {
        index.end = at + 2;
        return index;
    }
    const unsigned width = cff.u8(at + 2);
    if (width < 1 || width > 4) {
        throw std::runtime_error("CFF: bad INDEX");
    }
    // Offsets count from 1, so the base is the byte before the data. With at = 0, two items and
    // width 1, the offsets fill bytes 3 to 5, base is 5, and offset 1 leads to byte 6.
    const size_t base = at + 3 + size_t(count + 1) * width - 1;
    for (unsigned i = 0; i < count; ++i) {
        index.items.emplace_back(base + cff.offset(at + 3 + i * width, width),
                                 base + cff.offset(at + 3 + (i + 1) * width, width));
    }
    index.end = base + cff.offset(at + 3 + size_t(count) * width, width);
    return index;
}

// The operands of the operators of the first Top DICT that matter here.
struct TopDict {
    bool cid_keyed = false;
    long charset = 0;
    long charstrings = 0;
};

// A DICT puts operands before their operator, so numbers are gathered until an operator byte (0 to
// 21) uses the last of them and clears the list. Operators not needed here still have to clear it,
// or their operands would leak into the next one.
TopDict read_top_dict(const Bytes& cff, size_t begin, size_t end)
{
    TopDict top;
    std::vector<long> operands;
    for (size_t i = begin; i < end;) {
        const unsigned b = cff.u8(i);
        if (b <= 21) {
            unsigned op = b;
            i += 1;
            // Byte 12 announces a two-byte operator; adding 1200 keeps these apart from the
            // one-byte ones, so 12 30 becomes 1230.
            if (b == 12) {
                op = 1200 + cff.u8(i);
                i += 1;
            }
            if (op == 1230) { // ROS
                top.cid_keyed = true;
            } else if (op == 15 && !operands.empty()) {
                top.charset = operands.back();
            } else if (op == 17 && !operands.empty()) {
                top.charstrings = operands.back();
            }
            operands.clear();
        } else if (b == 28) {
            operands.push_back(cff.s16(i + 1));
            i += 3;
        } else if (b == 29) {
            // The four bytes go through int so that a set top bit gives a negative number even
            // where long is 64 bits wide.
            operands.push_back(long(int(cff.offset(i + 1, 4))));
            i += 5;
        } else if (b == 30) {
            // A real: nibbles up to the end marker; its value is not needed.
            i += 1;
            // Either half of a byte may hold the end marker 0xf, so both are tested; the byte with
            // the marker is stepped over after the loop.
            while (i < end && (cff.u8(i) & 0x0f) != 0x0f && (cff.u8(i) >> 4) != 0x0f) {
                ++i;
            }
            i += 1;
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            // One-byte numbers are centred on 139: byte 139 is 0, byte 32 is -107 and byte 246 is
            // 107. The two-byte forms below carry on from there, 247 0 being 108 and 251 0 being
            // -108.
            operands.push_back(long(b) - 139);
            i += 1;
        } else if (b >= 247 && b <= 250) {
            operands.push_back((long(b) - 247) * 256 + cff.u8(i + 1) + 108);
            i += 2;
        } else if (b >= 251 && b <= 254) {
            operands.push_back(-(long(b) - 251) * 256 - cff.u8(i + 1) - 108);
            i += 2;
        } else {
            i += 1;
        }
    }
    return top;
}

// The code of each glyph of a CFF font program: its CID when the font is
// CID-keyed, else its glyph index.
std::vector<int> glyph_codes(const Bytes& cff)
{
    // Byte 2 of the header holds the header's size, which is where the Name INDEX starts; the Top
    // DICT INDEX follows directly after it.
    const CffIndex names = read_index(cff, cff.u8(2));
    const CffIndex tops = read_index(cff, names.end);
    if (tops.items.empty()) {
        throw std::runtime_error("CFF: no Top DICT");
    }
    const TopDict top = read_top_dict(cff, tops.items[0].first, tops.items[0].second);
    if (top.charstrings <= 0) {
        throw std::runtime_error("CFF: no CharStrings");
    }
    // The number of CharStrings is the number of glyphs, since each glyph has one.
    const size_t count = read_index(cff, size_t(top.charstrings)).items.size();
    std::vector<int> codes(count);
    for (size_t g = 0; g < count; ++g) {
        codes[g] = int(g);
    }
    if (!top.cid_keyed) {
        return codes;
    }
    // Charset values 0 to 2 name predefined charsets rather than offsets, and those hold no CIDs.
    if (top.charset <= 2) {
        throw std::runtime_error("CFF: CID-keyed font without a charset");
    }
    size_t at = size_t(top.charset);
    const unsigned format = cff.u8(at++);
    // Glyph 0 is .notdef and is not listed in the charset, so it keeps code 0 and the list starts
    // with glyph 1.
    size_t g = 1;
    if (format == 0) {
        for (; g < count; ++g, at += 2) {
            codes[g] = int(cff.u16(at));
        }
    } else if (format == 1 || format == 2) {
        while (g < count && at < cff.size) {
            const unsigned first = cff.u16(at);
            // A range gives its first CID and how many more follow it: first 100 with 2 left gives
            // the next three glyphs the codes 100, 101 and 102. Formats 1 and 2 differ in the
            // width of that second number.
            const unsigned left = format == 1 ? cff.u8(at + 2) : cff.u16(at + 2);
            at += format == 1 ? 3 : 4;
            for (unsigned k = 0; k <= left && g < count; ++k) {
                codes[g++] = int(first + k);
            }
        }
    } else {
        throw std::runtime_error("CFF: unknown charset format");
    }
    return codes;
}

// Owns one reference to a blob and gives it back at the end of the scope. The view from bytes()
// points into the blob, so it must not outlive this object.
struct BlobRef {
    hb_blob_t* blob;
    ~BlobRef() { hb_blob_destroy(blob); }
    Bytes bytes() const
    {
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        return {reinterpret_cast<const unsigned char*>(data), length};
    }
};

constexpr hb_tag_t CFF_TAG = HB_TAG('C', 'F', 'F', ' ');

} // namespace

// Owns the HarfBuzz objects, so an exception halfway through from_data still releases those
// already made. The codes are indexed by glyph index and serve both glyph() and the check in
// cff_subset.
struct TextFont::Face {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned upem = 1000;
    std::vector<int> codes; // code of each glyph index

    ~Face()
    {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

TextFont::~TextFont() = default;

std::shared_ptr<const TextFont> TextFont::japanese()
{
    // Exceptions are turned into a null pointer inside the initialiser, so a failure is remembered
    // too; one that escaped would leave the static unset and the load would be tried again at the
    // next call.
    static const std::shared_ptr<const TextFont> font = []() -> std::shared_ptr<const TextFont> {
        try {
            const std::optional<std::pair<QByteArray, int>> builtin = builtin_japanese_font();
            return builtin ? from_data(builtin->first, builtin->second) : nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return font;
}

std::shared_ptr<const TextFont> TextFont::from_data(const QByteArray& data, int index)
{
    std::shared_ptr<TextFont> font(new TextFont);
    auto face = std::make_unique<Face>();
    // Read-only mode without a destroy callback makes the blob refer to the caller's bytes instead
    // of owning a copy.
    face->blob = hb_blob_create(data.constData(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->face = hb_face_create(face->blob, unsigned(std::max(0, index)));
    face->font = hb_font_create(face->face);
    face->upem = std::max(1u, hb_face_get_upem(face->face));
    // With the scale equal to the units per em, HarfBuzz reports advances and outlines in font
    // units, which the factor 1000 / upem turns into thousandths: at 2048 units per em, an advance
    // of 1024 becomes 500.
    hb_font_set_scale(face->font, int(face->upem), int(face->upem));

    const BlobRef cff{hb_face_reference_table(face->face, CFF_TAG)};
    // HarfBuzz hands back an empty blob for a table the face lacks, so size 0 means there is no
    // CFF table.
    if (cff.bytes().size == 0) {
        throw std::runtime_error("font face without CFF outlines");
    }
    face->codes = glyph_codes(cff.bytes());

    const auto per_mille = [&face](int units) { return int(std::lround(units * 1000.0 / face->upem)); };
    const BlobRef os2{hb_face_reference_table(face->face, HB_TAG('O', 'S', '/', '2'))};
    const BlobRef hhea{hb_face_reference_table(face->face, HB_TAG('h', 'h', 'e', 'a'))};
    const BlobRef head{hb_face_reference_table(face->face, HB_TAG('h', 'e', 'a', 'd'))};
    const Bytes o = os2.bytes();
    // The typographic ascent and descent are in every version of OS/2, the cap height from version
    // 2 on. Where a table is too short, the defaults from the class stay.
    if (o.size >= 78) {
        font->m_ascent = per_mille(o.s16(68));
        font->m_descent = per_mille(o.s16(70));
        if (o.u16(0) >= 2 && o.size >= 90) {
            font->m_cap_height = per_mille(o.s16(88));
        }
    }
    const Bytes h = hhea.bytes();
    const int typo_height = font->m_ascent - font->m_descent;
    // hhea's ascent minus its descent plus its line gap gives the baseline distance; without hhea
    // it is 6/5 of the em box, so 1000 gives 1200. The maximum below keeps the em boxes of
    // consecutive lines from overlapping.
    font->m_line_height = h.size >= 10 ? per_mille(h.s16(4) - h.s16(6) + h.s16(8)) : typo_height * 6 / 5;
    font->m_line_height = std::max(font->m_line_height, typo_height);
    const Bytes b = head.bytes();
    if (b.size >= 44) {
        const int x0 = per_mille(b.s16(36));
        const int y0 = per_mille(b.s16(38));
        font->m_bbox = QRect(x0, y0, per_mille(b.s16(40)) - x0, per_mille(b.s16(42)) - y0);
    }
    char name[128];
    unsigned length = sizeof name;
    hb_ot_name_get_utf8(face->face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
    font->m_postscript_name = QByteArray(name, int(std::min<unsigned>(length, sizeof name - 1)));
    if (font->m_postscript_name.isEmpty()) {
        font->m_postscript_name = "JapaneseFont";
    }
    // The face is moved last because per_mille reads it through a reference to the local pointer.
    font->m_face = std::move(face);
    return font;
}

std::optional<TextFont::Glyph> TextFont::glyph(char32_t character) const
{
    hb_codepoint_t index = 0;
    // Index 0 is .notdef, which counts as having no glyph; callers can then turn to missing_glyph
    // for its advance.
    if (!hb_font_get_nominal_glyph(m_face->font, character, &index) || index == 0
        || index >= m_face->codes.size()) {
        return std::nullopt;
    }
    Glyph glyph;
    glyph.index = int(index);
    glyph.code = m_face->codes[index];
    glyph.advance = int(std::lround(hb_font_get_glyph_h_advance(m_face->font, index) * 1000.0 / m_face->upem));
    return glyph;
}

TextFont::Glyph TextFont::missing_glyph() const
{
    Glyph glyph;
    glyph.advance = int(std::lround(hb_font_get_glyph_h_advance(m_face->font, 0) * 1000.0 / m_face->upem));
    return glyph;
}

namespace {

// Passed to the drawing callbacks as their data pointer: they append to the path and multiply each
// coordinate by the scale on the way.
struct OutlineSink {
    QPainterPath path;
    double scale = 1.0;
};

void outline_move(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    auto* sink = static_cast<OutlineSink*>(data);
    sink->path.moveTo(x * sink->scale, y * sink->scale);
}

void outline_line(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    auto* sink = static_cast<OutlineSink*>(data);
    sink->path.lineTo(x * sink->scale, y * sink->scale);
}

void outline_quad(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*)
{
    auto* sink = static_cast<OutlineSink*>(data);
    sink->path.quadTo(cx * sink->scale, cy * sink->scale, x * sink->scale, y * sink->scale);
}

void outline_cubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
                   float x, float y, void*)
{
    auto* sink = static_cast<OutlineSink*>(data);
    const double s = sink->scale;
    sink->path.cubicTo(c1x * s, c1y * s, c2x * s, c2y * s, x * s, y * s);
}

void outline_close(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*)
{
    static_cast<OutlineSink*>(data)->path.closeSubpath();
}

hb_draw_funcs_t* outline_funcs()
{
    // The callback table holds no state of a single drawing, so one immutable table serves every
    // call.
    static hb_draw_funcs_t* const funcs = [] {
        hb_draw_funcs_t* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(f, outline_move, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(f, outline_line, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(f, outline_quad, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(f, outline_cubic, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(f, outline_close, nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

} // namespace

QPainterPath TextFont::outline(int glyph_index) const
{
    OutlineSink sink;
    sink.scale = 1000.0 / m_face->upem;
    // Qt fills by the odd-even rule by default, which would leave holes where contours of a glyph
    // overlap.
    sink.path.setFillRule(Qt::WindingFill);
    hb_font_get_glyph_shape(m_face->font, hb_codepoint_t(std::max(0, glyph_index)), outline_funcs(), &sink);
    return sink.path;
}

QByteArray TextFont::cff_subset(const std::set<int>& glyph_indexes) const
{
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) {
        throw std::runtime_error("font subset: out of memory");
    }
    struct InputGuard {
        hb_subset_input_t* input;
        ~InputGuard() { hb_subset_input_destroy(input); }
    } input_guard{input};
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_add(glyphs, 0);
    for (const int index : glyph_indexes) {
        hb_set_add(glyphs, hb_codepoint_t(index));
    }
    // Only the outlines are embedded: without the layout tables no other
    // glyphs (vertical forms, ligatures) are pulled in.
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                               HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('V', 'O', 'R', 'G'),
                               HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('c', 'm', 'a', 'p')}) {
        hb_set_add(dropped, tag);
    }
    // Hinting is dropped from the subset, while .notdef keeps its outline, which HarfBuzz would
    // otherwise empty.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    hb_face_t* subset = hb_subset_or_fail(m_face->face, input);
    if (!subset) {
        throw std::runtime_error("font subset failed");
    }
    struct FaceGuard {
        hb_face_t* face;
        ~FaceGuard() { hb_face_destroy(face); }
    } face_guard{subset};
    const BlobRef cff{hb_face_reference_table(subset, CFF_TAG)};
    const Bytes bytes = cff.bytes();
    if (bytes.size == 0) {
        throw std::runtime_error("font subset without outlines");
    }
    // Readers find a glyph by its code: every code must be in the subset.
    const std::vector<int> kept = glyph_codes(bytes);
    // Glyphs may be renumbered in the subset. CIDs can survive this through the charset, but in a
    // font that is not CID-keyed the code is the index itself: asking for glyph 5 alone leaves
    // codes 0 and 1, and the check below throws.
    const std::set<int> kept_codes(kept.begin(), kept.end());
    for (const int index : glyph_indexes) {
        if (index <= 0 || size_t(index) >= m_face->codes.size() || !kept_codes.count(m_face->codes[size_t(index)])) {
            throw std::runtime_error("font subset lost a glyph");
        }
    }
    // Copies the bytes, since the subset's blob is released on return.
    return QByteArray(reinterpret_cast<const char*>(bytes.data), qsizetype(bytes.size));
}
