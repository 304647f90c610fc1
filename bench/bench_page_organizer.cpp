// The page organizer on long PDFs (text pages and image pages of 100, 1,000
// and 3,000 A4 pages):
//   window        construction until the dialog is first painted
//   first screen  construction until every entry in view shows its picture
//                 and the list has painted them
//   all           construction until every page has its picture
//   CPU           the CPU time of the whole process (start-up, the window,
//                 every picture), next to `mutool draw` of every page at the
//                 thumbnails' size (0.24 pixels a point) in the same run
//   peak          the process's peak resident memory (each run is a fresh
//                 process, so the figure is the organizer's and Qt's)
// and the in-place save of a reordered, turned document next to
// `mutool clean -gg -z` on the same file, and undo and redo in the shown
// dialog: of one deletion of every other page, and of 100 steps in a row
// (each figure per step). Medians of RUNS runs.
//
// Run it under an X server, as a user would see it:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/bench_page_organizer [folder [count...]]
// The generated PDFs are kept in `folder` (default: a "quillfern_bench_pages"
// folder in the temporary folder) and reused by later runs. Page counts after
// the folder limit the run to those documents (e.g. `… folder 1000`).

#include "bench_measure.h"
#include "core/pdf_tools.h"
#include "gui/viewer/page_organizer.h"
#include "support/bulk_pdf_fixtures.h"
#include "support/recording_message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int RUNS = 3;

using bench::median;

// Calls `on_painted` once the list's viewport has finished a paint: the list
// paints through its own filter on the viewport, after this one, so the time
// is taken by a zero timer that runs when that paint is done.
class PaintWatch : public QObject {
public:
    std::function<void()> on_painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && on_painted) {
            QTimer::singleShot(0, this, [this] { on_painted(); });
        }
        return QObject::eventFilter(watched, event);
    }
};

// One organizer run in this process; prints "window first all peak".
int run_case(const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    double window_ms = -1;
    double first_ms = -1;
    PageOrganizerDialog dialog(file);
    PaintWatch watch;
    watch.on_painted = [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (window_ms < 0) {
            window_ms = now;
        }
        if (first_ms < 0 && dialog.visible_thumbnails_ready()) {
            first_ms = now;
        }
    };
    dialog.page_list->viewport()->installEventFilter(&watch);
    dialog.show();
    // Waits for events as the program's own loop does (a thread rendering
    // beside the GUI thread sends its pictures as events), with a tick that
    // ends every wait.
    QTimer tick;
    tick.start(50);
    while (first_ms < 0 || dialog.pending_thumbnails() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (clock.elapsed() > 600000) {
            std::fprintf(stderr, "timed out\n");
            return 1;
        }
    }
    const double all_ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%.1f %.1f %.1f %.1f\n", window_ms, first_ms, all_ms, bench::peak_rss_mb());
    return 0;
}

// The system's load averages over 1, 5 and 15 minutes; empty where unknown.
QByteArray load_average()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

struct Figures {
    double window = -1, first = -1, all = -1, peak = -1, cpu = -1;
};

Figures measure(const QString& program, const QString& file)
{
    std::vector<double> window, first, all, peak, cpu;
    for (int i = 0; i < RUNS; ++i) {
        const double cpu_before = bench::cpu_ms_of(RUSAGE_CHILDREN);
        QProcess child;
        child.start(program, {QStringLiteral("--case"), file});
        if (!child.waitForFinished(900000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run failed: %s\n", child.readAllStandardError().constData());
            return {};
        }
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 4) {
            return {};
        }
        window.push_back(parts[0].toDouble());
        first.push_back(parts[1].toDouble());
        all.push_back(parts[2].toDouble());
        peak.push_back(parts[3].toDouble());
        cpu.push_back(bench::cpu_ms_of(RUSAGE_CHILDREN) - cpu_before);
    }
    return {median(window), median(first), median(all), median(peak), median(cpu)};
}

// The in-place save of a reordered document: the last page moved to the
// front and every tenth page turned, medians of ours and of mutool's rewrite.
void measure_save(const QString& source, const QString& work_dir, int count)
{
    const QString target = QDir(work_dir).filePath(QStringLiteral("organized.pdf"));
    const QString cleaned = QDir(work_dir).filePath(QStringLiteral("cleaned.pdf"));
    std::vector<int> order;
    order.push_back(count - 1);
    for (int i = 0; i < count - 1; ++i) {
        order.push_back(i);
    }
    std::map<int, int> turns;
    for (int i = 0; i < count; i += 10) {
        turns[i] = 90;
    }
    const bench::Cost ours = bench::median_cost(
        RUNS,
        [&] {
            QFile::remove(target);
            QFile::copy(source, target);
        },
        [&] {
            return bench::measure([&] {
                pdf_tools::save_reordered_in_place(target, order, turns);
                return true;
            });
        });
    const bench::Cost mutool = bench::median_cost(
        RUNS, [&] { QFile::remove(cleaned); },
        [&] { return bench::run_tool(QStringLiteral("mutool"), {QStringLiteral("clean"), QStringLiteral("-gg"), QStringLiteral("-z"), source, cleaned}); });
    std::printf("    in-place save %s   mutool clean -gg -z %s   (CPU / wall ms)   ours / mutool (CPU) %s\n",
                bench::format_cost(ours).constData(), bench::format_cost(mutool).constData(),
                bench::format_ratio(ours, mutool).constData());
    QFile::remove(target);
    QFile::remove(cleaned);
}

