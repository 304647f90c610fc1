#pragma once

// Recognising the text of scanned PDFs and pictures, for the full-text index
// and as an invisible text layer that other readers find and copy.

#include "core/database.h"
#include "core/ocr.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class PdfPage;

namespace text_recognition {

// A page is recognised when it has no text and images cover at least half
// of it (a scan); pages with text are read as they are.
bool needs_recognition(const PdfPage& page);

struct RecognisedPage {
    int page = 0;
    std::vector<ocr::Word> words; // points, the page as displayed
};

struct FileResult {
    // The file as it was when recognition began (path, time, size) and its
    // page count; failure says why it could not be read.
    FulltextFile file;
    // Every page with text, for the index: read text, and recognised text
    // (source "ocr", with its confidence and boxes).
    std::vector<FulltextPage> pages;
    std::vector<RecognisedPage> recognised;
    bool cancelled = false;
};

// Called after each page: pages done, pages in all.
using Progress = std::function<void(int done, int count)>;

// Reads a PDF: pages with text as they are, scans through `recogniser` at
// ocr::PAGE_DPI (within the render budget). Stops between and inside pages
// once `cancel` is set, with result.cancelled. Never throws for the file: a
// failure is in result.file.failure.
FileResult recognise_pdf(
    const QString& path, ocr::Recogniser& recogniser, const std::atomic_bool& cancel, const Progress& progress = {});
// The same for a picture (one page; its size in points from its resolution,
// 300 dpi when it states none).
FileResult recognise_picture(const QString& path, ocr::Recogniser& recogniser, const std::atomic_bool& cancel);

// Writes the recognised words of `result` into their pages as invisible text
// (render mode 3, the program's Japanese face), in place: the file's lock,
// the safe write, the previous version kept. The page's look does not
// change. Refused (FileError, ChangedMeanwhile) when the file is no longer
// the one recognised; nothing is written then.
void save_searchable_pdf(const QString& path, const FileResult& result);
// A picture as a new PDF beside it ("name.pdf", or "name (2).pdf" … when
// taken): one page showing the picture, with the recognised words as
// invisible text. Returns the new file's path.
QString save_picture_as_searchable_pdf(const QString& picture_path, const FileResult& result);

} // namespace text_recognition
