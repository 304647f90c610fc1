#pragma once

// The one module that talks to MuPDF. Everything else reads and writes PDFs
// through these handles and sees MuPDF's failures as PdfEngineError.
//
// Geometry is in points in MuPDF's page space: origin at the top-left corner of
// the page as displayed, y growing downwards. Any thread may open and use
// documents (each thread has its own MuPDF context and cache); a
// document and its pages are used by one thread at a time.

#include "core/pdf/pdf_annotation.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_error.h"
#include "core/pdf/pdf_font.h"
#include "core/pdf/pdf_page.h"
#include "core/pdf/pdf_text.h"
