#pragma once

// The one module that talks to MuPDF. Everything else reads and writes PDFs
// through these handles and sees MuPDF's failures as PdfEngineError.
//
// Geometry is in points in MuPDF's page space: origin at the top-left corner of
// the page as displayed, y growing downwards. All handles are for the GUI
// thread; they share one process-wide MuPDF context that is created on first
// use.

#include "core/pdf/pdf_error.h"
#include "core/safe_write.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// PDF annotation subtypes; the values are MuPDF's (and the usual numbering).
enum class PdfAnnotType {
    Unknown = -1,
    Text = 0,
    Link = 1,
    FreeText = 2,
    Line = 3,
    Square = 4,
    Circle = 5,
    Polygon = 6,
    PolyLine = 7,
    Highlight = 8,
    Underline = 9,
    Squiggly = 10,
    StrikeOut = 11,
    Redact = 12,
    Stamp = 13,
    Caret = 14,
    Ink = 15,
    Popup = 16,
    FileAttachment = 17,
    Sound = 18,
    Movie = 19,
    RichMedia = 20,
    Widget = 21,
};

// Default appearance of a text annotation (/DA): font resource name, size in
// points and text colour.
struct PdfDefaultAppearance {
    QString font;
    double size = 12.0;
    QColor color;
};

// A link of a page: its rectangle, its URI as MuPDF gives it, and for a link
// into the same document the 0-based target page (else -1).
struct PdfLink {
    QRectF rect;
    QString uri;
    int target_page = -1;
};

// A composite font (Type0, Identity-H, two-byte codes) with an embedded CFF
// font program (FontFile3 /CIDFontType0C), written for appearance streams
// that draw text. Codes are the program's CIDs (its glyph indexes when it is
// not CID-keyed).
struct PdfFontProgram {
    QByteArray cff;
    // PostScript name with its subset tag: "ABCDEF+NotoSerifCJKjp-Regular".
    QByteArray name;
    // code → advance in thousandths of the font size; unlisted codes 1000.
    std::vector<std::pair<int, int>> widths;
    // code → the text it stands for (ToUnicode), for search and copying.
    std::vector<std::pair<int, QString>> unicode;
    // Metrics in thousandths of the font size, y upwards.
    QRect bbox;
    int ascent = 880;
    int descent = -120;
    int cap_height = 700;
};

// What an appearance stream of PdfAnnotation::set_appearance draws with.
struct PdfAppearanceResources {
    // Resource name ("F0") → object number of a font (PdfDocument::reserve_object).
    std::vector<std::pair<QByteArray, int>> fonts;
    // When set, the stream can select it with "/GS0 gs": fill and stroke
    // opacity both at this value.
    std::optional<double> opacity;
};

// The Japanese font built into the PDF library (a TrueType/OpenType
// collection) and the index of its Japanese face; nothing when the library
// was built without it. The bytes are the library's own and stay valid.
std::optional<std::pair<QByteArray, int>> builtin_japanese_font();

class PdfDocument;
class PdfPage;
class QIODevice;

// The protection of a PDF file as its encryption dictionary states it.
struct PdfEncryption {
    bool encrypted = false;
    QString filter;        // security handler, "Standard" for passwords
    QString method;        // MuPDF's name of the stream cipher: "RC4", "AES", "None", "Unknown"
    int version = 0;       // /V
    int revision = 0;      // /R
    int length = 0;        // key length in bits
    int permissions = 0;   // /P
    bool encrypt_metadata = true;
    bool operator==(const PdfEncryption&) const = default;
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

// One annotation of a loaded page. Keeps its page (and so its document) alive.
// Colours are RGB; gray and CMYK colours of foreign files are converted.
class PdfAnnotation {
public:
    PdfAnnotation(const PdfAnnotation& other);
    PdfAnnotation& operator=(const PdfAnnotation& other);
    PdfAnnotation(PdfAnnotation&& other) noexcept;
    PdfAnnotation& operator=(PdfAnnotation&& other) noexcept;
    ~PdfAnnotation();

    // The PDF object number of the annotation dictionary.
    int xref() const;
    PdfAnnotType type() const;
    // The subtype name as written in the file ("Square", "FreeText", ...).
    QString type_name() const;

    QRectF rect() const;
    void set_rect(const QRectF& rect);
    // The rectangle (/Rect) in page space for every annotation type, also
    // those whose /Rect MuPDF does not let rect() read (Line, Ink).
    QRectF bounds() const;

