#pragma once

// Long PDFs for benchmarks and tests of long documents, written directly as
// PDF syntax (one flat page tree, as a scanner or a word processor would
// write them), so thousands of pages take seconds to make.

#include <QString>

namespace bulk_pdf_fixtures {

// `count` A4 pages, each a full page of Helvetica text (about 45 lines) whose
// first line is "Page {n}".
void write_text_pages(const QString& path, int count);

// `count` A4 pages, each one JPEG picture of `pixel_width` pixels across
// filling the page (a different picture per page), with "Page {n}" in it.
void write_image_pages(const QString& path, int count, int pixel_width = 827);

} // namespace bulk_pdf_fixtures
