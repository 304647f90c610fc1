// The page operations at scale, side by side with the command-line tools on
// the same inputs in the same run:
//   merge_pdfs of 10 inputs with N pages in all, vs qpdf --empty --pages and
//   mutool merge -O garbage=compact,compress (the same rewrite as ours);
//   split_pdf of an N-page PDF, vs qpdf --split-pages and a mutool script that
//   copies each page into a new document and saves it the same way;
// for N = 10, 100, 1,000 and 10,000. The pages are full pages of text; the
// "links" column repeats ours with two internal links on every page (one to
// the next page, one to itself), which the copy has to redirect.
//
// Usage: bench_pdf_tools [largest N, default 10000] [runs, default 3]
// Figures are medians of the runs: CPU time (user + system) / wall time, ms.

#include "bench_measure.h"

#include "core/pdf_tools.h"
#include "support/bulk_pdf_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

constexpr int INPUTS = 10;
constexpr int SIZES[] = {10, 100, 1000, 10000};

// One page per new document, saved as ours is (garbage level 2, deflate).
constexpr char MUTOOL_SPLIT[] = R"(var src = new PDFDocument(scriptArgs[0]);
var n = src.countPages();
for (var i = 0; i < n; ++i) {
  var out = new PDFDocument();
  out.graftPage(-1, src, i);
  out.save(scriptArgs[1] + "/page-" + (i + 1) + ".pdf", "garbage=compact,compress");
}
)";

void clear(const QString& dir)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
}

struct Row {
    bench::Cost ours;
    bench::Cost ours_links;
    bench::Cost qpdf;
    bench::Cost mutool;
};

void print_header(const char* title, int runs)
{
    std::printf("\n%s (medians of %d runs; CPU / wall in ms)\n", title, runs);
    std::printf("%7s  %-19s  %-19s  %-19s  %-19s  %9s  %11s\n", "pages", "ours", "ours, links", "qpdf", "mutool",
                "ours/qpdf", "ours/mutool");
}

void print_row(int pages, const Row& row)
{
    std::printf("%7d  %s  %s  %s  %s  %9s  %11s\n", pages, bench::format_cost(row.ours).constData(),
                bench::format_cost(row.ours_links).constData(), bench::format_cost(row.qpdf).constData(),
                bench::format_cost(row.mutool).constData(), bench::format_ratio(row.ours, row.qpdf).constData(),
                bench::format_ratio(row.ours, row.mutool).constData());
    std::fflush(stdout);
}

// How much more CPU time ten times the pages took, per tool.
void print_growth(const std::map<int, Row>& rows)
{
    const auto small = rows.find(1000);
    const auto large = rows.find(10000);
    if (small == rows.end() || large == rows.end()) {
        return;
    }
    std::printf("  1,000 -> 10,000 pages, CPU time x: ours %s, ours with links %s, qpdf %s, mutool %s"
                " (target for ours: at most 12)\n",
                bench::format_ratio(large->second.ours, small->second.ours).constData(),
                bench::format_ratio(large->second.ours_links, small->second.ours_links).constData(),
                bench::format_ratio(large->second.qpdf, small->second.qpdf).constData(),
                bench::format_ratio(large->second.mutool, small->second.mutool).constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString script = dir.filePath(QStringLiteral("split.js"));
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(MUTOOL_SPLIT) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(script));
            return 1;
        }
    }
    const QString out = dir.filePath(QStringLiteral("merged.pdf"));
    const QString split_dir = dir.filePath(QStringLiteral("split"));

    std::map<int, Row> merges;
    std::map<int, Row> splits;
    print_header("merge: 10 inputs, N pages in all", runs);
    for (const int pages : SIZES) {
        if (pages > largest) {
            break;
        }
        QStringList plain;
        QStringList linked;
        for (int k = 0; k < INPUTS; ++k) {
            const QString name = QStringLiteral("in_%1_%2").arg(pages).arg(k);
            plain << dir.filePath(name + QStringLiteral(".pdf"));
            linked << dir.filePath(name + QStringLiteral("_links.pdf"));
            const QByteArray label = "Input " + QByteArray::number(k + 1) + " page";
            bulk_pdf_fixtures::write_text_pages(plain.back(), pages / INPUTS, label);
            bulk_pdf_fixtures::write_text_pages(linked.back(), pages / INPUTS, label, true);
        }
        Row& row = merges[pages];
        const auto ours = [&](const QStringList& inputs) {
            return bench::measure([&] {
                pdf_tools::merge_pdfs(inputs, out);
                return true;
            });
        };
        row.ours = bench::median_cost(runs, {}, [&] { return ours(plain); });
        row.ours_links = bench::median_cost(runs, {}, [&] { return ours(linked); });
        row.qpdf = bench::median_cost(runs, {}, [&] {
            return bench::run_tool(QStringLiteral("qpdf"),
                                   QStringList{QStringLiteral("--empty"), QStringLiteral("--pages")} + plain
                                       + QStringList{QStringLiteral("--"), out});
        });
        row.mutool = bench::median_cost(runs, {}, [&] {
            return bench::run_tool(QStringLiteral("mutool"),
                                   QStringList{QStringLiteral("merge"), QStringLiteral("-O"),
                                               QStringLiteral("garbage=compact,compress"), QStringLiteral("-o"), out}
                                       + plain);
        });
        print_row(pages, row);
        for (const QString& input : plain + linked) {
            QFile::remove(input);
        }
    }
    print_growth(merges);

    print_header("split: one N-page PDF into N files", runs);
    for (const int pages : SIZES) {
        if (pages > largest) {
            break;
        }
        const QString plain = dir.filePath(QStringLiteral("big_%1.pdf").arg(pages));
        const QString linked = dir.filePath(QStringLiteral("big_%1_links.pdf").arg(pages));
        bulk_pdf_fixtures::write_text_pages(plain, pages, "Page");
        bulk_pdf_fixtures::write_text_pages(linked, pages, "Page", true);
        const auto empty_folder = [&] { clear(split_dir); };
        const auto ours = [&](const QString& input) {
            return bench::measure([&] { return pdf_tools::split_pdf(input, split_dir).size() == qsizetype(pages); });
        };
        Row& row = splits[pages];
        row.ours = bench::median_cost(runs, empty_folder, [&] { return ours(plain); });
        row.ours_links = bench::median_cost(runs, empty_folder, [&] { return ours(linked); });
        row.qpdf = bench::median_cost(runs, empty_folder, [&] {
            return bench::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--split-pages"), plain,
                                                            QDir(split_dir).filePath(QStringLiteral("page-%d.pdf"))});
        });
        row.mutool = bench::median_cost(runs, empty_folder, [&] {
            return bench::run_tool(QStringLiteral("mutool"), {QStringLiteral("run"), script, plain, split_dir});
        });
        print_row(pages, row);
        QFile::remove(plain);
        QFile::remove(linked);
    }
    print_growth(splits);
    std::printf("targets at 10,000 pages: ours / qpdf at most 1.20, ours / mutool below 1.00\n");
    clear(split_dir);
    return 0;
}