    // Stroke colour (/C); nothing when absent or empty.
    std::optional<QColor> color() const;
    // Nothing (or an invalid colour) removes it.
    void set_color(const std::optional<QColor>& color);
    // Interior colour (/IC).
    std::optional<QColor> interior_color() const;
    void set_interior_color(const std::optional<QColor>& color);

    // Border width from /BS /W, else from /Border; nothing when the annotation
    // carries neither.
    std::optional<double> border_width() const;
    void set_border_width(double width);
    // Dash array of /BS /D when the border style is dashed (/S /D); empty for
    // a solid border.
    std::vector<double> border_dash() const;
    // A non-empty array makes the border dashed, an empty one solid.
    void set_border_dash(const std::vector<double>& dash);

    // Line endings (/LE) as PDF names: "None", "Square", "Circle", "Diamond",
    // "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash".
    std::pair<QString, QString> line_ending_styles() const;
    void set_line_ending_styles(const QString& start, const QString& end);
    // The points of /L; nothing when the annotation has fewer than two.
    std::optional<std::pair<QPointF, QPointF>> line() const;
    void set_line(const QPointF& start, const QPointF& end);

    // Ink paths (/InkList).
    std::vector<std::vector<QPointF>> ink_list() const;
    void set_ink_list(const std::vector<std::vector<QPointF>>& strokes);

    // Constant opacity (/CA) as written; nothing when absent.
    std::optional<double> opacity() const;
    void set_opacity(double opacity);

    // /T, /Subj and /Contents as text; empty when absent.
    QString title() const;
    void set_title(const QString& title);
    QString subject() const;
    void set_subject(const QString& subject);
    QString contents() const;
    void set_contents(const QString& contents);

    // /DA of FreeText annotations. set_default_appearance accepts a base-14
    // resource name ("Helv", "TiRo", "Cour") or any other name (for example
    // "japan"); characters the font lacks are drawn with MuPDF's built-in CJK
    // fallback font when the appearance is generated.
    PdfDefaultAppearance default_appearance() const;
    void set_default_appearance(const QString& font, double size, const QColor& color);
    // /Q: 0 left, 1 centre, 2 right.
    int quadding() const;
    void set_quadding(int quadding);
    // /Name of Text annotations ("Note", "Comment", ...).
    QString icon_name() const;
    void set_icon_name(const QString& name);

    // Regenerates the appearance stream if the annotation changed (a dashed
    // border is drawn dashed). Returns whether it was regenerated.
    bool update();

    // Makes `content` the annotation's normal appearance (/AP /N): a form of
    // the rectangle's size in which (0, 0) is the rectangle's bottom-left
    // corner as displayed, x to the right and y upwards, also on a turned
    // page. The library keeps it and does not generate another one unless
    // the annotation is changed afterwards; set every other property first.
    void set_appearance(const QByteArray& content, const PdfAppearanceResources& resources);

    // Direct access to entries of the annotation dictionary, for what the
    // accessors above do not cover. A key is a name without the slash.
    bool has_entry(const char* key) const;
    std::optional<double> number_entry(const char* key) const;
    std::optional<QString> name_entry(const char* key) const;
    std::optional<QString> text_entry(const char* key) const;
    void set_number_entry(const char* key, double value);
    void set_name_entry(const char* key, const QString& value);
    void set_text_entry(const char* key, const QString& value);
    void remove_entry(const char* key);

private:
    friend class PdfPage;
    PdfAnnotation(void* page, void* annot);
    void release() noexcept;
    void _apply_dash();
    void* m_page = nullptr;  // pdf_page*, kept
    void* m_annot = nullptr; // pdf_annot*, kept
};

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
    // Regenerates the appearance of every changed annotation of the page, as
    // PdfAnnotation::update does. Returns whether anything changed.
    bool update();
    // The same in one pass for annotations created or changed on this page,
    // whose dashed borders are drawn dashed. The library's update of one
    // annotation goes over every annotation of every open page, so many
    // annotations are generated together, once per page.
    void update(std::vector<PdfAnnotation>& changed);

    std::vector<PdfLink> links() const;