// Undo and redo in the shown dialog, ms per step: one deletion of every other
// page, then 100 steps moving the first page back one place at a time.
void measure_history(const QString& file)
{
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    std::vector<double> undo_delete, redo_delete, undo_hundred;
    for (int run = 0; run < RUNS; ++run) {
        PageOrganizerDialog dialog(file);
        dialog.show();
        QCoreApplication::processEvents();
        const auto timed = [](const std::function<void()>& work) {
            QElapsedTimer clock;
            clock.start();
            work();
            QCoreApplication::processEvents(); // the repaint
            return double(clock.nsecsElapsed()) / 1e6;
        };
        for (int row = 0; row < dialog.page_list->count(); row += 2) {
            dialog.page_list->item(row)->setSelected(true);
        }
        dialog.delete_selected();
        undo_delete.push_back(timed([&] { dialog.history()->undo(); }));
        redo_delete.push_back(timed([&] { dialog.history()->redo(); }));
        dialog.history()->undo();
        dialog.page_list->clearSelection();
        dialog.page_list->item(0)->setSelected(true);
        for (int i = 0; i < 100; ++i) {
            dialog.move_selected_right();
        }
        undo_hundred.push_back(timed([&] {
                                   for (int i = 0; i < 100; ++i) {
                                       dialog.history()->undo();
                                   }
                               })
                               / 100);
    }
    std::printf("    undo of deleting every other page %.1f ms, redo %.1f ms; undo of 100 moves %.2f ms per step\n",
                median(undo_delete), median(redo_delete), median(undo_hundred));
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

    const QString folder = args.size() > 1 ? args[1] : QDir(QDir::tempPath()).filePath(QStringLiteral("quillfern_bench_pages"));
    QDir().mkpath(folder);
    std::printf("page organizer, platform %s, median of %d runs (each in a fresh process)\n",
                qPrintable(QGuiApplication::platformName()), RUNS);
    std::printf("peer (PDF Arranger 1.9.2, quoted): 1,000 pages window 0.6 s, first screen 1.0 s, all 1.4 s, 105 MB;"
                " 3,000 pages 1.2 s, 2.7 s, 144 MB\n");
    std::printf("targets: first screen < 100 ms at 1,000 and 3,000; all no later than the peer, image pages"
                " under 1 s (1,000) and 3 s (3,000); peak < 150 MB (1,000), < 250 MB (3,000); save <= 1.2 x mutool\n");
    // The wall figures count on a second core: how busy the machine was.
    std::printf("load average at the start: %s\n\n", load_average().constData());
    std::printf("  %-6s %6s %10s %14s %10s %10s %9s\n", "pages", "count", "window ms", "first screen ms", "all ms",
                "CPU ms", "peak MB");
    std::vector<int> counts;
    for (qsizetype i = 2; i < args.size(); ++i) {
        counts.push_back(args[i].toInt());
    }
    if (counts.empty()) {
        counts = {100, 1000, 3000};
    }
    for (const QString& kind : {QStringLiteral("text"), QStringLiteral("image")}) {
        for (int count : counts) {
            const QString file = QDir(folder).filePath(QStringLiteral("%1_%2.pdf").arg(kind).arg(count));
            if (!QFileInfo::exists(file)) {
                if (kind == QLatin1String("text")) {
                    bulk_pdf_fixtures::write_text_pages(file, count);
                } else {
                    bulk_pdf_fixtures::write_image_pages(file, count);
                }
            }
            const Figures f = measure(app.applicationFilePath(), file);
            std::printf("  %-6s %6d %10.0f %14.0f %10.0f %10.0f %9.1f\n", qPrintable(kind), count, f.window, f.first, f.all,
                        f.cpu, f.peak);
            std::fflush(stdout);
            const bench::Cost draw = bench::median_cost(RUNS, [] {}, [&] {
                return bench::run_tool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                                                  QStringLiteral("17.28"), QStringLiteral("-F"), QStringLiteral("pam"),
                                                                  QStringLiteral("-o"), QStringLiteral("/dev/null"), file});
            });
            std::printf("    mutool draw of every page at the same size %s   (CPU / wall ms)\n",
                        bench::format_cost(draw).constData());
            measure_save(file, folder, count);
            measure_history(file);
            std::printf("    load average: %s\n", load_average().constData());
            std::fflush(stdout);
        }
    }
    return 0;
}
