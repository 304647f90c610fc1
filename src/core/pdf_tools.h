#pragma once

// Page operations that build a new PDF out of the pages of existing ones:
// merge, split, extract, reorder (with turns and deletions) and insert.
// Inputs are never modified. Page indexes are 0-based. Each output is written
// to a temporary file beside it and moved into place in one rename, so a
// failed operation leaves neither a partial output nor a temporary file, and an
// existing file of the output's name stays as it was.

#include "core/safe_write.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// The one failure of these operations; its message is a Japanese sentence that
// callers show unchanged.
// file_failure() tells, when a file was the cause (a source that cannot be
// opened, an output that cannot be written), what went wrong with which file.
class PdfToolError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

namespace pdf_tools {

// All pages of every input, in order, into `output_path`.
void merge_pdfs(const QStringList& paths, const QString& output_path);

// One file per page in `output_dir`, named "{stem}_{number}.pdf" with the
// 1-based page number zero-filled to at least three digits; existing files of
// those names are replaced. Returns the created paths in page order.
QStringList split_pdf(const QString& path, const QString& output_dir);

// The listed pages, in the given order (repeats allowed); indexes outside the
// source are skipped.
void extract_pages(const QString& path, const std::vector<int>& page_indexes, const QString& output_path);

// The source pages in `page_order` (unlisted pages are left out); `rotations`
// maps a source index to a clockwise turn in degrees, relative to the page as
// the source shows it.
void save_reordered(const QString& source_path, const std::vector<int>& page_order,
                    const std::map<int, int>& rotations, const QString& output_path);

// `save_reordered` written over `path` itself, keeping everything at document
// level (encryption, bookmarks following their pages, attachments, the form,
// XMP metadata, document information but the headings settings line of
// Keywords): the pages are rearranged in the opened file, which is written to
// the temporary file ".{stem}.{32 hex digits of a random UUID}.quillfern_tmp.pdf"
// beside it and replaces the file in one rename; the temporary file is
// removed in every case and a failure leaves the file as it was.
void save_reordered_in_place(const QString& path, const std::vector<int>& page_order,
                             const std::map<int, int>& rotations);

// The base pages up to and including `after_page_index`, then every page of
// `insert_path`, then the remaining base pages. −1 inserts before the first
// page; values outside −1 … count − 1 are held to that range.
void insert_pdf_pages(const QString& base_path, const QString& insert_path, int after_page_index,
                      const QString& output_path);

} // namespace pdf_tools
