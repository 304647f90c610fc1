// PdfAnnotation: the handle, and reading and writing the properties and
// entries of an annotation dictionary.
#include "core/pdf/pdf_annotation.h"

#include "core/pdf/mupdf_call.h"

#include <charconv>

using namespace mupdf_call;

// type() casts MuPDF's number straight to PdfAnnotType, so the two numberings must agree. These
// checks stop the build if one of the listed subtypes differs.
static_assert(int(PdfAnnotType::Text) == PDF_ANNOT_TEXT);
static_assert(int(PdfAnnotType::FreeText) == PDF_ANNOT_FREE_TEXT);
static_assert(int(PdfAnnotType::Line) == PDF_ANNOT_LINE);
static_assert(int(PdfAnnotType::Square) == PDF_ANNOT_SQUARE);
static_assert(int(PdfAnnotType::Circle) == PDF_ANNOT_CIRCLE);
static_assert(int(PdfAnnotType::Ink) == PDF_ANNOT_INK);
static_assert(int(PdfAnnotType::Popup) == PDF_ANNOT_POPUP);
static_assert(int(PdfAnnotType::Widget) == PDF_ANNOT_WIDGET);

namespace {

// The case is chosen by n, the number of components found: 1 is gray, 3 is RGB, 4 is CMYK. A gray
// of 0.5 becomes RGB (0.5, 0.5, 0.5), and CMYK is converted so that callers get RGB in each case.
// With n at 0, as for an absent or empty colour array, there is no colour.
std::optional<QColor> color_from_components(int n, const float c[4])
{
    switch (n) {
    case 1: return QColor::fromRgbF(c[0], c[0], c[0]);
    case 3: return QColor::fromRgbF(c[0], c[1], c[2]);
    case 4: return QColor::fromCmykF(c[0], c[1], c[2], c[3]).toRgb();
    default: return std::nullopt;
    }
}

// MuPDF keeps reals as floats; give callers the number as it was written
// (0.57, not 0.5699999928) by going through the float's shortest decimal form.
double real_of(float f)
{
    // The shortest form of a float, sign and exponent included, takes far fewer than 32
    // characters, so the conversion cannot run out of room.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, f);
    // Starts from the plain widened float, which remains the result if the text cannot be parsed.
    double d = f;
    std::from_chars(buf, res.ptr, d);
    return d;
}

// Alpha is not written: the colour arrays hold only colour components, and opacity has its own
// entry, /CA.
void write_rgb(const QColor& color, float out[3])
{
    const QColor rgb = color.toRgb();
    out[0] = float(rgb.redF());
    out[1] = float(rgb.greenF());
    out[2] = float(rgb.blueF());
}

} // namespace

// --------------------------------------------------------------- PdfAnnotation

PdfAnnotation::PdfAnnotation(void* page, void* annot)
    : m_page(page)
    , m_annot(annot)
{
}

// Each handle owns one reference to the page and one to the annotation. A copy takes its own pair,
// so either handle can be destroyed first without affecting the other.
PdfAnnotation::PdfAnnotation(const PdfAnnotation& other)
    : m_page(other.m_page)
    , m_annot(pdf_keep_annot(context(), annot_of(other.m_annot)))
{
    fz_keep_page(context(), &page_of(m_page)->super);
}

