// The viewer on long PDFs (text pages of 100 and 3,000 A4 pages):
//   first page   construction until the first page's picture is painted
//   scroll       the view moved down one screen at a time from the first page
//                to the end, each step waiting until the pages in view (and
//                the two ahead) are drawn and painted: the steps that took
//                over 50 ms, the slowest step, and the whole run's CPU time
//   peak         the process's peak resident memory (each run is a fresh
//                process, so the figure is the viewer's and Qt's)
// beside `mutool draw` rendering the same pages at the same resolution
// (86.4 dpi, the zoom of 1.2) without writing them.
//
// Run it under an X server, as a user would see it:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/bench_pdf_viewer [folder [count...]]
// The generated PDFs are kept in `folder` (default: "quillfern_bench_pages"
// in the temporary folder, shared with bench_page_organizer) and reused.

#include "bench_measure.h"
#include "gui/viewer/page_column.h"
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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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
    const auto turn = [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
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

// One viewer run in this process; prints "first slow slowest steps cpu peak".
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
    std::printf("%.1f %d %.1f %d %.1f %.1f\n", first_ms, slow, slowest, steps,
                bench::cpu_ms_of(RUSAGE_SELF) - cpu_start, bench::peak_rss_mb());
    return 0;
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
    std::printf("viewer, platform %s, one run each in a fresh process, window 1150 x 820, zoom 1.2\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("  %6s %14s %10s %12s %7s %14s %9s %18s %8s\n", "pages", "first page ms", "steps", "over 50 ms",
                "slowest", "scroll CPU ms", "peak MB", "mutool draw CPU ms", "ratio");
    for (int pages : counts) {
        const QString file = QDir(folder).filePath(QStringLiteral("text_%1.pdf").arg(pages));
        if (!QFileInfo::exists(file)) {
            bulk_pdf_fixtures::write_text_pages(file, pages);
        }
        QProcess child;
        child.start(app.applicationFilePath(), {QStringLiteral("--case"), file});
        if (!child.waitForFinished(1800000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 6) {
            return 1;
        }
        // The same pages at the same resolution, rendered and not written.
        const bench::Cost mutool =
            bench::run_tool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                                        QStringLiteral("86.4"), QStringLiteral("-c"), QStringLiteral("rgb"), file});
        const double ours = parts[4].toDouble();
        std::printf("  %6d %14.0f %10d %12d %7.0f %14.0f %9.1f %18.0f %8.2f\n", pages, parts[0].toDouble(),
                    parts[3].toInt(), parts[1].toInt(), parts[2].toDouble(), ours, parts[5].toDouble(),
                    mutool.ok() ? mutool.cpu_ms : -1.0, mutool.ok() && mutool.cpu_ms > 0 ? ours / mutool.cpu_ms : -1.0);
        std::fflush(stdout);
    }
    return 0;
}
