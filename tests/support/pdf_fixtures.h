#pragma once

// PDF files for tests, built in code through pdf_engine, and the independent
// readers (qpdf, pdftotext) that judge what the program wrote.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

struct AnnotationModel;
#include <vector>

namespace pdf_fixtures {

inline const QSizeF A4(595.0, 842.0);
inline const QSizeF A4_LANDSCAPE(842.0, 595.0);

struct PageSpec {
    QSizeF size = A4;
    int rotation = 0;   // /Rotate of the page
    QString text;       // drawn in Helvetica near the top-left corner; ASCII
};

struct DocSpec {
    std::vector<PageSpec> pages;
    QString keywords;   // /Info /Keywords, none when empty
    QString title;      // /Info /Title, none when empty
    // Annotations written as another program would: page index and the source
    // of the annotation dictionary.
    std::vector<std::pair<int, QByteArray>> raw_annotations;
    // Links from one page to another: from, to, whether as a GoTo action.
    struct Link {
        int from;
        int to;
        bool as_action = false;
    };
    std::vector<Link> links;
};

// Writes the document; throws PdfEngineError on failure.
void write_pdf(const QString& path, const DocSpec& layout);

// `count` A4 pages whose texts are "{label} page 1" … "{label} page {count}".
// (pdftotext joins two lone characters such as "A 1" into "A1", hence "page".)
// Returns `path`.
QString write_labelled_pdf(const QString& path, const QString& label, int count);

// The texts of write_labelled_pdf.
QStringList labels(const QString& label, int count);

// Broken files.
void write_zero_byte(const QString& path);
void write_not_pdf(const QString& path);
// A valid three-page file cut after its first `fraction` of bytes.
void write_truncated(const QString& path, double fraction = 0.4);
// A file whose every object is damaged beyond repair: the header and a
// trailer survive, the objects are overwritten.
void write_damaged(const QString& path);
// A valid file whose xref table and startxref point at wrong offsets (MuPDF
// repairs such a file).
void write_damaged_xref(const QString& path);
// A file assembled from the bodies of objects 1..n (object 1 the catalogue)
// with a correct xref table, except that the offset of object `shifted`
// (0: none) points `shift` bytes into that object.
QByteArray raw_pdf(const QList<QByteArray>& objects, int shifted = 0, int shift = 0);
void write_raw_pdf(const QString& path, const QList<QByteArray>& objects, int shifted = 0, int shift = 0);
// One page with one Square annotation; the annotation's xref offset points
// `shift` bytes into its object, so MuPDF repairs the file when it loads the
// page's annotations.
void write_annotation_with_bad_offset(const QString& path, int shift = 3);
// One page whose /Annots lists each of its two annotations twice.
void write_annotations_listed_twice(const QString& path);
// A two-page file encrypted with a user password via qpdf. Returns false when
// qpdf is missing.
bool write_encrypted(const QString& path, const QString& user_password = QStringLiteral("secret"));

// ---- independent readers --------------------------------------------------

bool have_tool(const QString& program);
// Runs `qpdf --check`; true when it reports no errors or warnings. The tool's
// output goes to `output` when given.
bool qpdf_check(const QString& path, QString* output = nullptr);
// The text of every page (pdftotext, form feeds split), each simplified
// (white space runs to single spaces, trimmed). Nothing when pdftotext fails.
std::optional<QStringList> page_texts(const QString& path);
// `qpdf --show-object=trailer` output; empty when qpdf fails.
QString qpdf_trailer(const QString& path);
// `qpdf --show-encryption` output (with `password`, else the empty user
// password); empty when qpdf fails.
QString qpdf_encryption(const QString& path, const QString& password = {});
// `qpdf --json` restricted to the given top-level keys ("acroform",
// "outlines", "attachments", "encrypt"); nothing when qpdf fails.
std::optional<QJsonObject> qpdf_json(const QString& path, const QStringList& keys);
// Runs qpdf with `options` on `in`, writing `out`
// (qpdf {options} in out); false when qpdf fails.
bool qpdf_rewrite(const QString& in, const QString& out, const QStringList& options);

// ---- files from another producer (pikepdf, Debian's python3-pikepdf) ----

// The python that has pikepdf; empty when there is none.
QString foreign_python();
// Writes a fixture of tests/support/foreign_pdf.py ("rich", "form").
bool write_foreign(const QString& path, const QString& kind);
// Every annotation with an /NM, by that name: {"page", "inline", "digest"}
// where the digest holds the dictionary with references resolved and the
// SHA-256 of every stream's decoded data (see foreign_pdf.py).
std::optional<QJsonObject> foreign_annotations(const QString& path);
// {"xmp_title": the XMP metadata's dc:title, "info": the document information}
// as pikepdf reads them.
std::optional<QJsonObject> foreign_info(const QString& path);

// /Rotate of every page as poppler's pdfinfo reads it. Nothing when pdfinfo fails.
std::optional<QList<int>> page_rotations(const QString& path);
// The subjects (/Subj, empty when absent) of every page's annotations, page by
// page, as qpdf reads them. Nothing when qpdf fails.
std::optional<QList<QStringList>> annotation_subjects(const QString& path);
// The 0-based target page of every link of every page (in /Annots order), page
// by page, as qpdf reads them: the page an explicit destination (/Dest or a
// GoTo action) shows, -1 for a link to elsewhere. Nothing when qpdf fails.
std::optional<QList<QList<int>>> link_targets(const QString& path);

// poppler's rendering (pdftoppm) of one page, 0-based, at `dpi`, with its
// annotations; a null image when pdftoppm fails.
QImage poppler_render(const QString& path, int page_index, int dpi = 72);

// One annotation as pdf.js reads it: 1-based page, subtype name, rectangle in
// PDF user space (origin bottom left) and contents.
struct ReaderAnnotation {
    int page = 0;
    QString subtype;
    QRectF rect;
    QString contents;
};
// Debian's pdf.js build folder; empty when it is not installed.
QString pdfjs_build_dir();
// Every annotation of the file as pdf.js (run by node) reads it; nothing when
// node, pdf.js or the reading script is missing, or pdf.js fails.
std::optional<std::vector<ReaderAnnotation>> pdfjs_annotations(const QString& path);

// A record of one of the ten kinds of a benchmark page (slot 0..9: text, note,
// highlight, rect, ellipse, arrow, freehand, stamp, date stamp, rect), styled
// and placed in a 2 × 5 grid of the page.
AnnotationModel sample_annotation(int page, int slot);

// A word of a page and its box in points, origin at the page's top-left
// corner as displayed.
struct WordBox {
    QString text;
    QRectF box;
};
// The words of one page, 0-based, as `pdftotext -bbox` finds them; nothing
// when pdftotext fails.
std::optional<std::vector<WordBox>> word_boxes(const QString& path, int page_index = 0);

// One page, 0-based, rendered by pdf.js (npm pdfjs-dist, which can draw in
// node) at `scale` pixels per point, with annotations; a null image when
// pdf.js cannot run here, the reason in `why` (node older than 20.16, or the
// package of tests/support/pdfjs not installed: scripts/install-deps.sh).
QImage pdfjs_render(const QString& path, int page_index, double scale, QString* why = nullptr);

} // namespace pdf_fixtures
