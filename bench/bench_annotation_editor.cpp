// The annotation editor on a 100-page PDF with 1,000 annotations: opening (read
// all records, show page 1), paging, moving one item and the save, with a bare
// MuPDF full rewrite of the same file (mutool clean -gg -z) beside the save;
// and undo and redo on one page that holds 1,000 annotations: one step, and
// 100 steps one after another (each a style applied to one item).

#include "bench_measure.h"
#include "core/annotation_pdf.h"
#include "core/pdf_engine.h"
#include "gui/annotation/annotation_editor.h"
#include "gui/annotation/annotation_items.h"
#include "gui/annotation/annotation_view.h"
#include "support/pdf_fixtures.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// PAGES times PER_PAGE gives the 1,000 records. The crowded page further down uses the same
// product, so changing either constant changes both workloads.
constexpr int PAGES = 100;
constexpr int PER_PAGE = 10;
// Steps that cost little run 2 * ROUNDS times, and the slower save and 100-step loops use
// SAVE_ROUNDS.
constexpr int ROUNDS = 5;
constexpr int SAVE_ROUNDS = 3;

using bench::median;

double elapsed_ms(const QElapsedTimer& timer)
{
    // Nanoseconds to milliseconds with the fraction kept: 2,500,000 ns gives 2.5.
    return double(timer.nsecsElapsed()) / 1e6;
}

