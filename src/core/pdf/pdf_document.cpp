// PdfDocument: opening and closing, loading pages (annotations stored inline
// given objects of their own), page sizes and turns read without loading.
#include "core/pdf/pdf_document.h"

#include "core/pdf/mupdf_call.h"
#include "core/pdf/page_tree.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

using namespace mupdf_call;
using namespace page_tree;

// ---------------------------------------------------------------- PdfDocument

namespace {

// What is wrong with the file at `path` that MuPDF could not open: missing,
// not a file, unreadable, empty, protected by a password, else no PDF or
// damaged beyond repair.
FileFailure open_failure(const QString& path, const PdfEngineError& error)
{
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return FileFailure{FileProblem::InvalidName, EINVAL, path};
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        return FileFailure{FileProblem::NotFound, ENOENT, path};
    }
    if (!info.isFile()) {
        return FileFailure{FileProblem::NotRegularFile, EISDIR, path};
    }
    if (!info.isReadable()) {
        return FileFailure{FileProblem::PermissionDenied, EACCES, path};
    }
    if (info.size() == 0) {
        return FileFailure{FileProblem::EmptyFile, 0, path};
    }
    if (error.kind() == QLatin1String("PasswordError")) {
        return FileFailure{FileProblem::PasswordProtected, 0, path};
    }
    return FileFailure{FileProblem::NotPdfOrDamaged, 0, path};
}

// The average object size below which a file rewritten whole is read whole.
constexpr qint64 SMALL_OBJECT_BYTES = 4096;

