// Printing: which pages, where each lands on the paper, rendering it in bands
// within the budget, the file output put in place whole; the dialogs.

#include "gui/viewer/printing.h"

#include "core/pdf/pdf_printout.h"
#include "core/safe_write.h"
#include "gui/viewer/password_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/error_boundary.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEngine>
#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cerrno>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// The scale chosen last, for the next print of this session.
PrintOptions::Scale last_scale = PrintOptions::Scale::FitToPaper;

// Whether the printer is drawing a print preview's pages.
bool is_preview(QPrinter& printer)
{
    const QPaintEngine* engine = printer.paintEngine();
    return engine && engine->type() == QPaintEngine::Picture;
}

// Where a page of `shown` points lands on `paper` (its printable area in
// device units of `device_per_point` a point): the chosen scale (paper per
// page, 1 at actual size) and the page's top-left corner, centred.
struct Landing {
    double scale = 1.0;
    QPointF at;
};

Landing land(const QRectF& paper, const QRectF& shown, double device_per_point, PrintOptions::Scale chosen)
{
    double scale = 1.0;
    if (chosen == PrintOptions::Scale::FitToPaper) {
        scale = std::min(paper.width() / (shown.width() * device_per_point),
                         paper.height() / (shown.height() * device_per_point));
    }
    const QSizeF placed_size = shown.size() * device_per_point * scale;
    return {scale, QPointF(paper.left() + (paper.width() - placed_size.width()) / 2,
                           paper.top() + (paper.height() - placed_size.height()) / 2)};
}

// Draws one page into the printable area of the painter's printer, each
// band rendered into `picture` (its memory serving band after band).
void print_page(QPainter& painter, const QRectF& paper, double dpi, const PdfPage& page, const PrintOptions& options,
                QImage& picture, PrintReport& report, const std::function<bool()>& go_on)
{
    const QRectF shown = page.rect();
    if (shown.isEmpty()) {
        return;
    }
    // Device pixels per point at actual size, then the scale chosen.
    const double device_per_point = dpi / 72.0;
    const Landing landing = land(paper, shown, device_per_point, options.scale);
    const double scale = landing.scale;
    const double to_device = device_per_point * scale;
    const QSizeF placed_size = shown.size() * to_device;
    const QPointF placed_at = landing.at;
    // Only what lands on the paper is rendered.
    const QRectF on_paper = QRectF(placed_at, placed_size).intersected(paper);
    if (on_paper.isEmpty()) {
        return;
    }
    const QRectF area(shown.topLeft() + (on_paper.topLeft() - placed_at) / to_device, on_paper.size() / to_device);
    // The engine's pixels per point; bands start and end on whole pixels.
    const double render = std::min(dpi, options.max_dpi) / 72.0 * scale;
    const qint64 left_px = qint64(std::floor(area.left() * render));
    const qint64 right_px = std::max(left_px + 1, qint64(std::ceil(area.right() * render)));
    const qint64 top_px = qint64(std::floor(area.top() * render));
    const qint64 bottom_px = std::max(top_px + 1, qint64(std::ceil(area.bottom() * render)));
    const qint64 width_px = right_px - left_px;
    // A row and a column spare: the engine rounds a band outwards.
    const qint64 band_pixels = std::min(options.max_pixels, PrintOptions::BAND_PIXELS);
    const qint64 band_rows = std::max<qint64>(1, band_pixels / (width_px + 1) - 1);
    for (qint64 row = top_px; row < bottom_px; row += band_rows) {
        if (!go_on()) {
            report.cancelled = true;
            return;
        }
        const qint64 rows = std::min(band_rows, bottom_px - row);
        const QRectF band =
            QRectF(left_px / render, row / render, width_px / render, rows / render).intersected(shown);
        if (band.isEmpty()) {
            continue;
        }
        QElapsedTimer rendering;
        rendering.start();
        page.render_area_into(picture, band, render, true, options.max_pixels);
        report.render_ms += double(rendering.nsecsElapsed()) / 1e6;
        if (picture.isNull()) {
            continue;
        }
        ++report.renders;
        report.largest_render = std::max(report.largest_render, qint64(picture.width()) * picture.height());
        const QRectF target(placed_at + (band.topLeft() - shown.topLeft()) * to_device, band.size() * to_device);
        painter.save();
        painter.setClipRect(paper);
        painter.drawImage(target, picture);
        painter.restore();
    }
}