bool mutool_clean(const QString& from, const QString& to)
{
    QProcess p;
    p.start(QStringLiteral("mutool"), {QStringLiteral("clean"), QStringLiteral("-gg"), QStringLiteral("-z"), from, to});
    // The wait is capped at ten minutes. It is also false when the program could not be started,
    // so the exit status and code are read only after a finished run; a crash counts as a failure
    // as well.
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// The stages share one file and, from paging on, one editor, so their order matters: paging
// decides which page the moves happen on, and the saves write those moves. A failed check ends the
// run with 1 before any figure is printed.
int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed. A
    // platform set by the caller is kept; an unset or empty variable becomes offscreen, so no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TempHome home;
    RecordingMessageBoxes boxes;
    // Questions that go through the recorder are answered Yes, so the timed save does not wait for
    // a click.
    boxes.default_answer = QMessageBox::Yes;

    const QString path = home.file(QStringLiteral("bench.pdf"));
    pdf_fixtures::write_labelled_pdf(path, QStringLiteral("Page"), PAGES);
    std::vector<AnnotationModel> models;
    for (int page = 0; page < PAGES; ++page) {
        for (int slot = 0; slot < PER_PAGE; ++slot) {
            models.push_back(pdf_fixtures::sample_annotation(page, slot));
        }
    }
    // Puts the records into the file before anything is timed; the editors below read them back
    // from there.
    annotation_model::save_models_in_place(path, models);

    std::vector<double> opening;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        AnnotationEditorDialog editor(path);
        // The time is taken right after the constructor, so neither the count check nor the
        // destructor at the end of the round is part of it.
        opening.push_back(elapsed_ms(timer));
        if (editor.models().size() != models.size()) {
            std::fprintf(stderr, "read %zu records, expected %zu\n", editor.models().size(), models.size());
            return 1;
        }
    }

    // One editor stays open for paging, moving and saving, so those figures do not include opening
    // the file.
    AnnotationEditorDialog editor(path);
    editor.resize(1400, 930);
    editor.show();
    // Handles the events that showing the window has queued, so that the first timed page turn
    // does not pay for them.
    QApplication::processEvents();
    std::vector<double> paging;
    for (int step = 0; step < 2 * ROUNDS; ++step) {
        QElapsedTimer timer;
        timer.start();
        editor.next_page();
        // repaint() paints before it returns, whereas update() would only queue the painting and
        // leave it out of the time. Ten steps stay well inside the 100 pages, so each one has a
        // next page to go to.
        editor.view()->viewport()->repaint();
        paging.push_back(elapsed_ms(timer));
    }

    // Where paging goes: the page picture alone, and turning it into the
    // pixmap the scene shows.
    std::vector<double> rendering;
    std::vector<double> converting;
    std::vector<double> converting_packed;
    {
        // A second document on the same file, confined to this block so that it is gone before the
        // saves overwrite the file.
        PdfDocument document = PdfDocument::open(path);
        for (int page = 0; page < 2 * ROUNDS; ++page) {
            QElapsedTimer timer;
            timer.start();
            QImage image = document.render_page(page, annotation_model::SCALE, false);
            rendering.push_back(elapsed_ms(timer));
            // The same picture as a three-byte RGB image (the earlier format), for comparison.
            QImage packed = image.convertToFormat(QImage::Format_RGB888);
            // Restarted after the RGB888 copy is made, so that copy is charged to neither
            // conversion figure.
            timer.restart();
            // The move lets Qt take over the image's buffer where it can. The image must not be
            // read after this, which is why the packed copy is made first.
            const QPixmap pixmap = QPixmap::fromImage(std::move(image));
            converting.push_back(elapsed_ms(timer));
            timer.restart();
            const QPixmap from_packed = QPixmap::fromImage(std::move(packed));
            converting_packed.push_back(elapsed_ms(timer));
            if (pixmap.isNull() || from_packed.isNull()) {
                return 1;
            }
        }
    }

    std::vector<double> moving;
    for (int step = 0; step < 2 * ROUNDS; ++step) {
        EditableAnnotationItem* item = nullptr;
        for (QGraphicsItem* candidate : editor.scene()->items()) {
            // Keeps the first match and ignores the rest. A scene lists its topmost items first,
            // so this is the topmost annotation on the current page; the search runs before the
            // timer starts.
            item = item ? item : qgraphicsitem_cast<EditableAnnotationItem*>(candidate);
        }
        QElapsedTimer timer;
        timer.start();
        item->setPos(item->pos() + QPointF(3, 2));
        editor.view()->viewport()->repaint();
        moving.push_back(elapsed_ms(timer));
    }

    std::vector<double> saving;
    std::vector<double> mutool;
    const QString cleaned = home.file(QStringLiteral("cleaned.pdf"));
    const bool have_mutool = !QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty();
    for (int round = 0; round < SAVE_ROUNDS; ++round) {
        // Sets the modified state anew each round, so every save starts alike and a cleared flag
        // afterwards shows that it succeeded.
        editor.mark_modified();
        QElapsedTimer timer;
        timer.start();
        editor.save_overwrite();
        saving.push_back(elapsed_ms(timer));
        if (editor.is_modified()) {
            std::fprintf(stderr, "the save failed\n");
            return 1;
        }
        if (have_mutool) {
            timer.restart();
            // Reads the file just saved and writes to another path, so the next save does not
            // start from mutool's output. Only successful runs are recorded, so the count printed
            // later can be below SAVE_ROUNDS.
            if (mutool_clean(path, cleaned)) {
                mutool.push_back(elapsed_ms(timer));
            }
        }
    }

    // Undo and redo on a page crowded with 1,000 annotations.
    std::vector<double> undo_one;
    std::vector<double> repaint_alone;
    std::vector<double> undo_hundred;
    std::vector<double> redo_hundred;
    {
        const QString crowded = home.file(QStringLiteral("crowded.pdf"));
        pdf_fixtures::write_labelled_pdf(crowded, QStringLiteral("Crowded"), 1);
        std::vector<AnnotationModel> pile;
        for (int k = 0; k < PAGES * PER_PAGE; ++k) {
            AnnotationModel m = pdf_fixtures::sample_annotation(0, k % 10);
            // Small shifts spread the ten slots a little. Slot and shift repeat together every 70
            // records: k = 3 and k = 73 both give slot 3 and shift (3, 3), so the page holds real
            // overlaps.
            m.rect.translate(double(k % 7), double(k % 5));
            pile.push_back(m);
        }
        annotation_model::save_models_in_place(crowded, pile);
        AnnotationEditorDialog crowded_editor(crowded);
        crowded_editor.resize(1400, 930);
        crowded_editor.show();
        QApplication::processEvents();
        QList<QGraphicsItem*> items = crowded_editor.scene()->items();
        auto* target = static_cast<QGraphicsItem*>(nullptr);
        for (QGraphicsItem* item : items) {
            if (dynamic_cast<EditableAnnotationItem*>(item)) {
                target = item;
                break;
            }
        }
        if (!target) {
            std::fprintf(stderr, "no annotation item on the crowded page\n");
            return 1;
        }
        // Applies n styles to the same item, each meant as one undo step. The target pointer is
        // kept over all undo and redo rounds, so this relies on the editor keeping that item
        // object alive.
        const auto restyle = [&](int n) {
            for (int k = 0; k < n; ++k) {
                // Leaves the target as the only selected item, so each style change touches one
                // annotation out of the 1,000.
                crowded_editor.scene()->clearSelection();
                target->setSelected(true);
                // The width runs from 1.0 to 4.5 in steps of 0.5 and starts over, so neighbouring
                // steps always differ. After 100 steps it stands at 2.5 (99 % 8 = 3), which
                // differs from the 1.0 that opens the next round.
                crowded_editor.line_width_spin->setValue(1.0 + (k % 8) * 0.5);
                crowded_editor.apply_style_to_selected();
            }
        };
        for (int round = 0; round < ROUNDS; ++round) {
            restyle(1);
            // Paints the new style outside the timing, so the next repaint measures an unchanged
            // page and serves as the baseline for the undo figure.
            crowded_editor.view()->viewport()->repaint();
            QElapsedTimer timer;
            timer.start();
            crowded_editor.view()->viewport()->repaint();
            repaint_alone.push_back(elapsed_ms(timer));
            timer.restart();
            // Takes back the one step made by restyle(1), so each round starts from the same
            // state.
            crowded_editor.undo_action->trigger();
            crowded_editor.view()->viewport()->repaint();
            undo_one.push_back(elapsed_ms(timer));
        }
        for (int round = 0; round < SAVE_ROUNDS; ++round) {
            restyle(100);
            QElapsedTimer timer;
            timer.start();
            for (int k = 0; k < 100; ++k) {
                crowded_editor.undo_action->trigger();
            }
            // One repaint closes the whole run, so the per-step figure carries only a hundredth of
            // it, unlike the single-step figure above.
            crowded_editor.view()->viewport()->repaint();
            undo_hundred.push_back(elapsed_ms(timer) / 100.0);
            timer.restart();
            // Redo needs the 100 steps just undone, so no new style may be applied between the two
            // loops.
            for (int k = 0; k < 100; ++k) {
                crowded_editor.redo_action->trigger();
            }
            crowded_editor.view()->viewport()->repaint();
            redo_hundred.push_back(elapsed_ms(timer) / 100.0);
        }
    }

    std::printf("annotation editor: %zu records on %d pages, platform %s, medians (ms)\n", models.size(), PAGES,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  open (read all records, show page 1): %8.1f  of %d  (target < 500)\n", median(opening), ROUNDS);
    std::printf("  next page (render, items, repaint):   %8.1f  of %d  (target < 100)\n", median(paging), 2 * ROUNDS);
    std::printf("    of which page render:               %8.1f\n", median(rendering));
    std::printf("    of which QPixmap::fromImage:        %8.1f  (from RGB888 instead: %.1f)\n", median(converting),
                median(converting_packed));
    std::printf("  move one item (record, repaint):      %8.1f  of %d\n", median(moving), 2 * ROUNDS);
    std::printf("  save (rewrite, reopen, read back):    %8.1f  of %d\n", median(saving), SAVE_ROUNDS);
    // The ratio is formed only when there is a mutool time to divide by. A save of 300 ms beside
    // 200 ms for mutool prints 1.50, which just meets the target.
    if (!mutool.empty()) {
        std::printf("  mutool clean -gg -z, same file:       %8.1f  of %zu  (save / mutool = %.2f, target <= 1.5)\n",
                    median(mutool), mutool.size(), median(saving) / median(mutool));
    } else {
        std::printf("  mutool not installed: no comparison\n");
    }
    std::printf("undo on one page of %d annotations (target < 100 per step):\n", PAGES * PER_PAGE);
    std::printf("  undo one step (and repaint):          %8.1f  of %d\n", median(undo_one), ROUNDS);
    std::printf("    a repaint of the page alone:        %8.1f\n", median(repaint_alone));
    std::printf("  100 steps undone, per step:           %8.2f  of %d\n", median(undo_hundred), SAVE_ROUNDS);
    std::printf("  100 steps redone, per step:           %8.2f  of %d\n", median(redo_hundred), SAVE_ROUNDS);
    return 0;
}
