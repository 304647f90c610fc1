#pragma once

// PdfDocument: an open PDF, its pages as a whole (counting, copying,
// rearranging), its information and encryption, and how it is written.

#include "core/pdf/pdf_page.h"
#include "core/pdf/pdf_password.h"
#include "core/safe_write.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

// How an opened file is read: object by object from the file as needed
// (viewing, thumbnails), or read whole into memory first, for work that
// reads every object anyway (rewriting a file): one read instead of a seek
// and a read per object. Only files of small objects on average (4 KB; not
// those of large images, which a rewrite copies as they are) and of at most
// PdfDocument::WHOLE_READ_LIMIT bytes are read whole.
enum class PdfRead { AsNeeded, Whole };


// An open PDF document. Move-only; closes on destruction or close().
class PdfDocument {
public:
    static constexpr qint64 WHOLE_READ_LIMIT = qint64(256) << 20;

    // Opens a PDF file. A file that needs a password is opened with the
    // password granted for it (unless `unlock` is Never) and fails with kind
    // "PasswordError" without one or with a wrong one; a file whose pages
    // cannot be counted fails too.
    static PdfDocument open(const QString& path, PdfRead read = PdfRead::AsNeeded,
                            PdfUnlock unlock = PdfUnlock::Granted);
    // Opens a file with the password given (the user's or the owner's); a
    // file without a password ignores it. A wrong one fails with kind
    // "PasswordError". The document keeps the password, in memory only, to
    // read back what it writes.
    static PdfDocument open(const QString& path, PdfRead read, const QString& password);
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
    // Where every annotation is: each page's /Annots as object numbers (0
    // for one stored inline), page after page, each page closed by -1.
    // Nothing for a page tree without a page map (see PageMap).
    std::optional<std::vector<int>> annotation_layout() const;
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
    // Appends a page of `size` points filled by the picture that `encoded`
    // holds (a JPEG, PNG, TIFF… file's bytes; a JPEG stays as it is).
    void append_image_page(const QByteArray& encoded, const QSizeF& size);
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
    // With a `batch`, the file is written and checked now and put in place by
    // the batch's commit.
    void save(const QString& path, safe_write::Batch* batch = nullptr) const;
    // A suffix for save_in_place that no other save uses: ".{32 hex digits of
    // a random UUID}.quillfern_tmp.pdf".
    static QString unique_temp_suffix();

    // Rewrites the file at `path` (usually the one the document came from)
    // in place through safe_write, by way of the temporary file
    // "." + stem + `temp_suffix` beside it: the written file must open with
    // this document's page count and the same encryption, else nothing is
    // replaced. An encrypted file whose protection MuPDF cannot write again
    // is refused before anything is written (FileError, RestrictedPdf). The
    // document is closed before the rename, whatever happens. `read_back`,
    // when given, sees what was written before it replaces the old file; a
    // failure it throws keeps the old file. It is given this document as
    // written (its objects numbered as in the file), and the file is then
    // checked to hold every annotation where this document does; when the
    // document holds annotations stored inline (their numbers are the open
    // document's own) it is given the written file, opened. Refused (ChangedMeanwhile)
    // when the file at `path` is no longer the one this document was read
    // from, and when anything of ours (a page) still holds the document, which
    // would keep the file open across the rename. Stale temporary files of
    // crashed saves of the same file are removed first. The file replaced is
    // kept as a previous version (core/version_store); when it cannot be,
    // nothing is replaced. Callers hold the file's safe_write::UpdateLock
    // from opening to saving.
    void save_in_place(const QString& path, const QString& temp_suffix,
                       const std::function<void(const PdfDocument& written)>& read_back = {});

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
    static PdfDocument _open(const QString& path, PdfRead read, const std::optional<QString>& password);
    void* m_doc = nullptr; // pdf_document*
    // Annotations that the file stores inline (dictionaries directly in a
    // page's /Annots) are given objects of their own while the document is
    // open, so that each has an identity and MuPDF treats them as it treats
    // every other; writing puts them back inline. Pairs of the page's object
    // number and the annotation's.
    mutable std::vector<std::pair<int, int>> m_promoted;
    mutable PageMap m_page_map;
    // The password the document was opened with; empty for none.
    QString m_password;
    // The file the document was read from, as it was then.
    QString m_read_from;
    std::optional<safe_write::FileIdentity> m_read_as;
    friend class PdfPageLookups;
    friend class PdfRawHandles;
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