PdfAnnotation& PdfAnnotation::operator=(const PdfAnnotation& other)
{
    if (this != &other) {
        // The copy takes its references before the old ones are dropped, so this handle stays
        // intact if copying throws. The move then releases the old pair and leaves the temporary
        // empty, with nothing for its destructor to drop.
        PdfAnnotation copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes over the references without touching the counts. The source is left with null pointers, so
// its destructor drops nothing.
PdfAnnotation::PdfAnnotation(PdfAnnotation&& other) noexcept
    : m_page(std::exchange(other.m_page, nullptr))
    , m_annot(std::exchange(other.m_annot, nullptr))
{
}

PdfAnnotation& PdfAnnotation::operator=(PdfAnnotation&& other) noexcept
{
    if (this != &other) {
        // The handle's own references must go before the pointers are overwritten, or they would
        // never be dropped.
        release();
        m_page = std::exchange(other.m_page, nullptr);
        m_annot = std::exchange(other.m_annot, nullptr);
    }
    return *this;
}

PdfAnnotation::~PdfAnnotation() { release(); }

// Gives back the annotation first, while its page is still held, then the page. Each pointer is
// cleared after its drop, so a second call, or a call on a moved-from handle, does nothing.
void PdfAnnotation::release() noexcept
{
    if (m_annot) {
        pdf_drop_annot(context(), annot_of(m_annot));
        m_annot = nullptr;
    }
    if (m_page) {
        fz_drop_page(context(), &page_of(m_page)->super);
        m_page = nullptr;
    }
}

// The number comes from the reference through which the page holds the annotation. It is 0 when
// the dictionary is stored inline, since such an object has no number of its own.
int PdfAnnotation::xref() const
{
    pdf_annot* annot = annot_of(m_annot);
    int num = 0;
    guarded([&](fz_context* c) { num = pdf_to_num(c, pdf_annot_obj(c, annot)); });
    return num;
}

PdfAnnotType PdfAnnotation::type() const
{
    pdf_annot* annot = annot_of(m_annot);
    int t = -1;
    guarded([&](fz_context* c) { t = int(pdf_annot_type(c, annot)); });
    // MuPDF knows subtypes numbered above Widget, such as Screen and Watermark, which have no
    // enumerator here. They are reported as Unknown instead of being cast to a value outside the
    // enum; type_name() still tells them apart.
    if (t < int(PdfAnnotType::Unknown) || t > int(PdfAnnotType::Widget)) {
        return PdfAnnotType::Unknown;
    }
    return static_cast<PdfAnnotType>(t);
}

QString PdfAnnotation::type_name() const { return name_entry("Subtype").value_or(QString()); }

QRectF PdfAnnotation::rect() const
{
    pdf_annot* annot = annot_of(m_annot);
    fz_rect r = fz_empty_rect;
    // pdf_annot_rect refuses Line and Ink annotations; the bound is /Rect in
    // page space for every subtype.
    guarded([&](fz_context* c) { r = pdf_bound_annot(c, annot); });
    return to_qrect(r);
}

// Takes the rectangle in page space, as rect() returns it; MuPDF maps it back to the file's
// coordinates before writing /Rect.
void PdfAnnotation::set_rect(const QRectF& rect)
{
    pdf_annot* annot = annot_of(m_annot);
    const fz_rect r = to_fz_rect(rect);
    guarded([&](fz_context* c) { pdf_set_annot_rect(c, annot, r); });
}

std::optional<QColor> PdfAnnotation::color() const
{
    pdf_annot* annot = annot_of(m_annot);
    int n = 0;
    // Four places, because MuPDF writes as many components as the file's colour has, up to CMYK's
    // four. If there is no colour, n stays 0 and the result is empty.
    float comps[4] = {0, 0, 0, 0};
    guarded([&](fz_context* c) { pdf_annot_color(c, annot, &n, comps); });
    return color_from_components(n, comps);
}

void PdfAnnotation::set_color(const std::optional<QColor>& color)
{
    // An invalid QColor has no meaningful components, so it is handled like no colour: the entry
    // goes, and remove_entry() marks the annotation as changed.
    if (!color || !color->isValid()) {
        remove_entry("C");
        return;
    }
    pdf_annot* annot = annot_of(m_annot);
    float comps[3];
    write_rgb(*color, comps);
    // Three components are written whatever colour space the entry had before, so a gray or CMYK
    // colour that is read and set again ends up as RGB.
    guarded([&](fz_context* c) { pdf_set_annot_color(c, annot, 3, comps); });
}

std::optional<QColor> PdfAnnotation::interior_color() const
{
    pdf_annot* annot = annot_of(m_annot);
    int n = 0;
    float comps[4] = {0, 0, 0, 0};
    guarded([&](fz_context* c) {
        // MuPDF raises an error when asked for the interior colour of a subtype that it does not
        // allow one on. Looking for /IC first lets such an annotation without the entry simply
        // report no colour.
        if (pdf_dict_get(c, pdf_annot_obj(c, annot), PDF_NAME(IC))) {
            pdf_annot_interior_color(c, annot, &n, comps);
        }
    });
    return color_from_components(n, comps);
}

void PdfAnnotation::set_interior_color(const std::optional<QColor>& color)
{
    if (!color || !color->isValid()) {
        remove_entry("IC");
        return;
    }
    pdf_annot* annot = annot_of(m_annot);
    float comps[3];
    write_rgb(*color, comps);
    guarded([&](fz_context* c) { pdf_set_annot_interior_color(c, annot, 3, comps); });
}

std::optional<double> PdfAnnotation::border_width() const
{
    pdf_annot* annot = annot_of(m_annot);
    bool found = false;
    double width = 0.0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        // MuPDF's lookups accept a null object and return null for a missing key, so an absent /BS
        // or /W needs no test of its own: it fails the number check and the older /Border is
        // tried.
        pdf_obj* bs = pdf_dict_get(c, obj, PDF_NAME(BS));
        pdf_obj* w = pdf_dict_get(c, bs, PDF_NAME(W));
        if (pdf_is_number(c, w)) {
            found = true;
            width = real_of(pdf_to_real(c, w));
            return;
        }
        pdf_obj* border = pdf_dict_get(c, obj, PDF_NAME(Border));
        // /Border lists the two corner radii, then the width, so [0 0 2] gives 2.0. A shorter
        // array has no width to read.
        if (pdf_array_len(c, border) >= 3 && pdf_is_number(c, pdf_array_get(c, border, 2))) {
            found = true;
            width = real_of(pdf_array_get_real(c, border, 2));
        }
    });
    return found ? std::optional<double>(width) : std::nullopt;
}