    // Objects of the page's document shared by several pages.
    // A new object number, holding null until it is written (for an object
    // that appearances refer to before its contents are known).
    int reserve_object();
    // Writes a Type0 font with `font` as its descendant into the object
    // `xref` (from reserve_object).
    void write_type0_font(int xref, const PdfFontProgram& font);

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

private:
    friend class PdfDocument;
    PdfPage(void* page, int index);
    void* m_page = nullptr; // pdf_page*, kept
    int m_index = 0;
};

// An open PDF document. Move-only; closes on destruction or close().
class PdfDocument {
public:
    // Opens a PDF file. A file that needs a password fails with kind
    // "PasswordError"; a file whose pages cannot be counted fails too.
    static PdfDocument open(const QString& path);
    // A new document without pages.
    static PdfDocument create();

    PdfDocument() = default;
    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    bool is_open() const { return m_doc != nullptr; }
    void close();

    int page_count() const;
    // Loads a page. Annotations stored inline in it get an object number of
    // their own (beyond the file's objects) for as long as the document is
    // open: PdfAnnotation::xref() tells every annotation apart, and each
    // keeps its dictionary and appearance unchanged; a save writes them back
    // inline.
    PdfPage page(int index) const;
    // Displayed rectangle of a page (after /Rotate), origin top left, read
    // from the page object without loading the page.
    QRectF page_rect(int index) const;
    // Indexes of the pages whose /Annots lists anything, in order, read from
    // the page objects without loading the pages.
    std::vector<int> annotated_pages() const;
    // Displayed sizes of all pages (after /Rotate), in order, read from the
    // page objects in one pass without loading the pages; cheap for
    // thousands of pages.
    std::vector<QSizeF> page_sizes() const;
    // Renders a page as PdfPage::render does (within `max_pixels`).
    QImage render_page(int index, double scale, bool with_annotations = true,
                       qint64 max_pixels = RENDER_PIXEL_BUDGET) const;

    // /Rotate of a page, normalised to 0, 90, 180 or 270.
    int page_rotation(int index) const;
    // Writes /Rotate on the page itself; any multiple of 90, normalised.
    void set_page_rotation(int index, int degrees);

    // Appends copies of the given pages of `source` (in that order; an index
    // may repeat) after the last page: content, resources, boxes, /Rotate,
    // /Group and annotations (with their appearances). Links to other files
    // and addresses come along; a link to a page of the source is made anew
    // when that page is copied in the same call (pointing at its first copy)
    // and left out otherwise. Widgets bring their form fields along (values,
    // appearances, defaults, parent fields holding only what is copied) into
    // this document's form; a top-level field whose name is taken is renamed
    // "{name}+1" ("+2", …) as qpdf does, also for a page copied twice. Popups
    // are not copied, nor anything else at document level (information,
    // outline). Throws "ValueError" for an index outside the source.
    void append_pages_from(const PdfDocument& source, const std::vector<int>& indexes);
    // Appends every page of `source`.
    void append_all_pages_from(const PdfDocument& source);
    // Moves page `from` so that it becomes page `to`; the page object, and so
    // every link to it, stays the same.
    void move_page(int from, int to);
    // Makes the pages `order` (indexes of the current pages) the document's
    // pages, in that order, within the document itself, so everything at
    // document level stays: encryption, information, XMP metadata,
    // attachments, the form, bookmarks. Pages keep their objects (a repeated
    // index gets a copy). Attributes a page inherited from the page tree are
    // put on the page itself. What pointed at a page left out goes with it:
    // its bookmarks (their sub-bookmarks move up in their place), links to it
    // from kept pages, its form fields, an opening action showing it; named
    // destinations to it lose their page. Throws "ValueError" for an index
    // outside the document or an empty order.
    void rearrange_pages(const std::vector<int>& order);

    // The document information dictionary.
    bool has_info() const;
    // An entry of /Info as text ("Title", "Keywords", ...); empty when absent.
    QString info_entry(const char* key) const;
    // Writes an entry of /Info; an empty value removes it.
    void set_info_entry(const char* key, const QString& value);
    QString keywords() const { return info_entry("Keywords"); }
    void set_keywords(const QString& keywords) { set_info_entry("Keywords", keywords); }

    // The encryption of the file the document was opened from; what a
    // rewrite of it must keep.
    PdfEncryption encryption() const;

