// The MuPDF context, the kinds of its errors and the conversions of mupdf_call.h.
#include "core/pdf/mupdf_call.h"

#include <mutex>

namespace mupdf_call {

namespace {

void quiet(void*, const char*) {}

std::mutex freetype_lock;

// A thread's own context with a store of its own, dropped when the thread
// ends. MuPDF's store finds a PDF's resources by comparing PDF objects, and
// that comparison reads the objects' documents: with one store shared, a
// thread would read (and load objects into) documents another thread is
// using or closing, and take fonts loaded from them. No MuPDF object is
// handed from one thread to another, so nothing needs the shared store.
//
// MuPDF takes its allocation lock around every allocation and its glyph
// cache lock around every glyph drawn. Both guard what this context owns
// alone (its store, its glyph cache, the reference counts of its objects),
// so each context has its own: one shared pair would make every thread wait
// on the others at each allocation. The FreeType lock stays one for the
// process: MuPDF's glue to HarfBuzz and OpenJPEG keeps the calling context in
// a global while it holds that lock.
struct ThreadContext {
    fz_context* ctx = nullptr;
    std::mutex own_locks[FZ_LOCK_MAX];

    ThreadContext()
    {
        fz_locks_context locks{this, lock_mupdf, unlock_mupdf};
        ctx = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
        if (ctx) {
            fz_set_warning_callback(ctx, quiet, nullptr);
            fz_set_error_callback(ctx, quiet, nullptr);
        }
    }
    ~ThreadContext() { fz_drop_context(ctx); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    static std::mutex& lock_of(void* user, int lock)
    {
        return lock == FZ_LOCK_FREETYPE ? freetype_lock : static_cast<ThreadContext*>(user)->own_locks[lock];
    }
    static void lock_mupdf(void* user, int lock) { lock_of(user, lock).lock(); }
    static void unlock_mupdf(void* user, int lock) { lock_of(user, lock).unlock(); }
};

} // namespace

// Each thread calls MuPDF through a context of its own.
fz_context* context()
{
    thread_local ThreadContext mine;
    if (!mine.ctx) {
        throw PdfEngineError(QStringLiteral("MemoryError"), QStringLiteral("cannot create MuPDF context"));
    }
    return mine.ctx;
}

QString kind_of_code(int code)
{
    switch (code) {
    case FZ_ERROR_MEMORY: return QStringLiteral("MemoryError");
    case FZ_ERROR_SYNTAX: return QStringLiteral("SyntaxError");
    case FZ_ERROR_MINOR: return QStringLiteral("MinorError");
    case FZ_ERROR_TRYLATER: return QStringLiteral("TryLaterError");
    case FZ_ERROR_ABORT: return QStringLiteral("AbortError");
    case FZ_ERROR_REPAIRED: return QStringLiteral("RepairedError");
    default: return QStringLiteral("GenericError");
    }
}

[[noreturn]] void value_error(const QString& message)
{
    throw PdfEngineError(QStringLiteral("ValueError"), message);
}

QRectF to_qrect(const fz_rect& r)
{
    if (r.x0 > r.x1 || r.y0 > r.y1) {
        return QRectF();
    }
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}
fz_rect to_fz_rect(const QRectF& r)
{
    const QRectF n = r.normalized();
    return fz_make_rect(float(n.left()), float(n.top()), float(n.right()), float(n.bottom()));
}

int normalised_rotation(int degrees)
{
    int r = degrees % 360;
    if (r < 0) {
        r += 360;
    }
    r = 90 * ((r + 45) / 90);
    return r >= 360 ? 0 : r;
}

QString text_or_empty(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

pdf_document* checked(void* doc)
{
    if (!doc) {
        value_error(QStringLiteral("document is closed"));
    }
    return doc_of(doc);
}

void check_index(int index, int count)
{
    if (index < 0 || index >= count) {
        value_error(QStringLiteral("page %1 is outside the document (%2 pages)").arg(index).arg(count));
    }
}

} // namespace mupdf_call