void PdfAnnotation::set_border_width(double width)
{
    pdf_annot* annot = annot_of(m_annot);
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        pdf_obj* bs = pdf_dict_get(c, obj, PDF_NAME(BS));
        // An existing /BS is kept so that its style and dash array survive a change of width. A
        // new one is made only when there is no dictionary to extend; the 3 is initial room, not a
        // limit.
        if (!pdf_is_dict(c, bs)) {
            bs = pdf_dict_put_dict(c, obj, PDF_NAME(BS), 3);
        }
        pdf_dict_put_real(c, bs, PDF_NAME(W), width);
        // The older entry would otherwise keep a width that contradicts the new one, and a reader
        // that goes by /Border could show it.
        pdf_dict_del(c, obj, PDF_NAME(Border));
        // The entries were edited directly in the dictionary, so the annotation has to be marked
        // as changed for its appearance to be regenerated.
        pdf_dirty_annot(c, annot);
    });
}

std::vector<double> PdfAnnotation::border_dash() const
{
    pdf_annot* annot = annot_of(m_annot);
    // A fixed array, since the code inside guarded() may be left by MuPDF's non-local jump, which
    // would skip the destructor of a vector built there. The vector is made after the call.
    double values[16];
    int count = 0;
    guarded([&](fz_context* c) {
        pdf_obj* bs = pdf_dict_get(c, pdf_annot_obj(c, annot), PDF_NAME(BS));
        // The name D has two roles: as the value of /S it means dashed, and as a key in /BS it
        // holds the array. A dash array left behind under another style is ignored.
        if (!pdf_name_eq(c, pdf_dict_get(c, bs, PDF_NAME(S)), PDF_NAME(D))) {
            return;
        }
        pdf_obj* d = pdf_dict_get(c, bs, PDF_NAME(D));
        if (!pdf_is_array(c, d)) {
            // A dashed border without an array is a 3-on, 3-off dash.
            values[0] = 3.0;
            // One number is enough, because a single dash length also serves as the gap.
            count = 1;
            return;
        }
        const int n = pdf_array_len(c, d);
        // At most 16 lengths fit into the buffer; the rest of a longer array is not reported.
        for (int i = 0; i < n && count < 16; ++i) {
            values[count++] = real_of(pdf_array_get_real(c, d, i));
        }
    });
    return std::vector<double>(values, values + count);
}

