// Printing 100 text pages (A4) to a PDF file through QPrinter's PDF output,
// fitted to A4 paper without margins, at 150 and 300 dpi: the wall and CPU
// time of the whole print (rendering by the engine in bands, Qt compressing
// and writing the pictures), the part of it spent rendering, and the largest
// picture rendered, beside
// `mutool draw` rendering the same pages at the same resolution without
// writing them.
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
    std::printf("  %5s %12s %12s %12s %12s %14s %18s %8s %14s\n", "dpi", "print wall", "print CPU", "rendering",
                "output MB", "largest Mpx", "mutool draw CPU", "ratio", "render ratio");
    for (const int dpi : resolutions) {
        PrintReport report;
        const bench::Cost ours = bench::measure([&] {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out);
            printer.setResolution(dpi);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            report = print_document(printer, PdfDocument::open(file), PrintOptions());
            return report.sheets == PAGES;
        });
        const bench::Cost mutool = bench::run_tool(
            QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                       QString::number(dpi), QStringLiteral("-c"), QStringLiteral("rgb"), file});
        const bool compared = mutool.ok() && mutool.cpu_ms > 0;
        std::printf("  %5d %12.0f %12.0f %12.0f %12.1f %14.1f %18.0f %8.2f %14.2f\n", dpi, ours.wall_ms, ours.cpu_ms,
                    report.render_ms, double(QFileInfo(out).size()) / 1e6, double(report.largest_render) / 1e6,
                    compared ? mutool.cpu_ms : -1.0, compared ? ours.cpu_ms / mutool.cpu_ms : -1.0,
                    compared ? report.render_ms / mutool.cpu_ms : -1.0);
        std::fflush(stdout);
    }
    QFile::remove(out);
    return 0;
}