// The document held by `bytes`, which it keeps.
pdf_document* open_from_buffer(fz_context* c, fz_buffer* bytes)
{
    pdf_document* doc = nullptr;
    fz_stream* memory = nullptr;
    fz_var(doc);
    fz_var(memory);
    fz_try(c)
    {
        memory = fz_open_buffer(c, bytes);
        doc = pdf_open_document_with_stream(c, memory);
    }
    fz_always(c)
    {
        fz_drop_stream(c, memory);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
    return doc;
}

// The file at `path` read into memory in one read and opened from there;
// nothing when it cannot be read so (it is then opened as usual).
pdf_document* open_from_memory(const QString& path, qint64 size)
{
    fz_buffer* bytes = nullptr;
    guarded([&](fz_context* c) { bytes = fz_new_buffer(c, size_t(std::max<qint64>(size, 1))); });
    QFile file(path);
    qint64 got = -1;
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        got = file.read(reinterpret_cast<char*>(bytes->data), qint64(bytes->cap));
        // Grown since it was measured: read as usual.
        if (got == qint64(bytes->cap) && !file.atEnd()) {
            got = -1;
        }
    }
    pdf_document* doc = nullptr;
    guarded([&](fz_context* c) {
        fz_try(c)
        {
            if (got >= 0) {
                bytes->len = size_t(got);
                doc = open_from_buffer(c, bytes);
            }
        }
        fz_always(c)
        {
            fz_drop_buffer(c, bytes);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return doc;
}

} // namespace

PdfDocument PdfDocument::open(const QString& path, PdfRead read, PdfUnlock unlock)
{
    return _open(path, read, unlock == PdfUnlock::Granted ? PdfPasswordGrant::password_for(path) : std::nullopt);
}

PdfDocument PdfDocument::open(const QString& path, PdfRead read, const QString& password)
{
    return _open(path, read, password);
}

PdfDocument PdfDocument::_open(const QString& path, PdfRead read, const std::optional<QString>& password)
{
    try {
        // The system would take a name holding a NUL as cut there: another file.
        if (path.isEmpty() || path.contains(QChar(u'\0'))) {
            throw PdfEngineError(QStringLiteral("ValueError"), QStringLiteral("the file name holds a NUL"));
        }
        // The library takes file names in UTF-8 on every system.
        const QByteArray name = path.toUtf8();
        // Taken before reading: a file replaced meanwhile then tells a save
        // that it changed, never the other way round.
        std::optional<safe_write::FileIdentity> read_as = safe_write::identity_of(path);
        pdf_document* raw = nullptr;
        guarded([&](fz_context* c) { raw = pdf_open_document(c, name.constData()); });
        PdfDocument doc(raw);
        if (read == PdfRead::Whole && read_as && read_as->size <= WHOLE_READ_LIMIT) {
            // Read whole when its objects are small on average (annotations,
            // text): a seek and a read each would cost more than one read of
            // the file. Large images are read only when they are copied.
            int objects = 0;
            guarded([&](fz_context* c) { objects = pdf_xref_len(c, raw); });
            if (read_as->size <= qint64(objects) * SMALL_OBJECT_BYTES) {
                if (pdf_document* whole = open_from_memory(path, read_as->size)) {
                    doc = PdfDocument(whole);
                    raw = whole;
                }
            }
        }
        doc.m_read_from = path;
        doc.m_read_as = read_as;
        bool needs_password = false;
        bool unlocked = false;
        const QByteArray typed = password ? password->toUtf8() : QByteArray();
        guarded([&](fz_context* c) {
            // Asking again whether a password is needed tries the empty one,
            // which would undo the authentication: asked once.
            needs_password = pdf_needs_password(c, raw) != 0;
            if (needs_password && password) {
                unlocked = pdf_authenticate_password(c, raw, typed.constData()) != 0;
                needs_password = !unlocked;
            }
            if (needs_password) {
                return;
            }
            // A file without a page tree is damaged, not an empty document.
            pdf_obj* tree = pdf_dict_getp(c, pdf_trailer(c, raw), "Root/Pages");
            if (!pdf_is_dict(c, tree)) {
                fz_throw(c, FZ_ERROR_SYNTAX, "cannot find page tree");
            }
            // Every page operation goes by the tree's /Count: one that is not
            // the number of pages really there is a damaged tree.
            if (page_tree::count_leaves(c, tree, 2 * pdf_xref_len(c, raw) + 64) != pdf_count_pages(c, raw)) {
                fz_throw(c, FZ_ERROR_SYNTAX, "page tree is damaged: its page count is not the pages it holds");
            }
        });
        if (unlocked) {
            doc.m_password = *password;
        }
        if (needs_password) {
            throw PdfEngineError(QStringLiteral("PasswordError"),
                                 password ? QStringLiteral("the password is wrong")
                                          : QStringLiteral("document is encrypted and needs a password"));
        }
        return doc;
    } catch (const PdfEngineError& error) {
        throw PdfEngineError(error.kind(), error.detail(), open_failure(path, error));
    }
}

PdfDocument PdfDocument::create()
{
    pdf_document* raw = nullptr;
    guarded([&](fz_context* c) { raw = pdf_create_document(c); });
    return PdfDocument(raw);
}

void PdfDocument::append_image_page(const QByteArray& encoded, const QSizeF& size)
{
    pdf_document* doc = checked(m_doc);
    const QByteArray content = "q " + QByteArray::number(size.width(), 'f', 3) + " 0 0 "
        + QByteArray::number(size.height(), 'f', 3) + " 0 0 cm /Im0 Do Q\n";
    _forget_page_map();
    guarded([&](fz_context* c) {
        fz_buffer* bytes = nullptr;
        fz_image* image = nullptr;
        pdf_obj* image_ref = nullptr;
        pdf_obj* resources = nullptr;
        fz_buffer* contents = nullptr;
        pdf_obj* page = nullptr;
        fz_var(bytes);
        fz_var(image);
        fz_var(image_ref);
        fz_var(resources);
        fz_var(contents);
        fz_var(page);
        fz_try(c)
        {
            bytes = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(encoded.constData()),
                                                   size_t(encoded.size()));
            image = fz_new_image_from_buffer(c, bytes);
            image_ref = pdf_add_image(c, doc, image);
            resources = pdf_new_dict(c, doc, 1);
            pdf_obj* xobjects = pdf_dict_put_dict(c, resources, PDF_NAME(XObject), 1);
            pdf_dict_puts(c, xobjects, "Im0", image_ref);
            contents = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(content.constData()),
                                                      size_t(content.size()));
            page = pdf_add_page(c, doc, fz_make_rect(0, 0, float(size.width()), float(size.height())), 0, resources,
                                contents);
            pdf_insert_page(c, doc, -1, page);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, page);
            fz_drop_buffer(c, contents);
            pdf_drop_obj(c, resources);
            pdf_drop_obj(c, image_ref);
            fz_drop_image(c, image);
            fz_drop_buffer(c, bytes);
        }
        fz_catch(c) { fz_rethrow(c); }
    });
}

