// Opening any bytes as a PDF and reading its annotations and headings
// settings fails only with the engine's own error.
#include "fuzz_support.h"

#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/safe_write.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    clear_scratch();
    const QString path = scratch() + QStringLiteral("/in.pdf");
    write_bytes(path, bytes_of(data, size));
    try {
        PdfDocument doc = PdfDocument::open(path);
        const int pages = doc.page_count();
        // The page limit bounds the time spent on one input. For a file of 20 pages, pages 0 to 7
        // are walked and the model load below is skipped.
        for (int i = 0; i < std::min(pages, 8); ++i) {
            PdfPage page = doc.page(i);
            for (const PdfAnnotation& annotation : page.annotations()) {
                // The values are dropped; the calls only have to return or throw one of the errors
                // caught below. Another exception type would escape the harness.
                annotation.type();
                annotation.subject();
                annotation.bounds();
            }
            page.links();
        }
        if (pages <= 8) {
            annotation_model::load_models_from_pdf(doc);
        }
        heading_page_number_pdf::load_settings(path);
    } catch (const PdfEngineError&) {
    } catch (const FileError&) {
    }
    // Runs after a failed open as well as after a full read, so neither may alter the bytes.
    if (read_bytes(path) != bytes_of(data, size)) {
        finding(QStringLiteral("reading changed the file"));
    }
    return 0;
}
