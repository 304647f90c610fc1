// Times the page operations against the command-line tools on the same inputs:
//   merge_pdfs of 50 × 10-page PDFs vs mutool merge and qpdf --empty --pages;
//   split_pdf of a 300-page PDF vs qpdf --split-pages.
// Each figure is the best of several runs, in milliseconds.

#include "core/pdf_tools.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int RUNS = 5;

double best_of(const std::function<void()>& setup, const std::function<bool()>& fn)
{
    double best = -1.0;
    for (int i = 0; i < RUNS; ++i) {
        setup();
        QElapsedTimer timer;
        timer.start();
        if (!fn()) {
            return -1.0;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (best < 0 || ms < best) {
            best = ms;
        }
    }
    return best;
}

bool run_tool(const QString& program, const QStringList& args)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        return false;
    }
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit) {
        return false;
    }
    // qpdf exits with 3 for warnings; that still counts as done.
    return p.exitCode() == 0 || (program == "qpdf" && p.exitCode() == 3);
}

void clear(const QString& dir)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
}

// Prints a time and, for a tool, how long ours takes relative to it.
void report(const char* what, double ms, double ours)
{
    if (ms < 0) {
        std::printf("  %-42s   (not available)\n", what);
    } else if (ours > 0) {
        std::printf("  %-42s %9.1f ms   ours / this = %.2f\n", what, ms, ours / ms);
    } else {
        std::printf("  %-42s %9.1f ms\n", what, ms);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    QStringList inputs;
    for (int i = 0; i < 50; ++i) {
        inputs << pdf_fixtures::write_labelled_pdf(dir.filePath(QStringLiteral("in_%1.pdf").arg(i, 2, 10, QLatin1Char('0'))),
                                                    QStringLiteral("Doc %1").arg(i), 10);
    }
    const QString big = pdf_fixtures::write_labelled_pdf(dir.filePath(QStringLiteral("big.pdf")),
                                                          QStringLiteral("Big"), 300);
    const QString out = dir.filePath(QStringLiteral("merged.pdf"));
    const QString split_dir = dir.filePath(QStringLiteral("split"));
    const auto nothing = [] {};

    std::printf("merge 50 x 10 pages (best of %d)\n", RUNS);
    const double ours = best_of(nothing, [&] {
        pdf_tools::merge_pdfs(inputs, out);
        return true;
    });
    const double mutool = best_of(nothing, [&] {
        return run_tool("mutool", QStringList{"merge", "-o", out} + inputs);
    });
    const double mutool_gc = best_of(nothing, [&] {
        return run_tool("mutool", QStringList{"merge", "-O", "garbage=compact,compress", "-o", out} + inputs);
    });
    const double qpdf = best_of(nothing, [&] {
        return run_tool("qpdf", QStringList{"--empty", "--pages"} + inputs + QStringList{"--", out});
    });
    report("merge_pdfs (garbage 2, deflate)", ours, -1);
    report("mutool merge (default options)", mutool, ours);
    report("mutool merge -O garbage=compact,compress", mutool_gc, ours);
    report("qpdf --empty --pages", qpdf, ours);
    std::printf("  target: ours / mutool merge at most 1.20\n");

    std::printf("split 300 pages (best of %d)\n", RUNS);
    const double ours_split = best_of([&] { clear(split_dir); }, [&] {
        return pdf_tools::split_pdf(big, split_dir).size() == 300;
    });
    const double qpdf_split = best_of([&] { clear(split_dir); }, [&] {
        return run_tool("qpdf", {"--split-pages", big, QDir(split_dir).filePath("page-%d.pdf")});
    });
    report("split_pdf", ours_split, -1);
    report("qpdf --split-pages", qpdf_split, ours_split);
    return 0;
}