void PdfAnnotation::set_border_dash(const std::vector<double>& dash)
{
    pdf_annot* annot = annot_of(m_annot);
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        pdf_obj* bs = pdf_dict_get(c, obj, PDF_NAME(BS));
        if (!pdf_is_dict(c, bs)) {
            bs = pdf_dict_put_dict(c, obj, PDF_NAME(BS), 3);
        }
        if (dash.empty()) {
            // The first S is the key and the second the value meaning solid. The dash array is
            // removed too, so none lingers under a solid border.
            pdf_dict_put(c, bs, PDF_NAME(S), PDF_NAME(S));
            pdf_dict_del(c, bs, PDF_NAME(D));
        } else {
            pdf_dict_put(c, bs, PDF_NAME(S), PDF_NAME(D));
            // Replaces a previous array rather than adding to it. The dictionary owns the new
            // array and the returned pointer is only borrowed, so it is not dropped here.
            pdf_obj* arr = pdf_dict_put_array(c, bs, PDF_NAME(D), int(dash.size()));
            for (double v : dash) {
                pdf_array_push_real(c, arr, v);
            }
        }
        pdf_dirty_annot(c, annot);
    });
}

std::pair<QString, QString> PdfAnnotation::line_ending_styles() const
{
    pdf_annot* annot = annot_of(m_annot);
    // MuPDF returns constant strings for the line ending names, so the pointers remain valid after
    // guarded() has returned.
    const char* start = nullptr;
    const char* end = nullptr;
    guarded([&](fz_context* c) {
        enum pdf_line_ending s = PDF_ANNOT_LE_NONE;
        enum pdf_line_ending e = PDF_ANNOT_LE_NONE;
        pdf_annot_line_ending_styles(c, annot, &s, &e);
        start = pdf_string_from_line_ending(c, s);
        end = pdf_string_from_line_ending(c, e);
    });
    return {text_or_empty(start), text_or_empty(end)};
}

void PdfAnnotation::set_line_ending_styles(const QString& start, const QString& end)
{
    pdf_annot* annot = annot_of(m_annot);
    const QByteArray s = start.toLatin1();
    const QByteArray e = end.toLatin1();
    guarded([&](fz_context* c) {
        // A name that MuPDF does not recognise becomes its "None" ending, so a misspelt style is
        // written without an error.
        pdf_set_annot_line_ending_styles(c, annot, pdf_line_ending_from_string(c, s.constData()),
                                         pdf_line_ending_from_string(c, e.constData()));
    });
}

