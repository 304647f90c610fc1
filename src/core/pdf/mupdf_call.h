#pragma once

// Internal to core/pdf: the process-wide MuPDF context, guarded() calls that
// turn MuPDF's failures into PdfEngineError, and conversions of its types.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "core/pdf/pdf_error.h"

#include <QRectF>
#include <QString>

// Rules for this layer: MuPDF calls that can throw run only inside guarded(),
// whose body is a lambda that creates no C++ object with a destructor and
// throws no C++ exception; results leave it through captured references to
// plain values declared outside. The C++ exception is thrown after fz_catch.

namespace mupdf_call {

// The calling thread's MuPDF context, made on its first use.
fz_context* context();
// PdfEngineError's kind for a MuPDF error code.
QString kind_of_code(int code);
[[noreturn]] void value_error(const QString& message);

template <typename Fn>
void guarded(Fn&& fn)
{
    fz_context* ctx = context();
    bool failed = false;
    int code = 0;
    char message[256];
    message[0] = '\0';
    fz_try(ctx)
    {
        fn(ctx);
    }
    fz_catch(ctx)
    {
        failed = true;
        code = fz_caught(ctx);
        fz_strlcpy(message, fz_caught_message(ctx), sizeof message);
    }
    if (failed) {
        throw PdfEngineError(kind_of_code(code), QString::fromUtf8(message));
    }
}

inline pdf_document* doc_of(void* p) { return static_cast<pdf_document*>(p); }
inline pdf_page* page_of(void* p) { return static_cast<pdf_page*>(p); }
inline pdf_annot* annot_of(void* p) { return static_cast<pdf_annot*>(p); }

// MuPDF's empty rectangle (x0 > x1) becomes a null QRectF.
QRectF to_qrect(const fz_rect& r);
fz_rect to_fz_rect(const QRectF& r);
// Any multiple of 90 degrees as 0, 90, 180 or 270.
int normalised_rotation(int degrees);
QString text_or_empty(const char* s);
// The document of a handle; "ValueError" when it is closed.
pdf_document* checked(void* doc);
// "ValueError" for a page index outside 0 … count − 1.
void check_index(int index, int count);

} // namespace mupdf_call
