// The full-text index: indexing generated text PDFs on the worker beside
// `pdftotext` reading the same files, the longest stall of the event loop
// meanwhile, queries on an index of 10,000 documents of 10 pages, and the
// index's size per page.

#include "bench_measure.h"
#include "core/database.h"
#include "core/fulltext_indexer.h"
#include "core/pdf_engine.h"
#include "core/text_fold.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int FILES = 1000;
constexpr int PAGES = 10;
constexpr int DISTINCT = 20; // different documents, copied to make FILES
constexpr int QUERY_FILES = 10000;

const QStringList WORDS = {
    QStringLiteral("契約書"), QStringLiteral("請求書"), QStringLiteral("見積"),   QStringLiteral("会議"),
    QStringLiteral("資料"),   QStringLiteral("報告"),   QStringLiteral("予算"),   QStringLiteral("稟議"),
    QStringLiteral("invoice"), QStringLiteral("report"), QStringLiteral("budget"), QStringLiteral("東京"),
    QStringLiteral("大阪"),   QStringLiteral("第三条"), QStringLiteral("支払"),   QStringLiteral("納品"),
};

// About 160 characters of Japanese and Latin text, different for each seed.
QString page_text(int seed)
{
    QString text;
    for (int k = 0; k < 24; ++k) {
        text += WORDS[(seed * 7 + k * 13) % WORDS.size()];
        text += (k % 5 == 4) ? QStringLiteral("。") : QStringLiteral("の");
    }
    return text + QStringLiteral(" No.%1").arg(seed);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QTemporaryDir work;

    // The files: DISTINCT documents of PAGES pages, each copied.
    QStringList files;
    {
        std::vector<QString> originals;
        for (int d = 0; d < DISTINCT; ++d) {
            PdfDocument doc = PdfDocument::create();
            for (int p = 0; p < PAGES; ++p) {
                pdf_builders::append_text_page(doc, pdf_fixtures::A4, page_text(d * PAGES + p), QRectF(60, 70, 475, 300),
                                               11);
            }
            const QString path = work.filePath(QStringLiteral("original%1.pdf").arg(d));
            doc.save(path);
            originals.push_back(path);
        }
        QDir().mkpath(work.filePath(QStringLiteral("files")));
        for (int i = 0; i < FILES; ++i) {
            const QString path = work.filePath(QStringLiteral("files/doc%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
            QFile::copy(originals[size_t(i % DISTINCT)], path);
            files << path;
        }
    }
    std::printf("input: %d PDFs of %d pages (about 160 characters of Japanese and Latin text a page)\n", FILES, PAGES);

    // pdftotext over the same files, one process per file as it is used.
    bench::Cost theirs;
    {
        const double children_before = bench::cpu_ms_of(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        for (const QString& file : files) {
            if (!bench::run_tool(QStringLiteral("pdftotext"), {file, QStringLiteral("/dev/null")}).ok()) {
                return 1;
            }
        }
        theirs = {double(timer.nsecsElapsed()) / 1e6, bench::cpu_ms_of(RUSAGE_CHILDREN) - children_before};
    }

    // Ours: the catalogue, every file on a desk, the indexer on its worker
    // while the event loop ticks every millisecond.
    Database db(work.filePath(QStringLiteral("catalogue.db")));
    for (const QString& file : files) {
        db.add_document(1, std::nullopt, file, QFileInfo(file).baseName(), 0, 0);
    }
    FulltextIndexer indexer(db);
    QElapsedTimer since_tick;
    qint64 longest_stall_ns = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_stall_ns = std::max(longest_stall_ns, since_tick.nsecsElapsed());
        since_tick.restart();
    });
    QEventLoop loop;
    QObject::connect(&indexer, &FulltextIndexer::idle, &loop, &QEventLoop::quit);
    const double cpu_before = bench::cpu_ms_of(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    since_tick.start();
    ticker.start();
    indexer.schedule(db.indexable_files());
    loop.exec();
    ticker.stop();
    const bench::Cost ours{double(wall.nsecsElapsed()) / 1e6, bench::cpu_ms_of(RUSAGE_SELF) - cpu_before};

    std::printf("%-36s %s ms (CPU / wall)\n", "ours: index every file (worker)", bench::format_cost(ours).constData());
    std::printf("%-36s %s ms (CPU / wall)\n", "pdftotext over the same files",
                bench::format_cost(theirs).constData());
    std::printf("ours / pdftotext: CPU %s, wall %.2f\n", bench::format_ratio(ours, theirs).constData(),
                ours.wall_ms / theirs.wall_ms);
    std::printf("longest stall of the event loop while indexing: %.1f ms\n", double(longest_stall_ns) / 1e6);

    // Queries on an index of QUERY_FILES documents of PAGES pages.
    Database big(work.filePath(QStringLiteral("big.db")));
    for (int f = 0; f < QUERY_FILES; ++f) {
        const QString path = QStringLiteral("/docs/file%1.pdf").arg(f);
        big.add_document(1, std::nullopt, path, QStringLiteral("f"), 0, 0);
        std::vector<FulltextPage> pages;
        for (int p = 0; p < PAGES; ++p) {
            FulltextPage page;
            page.page = p;
            // Every page holds the common words; one document in a hundred
            // also holds the rare ones of its group.
            page.text = page_text(f * PAGES + p);
            if (f % 100 == 0 && p == PAGES - 1) {
                page.text += QStringLiteral("鑑定書 鱗 quokka");
            }
            page.folded = fold_for_search(page.text).text;
            pages.push_back(page);
        }
        big.store_fulltext(FulltextFile{path, 1, 1, PAGES, {}}, pages);
    }
    std::printf("\nqueries on %d documents x %d pages (median of 5, ms); the last three are in every document:\n",
                QUERY_FILES, PAGES);
    for (const QString& query : {QStringLiteral("鱗"), QStringLiteral("鑑定書"), QStringLiteral("quokka"),
                                 QStringLiteral("No.12345"), QStringLiteral("稟"), QStringLiteral("契約書"),
                                 QStringLiteral("budget")}) {
        const QString folded = fold_query(query);
        int hits = 0;
        const bench::Cost cost = bench::median_cost(5, {}, [&] {
            return bench::measure([&] {
                hits = int(big.search_fulltext(folded).size());
                return true;
            });
        });
        std::printf("  %-10s %8.1f ms wall  (%d documents)\n", qPrintable(query), cost.wall_ms, hits);
    }
    big.close();
    const qint64 bytes = QFileInfo(work.filePath(QStringLiteral("big.db"))).size();
    std::printf("index size: %.0f bytes per page (catalogue file / pages)\n",
                double(bytes) / double(QUERY_FILES * PAGES));
    return 0;
}