// The sheets in order: every page once per copy the printer does not make.
std::vector<int> sheets_of(const QPrinter& printer, const std::vector<int>& pages)
{
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> sheets;
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy) {
            sheets.insert(sheets.end(), pages.begin(), pages.end());
        }
    } else {
        for (const int page : pages) {
            sheets.insert(sheets.end(), size_t(copies), page);
        }
    }
    return sheets;
}

// The pages of the sheets to print, in the order they come out.
std::vector<int> sheet_order(const QPrinter& printer, int page_count)
{
    std::vector<int> pages = pages_to_print(printer, page_count);
    if (printer.pageOrder() == QPrinter::LastPageFirst) {
        std::reverse(pages.begin(), pages.end());
    }
    return sheets_of(printer, pages);
}

PrintReport paint_sheets(QPrinter& printer, const PdfDocument& document, const PrintOptions& options,
                         const std::function<bool(int, int)>& progress)
{
    PrintReport report;
    const std::vector<int> sheets = sheet_order(printer, document.page_count());
    if (sheets.empty()) {
        report.cancelled = true;
        return report;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw std::runtime_error("印刷を始められません。プリンターの設定を確かめてください。");
    }
    const double dpi = printer.resolution();
    PrintOptions used = options;
    if (is_preview(printer)) {
        used.max_dpi = std::min(used.max_dpi, PrintOptions::PREVIEW_DPI);
    }
    // The painter's origin is the printable area's corner.
    const QRectF paper(QPointF(0, 0), printer.pageLayout().paintRectPixels(int(dpi)).size());
    const int total = int(sheets.size());
    int done = 0;
    const auto go_on = [&] { return !progress || progress(done, total); };
    QImage picture;
    for (const int index : sheets) {
        if (done > 0 && !printer.newPage()) {
            painter.end();
            throw std::runtime_error("次のページを印刷できません。");
        }
        print_page(painter, paper, dpi, document.page(index), used, picture, report, go_on);
        if (report.cancelled) {
            break;
        }
        ++done;
        ++report.sheets;
    }
    // What the pages left in the engine's cache (decoded pictures, fonts) is
    // let go once at the end: between pages the fonts serve the next page.
    shrink_render_cache(50);
    if (report.cancelled) {
        printer.abort();
    }
    painter.end();
    return report;
}

// The sheets written by the engine as a new PDF: on the printer's paper,
// each page where it would land printed; nothing when cancelled (nullopt).
// Throws PdfEngineError when the engine cannot copy the document.
std::optional<PdfPrintout> draw_sheets(const QPrinter& printer, const PdfDocument& document,
                                       const PrintOptions& options, const std::function<bool(int, int)>& progress,
                                       PrintReport& report)
{
    const std::vector<int> sheets = sheet_order(printer, document.page_count());
    if (sheets.empty()) {
        report.cancelled = true;
        return std::nullopt;
    }
    // In points: the paper whole, and the printable area on it.
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.paintRectPoints();
    const double dpi = std::min(double(printer.resolution()), options.max_dpi);
    const qint64 band_pixels = std::min(options.max_pixels, PrintOptions::BAND_PIXELS);
    PdfPrintout printout(layout.fullRectPoints().size());
    PrintoutRenders renders;
    const int total = int(sheets.size());
    for (int done = 0; done < total; ++done) {
        if (progress && !progress(done, total)) {
            report.cancelled = true;
            return std::nullopt;
        }
        const int index = sheets[size_t(done)];
        const QRectF shown = document.page(index).rect();
        PrintoutPlacement placement;
        placement.clip = paper;
        if (!shown.isEmpty()) {
            const Landing landing = land(paper, shown, 1.0, options.scale);
            placement.scale = landing.scale;
            placement.offset = landing.at - shown.topLeft() * landing.scale;
        } else {
            placement.clip = QRectF(); // a page without area leaves its sheet blank
        }
        QElapsedTimer rendering;
        rendering.start();
        const bool drawn = printout.add_sheet(document, index, placement, dpi, band_pixels, renders);
        report.drawn_sheets += drawn ? 1 : 0;
        if (!drawn) {
            report.render_ms += double(rendering.nsecsElapsed()) / 1e6;
        }
        ++report.sheets;
    }
    report.renders = renders.count;
    report.largest_render = renders.largest;
    // What the pages left in the engine's cache is let go, as after painting.
    shrink_render_cache(50);
    return printout;
}

