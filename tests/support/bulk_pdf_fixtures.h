#pragma once

// Long PDFs for benchmarks and tests of long documents, written directly as
// PDF syntax (one flat page tree, as a scanner or a word processor would
// write them), so thousands of pages take seconds to make.

#include <QByteArray>
#include <QString>

namespace bulk_pdf_fixtures {

// `count` A4 pages, each a full page of Helvetica text (about 45 lines) whose
// first line is "{label} {n}". With `links`, page n carries two links: one to
// the next page (the last page's to the first) as a /Dest, then one to itself
// as a GoTo action. With `fanout` of 2 or more the page tree is a balanced
// one of nodes with at most that many kids, as many producers write it.
void write_text_pages(const QString& path, int count, const QByteArray& label = "Page", bool links = false,
                      int fanout = 0);

// `count` A4 pages, each one JPEG picture of `pixel_width` pixels across
// filling the page (a different picture per page), with "Page {n}" in it.
void write_image_pages(const QString& path, int count, int pixel_width = 827);

} // namespace bulk_pdf_fixtures
