// The annotation save at scale: records of the ten benchmark kinds spread
// over 100 pages (1,000 and 5,000 records) and piled on one page (500 to
// 50,000), saved into a file without annotations, then saved in place again
// with every record moved (every annotation rewritten) and with one record
// moved (the file written, checked and read back each time), beside a bare
// MuPDF rewrite of the same file (mutool clean -gg -z) in the same run; the
// time to read all records of the open document; and a headings save (page
// numbers) over the page that holds the most records.
//
// Usage: bench_annotations [runs, default 3] [most records, default all] [fewest records, default all]
// Figures are medians: CPU time (user + system) / wall time, ms.

#include "bench_measure.h"

#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <vector>

using namespace annotation_model;

namespace {

struct Case {
    int pages;
    int records;
};

constexpr Case CASES[] = {{100, 1000}, {100, 5000}, {1, 500}, {1, 1000}, {1, 2000}, {1, 10000}, {1, 50000}};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int most = argc > 2 ? QByteArray(argv[2]).toInt() : std::numeric_limits<int>::max();
    const int fewest = argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    QTemporaryDir dir;
    const QString cleaned = dir.filePath(QStringLiteral("cleaned.pdf"));

    std::printf("annotation save in place (medians of %d runs; CPU / wall in ms)\n", runs);
    QString crowded;
    int crowded_records = 0;
    std::printf("%6s %8s  %-19s  %-19s  %-19s  %-19s  %-19s  %12s %9s\n", "pages", "records", "first save",
                "all moved", "one moved", "mutool clean -gg -z", "read records", "moved/mutool", "file KiB");
    for (const Case& c : CASES) {
        if (c.records > most || c.records < fewest) {
            continue;
        }
        const QString path = dir.filePath(QStringLiteral("bench_%1_%2.pdf").arg(c.pages).arg(c.records));
        pdf_fixtures::write_labelled_pdf(path, QStringLiteral("Page"), c.pages);
        std::vector<AnnotationModel> models;
        for (int k = 0; k < c.records; ++k) {
            // The ten kinds in their ten places, page after page.
            models.push_back(pdf_fixtures::sample_annotation(k % c.pages, (k / c.pages) % 10));
        }
        std::vector<AnnotationModel> back;
        const bench::Cost first = bench::measure([&] {
            back = save_models_in_place(path, models);
            return back.size() == models.size();
        });
        // Every record moved by a point (and back on the next run): every
        // annotation rewritten.
        double step = 1.0;
        const bench::Cost moved = bench::median_cost(runs, {}, [&] {
            for (AnnotationModel& model : back) {
                model.rect.translate(step, 0.0);
            }
            step = -step;
            return bench::measure([&] {
                back = save_models_in_place(path, back);
                return back.size() == models.size();
            });
        });
        // One record moved: the others stay as the file holds them.
        const bench::Cost one = bench::median_cost(runs, {}, [&] {
            back.front().rect.translate(step, 0.0);
            step = -step;
            return bench::measure([&] {
                back = save_models_in_place(path, back);
                return back.size() == models.size();
            });
        });
        const bench::Cost mutool = bench::median_cost(runs, {}, [&] {
            return bench::run_tool(QStringLiteral("mutool"),
                                   {QStringLiteral("clean"), QStringLiteral("-gg"), QStringLiteral("-z"), path, cleaned});
        });
        const PdfDocument document = PdfDocument::open(path);
        const bench::Cost read = bench::median_cost(runs, {}, [&] {
            return bench::measure([&] { return load_models_from_pdf(document).size() == models.size(); });
        });
        std::printf("%6d %8d  %s  %s  %s  %s  %s  %12s %9.1f\n", c.pages, c.records,
                    bench::format_cost(first).constData(), bench::format_cost(moved).constData(),
                    bench::format_cost(one).constData(), bench::format_cost(mutool).constData(),
                    bench::format_cost(read).constData(), bench::format_ratio(moved, mutool).constData(),
                    double(QFileInfo(path).size()) / 1024.0);
        std::fflush(stdout);
        if (c.pages == 1 && c.records > crowded_records) {
            crowded = path;
            crowded_records = c.records;
        }
    }
    if (!crowded.isEmpty()) {
        auto settings = heading_page_number_pdf::default_settings(1);
        settings["page"]["enabled"] = true;
        const bench::Cost headings = bench::median_cost(runs, {}, [&] {
            return bench::measure([&] {
                heading_page_number_pdf::overwrite_settings(crowded, settings);
                return true;
            });
        });
        std::printf("headings save over one page of %d annotations: %s\n", crowded_records,
                    bench::format_cost(headings).constData());
    }
    std::printf("targets: 1,000 records on 100 pages at most 1.3 x mutool; 2,000 on one page under 1 s; 50,000 on one page under 5 s (annotation and headings save)\n");
    return 0;
}