safe_write::Options print_write_options()
{
    safe_write::Options write;
    write.temp_name = [](const QString& written) {
        return QLatin1Char('.') + safe_write::stem_of(written) + QStringLiteral(".quillfern_print_tmp.pdf");
    };
    write.earlier_temp = [](const QString& name) { return name.endsWith(QLatin1String(".quillfern_print_tmp.pdf")); };
    return write;
}

} // namespace

std::vector<int> pages_to_print(const QPrinter& printer, int page_count)
{
    std::vector<int> pages;
    const QPageRanges ranges = printer.pageRanges();
    if (printer.printRange() != QPrinter::PageRange || ranges.isEmpty()) {
        for (int i = 0; i < page_count; ++i) {
            pages.push_back(i);
        }
        return pages;
    }
    for (const QPageRanges::Range& range : ranges.toRangeList()) {
        for (int number = std::max(1, range.from); number <= std::min(range.to, page_count); ++number) {
            pages.push_back(number - 1);
        }
    }
    return pages;
}

PrintReport print_document(QPrinter& printer, const PdfDocument& document, const PrintOptions& options,
                           const std::function<bool(int, int)>& progress)
{
    const QString target = printer.outputFormat() == QPrinter::PdfFormat && !is_preview(printer)
        ? printer.outputFileName()
        : QString();
    if (target.isEmpty()) {
        return paint_sheets(printer, document, options, progress);
    }
    if (options.file_output == PrintOptions::FileOutput::Drawing) {
        // Built in memory, written in place whole; a document the engine
        // cannot copy is printed as pictures below.
        PrintReport report;
        std::optional<PdfPrintout> printout;
        bool copied = true;
        try {
            printout = draw_sheets(printer, document, options, progress, report);
        } catch (const PdfEngineError&) {
            copied = false;
        }
        if (copied) {
            if (printout) {
                safe_write::write_file(target, print_write_options(),
                                       [&](QIODevice& device) { printout->write_to(device); });
            }
            return report;
        }
    }
    // A file is printed aside and put in place whole.
    QTemporaryFile aside(QDir::temp().filePath(QStringLiteral("quillfern_print_XXXXXX.pdf")));
    if (!aside.open()) {
        throw safe_write::os_failure(errno, QDir::tempPath());
    }
    aside.close();
    printer.setOutputFileName(aside.fileName());
    PrintReport report;
    try {
        report = paint_sheets(printer, document, options, progress);
    } catch (...) {
        printer.setOutputFileName(target);
        throw;
    }
    printer.setOutputFileName(target);
    if (report.cancelled) {
        return report;
    }
    safe_write::write_file(target, print_write_options(), [&](QIODevice& device) {
        QFile printed(aside.fileName());
        if (!printed.open(QIODevice::ReadOnly)) {
            throw safe_write::os_failure(EIO, target);
        }
        while (!printed.atEnd()) {
            const QByteArray chunk = printed.read(1 << 20);
            if (device.write(chunk) != chunk.size()) {
                throw safe_write::os_failure(ENOSPC, target);
            }
        }
    });
    return report;
}

PrintScaleTab::PrintScaleTab(PrintOptions::Scale scale, QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("拡大・縮小"));
    auto* layout = new QVBoxLayout(this);
    fit_button = new QRadioButton(QStringLiteral("用紙に合わせる"));
    actual_button = new QRadioButton(QStringLiteral("実際のサイズ"));
    auto* group = new QButtonGroup(this);
    group->addButton(fit_button);
    group->addButton(actual_button);
    (scale == PrintOptions::Scale::FitToPaper ? fit_button : actual_button)->setChecked(true);
    layout->addWidget(fit_button);
    layout->addWidget(actual_button);
    layout->addStretch(1);
}

PrintOptions::Scale PrintScaleTab::scale() const
{
    return actual_button->isChecked() ? PrintOptions::Scale::ActualSize : PrintOptions::Scale::FitToPaper;
}