PdfDocument::PdfDocument(PdfDocument&& other) noexcept
    : m_doc(std::exchange(other.m_doc, nullptr))
    , m_promoted(std::move(other.m_promoted))
    , m_page_map(std::exchange(other.m_page_map, PageMap()))
    , m_password(std::exchange(other.m_password, QString()))
    , m_read_from(std::move(other.m_read_from))
    , m_read_as(std::exchange(other.m_read_as, std::nullopt))
{
}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept
{
    if (this != &other) {
        close();
        m_doc = std::exchange(other.m_doc, nullptr);
        m_promoted = std::move(other.m_promoted);
        m_page_map = std::exchange(other.m_page_map, PageMap());
        m_password = std::exchange(other.m_password, QString());
        m_read_from = std::move(other.m_read_from);
        m_read_as = std::exchange(other.m_read_as, std::nullopt);
    }
    return *this;
}

PdfDocument::~PdfDocument() { close(); }

void PdfDocument::close()
{
    if (m_doc) {
        pdf_drop_document(context(), doc_of(m_doc));
        m_doc = nullptr;
    }
    m_promoted.clear();
    _forget_page_map();
    m_password.clear();
}

int PdfDocument::page_count() const
{
    pdf_document* doc = checked(m_doc);
    int n = 0;
    int objects = 0;
    guarded([&](fz_context* c) {
        n = pdf_count_pages(c, doc);
        objects = pdf_xref_len(c, doc);
    });
    // The count is the file's own /Count: every page is an object of its
    // own, so a count beyond the objects (or below zero) is a damaged tree,
    // and nothing may be sized by it.
    return std::clamp(n, 0, objects);
}

