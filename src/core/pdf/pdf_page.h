#pragma once

// PdfPage: one loaded page with its annotations, links and rendering, and the
// pixel budget every render keeps to.

#include "core/pdf/pdf_annotation.h"
#include "core/pdf/pdf_font.h"
#include "core/pdf/pdf_text.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

// A link of a page: its rectangle, its URI as MuPDF gives it, and for a link
// into the same document the 0-based target page (else -1).
struct PdfLink {
    QRectF rect;
    QString uri;
    int target_page = -1;
};

// The most pixels one render of a page may hold (about 200 MB at four bytes
// a pixel): a giant page costs what an ordinary one does.
inline constexpr qint64 RENDER_PIXEL_BUDGET = 50'000'000;

// The scale at which a page of `page_size` points renders: `scale`, or less
// when the picture would hold more than `max_pixels` pixels.
double budget_scale(const QSizeF& page_size, double scale, qint64 max_pixels = RENDER_PIXEL_BUDGET);

// Drops what rendering keeps for later (decoded images, fonts) down to
// `percent` of its present size, least recently used first. Rendering many
// pages one after another otherwise fills the cache to its limit (256 MB).
void shrink_render_cache(int percent);

// One loaded page. Keeps its document alive.
class PdfPage {
public:
    PdfPage(const PdfPage& other);
    PdfPage& operator=(const PdfPage& other);
    PdfPage(PdfPage&& other) noexcept;
    PdfPage& operator=(PdfPage&& other) noexcept;
    ~PdfPage();

    int index() const { return m_index; }
    // The page's rectangle as displayed (after /Rotate), origin top left.
    QRectF rect() const;
    // /Rotate of the page (inherited values included), 0, 90, 180 or 270.
    int rotation() const;

    // All annotations of the page, in the order of /Annots.
    std::vector<PdfAnnotation> annotations() const;
    std::vector<int> annotation_xrefs() const;
    // Nothing when no annotation of the page has that object number.
    std::optional<PdfAnnotation> annotation_by_xref(int xref) const;

    PdfAnnotation create_annotation(PdfAnnotType type);
    void delete_annotation(const PdfAnnotation& annotation);
    // The same for many annotations of the page at once, in time linear in
    // the page's annotations.
    void delete_annotations(const std::vector<PdfAnnotation>& annotations);
    // Regenerates the appearance of every changed annotation of the page, as
    // PdfAnnotation::update does. Returns whether anything changed.
    bool update();
    // The same in one pass for annotations created or changed on this page,
    // whose dashed borders are drawn dashed. The library's update of one
    // annotation goes over every annotation of every open page, so many
    // annotations are generated together, once per page.
    void update(std::vector<PdfAnnotation>& changed);

    std::vector<PdfLink> links() const;

    // The page's text in reading order with where each character stands: the
    // page's contents, and with `with_annotations` its annotations' too;
    // with `with_image_areas` also where images cover the page.
    PdfPageText text(bool with_annotations = false, bool with_image_areas = false) const;

    // Objects of the page's document shared by several pages.
    // A new object number, holding null until it is written (for an object
    // that appearances refer to before its contents are known).
    int reserve_object();
    // Writes a Type0 font with `font` as its descendant into the object
    // `xref` (from reserve_object).
    void write_type0_font(int xref, const PdfFontProgram& font);

    // Maps points of the page as displayed (rect()) to the user space its
    // contents are written in (rotation, media box offset and flip undone).
    QTransform to_user_space() const;
    // Adds `content` after the page's contents, drawn in the untouched user
    // space (the contents before it are wrapped in q … Q), with `fonts`
    // (resource name → font object) added to the page's resources.
    void append_contents(const QByteArray& content, const std::vector<std::pair<QByteArray, int>>& fonts);

    // Renders the page at `scale` pixels per point, opaque, in the QImage format
    // QPixmap takes as it is (Format_RGB32; RGBX8888 on big-endian). The picture never holds more than
    // `max_pixels` pixels: a page that would exceed them at `scale` is
    // rendered at the largest scale that fits (see budget_scale), so the
    // picture can be smaller than asked for; callers draw it at the size
    // they wanted.
    QImage render(double scale, bool with_annotations = true, qint64 max_pixels = RENDER_PIXEL_BUDGET) const;
    // Renders only `area` (points in the page space above, limited to the
    // page) at `scale`, within `max_pixels` like render(): the picture shows
    // that part of the page and nothing else is allocated.
    QImage render_area(const QRectF& area, double scale, bool with_annotations = true,
                       qint64 max_pixels = RENDER_PIXEL_BUDGET) const;
    // The same into `picture`, whose memory serves again when it is of the
    // size needed and not shared (bands of a page one after another: fresh
    // memory costs the system more than rendering into it); otherwise it is
    // replaced. A null picture when nothing of the page is in `area`.
    void render_area_into(QImage& picture, const QRectF& area, double scale, bool with_annotations = true,
                          qint64 max_pixels = RENDER_PIXEL_BUDGET) const;

private:
    friend class PdfDocument;
    PdfPage(void* page, int index);
    void* m_page = nullptr; // pdf_page*, kept
    int m_index = 0;
};
