// The viewer on long PDFs (text pages of 100 and 3,000 A4 pages):
//   first page   construction until the first page's picture is painted
//   scroll       the view moved down one screen at a time from the first page
//                to the end, each step waiting until the pages in view (and
//                the two ahead) are drawn and painted: the steps that took
//                over 50 ms, the slowest step, and the wall-clock and CPU
//                time (every thread of the process) from opening to the end
//   peak         the process's peak resident memory (each run is a fresh
//                process, so the figure is the viewer's and Qt's)
// beside `mutool draw` rendering the same pages at the same resolution
// (86.4 dpi, the zoom of 1.2) without writing them, run as often in the same
// loop; medians of the runs, and the machine's load averages before and after
// (other work on the same cores lengthens wall times). For long files, also
// rendering alone without the window, on one thread and shared by two
// threads at once (what MuPDF's locks let two threads gain).
//
// Run it under an X server, as a user would see it:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/bench_pdf_viewer [folder [count...]]
// The generated PDFs are kept in `folder` (default: "quillfern_bench_pages"
// in the temporary folder, shared with bench_page_organizer) and reused.
// QUILLFERN_BENCH_RUNS sets the number of runs of each (default 3).
// `--render FILE` and `--render-threads N FILE` time rendering alone, every
// page as the viewer renders it, on the main thread or shared out among N
// threads (N = 2: what two threads rendering at once cost each other).

#include "bench_measure.h"
#include "core/pdf_engine.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/page_render_thread.h"
#include "gui/viewer/pdf_viewer.h"
#include "support/bulk_pdf_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr double SLOW_FRAME_MS = 50.0;

// Counts paints of any widget.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until the column has drawn what is in view and the two
// pages ahead, and the view has been painted since `painted` paints were
// counted and after the last picture came; false after a minute. Nothing is
// painted that the viewer would not paint by itself.
bool settle(PdfViewer& viewer, const PaintCount& count, int painted)
{
    QElapsedTimer clock;
    clock.start();
    // Waits for events rather than spinning: pictures may come from another
    // thread, which a spinning loop would compete with for the cores. The
    // timer wakes the wait to check the clock.
    QTimer wake;
    wake.start(100);
    const auto turn = [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return clock.elapsed() < 60000;
    };
    bool in_time = true;
    while (in_time && viewer.pages->rendering_pending()) {
        in_time = turn();
    }
    // The paint a picture asked for is a posted event: delivered here.
    QCoreApplication::sendPostedEvents();
    while (in_time && count.paints == painted) {
        in_time = turn();
    }
    if (!in_time) {
        const auto [first, last] = viewer.pages->visible_pages();
        std::fprintf(stderr, "not drawn after a minute (pages %d-%d in view)\n", first + 1, last + 1);
    }
    return in_time;
}

// CPU time (ms) of each thread of this process by name, for a look at where
// the time went: "name=ms,name=ms".
QByteArray thread_times()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    QByteArray out;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // Fields after the parenthesised name: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) {
            continue;
        }
        const double ms = double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(ticks);
        if (ms < 50) {
            continue;
        }
        out += (out.isEmpty() ? "" : ",") + comm.readAll().trimmed().replace(' ', '_') + '=' + QByteArray::number(ms, 'f', 0);
    }
    return out;
}

// Renders every page as the viewer does: on this thread (`threads` 0), or
// shared out among `threads` threads of their own, each with its own
// document (pages taken in turn), which shows what they cost each other
// (MuPDF's locks, memory); prints "wall cpu" (ms) of the whole.
int render_case(const QString& file, int threads)
{
    const int trim_every = threads > 0 ? PageRenderThread::TRIM_EVERY_PAGES : PageColumn::TRIM_EVERY_PAGES;
    const auto render_share = [&](int first, int step) {
        PdfDocument doc = PdfDocument::open(file);
        for (int i = first, rendered = 0; i < doc.page_count(); i += step) {
            doc.render_page(i, 1.2, true);
            if (++rendered % trim_every == 0) {
                shrink_render_cache(50);
            }
        }
    };
    const bench::Cost cost = bench::measure([&] {
        if (threads == 0) {
            render_share(0, 1);
            return true;
        }
        std::vector<std::unique_ptr<QThread>> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back(QThread::create(render_share, t, threads));
            running.back()->start();
        }
        for (auto& thread : running) {
            thread->wait();
        }
        return true;
    });
    std::printf("%.1f %.1f\n", cost.wall_ms, cost.cpu_ms);
    return 0;
}

// One viewer run in this process; prints
// "first slow slowest steps cpu peak wall threads".
int run_case(const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu_start = bench::cpu_ms_of(RUSAGE_SELF);
    PdfViewer viewer(file);
    PaintCount count;
    qApp->installEventFilter(&count); // the column and its page pictures
    viewer.show();
    if (!settle(viewer, count, 0)) {
        return 1;
    }
    const double first_ms = double(clock.nsecsElapsed()) / 1e6;

    QScrollBar* bar = viewer.scroll_area->verticalScrollBar();
    int slow = 0;
    int steps = 0;
    double slowest = 0;
    const int screen = viewer.scroll_area->viewport()->height();
    for (int value = 0; value < bar->maximum();) {
        value = std::min(bar->maximum(), value + screen);
        QElapsedTimer frame;
        frame.start();
        const int painted = count.paints;
        bar->setValue(value);
        if (!settle(viewer, count, painted)) {
            return 1;
        }
        const double ms = double(frame.nsecsElapsed()) / 1e6;
        slowest = std::max(slowest, ms);
        slow += ms > SLOW_FRAME_MS ? 1 : 0;
        ++steps;
    }
    if (viewer.page() != viewer.page_count() - 1) {
        std::fprintf(stderr, "ended on page %d of %d\n", viewer.page() + 1, viewer.page_count());
        return 1;
    }
    std::printf("%.1f %d %.1f %d %.1f %.1f %.1f %s\n", first_ms, slow, slowest, steps,
                bench::cpu_ms_of(RUSAGE_SELF) - cpu_start, bench::peak_rss_mb(), double(clock.nsecsElapsed()) / 1e6,
                thread_times().constData());
    return 0;
}