std::optional<std::pair<QPointF, QPointF>> PdfAnnotation::line() const
{
    pdf_annot* annot = annot_of(m_annot);
    bool has = false;
    fz_point a = {0, 0};
    fz_point b = {0, 0};
    guarded([&](fz_context* c) {
        // Two points need four numbers, x and y for each. The length check tells a missing or
        // short /L apart from a real line at the origin, which the coordinates alone could not.
        if (pdf_array_len(c, pdf_dict_get(c, pdf_annot_obj(c, annot), PDF_NAME(L))) >= 4) {
            has = true;
            pdf_annot_line(c, annot, &a, &b);
        }
    });
    if (!has) {
        return std::nullopt;
    }
    return std::make_pair(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

void PdfAnnotation::set_line(const QPointF& start, const QPointF& end)
{
    pdf_annot* annot = annot_of(m_annot);
    const fz_point a = fz_make_point(float(start.x()), float(start.y()));
    const fz_point b = fz_make_point(float(end.x()), float(end.y()));
    guarded([&](fz_context* c) { pdf_set_annot_line(c, annot, a, b); });
}

// Works in passes: count the strokes, count the points of each, then read the coordinates. The
// vectors are sized between the guarded() calls, and the code inside only fills memory that
// already exists, because an error there jumps out without running destructors.
std::vector<std::vector<QPointF>> PdfAnnotation::ink_list() const
{
    pdf_annot* annot = annot_of(m_annot);
    // Read from /InkList with the page's transform taken once: MuPDF's
    // vertex lookup works the transform out again for every point.
    int strokes = 0;
    fz_matrix page_ctm = fz_identity;
    guarded([&](fz_context* c) {
        pdf_obj* ink = pdf_dict_get(c, pdf_annot_obj(c, annot), PDF_NAME(InkList));
        if (ink) {
            strokes = pdf_array_len(c, ink);
            pdf_page_transform(c, pdf_annot_page(c, annot), nullptr, &page_ctm);
        }
    });
    std::vector<int> counts(static_cast<size_t>(strokes), 0);
    int* count = counts.data();
    guarded([&](fz_context* c) {
        pdf_obj* ink = pdf_dict_get(c, pdf_annot_obj(c, annot), PDF_NAME(InkList));
        for (int i = 0; i < strokes; ++i) {
            // Coordinates come in x, y pairs, and the division drops an unpaired last number: a
            // stroke of 5 numbers gives 2 points.
            count[i] = pdf_array_len(c, pdf_array_get(c, ink, i)) / 2;
        }
    });
    std::vector<std::vector<QPointF>> result(static_cast<size_t>(strokes));
    for (int i = 0; i < strokes; ++i) {
        std::vector<fz_point> points(static_cast<size_t>(counts[size_t(i)]));
        fz_point* out = points.data();
        const int n = counts[size_t(i)];
        guarded([&](fz_context* c) {
            pdf_obj* stroke = pdf_array_get(c, pdf_dict_get(c, pdf_annot_obj(c, annot), PDF_NAME(InkList)), i);
            for (int k = 0; k < n; ++k) {
                // Point k lies at positions 2k and 2k + 1: in [10 20 30 40], k = 1 reads (30, 40).
                // The transform then takes it from the file's coordinates to page space.
                out[k] = fz_transform_point(fz_make_point(pdf_array_get_real(c, stroke, 2 * k),
                                                          pdf_array_get_real(c, stroke, 2 * k + 1)),
                                            page_ctm);
            }
        });
        result[size_t(i)].reserve(points.size());
        for (const fz_point& p : points) {
            result[size_t(i)].emplace_back(p.x, p.y);
        }
    }
    return result;
}

// MuPDF takes all points in one flat array, with the length of each stroke beside it. Strokes of 2
// and 3 points become counts {2, 3} and 5 points in a row, so both arrays must be filled in the
// same order. The points are expected in page space, as ink_list() returns them.
void PdfAnnotation::set_ink_list(const std::vector<std::vector<QPointF>>& strokes)
{
    pdf_annot* annot = annot_of(m_annot);
    std::vector<int> counts;
    std::vector<fz_point> points;
    for (const auto& stroke : strokes) {
        counts.push_back(int(stroke.size()));
        for (const QPointF& p : stroke) {
            points.push_back(fz_make_point(float(p.x()), float(p.y())));
        }
    }
    const int n = int(counts.size());
    const int* count_data = counts.data();
    const fz_point* point_data = points.data();
    guarded([&](fz_context* c) { pdf_set_annot_ink_list(c, annot, n, count_data, point_data); });
}

// Read from the dictionary rather than through MuPDF's own getter, which reports 1 for a missing
// /CA and so would hide that the entry is absent.
std::optional<double> PdfAnnotation::opacity() const { return number_entry("CA"); }

void PdfAnnotation::set_opacity(double opacity)
{
    pdf_annot* annot = annot_of(m_annot);
    guarded([&](fz_context* c) { pdf_set_annot_opacity(c, annot, float(opacity)); });
}

QString PdfAnnotation::title() const { return text_entry("T").value_or(QString()); }
void PdfAnnotation::set_title(const QString& title) { set_text_entry("T", title); }
QString PdfAnnotation::subject() const { return text_entry("Subj").value_or(QString()); }
void PdfAnnotation::set_subject(const QString& subject) { set_text_entry("Subj", subject); }
QString PdfAnnotation::contents() const { return text_entry("Contents").value_or(QString()); }

void PdfAnnotation::set_contents(const QString& contents)
{
    pdf_annot* annot = annot_of(m_annot);
    const QByteArray utf8 = contents.toUtf8();
    guarded([&](fz_context* c) { pdf_set_annot_contents(c, annot, utf8.constData()); });
}

// Font, size and colour come from MuPDF's parser; the font name is then replaced by the one in the
// /DA text if it can be found there.
PdfDefaultAppearance PdfAnnotation::default_appearance() const
{
    pdf_annot* annot = annot_of(m_annot);
    const char* font = nullptr;
    float size = 0;
    int n = 0;
    float comps[4] = {0, 0, 0, 0};
    guarded([&](fz_context* c) { pdf_annot_default_appearance(c, annot, &font, &size, &n, comps); });
    PdfDefaultAppearance da;
    da.font = text_or_empty(font);
    // MuPDF reports every font but the base-14 names as "Helv"; take the name
    // as written ("/japan 12 Tf ...").
    const QString written = text_entry("DA").value_or(QString());
    const qsizetype tf = written.indexOf(QLatin1String(" Tf"));
    // Searches backwards from the operator to find the name that belongs to it, past any names
    // earlier in the string. For "/japan 12 Tf", tf is 9 and slash is 0; the text between is
    // "japan 12", and its first word is the font.
    const qsizetype slash = written.lastIndexOf(QLatin1Char('/'), tf);
    if (tf > 0 && slash >= 0) {
        const QString name = written.mid(slash + 1, tf - slash - 1).section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty()) {
            da.font = name;
        }
    }
    da.size = real_of(size);
    // Text needs some colour to be drawn with, so black stands in when /DA sets none.
    da.color = color_from_components(n, comps).value_or(QColor(Qt::black));
    return da;
}

void PdfAnnotation::set_default_appearance(const QString& font, double size, const QColor& color)
{
    pdf_annot* annot = annot_of(m_annot);
    const QByteArray name = font.toLatin1();
    float comps[3];
    // An invalid colour is written as black here, whereas set_color() treats it as a request to
    // remove the entry.
    write_rgb(color.isValid() ? color : QColor(Qt::black), comps);
    guarded([&](fz_context* c) {
        pdf_set_annot_default_appearance(c, annot, name.constData(), float(size), 3, comps);
    });
}

int PdfAnnotation::quadding() const
{
    pdf_annot* annot = annot_of(m_annot);
    int q = 0;
    guarded([&](fz_context* c) { q = pdf_annot_quadding(c, annot); });
    return q;
}

void PdfAnnotation::set_quadding(int quadding)
{
    pdf_annot* annot = annot_of(m_annot);
    guarded([&](fz_context* c) { pdf_set_annot_quadding(c, annot, quadding); });
}

// When /Name is absent, MuPDF answers with the subtype's default, such as "Note" for Text. A
// result therefore does not prove that the entry exists; has_entry("Name") does.
QString PdfAnnotation::icon_name() const
{
    pdf_annot* annot = annot_of(m_annot);
    const char* name = nullptr;
    guarded([&](fz_context* c) { name = pdf_annot_icon_name(c, annot); });
    return text_or_empty(name);
}

void PdfAnnotation::set_icon_name(const QString& name)
{
    pdf_annot* annot = annot_of(m_annot);
    const QByteArray latin = name.toLatin1();
    guarded([&](fz_context* c) { pdf_set_annot_icon_name(c, annot, latin.constData()); });
}

// Tests presence only, whatever the value's type. The typed readers below also return nothing for
// a value of another type, so has_entry() can be true where they find nothing.
bool PdfAnnotation::has_entry(const char* key) const
{
    pdf_annot* annot = annot_of(m_annot);
    bool has = false;
    guarded([&](fz_context* c) { has = pdf_dict_gets(c, pdf_annot_obj(c, annot), key) != nullptr; });
    return has;
}

// Accepts integers as well as reals. Both pass through a float, so whole numbers beyond 16777216
// may come back rounded: 16777217 is read as 16777216.
std::optional<double> PdfAnnotation::number_entry(const char* key) const
{
    pdf_annot* annot = annot_of(m_annot);
    bool has = false;
    double value = 0.0;
    guarded([&](fz_context* c) {
        pdf_obj* v = pdf_dict_gets(c, pdf_annot_obj(c, annot), key);
        if (pdf_is_number(c, v)) {
            has = true;
            value = real_of(pdf_to_real(c, v));
        }
    });
    return has ? std::optional<double>(value) : std::nullopt;
}

std::optional<QString> PdfAnnotation::name_entry(const char* key) const
{
    pdf_annot* annot = annot_of(m_annot);
    const char* name = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* v = pdf_dict_gets(c, pdf_annot_obj(c, annot), key);
        if (pdf_is_name(c, v)) {
            name = pdf_to_name(c, v);
        }
    });
    // The characters belong to MuPDF, so they are copied into a QString before the entry can be
    // changed or removed.
    return name ? std::optional<QString>(QString::fromLatin1(name)) : std::nullopt;
}

