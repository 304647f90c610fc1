// Thumbnail cache: a cold create_thumbnail (open, render page 1 at 180 px,
// write the PNG entry) against `mutool draw -w 180` of the same page, and a
// warm create_thumbnail (cache hit) per item. Then giant first pages (strips,
// a long receipt): time and extra peak memory of a cold thumbnail, next to an
// A4 page and to a render of the whole page within the pixel budget alone.

#include "bench_measure.h"
#include "core/config.h"
#include "core/pdf_engine.h"
#include "core/thumbnails.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using bench::reset_peak;
using bench::status_kb;

namespace {

// The per-item figures divide by these counts: 40 calls for the cold pass and 40 * 5 = 200 for the
// warm one, so that a very short cache hit is averaged over many calls.
constexpr int FILES = 40;
constexpr int PAGES = 8;
constexpr int WARM_ROUNDS = 5;

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// CPU time (user + system) of this process or of its finished children.
double cpu_ms(int who)
{
    struct rusage usage {};
    getrusage(who, &usage);
    // Seconds are scaled up and microseconds down to reach milliseconds: 1 s and 250000 us give
    // 1000 + 250 = 1250.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}



struct Cost {
    double ms = 0;
    // Stays at -1 when the peak could not be reset or a status value could not be read, so a
    // missing measurement does not look like zero growth.
    double extra_mb = -1; // peak resident size above the start, MB
};

// Runs fn once and reports its wall time and how far the peak resident size rose above the
// resident size at the start. With 51200 kB before and a peak of 61440 kB, extra_mb is 10240 /
// 1024 = 10.
template <typename Fn>
Cost measure(Fn&& fn)
{
    // The reset has to come first: VmHWM is the highest value reached so far, and a larger peak
    // from an earlier call would otherwise be charged to this one.
    const bool peak = reset_peak();
    const long before = status_kb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    fn();
    Cost cost;
    // The clock is read before the status lookup, which keeps that lookup out of the time.
    cost.ms = ms(timer.nsecsElapsed());
    const long high = status_kb("VmHWM");
    if (peak && before >= 0 && high >= 0) {
        cost.extra_mb = std::max(0L, high - before) / 1024.0;
    }
    return cost;
}

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values, and an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int giant_pages(const QTemporaryDir& work)
{
    struct Case {
        const char* name;
        QSizeF size;
        int rotation;
    };
    // Points per millimetre, from 72 points and 25.4 mm to the inch. The receipt of 80 mm by 3000
    // mm becomes about 227 by 8504 points.
    const double mm = 72.0 / 25.4;
    // The third case is stored 14400 wide and 1 high, and its quarter turn makes it as narrow and
    // tall as the second. A4 is the ordinary page that the others are read against.
    const Case cases[] = {
        {"A4 (floor)", pdf_fixtures::A4, 0},
        {"1 x 14400 pt", QSizeF(1, 14400), 0},
        {"14400 x 1 pt turned 90", QSizeF(14400, 1), 90},
        {"2 x 14400 pt", QSizeF(2, 14400), 0},
        {"receipt 80 mm x 3 m", QSizeF(80 * mm, 3000 * mm), 0},
    };
    constexpr int ROUNDS = 5;
    std::printf("\ngiant first pages, cold create_thumbnail (median of %d, fresh file each time)\n", ROUNDS);
    std::printf("%-24s %10s %12s %10s   %s\n", "page", "ms", "extra MB", "picture",
                "whole page within the budget only: ms / extra MB");
    int serial = 0;
    for (const Case& c : cases) {
        std::vector<double> times;
        std::vector<double> memory;
        std::vector<double> whole_times;
        std::vector<double> whole_memory;
        QSize picture_size;
        for (int round = 0; round < ROUNDS; ++round) {
            // The counter runs on over cases and rounds, 25 names in all. A repeated name could
            // meet the thumbnail cached for an earlier round, and the call would no longer be
            // cold.
            const QString path = work.filePath(QStringLiteral("giant%1.pdf").arg(serial++));
            pdf_fixtures::DocSpec layout;
            layout.pages.push_back({c.size, c.rotation, QStringLiteral("Receipt header")});
            pdf_fixtures::write_pdf(path, layout);
            const Cost cost = measure([&] { picture_size = thumbnails::create_thumbnail(path).size(); });
            times.push_back(cost.ms);
            memory.push_back(cost.extra_mb);
            // The whole-page render is repeated only twice per case, and median() then picks the
            // larger of the two values.
            if (round < 2) {
                const Cost whole = measure([&] {
                    const PdfDocument document = PdfDocument::open(path);
                    // The floor of 1.0 avoids a division by zero and limits the zoom to 180. A
                    // page 1 point wide and 14400 high gets zoom 180, which asks for a height of
                    // 2592000 pixels, while an A4 page of about 595 points gets roughly 0.3.
                    const double zoom = 180.0 / std::max(1.0, document.page_rect(0).width());
                    (void)document.render_page(0, zoom);
                });
                whole_times.push_back(whole.ms);
                whole_memory.push_back(whole.extra_mb);
            }
        }
        std::printf("%-24s %10.2f %12.1f %5dx%-4d   %.0f / %.0f\n", c.name, median(times), median(memory),
                    picture_size.width(), picture_size.height(), median(whole_times), median(whole_memory));
    }
    std::printf("targets: each giant page under 1000 ms and 100 MB extra, 180 wide, at most 720 high\n");
    return 0;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to ten minutes. A program that does not start or does not end in time counts as
    // failed, and the exit status is tested before the exit code because the code means nothing
    // after a crash.
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QGuiApplication is built, since that is when Qt picks its platform
    // plugin. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const TempHome home;
    QTemporaryDir work;

    QStringList files;
    for (int i = 0; i < FILES; ++i) {
        const QString path = work.filePath(QStringLiteral("doc%1.pdf").arg(i));
        pdf_fixtures::DocSpec layout;
        for (int p = 0; p < PAGES; ++p) {
            const QSizeF size = (i % 4 == 3) ? pdf_fixtures::A4_LANDSCAPE : pdf_fixtures::A4;
            layout.pages.push_back({size, 0, QStringLiteral("Document %1, page %2").arg(i).arg(p + 1)});
        }
        pdf_fixtures::write_pdf(path, layout);
        files << path;
    }
    std::printf("input: %d PDFs of %d pages (A4, every fourth landscape), width 180\n", FILES, PAGES);

    QElapsedTimer timer;
    // Processor time is a running total for the process, so each phase takes its own starting
    // value and subtracts it.
    double cpu_start = cpu_ms(RUSAGE_SELF);
    timer.start();
    for (const QString& path : files) {
        // A picture of another width ends the run, so a call that did not do the expected work
        // cannot pass as a fast one.
        if (thumbnails::create_thumbnail(path).width() != 180) {
            std::fprintf(stderr, "unexpected thumbnail width for %s\n", qPrintable(path));
            return 1;
        }
    }
    const qint64 cold_ns = timer.nsecsElapsed();
    const double cold_cpu = (cpu_ms(RUSAGE_SELF) - cpu_start) / FILES;
    // Counted after both cold readings are taken, which leaves the directory listing out of them.
    const int entries = int(QDir(config::THUMBNAIL_DIR()).entryList(QDir::Files).size());

    qint64 warm_ns = 0;
    cpu_start = cpu_ms(RUSAGE_SELF);
    for (int round = 0; round < WARM_ROUNDS; ++round) {
        timer.restart();
        for (const QString& path : files) {
            thumbnails::create_thumbnail(path);
        }
        warm_ns += timer.nsecsElapsed();
    }
    const double warm_cpu = (cpu_ms(RUSAGE_SELF) - cpu_start) / (FILES * WARM_ROUNDS);
    const double cold_item = ms(cold_ns) / FILES;
    const double warm_item = ms(warm_ns) / (FILES * WARM_ROUNDS);
    std::printf("                          wall ms/item   cpu ms/item\n");
    std::printf("create_thumbnail cold : %10.3f   %10.3f   (%d cache entries written)\n", cold_item, cold_cpu,
                entries);
    // Going over the target only adds a mark to the printed line; the exit code does not change.
    std::printf("create_thumbnail warm : %10.3f   %10.3f   (cache hit; target < 1 ms)%s\n", warm_item, warm_cpu,
                warm_item < 1.0 ? "" : "  ** over target **");

    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        std::printf("mutool not found (mupdf-tools): no comparison\n");
        // The giant pages need no mutool, so they are still measured without it.
        return giant_pages(work);
    }
    const QString out = work.filePath(QStringLiteral("mutool-%d.png"));

    // One invocation for all files: process start-up spread over the items.
    QStringList batch = {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-w"),
                         QStringLiteral("180"), QStringLiteral("-o"), out};
    // Each path is followed by its own page selection, so mutool draws only page 1 of each of the
    // files.
    for (const QString& path : files) {
        batch << path << QStringLiteral("1");
    }
    double children = cpu_ms(RUSAGE_CHILDREN);
    timer.restart();
    if (!run(mutool, batch)) {
        std::printf("mutool draw failed\n");
        return 1;
    }
    const double batch_item = ms(timer.nsecsElapsed()) / FILES;
    const double batch_cpu = (cpu_ms(RUSAGE_CHILDREN) - children) / FILES;

    // One invocation per file, as a shell script would call it.
    children = cpu_ms(RUSAGE_CHILDREN);
    timer.restart();
    for (const QString& path : files) {
        run(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-w"), QStringLiteral("180"),
                     QStringLiteral("-o"), out, path, QStringLiteral("1")});
    }
    const double single_item = ms(timer.nsecsElapsed()) / FILES;
    const double single_cpu = (cpu_ms(RUSAGE_CHILDREN) - children) / FILES;

    std::printf("mutool draw -w 180    : %10.3f   %10.3f   (one process for all files)\n", batch_item, batch_cpu);
    std::printf("mutool draw -w 180    : %10.3f   %10.3f   (one process per file)\n", single_item, single_cpu);
    // A ratio above 1 means that create_thumbnail is slower: 12 ms against 10 ms prints 1.20x,
    // just at the target.
    std::printf("cold / mutool (batch) : %9.2fx  %9.2fx   (target <= 1.2x)\n", cold_item / batch_item,
                cold_cpu / batch_cpu);
    std::printf("cold / mutool (single): %9.2fx  %9.2fx\n", cold_item / single_item, cold_cpu / single_cpu);
    std::printf("warm / cold           : %9.4fx  %9.4fx\n", warm_item / cold_item, warm_cpu / cold_cpu);
    return giant_pages(work);
}
