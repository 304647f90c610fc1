// Catalogue store figures: listing a level of 1,000 and 10,000 rows, and the
// cost of one position update (each one commits, as during a drag).
//
// Usage: bench_database [folder]   (the catalogue is made in a temporary
// folder inside `folder`, default: the system's temporary folder)

#include "core/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills the desk's top level with `count` documents: a few added one by one,
// then doubled by copying (one transaction per copy).
void fill_level(Database& db, qint64 desk, int count)
{
    QList<qint64> ids;
    for (int i = 0; i < 10 && i < count; ++i)
        ids << db.add_document(desk, std::nullopt, QStringLiteral("/bench/file_%1.pdf").arg(i),
                               QStringLiteral("file_%1.pdf").arg(i), 40 + i * 230, 40);
    while (ids.size() < count) {
        const QList<qint64> batch = ids.mid(0, std::min<qsizetype>(ids.size(), count - ids.size()));
        ids += db.copy_documents_to_desk(batch, desk);
    }
}

struct Figures {
    double median_ms;
    double mean_ms;
    double max_ms;
};

template <typename F>
Figures measure(int runs, F&& body)
{
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        body(i);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    return {sorted[sorted.size() / 2], sum / double(times.size()), sorted.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_database-XXXXXX")
                                     : base + QStringLiteral("/bench_database-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    Database db(dir.filePath(QStringLiteral("quillfern.db")));
    std::printf("catalogue: %s\n", qPrintable(db.path()));

    for (const int count : {1000, 10000}) {
        const qint64 desk = db.add_desk(QStringLiteral("bench %1").arg(count));
        QElapsedTimer fill;
        fill.start();
        fill_level(db, desk, count);
        const double fill_ms = double(fill.nsecsElapsed()) / 1e6;
        qsizetype listed = 0;
        const Figures f = measure(count >= 10000 ? 20 : 100, [&](int) { listed = db.list_items(desk, std::nullopt).size(); });
        std::printf("list_items, %6lld rows: median %8.3f ms, mean %8.3f ms, max %8.3f ms   (filled in %.0f ms)\n",
                    static_cast<long long>(listed), f.median_ms, f.mean_ms, f.max_ms, fill_ms);
    }

    const qint64 item = db.list_items(1, std::nullopt).isEmpty()
        ? db.add_document(1, std::nullopt, QStringLiteral("/bench/drag.pdf"), QStringLiteral("drag.pdf"), 40, 40)
        : db.list_items(1, std::nullopt).first().id;
    const int runs = 300;
    const Figures f = measure(runs, [&](int i) { db.update_position(item, 40 + i, 40 + i / 2.0); });
    std::printf("update_position (one commit each), %d calls: median %.3f ms, mean %.3f ms, max %.3f ms "
                "=> %.0f calls/s\n",
                runs, f.median_ms, f.mean_ms, f.max_ms, 1000.0 / f.mean_ms);
    db.close();
    return 0;
}