PdfPage PdfDocument::page(int index) const
{
    pdf_document* doc = checked(m_doc);
    check_index(index, page_count());
    _promote_inline_annotations(index);
    if (!doc->fwd_page_map || m_page_map.objects.empty()) {
        pdf_page* raw = nullptr;
        guarded([&](fz_context* c) { raw = pdf_load_page(c, doc, index); });
        return PdfPage(raw, index);
    }
    // Through MuPDF 1.21's page-tree map a page comes with its dictionary
    // itself where a walk of the tree gives a reference to it: a new
    // annotation's /P would then hold the page inline, and its /Annots would
    // be written as nulls. The page is given a reference, as when it is
    // loaded without the map.
    //
    // The map's lookup loads the dictionary and keeps a reference it never
    // gives back. The dictionary is looked up here first (a repair of the
    // file while loading it happens now), so the lookup inside pdf_load_page
    // hands out this same pointer, and exactly its references are given
    // back: the object number may name another object once pdf_load_page
    // has repaired the file while loading the annotations.
    const int num = m_page_map.objects[size_t(index)];
    const int gen = m_page_map.gens[size_t(index)];
    pdf_page* raw = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* dict = nullptr;
        int lookup_refs = 0; // references the lookups took and keep
        fz_var(dict);
        fz_var(lookup_refs);
        fz_try(c)
        {
            dict = pdf_lookup_page_obj(c, doc, index);
            lookup_refs = 1;
            if (doc->fwd_page_map) {
                lookup_refs = 2; // pdf_load_page's own lookup
            }
            raw = pdf_load_page(c, doc, index);
            if (raw->obj == dict && !pdf_is_indirect(c, dict) && pdf_obj_parent_num(c, dict) == num) {
                raw->obj = pdf_new_indirect(c, doc, num, gen);
                pdf_drop_obj(c, dict); // the page's own
            }
        }
        fz_always(c)
        {
#if FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21
            for (int i = 0; i < lookup_refs; ++i) {
                pdf_drop_obj(c, dict);
            }
#endif
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return PdfPage(raw, index);
}

// MuPDF 1.21 keeps an inline annotation inside the page object: an
// appearance it makes up for one without (in a scratch table of objects
// when the page is loaded) is written into the page itself under numbers
// that later belong to other objects, and an inline annotation has no
// object number to be found or deleted by. As an object of its own it is
// handled like any other.
void PdfDocument::_promote_inline_annotations(int index) const
{
    pdf_document* doc = doc_of(m_doc);
    const PageMap& page_map = m_page_map;
    const PageIndex pages = index_of(page_map.objects, page_map.gens, page_map.by_object);
    int found[64][2];
    int count = 0;
    bool more = true;
    while (more) {
        count = 0;
        more = false;
        guarded([&](fz_context* c) {
            pdf_obj* page = keep_page_object(c, doc, pages, index);
            fz_try(c)
            {
                pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
                // A reference to an object the file does not have would name
                // the next object made here (a new annotation among them).
                const int objects = pdf_xref_len(c, doc);
                for (int i = pdf_array_len(c, annots) - 1; i >= 0; --i) {
                    pdf_obj* annot = pdf_array_get(c, annots, i);
                    if (pdf_is_indirect(c, annot) && pdf_to_num(c, annot) >= objects) {
                        pdf_array_delete(c, annots, i);
                    }
                }
                const int n = pdf_array_len(c, annots);
                for (int i = 0; i < n; ++i) {
                    pdf_obj* annot = pdf_array_get(c, annots, i);
                    if (pdf_is_indirect(c, annot) || !pdf_is_dict(c, annot)) {
                        continue;
                    }
                    if (count == 64) {
                        more = true;
                        break;
                    }
                    pdf_obj* ref = pdf_add_object(c, doc, annot);
                    pdf_array_put_drop(c, annots, i, ref);
                    found[count][0] = pdf_to_num(c, page);
                    found[count][1] = pdf_to_num(c, ref);
                    ++count;
                }
            }
            fz_always(c)
            {
                pdf_drop_obj(c, page);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
        for (int k = 0; k < count; ++k) {
            m_promoted.emplace_back(found[k][0], found[k][1]);
        }
    }
}

void PdfDocument::_demote_inline_annotations() const
{
    pdf_document* doc = doc_of(m_doc);
    for (const std::pair<int, int>& promoted : m_promoted) {
        const int page_num = promoted.first;
        const int annot_num = promoted.second;
        guarded([&](fz_context* c) {
            pdf_obj* page = pdf_load_object(c, doc, page_num);
            fz_try(c)
            {
                pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
                const int n = pdf_array_len(c, annots);
                for (int i = 0; i < n; ++i) {
                    pdf_obj* annot = pdf_array_get(c, annots, i);
                    if (pdf_is_indirect(c, annot) && pdf_to_num(c, annot) == annot_num) {
                        pdf_array_put_drop(c, annots, i, pdf_deep_copy_obj(c, pdf_resolve_indirect(c, annot)));
                        break;
                    }
                }
            }
            fz_always(c)
            {
                pdf_drop_obj(c, page);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
    }
    m_promoted.clear();
}

QRectF PdfDocument::page_rect(int index) const
{
    pdf_document* doc = checked(m_doc);
    check_index(index, page_count());
    const PageIndex pages = index_of(m_page_map.objects, m_page_map.gens, m_page_map.by_object);
    fz_rect shown = fz_empty_rect;
    guarded([&](fz_context* c) {
        // As pdf_bound_page computes it for a loaded page.
        pdf_obj* page = keep_page_object(c, doc, pages, index);
        fz_try(c)
        {
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(c, page, &box, &ctm);
            shown = fz_transform_rect(box, ctm);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, page);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return to_qrect(shown);
}

std::vector<int> PdfDocument::annotated_pages() const
{
    pdf_document* doc = checked(m_doc);
    const int count = page_count();
    const PageMap& map = _page_map();
    const PageIndex pages = index_of(map.objects, map.gens, map.by_object);
    std::vector<int> found;
    if (!pages.objects) {
        // A tree MuPDF walks differently: every page is looked at.
        for (int i = 0; i < count; ++i) {
            found.push_back(i);
        }
        return found;
    }
    std::vector<char> flags(static_cast<size_t>(count), 0); // filled in place: nothing is allocated inside fz_try
    char* annotated = flags.data();
    guarded([&](fz_context* c) {
        read_page_objects(c, doc, pages, count, [&](int i, pdf_obj* page) {
            annotated[i] = pdf_array_len(c, pdf_dict_get(c, page, PDF_NAME(Annots))) > 0;
        });
    });
    for (int i = 0; i < count; ++i) {
        if (flags[size_t(i)]) {
            found.push_back(i);
        }
    }
    return found;
}

std::optional<std::vector<int>> PdfDocument::annotation_layout() const
{
    pdf_document* doc = checked(m_doc);
    const int count = page_count();
    const PageMap& map = _page_map();
    const PageIndex pages = index_of(map.objects, map.gens, map.by_object);
    if (!pages.objects) {
        return std::nullopt;
    }
    // Two walks, so that nothing is allocated inside fz_try: the length of
    // each page's /Annots, then the numbers into their places.
    std::vector<int> lengths(static_cast<size_t>(count), 0);
    int* length = lengths.data();
    guarded([&](fz_context* c) {
        read_page_objects(c, doc, pages, count, [&](int i, pdf_obj* page) {
            length[i] = pdf_array_len(c, pdf_dict_get(c, page, PDF_NAME(Annots)));
        });
    });
    std::vector<size_t> starts(static_cast<size_t>(count) + 1, 0);
    for (int i = 0; i < count; ++i) {
        starts[size_t(i) + 1] = starts[size_t(i)] + size_t(lengths[size_t(i)]) + 1;
    }
    std::vector<int> layout(starts.back(), -1);
    int* out = layout.data();
    const size_t* start = starts.data();
    guarded([&](fz_context* c) {
        read_page_objects(c, doc, pages, count, [&](int i, pdf_obj* page) {
            pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
            const int n = std::min(pdf_array_len(c, annots), length[i]);
            for (int k = 0; k < n; ++k) {
                pdf_obj* item = pdf_array_get(c, annots, k);
                out[start[i] + size_t(k)] = pdf_is_indirect(c, item) ? pdf_to_num(c, item) : 0;
            }
        });
    });
    return layout;
}

std::vector<QSizeF> PdfDocument::page_sizes() const
{
    pdf_document* doc = checked(m_doc);
    const int count = page_count();
    // Each page found through the page map (constant time); a tree without
    // one is walked for each page.
    const PageMap& map = _page_map();
    const PageIndex pages = index_of(map.objects, map.gens, map.by_object);
    std::vector<QSizeF> sizes(static_cast<size_t>(count)); // filled in place: nothing is allocated inside fz_try
    QSizeF* out = sizes.data();
    guarded([&](fz_context* c) {
        read_page_objects(c, doc, pages, count, [&](int i, pdf_obj* page) {
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(c, page, &box, &ctm);
            const fz_rect shown = fz_transform_rect(box, ctm);
            out[i] = QSizeF(shown.x1 - shown.x0, shown.y1 - shown.y0);
        });
    });
    return sizes;
}

QImage PdfDocument::render_page(int index, double scale, bool with_annotations, qint64 max_pixels) const
{
    return page(index).render(scale, with_annotations, max_pixels);
}

int PdfDocument::page_rotation(int index) const
{
    pdf_document* doc = checked(m_doc);
    check_index(index, page_count());
    int rotate = 0;
    guarded([&](fz_context* c) {
        pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
        rotate = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
    });
    return normalised_rotation(rotate);
}

void PdfDocument::set_page_rotation(int index, int degrees)
{
    pdf_document* doc = checked(m_doc);
    check_index(index, page_count());
    const int rotate = normalised_rotation(degrees);
    guarded([&](fz_context* c) {
        pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
        pdf_dict_put_int(c, page, PDF_NAME(Rotate), rotate);
    });
}
