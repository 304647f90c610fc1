#pragma once

// Internal to core/pdf and tests/support: the MuPDF document behind a
// PdfDocument, for test fixtures made with MuPDF's own calls.

#include "core/pdf/mupdf_call.h"
#include "core/pdf/pdf_document.h"

class PdfRawHandles {
public:
    // "ValueError" when the document is closed.
    static pdf_document* document(const PdfDocument& doc) { return mupdf_call::checked(doc.m_doc); }
    // After a change of the page tree made behind the document's back.
    static void pages_changed(const PdfDocument& doc) { doc._forget_page_map(); }
};
