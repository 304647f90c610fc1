// Reading and writing 1,000 editable annotations over 100 pages: the time to
// read all records of the document and the time of a full in-place save.

#include "core/annotation_model.h"
#include "core/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace annotation_model;

namespace {

constexpr int PAGES = 100;
constexpr int PER_PAGE = 10;
constexpr int ROUNDS = 3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.pdf"));
    pdf_fixtures::write_labelled_pdf(path, QStringLiteral("Page"), PAGES);

    std::vector<AnnotationModel> models;
    for (int page = 0; page < PAGES; ++page) {
        for (int slot = 0; slot < PER_PAGE; ++slot) {
            models.push_back(pdf_fixtures::sample_annotation(page, slot));
        }
    }

    QElapsedTimer timer;
    timer.start();
    std::vector<AnnotationModel> back = save_models_in_place(path, models);
    const double first_save = timer.nsecsElapsed() / 1e6;

    std::vector<double> reads;
    std::vector<double> saves;
    for (int round = 0; round < ROUNDS; ++round) {
        {
            const PdfDocument document = PdfDocument::open(path);
            timer.restart();
            back = load_models_from_pdf(document);
            reads.push_back(timer.nsecsElapsed() / 1e6);
        }
        timer.restart();
        back = save_models_in_place(path, back);
        saves.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("annotations: %zu records on %d pages (%zu read back)\n", models.size(), PAGES, back.size());
    std::printf("first save (write %zu records into a clean file): %.1f ms\n", models.size(), first_save);
    std::printf("read all records (open document):  median %.1f ms of %d\n", median(reads), ROUNDS);
    std::printf("full in-place save (replace all):  median %.1f ms of %d (includes re-reading)\n", median(saves),
                ROUNDS);
    std::printf("file size: %.1f KiB\n", QFileInfo(path).size() / 1024.0);
    return back.size() == models.size() ? 0 : 1;
}
