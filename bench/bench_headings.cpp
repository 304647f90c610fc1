// The headings and page numbers engine at scale: a top heading, a bottom
// heading and page numbers stamped on every page of a text PDF (117 pages,
// then 1,000 and 10,000), saved again over a file that holds them already,
// and removed; beside a bare MuPDF rewrite of the same file (mutool clean
// -gg -z) in the same run.
//
// Usage: bench_headings [largest page count, default 10000] [runs, default 3]
// Figures are medians: CPU time (user + system) / wall time, ms.

#include "bench_measure.h"

#include "core/heading_page_number_pdf.h"
#include "support/bulk_pdf_fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace heading_page_number_pdf;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir dir;
    const QString cleaned = dir.filePath(QStringLiteral("cleaned.pdf"));

    std::printf("headings and page numbers in place (medians of %d runs; CPU / wall in ms)\n", runs);
    std::printf("%7s  %-19s  %-19s  %-19s  %12s  %-19s\n", "pages", "save", "mutool clean -gg -z", "remove all",
                "save/mutool", "plain mutool");
    for (const int pages : {117, 1000, 10000}) {
        if (pages > largest) {
            break;
        }
        const QString path = dir.filePath(QStringLiteral("bench_%1.pdf").arg(pages));
        bulk_pdf_fixtures::write_text_pages(path, pages);
        const bench::Cost plain = bench::median_cost(runs, {}, [&] {
            return bench::run_tool(QStringLiteral("mutool"),
                                   {QStringLiteral("clean"), QStringLiteral("-gg"), QStringLiteral("-z"), path, cleaned});
        });
        HeadingPageNumberSettings settings = default_settings(pages);
        settings["top"]["enabled"] = true;
        settings["top"]["text"] = "社外秘 — Quarterly report";
        settings["bottom"]["enabled"] = true;
        settings["bottom"]["text"] = "QuillFern Core";
        settings["bottom"]["alignment"] = "odd_left_even_right";
        settings["page"]["enabled"] = true;
        settings["page"]["format"] = "# / {pages}";
        settings["page"]["position"] = "top";
        settings["page"]["alignment"] = "right";
        overwrite_settings(path, settings);
        const bench::Cost save = bench::median_cost(runs, {}, [&] {
            return bench::measure([&] {
                overwrite_settings(path, settings);
                return true;
            });
        });
        const bench::Cost mutool = bench::median_cost(runs, {}, [&] {
            return bench::run_tool(QStringLiteral("mutool"),
                                   {QStringLiteral("clean"), QStringLiteral("-gg"), QStringLiteral("-z"), path, cleaned});
        });
        const bench::Cost removal = bench::median_cost(runs, [&] { overwrite_settings(path, settings); }, [&] {
            return bench::measure([&] {
                remove_all(path);
                return true;
            });
        });
        std::printf("%7d  %s  %s  %s  %12s  %s\n", pages, bench::format_cost(save).constData(),
                    bench::format_cost(mutool).constData(), bench::format_cost(removal).constData(),
                    bench::format_ratio(save, mutool).constData(), bench::format_cost(plain).constData());
        std::fflush(stdout);
        QFile::remove(path);
    }
    std::printf("\"plain mutool\" rewrites the file before any heading was stamped.\n"
                "target: save / mutool at most 1.2\n");
    return 0;
}