// The machine's 1, 5 and 15 minute load averages.
QByteArray load_averages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray("unknown");
    }
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? fields[0] + ' ' + fields[1] + ' ' + fields[2] : QByteArray("unknown");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--case")) {
        return run_case(args[2]);
    }
    if (args.size() == 3 && args[1] == QLatin1String("--render")) {
        return render_case(args[2], 0);
    }
    if (args.size() == 4 && args[1] == QLatin1String("--render-threads")) {
        return render_case(args[3], args[2].toInt());
    }

    const QString folder =
        args.size() > 1 ? args[1] : QDir(QDir::tempPath()).filePath(QStringLiteral("quillfern_bench_pages"));
    QDir().mkpath(folder);
    std::vector<int> counts;
    for (qsizetype i = 2; i < args.size(); ++i) {
        counts.push_back(args[i].toInt());
    }
    if (counts.empty()) {
        counts = {100, 3000};
    }
    const int runs = std::max(1, qEnvironmentVariableIntValue("QUILLFERN_BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("QUILLFERN_BENCH_RUNS")
                                     : 3);
    std::printf("viewer, platform %s, %d runs each in a fresh process (medians), window 1150 x 820, zoom 1.2\n",
                qPrintable(QGuiApplication::platformName()), runs);
    std::printf("load averages before: %s\n", load_averages().constData());
    std::printf("  %6s %8s %6s %6s %8s %18s %7s %18s %11s\n", "pages", "first ms", "steps", ">50ms", "slowest",
                "viewer CPU / wall", "peak MB", "mutool CPU / wall", "ratio wall");
    for (int pages : counts) {
        const QString file = QDir(folder).filePath(QStringLiteral("text_%1.pdf").arg(pages));
        if (!QFileInfo::exists(file)) {
            bulk_pdf_fixtures::write_text_pages(file, pages);
        }
        // Viewer and mutool take turns, so that both see the same load.
        std::vector<double> first, slow, slowest, steps, cpu, peak, wall, tool_cpu, tool_wall;
        std::vector<double> alone_cpu, alone_wall, pair_cpu, pair_wall;
        QList<QByteArray> threads;
        // Rendering without the window, on one thread and shared by two.
        const auto render_alone = [&](int count, std::vector<double>& cpu_ms, std::vector<double>& wall_ms) {
            QProcess child;
            child.start(app.applicationFilePath(),
                        {QStringLiteral("--render-threads"), QString::number(count), file});
            if (child.waitForFinished(1800000) && child.exitCode() == 0) {
                const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
                if (parts.size() == 2) {
                    wall_ms.push_back(parts[0].toDouble());
                    cpu_ms.push_back(parts[1].toDouble());
                }
            }
        };
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(app.applicationFilePath(), {QStringLiteral("--case"), file});
            if (!child.waitForFinished(1800000) || child.exitCode() != 0) {
                std::fprintf(stderr, "run failed: %s\n", child.readAllStandardError().constData());
                return 1;
            }
            const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
            if (parts.size() != 8) {
                return 1;
            }
            threads.push_back(parts[7]);
            first.push_back(parts[0].toDouble());
            slow.push_back(parts[1].toDouble());
            slowest.push_back(parts[2].toDouble());
            steps.push_back(parts[3].toDouble());
            cpu.push_back(parts[4].toDouble());
            peak.push_back(parts[5].toDouble());
            wall.push_back(parts[6].toDouble());
            // The same pages at the same resolution, rendered and not written.
            const bench::Cost mutool = bench::run_tool(
                QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                           QStringLiteral("86.4"), QStringLiteral("-c"), QStringLiteral("rgb"), file});
            tool_cpu.push_back(mutool.cpu_ms);
            tool_wall.push_back(mutool.wall_ms);
            if (pages >= 1000) {
                render_alone(1, alone_cpu, alone_wall);
                render_alone(2, pair_cpu, pair_wall);
            }
        }
        const double ours = bench::median(wall);
        const double theirs = bench::median(tool_wall);
        std::printf("  %6d %8.0f %6.0f %6.0f %8.0f %8.0f / %7.0f %7.1f %8.0f / %7.0f %6.2f (CPU %.2f)\n", pages,
                    bench::median(first), bench::median(steps), bench::median(slow), bench::median(slowest),
                    bench::median(cpu), ours, bench::median(peak), bench::median(tool_cpu), theirs,
                    theirs > 0 ? ours / theirs : -1.0,
                    bench::median(tool_cpu) > 0 ? bench::median(cpu) / bench::median(tool_cpu) : -1.0);
        std::printf("         CPU ms by thread: %s\n", threads.join(" | ").constData());
        if (!alone_wall.empty()) {
            std::printf("         rendering alone, CPU / wall ms: on one thread %.0f / %.0f, shared by two threads "
                        "%.0f / %.0f\n",
                        bench::median(alone_cpu), bench::median(alone_wall), bench::median(pair_cpu),
                        bench::median(pair_wall));
        }
        std::fflush(stdout);
    }
    std::printf("load averages after: %s\n", load_averages().constData());
    return 0;
}