    // Full rewrite to `device`: unused objects dropped and, unless the file is
    // encrypted, the rest renumbered (MuPDF's garbage level 2), deflate for
    // streams, images and fonts. Never incremental. Levels 3 and 4 of MuPDF
    // 1.21 would also merge equal page dictionaries (blank pages), leaving
    // one page object shown at several places of the page tree; an encrypted
    // file is written without renumbering (level 1), because MuPDF 1.21 then
    // points the trailer's /Encrypt at the wrong object. Annotations stored
    // inline keep their place (see page()). An encrypted file keeps its
    // encryption, keys and permissions.
    void write_to(QIODevice& device) const;

    // Writes a new file (or replaces one) through safe_write, by way of the
    // temporary file ".{stem}.{32 hex digits}.quillfern_tmp.pdf" beside it;
    // the written file must open with this document's page count. Throws
    // FileError for what the file system refuses, PdfEngineError for MuPDF.
    void save(const QString& path) const;

    // Rewrites the file at `path` (usually the one the document came from)
    // in place through safe_write, by way of the temporary file
    // "." + stem + `temp_suffix` beside it: the written file must open with
    // this document's page count and the same encryption, else nothing is
    // replaced. An encrypted file whose protection MuPDF cannot write again
    // is refused before anything is written (FileError, RestrictedPdf). The
    // document is closed before the rename, whatever happens. `read_back`,
    // when given, sees the written file (opened) before it replaces the old
    // one; a failure it throws keeps the old file.
    void save_in_place(const QString& path, const QString& temp_suffix,
                       const std::function<void(const PdfDocument& written)>& read_back = {});

    // --- content building (test fixtures) ---
    // Appends a page of `size` points with /Rotate `rotation` and, when `text`
    // is not empty, that text in Helvetica 24 (Latin-1) near its top-left
    // corner. Returns the new page's index.
    int append_test_page(const QSizeF& size, int rotation = 0, const QString& text = {});
    // Adds an annotation to a page from the source text of a PDF dictionary,
    // exactly as written ("<< /Type /Annot /Subtype /Square /Rect [...] >>"),
    // the way another program would; /P is set, no appearance is made.
    // Returns its object number. A PdfPage of that page loaded before does
    // not see it; load the page again after dropping every handle to it.
    int add_raw_annotation(int page_index, const QByteArray& dictionary);
    // Adds a link on a page to another page of this document, as a /Dest
    // (`as_action` false) or a GoTo action.
    void add_test_link(int page_index, const QRectF& rect, int target_page, bool as_action = false);

private:
    explicit PdfDocument(void* doc) : m_doc(doc) {}
    void _promote_inline_annotations(int index) const;
    void _demote_inline_annotations() const;
    // The object number of every page, in order, read from the page tree in
    // one walk the first time it is needed, so that looking a page up costs
    // the same for the last page as for the first. Forgotten whenever the
    // page tree or the numbering of objects changes. Empty when the tree is
    // one that MuPDF would count differently (a /Count that does not match
    // its pages, a page stored inline): then every lookup is MuPDF's own.
    struct PageMap {
        bool built = false;
        std::vector<int> objects;                   // page index → object number
        std::vector<int> gens;                      // page index → generation
        std::vector<std::pair<int, int>> by_object; // (object number, first page index), sorted
    };
    const PageMap& _page_map() const;
    void _forget_page_map() const { m_page_map = PageMap(); }
    void* m_doc = nullptr; // pdf_document*
    // Annotations that the file stores inline (dictionaries directly in a
    // page's /Annots) are given objects of their own while the document is
    // open, so that each has an identity and MuPDF treats them as it treats
    // every other; writing puts them back inline. Pairs of the page's object
    // number and the annotation's.
    mutable std::vector<std::pair<int, int>> m_promoted;
    mutable PageMap m_page_map;
    friend class PdfPageLookups;
};

// While one is alive, page() finds the document's pages through a map of its
// page tree read once: without it each load walks the tree from the start,
// which on a flat tree of thousands of pages makes a pass over all pages grow
// with the square of their number. For passes that change annotations page
// by page; nothing may add, remove or move pages meanwhile. Keeps the
// document alive.
class PdfPageLookups {
public:
    explicit PdfPageLookups(const PdfDocument& document);
    ~PdfPageLookups();
    PdfPageLookups(const PdfPageLookups&) = delete;
    PdfPageLookups& operator=(const PdfPageLookups&) = delete;

private:
    void* m_doc = nullptr; // pdf_document*, kept while the map is loaded
};

