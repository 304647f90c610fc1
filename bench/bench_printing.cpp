// Printing 100 text pages (A4) to a PDF file through QPrinter's PDF output,
// fitted to A4 paper without margins, at 150 and 300 dpi, both ways a PDF
// file can hold them: as the pages' own drawing written by the engine (what
// "印刷…" does for a file), and as pictures rendered by the engine in bands
// and compressed and written by Qt (what a printer gets). Each row: the wall
// and CPU time of the whole print, the part of it spent rendering, the
// sheets written as drawing, the file's size and the largest picture
// rendered, beside `mutool draw` rendering the same pages at the same
// resolution without writing them.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_printing [folder [dpi...]]
// The generated PDF is kept in `folder` (default: "quillfern_bench_pages" in
// the temporary folder, shared with the other benchmarks) and reused.

#include "bench_measure.h"
#include "gui/viewer/printing.h"
#include "support/bulk_pdf_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder =
        args.size() > 1 ? args[1] : QDir::temp().filePath(QStringLiteral("quillfern_bench_pages"));
    QList<int> resolutions;
    for (int i = 2; i < args.size(); ++i) {
        resolutions << args[i].toInt();
    }
    if (resolutions.isEmpty()) {
        resolutions = {150, 300};
    }
    QDir().mkpath(folder);
    constexpr int PAGES = 100;
    const QString file = QDir(folder).filePath(QStringLiteral("text_%1.pdf").arg(PAGES));
    if (!QFileInfo::exists(file)) {
        bulk_pdf_fixtures::write_text_pages(file, PAGES);
    }
    const QString out = QDir(folder).filePath(QStringLiteral("printed.pdf"));

    std::printf("printing %d A4 text pages to a PDF file\n", PAGES);
    std::printf("  %5s %9s %12s %12s %12s %8s %12s %14s %18s %8s\n", "dpi", "output", "print wall", "print CPU",
                "rendering", "drawn", "output MB", "largest Mpx", "mutool draw CPU", "ratio");
    const PdfDocument document = PdfDocument::open(file);
    for (const int dpi : resolutions) {
        const bench::Cost mutool = bench::run_tool(
            QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                       QString::number(dpi), QStringLiteral("-c"), QStringLiteral("rgb"), file});
        for (const auto output : {PrintOptions::FileOutput::Drawing, PrintOptions::FileOutput::Pictures}) {
            PrintReport report;
            const bench::Cost ours = bench::measure([&] {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(out);
                printer.setResolution(dpi);
                printer.setPageSize(QPageSize(QPageSize::A4));
                printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
                PrintOptions options;
                options.file_output = output;
                report = print_document(printer, document, options);
                return report.sheets == PAGES;
            });
            const bool compared = ours.ok() && mutool.ok() && mutool.cpu_ms > 0;
            std::printf("  %5d %9s %12.0f %12.0f %12.0f %8d %12.2f %14.1f %18.0f %8.2f\n", dpi,
                        output == PrintOptions::FileOutput::Drawing ? "drawing" : "pictures", ours.wall_ms,
                        ours.cpu_ms, report.render_ms, report.drawn_sheets, double(QFileInfo(out).size()) / 1e6,
                        double(report.largest_render) / 1e6, mutool.ok() ? mutool.cpu_ms : -1.0,
                        compared ? ours.cpu_ms / mutool.cpu_ms : -1.0);
            std::fflush(stdout);
        }
    }
    QFile::remove(out);
    return 0;
}