namespace {

// The job's name; the print dialog also proposes it as the name of a file
// output ("{name}.pdf" in the working folder), which must not be the
// document's own.
void set_document_name(QPrinter& printer, const QString& path)
{
    printer.setDocName(QFileInfo(path).completeBaseName() + QStringLiteral("_印刷"));
}

// Prints the file on a worker (its own open of the file, with the password
// the user gave) while the window shows a progress dialog that cancels; the
// window is never blocked. A failure of the print is thrown here.
void print_with_progress(QWidget* parent, QPrinter& printer, const QString& path, const QString& password,
                         const PrintOptions& options)
{
    // Printing to a file never replaces the document printed.
    const auto same_file = [](const QString& a, const QString& b) {
        const std::optional<safe_write::FileIdentity> first = safe_write::identity_of(a);
        const std::optional<safe_write::FileIdentity> second = safe_write::identity_of(b);
        return first && second && first->device == second->device && first->inode == second->inode;
    };
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()
        && same_file(printer.outputFileName(), path)) {
        throw std::runtime_error("印刷するPDFそのものには印刷できません。別のファイル名を指定してください。");
    }
    QProgressDialog progress(QStringLiteral("印刷しています…"), QStringLiteral("キャンセル"), 0, 1, parent);
    progress.setWindowTitle(QStringLiteral("印刷"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    std::atomic_bool cancel{false};
    std::atomic_int done{0};
    std::atomic_int total{0};
    std::exception_ptr failure;
    QEventLoop waiting;
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel = true; });
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, &progress, [&] {
        if (total > 0) {
            progress.setMaximum(total);
            progress.setLabelText(QStringLiteral("印刷しています… %1 / %2").arg(std::min(done + 1, int(total))).arg(total));
            progress.setValue(done);
        }
    });
    ticking.start(100);
    QThreadPool::globalInstance()->start([&] {
        try {
            const PdfDocument document = password.isEmpty() ? PdfDocument::open(path)
                                                            : PdfDocument::open(path, PdfRead::AsNeeded, password);
            print_document(printer, document, options, [&](int now, int of) {
                done = now;
                total = of;
                return !cancel;
            });
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

void print_pdf(QWidget* parent, const QString& path)
{
    run_guarded(parent, QStringLiteral("印刷できません"), [&] {
        std::optional<UnlockedPdf> opened = open_asking_password(parent, path);
        if (!opened) {
            return;
        }
        const int count = opened->document.page_count();
        QPrinter printer(QPrinter::HighResolution);
        set_document_name(printer, path);
        printer.setFromTo(1, std::max(1, count));
        QPrintDialog asking(&printer, parent);
        asking.setWindowTitle(QStringLiteral("印刷"));
        asking.setMinMax(1, std::max(1, count));
        asking.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile
                          | QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
        auto* scale_tab = new PrintScaleTab(last_scale, &asking);
        asking.setOptionTabs({scale_tab});
        if (dialog::exec(asking) != QDialog::Accepted) {
            return;
        }
        PrintOptions options;
        options.scale = last_scale = scale_tab->scale();
        options.file_output = PrintOptions::FileOutput::Drawing;
        print_with_progress(parent, printer, path, opened->password, options);
    });
}

void preview_pdf(QWidget* parent, const QString& path)
{
    run_guarded(parent, QStringLiteral("印刷できません"), [&] {
        std::optional<UnlockedPdf> opened = open_asking_password(parent, path);
        if (!opened) {
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        set_document_name(printer, path);
        QPrintPreviewDialog preview(&printer, parent);
        preview.setWindowTitle(QStringLiteral("印刷プレビュー - %1").arg(QFileInfo(path).fileName()));
        preview.resize(900, 800);
        PrintOptions options;
        options.scale = last_scale;
        options.file_output = PrintOptions::FileOutput::Drawing;
        // The scale next to the preview's own tools.
        if (auto* tools = preview.findChild<QToolBar*>()) {
            tools->addSeparator();
            QAction* fit = tools->addAction(QStringLiteral("用紙に合わせる"));
            fit->setCheckable(true);
            fit->setChecked(options.scale == PrintOptions::Scale::FitToPaper);
            QObject::connect(fit, &QAction::toggled, &preview, [&](bool on) {
                options.scale = last_scale = on ? PrintOptions::Scale::FitToPaper : PrintOptions::Scale::ActualSize;
                if (auto* widget = preview.findChild<QPrintPreviewWidget*>()) {
                    widget->updatePreview();
                }
            });
        }
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
            run_guarded(&preview, QStringLiteral("印刷できません"), [&] {
                if (is_preview(*target)) {
                    print_document(*target, opened->document, options);
                } else {
                    print_with_progress(&preview, *target, path, opened->password, options);
                }
            });
        });
        dialog::exec(preview);
    });
}
