#pragma once

// The one module that talks to MuPDF. Everything else reads and writes PDFs
// through these handles and sees MuPDF's failures as PdfEngineError.
//
// Geometry is in points in MuPDF's page space: origin at the top-left corner of
// the page as displayed, y growing downwards. All handles are for the GUI
// thread; they share one process-wide MuPDF context that is created on first
// use.

#include "core/pdf/pdf_annotation.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_error.h"
#include "core/pdf/pdf_font.h"
#include "core/pdf/pdf_page.h"