std::optional<QString> PdfAnnotation::text_entry(const char* key) const
{
    pdf_annot* annot = annot_of(m_annot);
    const char* text = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* v = pdf_dict_gets(c, pdf_annot_obj(c, annot), key);
        if (pdf_is_string(c, v)) {
            // MuPDF decodes the PDF string, whichever text encoding it uses, to UTF-8 and keeps
            // the result with the string object, so there is nothing to free here. An empty string
            // in the file yields an empty QString, not nullopt.
            text = pdf_to_text_string(c, v);
        }
    });
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

void PdfAnnotation::set_number_entry(const char* key, double value)
{
    pdf_annot* annot = annot_of(m_annot);
    guarded([&](fz_context* c) {
        // The put takes over the new object's reference, so nothing is left to drop. The value is
        // stored as a float; number_entry() recovers its short decimal form, so 0.57 is read back
        // as 0.57.
        pdf_dict_puts_drop(c, pdf_annot_obj(c, annot), key, pdf_new_real(c, float(value)));
        pdf_dirty_annot(c, annot);
    });
}

void PdfAnnotation::set_name_entry(const char* key, const QString& value)
{
    pdf_annot* annot = annot_of(m_annot);
    // Converted before guarded() so that the bytes outlive the call and are freed normally if it
    // fails. Latin-1 matches what name_entry() decodes; characters outside it are not preserved.
    const QByteArray latin = value.toLatin1();
    guarded([&](fz_context* c) {
        pdf_dict_puts_drop(c, pdf_annot_obj(c, annot), key, pdf_new_name(c, latin.constData()));
        pdf_dirty_annot(c, annot);
    });
}

