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

AnnotationModel record(int page, int slot)
{
    static const char* const kinds[] = {"text", "note",  "highlight", "rect",  "ellipse",
                                        "arrow", "freehand", "stamp", "date_stamp", "rect"};
    AnnotationModel m;
    m.id = new_model_id();
    m.page = page;
    m.kind = QString::fromLatin1(kinds[slot % PER_PAGE]);
    m.rect = QRectF(40 + (slot % 2) * 380, 40 + (slot / 2) * 210, 300, 150);
    m.color = QStringLiteral("#1565c0");
    m.font_size = 12;
    m.text = QStringLiteral("注釈 %1-%2").arg(page + 1).arg(slot + 1);
    m.line_color = QStringLiteral("#2e7d32");
    m.fill_color = QStringLiteral("#fff2cc");
    m.fill_enabled = slot % 3 == 0;
    m.line_width = 2.5;
    m.line_style = QStringLiteral("dash");
    m.opacity = 80;
    m.highlight_color = QStringLiteral("#fff200");
    m.highlight_width = 14.0;
    m.arrow_style = QStringLiteral("end");
    if (m.kind == QLatin1String("highlight") || m.kind == QLatin1String("freehand")) {
        QList<QPointF> stroke;
        for (int i = 0; i <= 40; ++i) {
            stroke << QPointF(i / 40.0, 0.5 + 0.4 * ((i % 4) - 1.5) / 1.5);
        }
        m.strokes = QList<QList<QPointF>>{stroke};
    }
    if (m.kind == QLatin1String("date_stamp")) {
        nlohmann::ordered_json stamp = nlohmann::ordered_json::object();
        stamp["top_text"] = "承認";
        stamp["bottom_text"] = "担当者";
        stamp["color"] = "#d32f2f";
        stamp["diameter_mm"] = 21.0;
        stamp["font_size"] = 10;
        stamp["line_width"] = 1.3;
        stamp["date_text"] = "26.7.11";
        m.date_stamp = stamp;
        m.rect.setSize(QSizeF(80.36, 80.36));
    }
    return m;
}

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
            models.push_back(record(page, slot));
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
