#pragma once

// Printing PDFs: pages rendered by the engine at the printer's resolution
// (at most PrintOptions::MAX_DPI), band by band within the render budget, and
// drawn on a QPrinter; Qt's print dialog and print preview around it.

#include "core/pdf_engine.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPrinter;
class QRadioButton;

struct PrintOptions {
    // Finer than this a printer gains nothing visible, and each doubling
    // costs four times the pixels.
    static constexpr double MAX_DPI = 600;
    // The preview keeps every page's picture: screen resolution is enough.
    static constexpr double PREVIEW_DPI = 120;
    // The most pixels of one band, well under the budget: pictures this
    // small are allocated again and again from the same memory, where ones
    // of a whole page at 300 dpi would each be mapped afresh by the system
    // (several times slower than rendering them).
    static constexpr qint64 BAND_PIXELS = 4'000'000;

    // Fit: each page scaled to the paper's printable area (up or down),
    // centred. Actual size: one point is one point; a larger page is centred
    // and cut at the paper's edges.
    enum class Scale { FitToPaper, ActualSize };
    Scale scale = Scale::FitToPaper;
    // How a PDF file output holds the pages: pictures rendered at the
    // printer's resolution, as on paper; or each page's own drawing written
    // by the engine (text stays text: small, sharp and quick), a page it
    // cannot copy faithfully put there as pictures all the same. Printing to
    // a device and the preview are pictures either way.
    enum class FileOutput { Pictures, Drawing };
    FileOutput file_output = FileOutput::Pictures;
    double max_dpi = MAX_DPI;
    qint64 max_pixels = RENDER_PIXEL_BUDGET; // per picture rendered
};

struct PrintReport {
    int sheets = 0;             // pages put on paper, copies included
    int drawn_sheets = 0;       // of them, written to a PDF file as the page's own drawing
    int renders = 0;            // pictures rendered (bands)
    qint64 largest_render = 0;  // pixels of the largest of them
    double render_ms = 0;       // spent rendering them (the rest is the printer's)
    bool cancelled = false;
};

// The pages to print, 0-based in order: the printer's page ranges ("1-3, 5";
// numbers past the end dropped), or every page when none is set.
std::vector<int> pages_to_print(const QPrinter& printer, int page_count);

// Prints the pages the printer's ranges choose, with annotations (headings
// included), in the printer's copies when it cannot make them itself.
// `progress(done, total)` is asked before each band (each sheet when written
// as drawing); false cancels. A file output (PDF) is put in place only when
// complete, so a cancelled or failed print leaves nothing behind and an
// existing file as it was; written as drawing, a document the engine fails
// to copy is printed as pictures. Throws on a failure of the engine or of
// the file.
PrintReport print_document(QPrinter& printer, const PdfDocument& document, const PrintOptions& options,
                           const std::function<bool(int done, int total)>& progress = {});

// The print dialog's own tab: fit to paper or actual size.
class PrintScaleTab : public QWidget {
    Q_OBJECT
public:
    explicit PrintScaleTab(PrintOptions::Scale scale, QWidget* parent = nullptr);
    PrintOptions::Scale scale() const;

    QRadioButton* fit_button = nullptr;    // "用紙に合わせる"
    QRadioButton* actual_button = nullptr; // "実際のサイズ"
};

// "印刷…": opens the file (asking for its password unless one is granted),
// runs the print dialog (printer, page range, copies, scale) through the
// dialog seam and prints on a worker with a progress dialog that cancels.
// Failures are shown.
void print_pdf(QWidget* parent, const QString& path);
// The print preview of the file; its print button prints.
void preview_pdf(QWidget* parent, const QString& path);