// An empty value writes an empty string and leaves the key present; use remove_entry() to take the
// entry out.
void PdfAnnotation::set_text_entry(const char* key, const QString& value)
{
    pdf_annot* annot = annot_of(m_annot);
    const QByteArray utf8 = value.toUtf8();
    guarded([&](fz_context* c) {
        pdf_dict_puts_drop(c, pdf_annot_obj(c, annot), key, pdf_new_text_string(c, utf8.constData()));
        pdf_dirty_annot(c, annot);
    });
}

// Removing a key that is not there leaves the dictionary as it is, but the annotation is still
// marked as changed.
void PdfAnnotation::remove_entry(const char* key)
{
    pdf_annot* annot = annot_of(m_annot);
    guarded([&](fz_context* c) {
        pdf_dict_dels(c, pdf_annot_obj(c, annot), key);
        pdf_dirty_annot(c, annot);
    });
}

// ------------------------------------------------------ additions (annotations)

QRectF PdfAnnotation::bounds() const
{
    pdf_annot* annot = annot_of(m_annot);
    fz_rect r = fz_empty_rect;
    // The same call as in rect(), so both methods return the same rectangle; a change to one has
    // to be made in the other as well.
    guarded([&](fz_context* c) { r = pdf_bound_annot(c, annot); });
    return to_qrect(r);
}
