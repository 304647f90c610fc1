// Desk canvas figures: building 1,000 desk items and painting the desk view.
#include "core/database.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>
#include <cstdio>
#include <vector>

namespace {

QPixmap page_picture(int index)
{
    QPixmap picture(180, 200 + (index % 5) * 20);
    picture.fill(QColor::fromHsv((index * 37) % 360, 30, 250));
    QPainter painter(&picture);
    painter.setPen(QColor(140, 140, 140));
    for (int y = 20; y < picture.height() - 16; y += 12) {
        painter.drawLine(14, y, 166, y);
    }
    return picture;
}

// Builds the row from the index alone, so each run has the same desk. Of every 20 rows, 14 are
// PDFs, 3 images, 2 folders and 1 a stack; 1,000 rows give 700, 150, 100 and 50.
ItemRow row_for(int i)
{
    ItemRow row;
    row.id = i + 1;
    // Mostly PDFs, some images, folders and stacks, as a busy desk has them.
    const int kind = i % 20;
    if (kind < 14) {
        row.item_type = "document";
        row.file_path = QStringLiteral("/docs/file_%1.pdf").arg(i);
    } else if (kind < 17) {
        row.item_type = "document";
        row.file_path = QStringLiteral("/docs/photo_%1.png").arg(i);
    } else if (kind < 19) {
        row.item_type = "folder";
        row.file_path = QStringLiteral("quillfern://folder/%1").arg(i);
    } else {
        row.item_type = "stack";
        row.file_path = QStringLiteral("quillfern://stack/%1").arg(i);
        row.color_label = "#a9c7d9";
    }
    row.display_name = QStringLiteral("書類 %1 — quarterly report draft").arg(i);
    // Lays the items out in 32 columns, row by row. Item 200 falls in column 8 of row 6, so it
    // sits at (20, 80); the drag below counts on that place near the origin.
    row.x = -1900 + (i % 32) * 240;
    row.y = -1900 + (i / 32) * 330;
    // The periods 7, 5 and 11 share no factor, so the three marks occur in every combination; all
    // three meet at 0, 385 and 770.
    row.favorite = i % 7 == 0;
    row.unread = i % 5 == 0;
    row.important = i % 11 == 0;
    // Every ninth item turns red, even a stack: item 99 loses the colour set above, while item 19
    // keeps it.
    row.color_label = i % 9 == 0 ? "#d64545" : row.color_label;
    return row;
}

double ms(qint64 ns)
{
    return ns / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication reads it; a platform given by the caller wins.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    constexpr int ITEMS = 1000;

    std::vector<QPixmap> pictures;
    for (int i = 0; i < 40; ++i) {
        // Made before the build timer starts, so drawing the pictures does not count as building
        // items. Documents take them in turn, and copies of a QPixmap share their pixels.
        pictures.push_back(page_picture(i));
    }
    std::vector<ItemRow> rows;
    for (int i = 0; i < ITEMS; ++i) {
        rows.push_back(row_for(i));
    }

    QGraphicsScene scene;
    DeskView view(&scene);
    view.resize(1400, 850);
    view.set_background_name("grid");
    view.show();
    // The paint target below takes its size from the viewport, so the window has to be up first.
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "view not shown\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    std::vector<DeskItem*> items;
    for (int i = 0; i < ITEMS; ++i) {
        const ItemRow& row = rows[i];
        const bool document = row.item_type == "document";
        auto* item = new DeskItem(row, document ? pictures[i % pictures.size()] : QPixmap(),
                                  row.item_type == "stack" ? 4 : 0, i % 3 == 0 ? 12 : 1);
        // The scene takes ownership here; the vector only borrows the pointers and must not delete
        // them.
        scene.addItem(item);
        items.push_back(item);
    }
    const qint64 build_ns = timer.nsecsElapsed();

    // Painting goes into an image of the viewport's size, in the premultiplied format that
    // QPainter handles fastest.
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Uses a view on an empty scene, so the figure holds the background without any item. Creating
    // that view happens before the clock starts.
    const auto paint_background = [&](const char* name, int rounds) {
        QGraphicsScene empty_scene;
        DeskView empty_view(&empty_scene);
        empty_view.resize(view.size());
        empty_view.set_background_name(name);
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r) {
            QPainter painter(&target);
            empty_view.render(&painter, QRectF(), empty_view.viewport()->rect());
        }
        return t.nsecsElapsed() / rounds;
    };
    // Warm-up with its result dropped, so that beige, measured first, does not carry the one-time
    // costs.
    paint_background("beige", 3);
    const qint64 beige_only_ns = paint_background("beige", 20);
    const qint64 grid_only_ns = paint_background("grid", 20);
    const qint64 cork_only_ns = paint_background("cork", 20);
    const auto paint_viewport = [&](int rounds) {
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r) {
            QPainter painter(&target);
            // The empty target rectangle stands for the whole image, so the viewport is drawn at
            // its own size.
            view.render(&painter, QRectF(), view.viewport()->rect());
        }
        return t.nsecsElapsed() / rounds;
    };
    view.centerOn(0, 0);
    paint_viewport(2); // warm caches (fonts, glyphs)
    const qint64 paint_ns = paint_viewport(20);
    view.set_background_name("cork");
    const qint64 paint_cork_ns = paint_viewport(20);
    view.set_background_name("grid");
    int visible = 0;
    // Counts the items whose bounds touch the visible part of the scene, so the paint time can be
    // read against the number of cards drawn.
    const QRectF shown = view.mapToScene(view.viewport()->rect()).boundingRect();
    for (DeskItem* item : items) {
        visible += shown.intersects(item->sceneBoundingRect()) ? 1 : 0;
    }

    // scale() multiplies the current transform, so it is reset first to make 0.2 the actual zoom.
    view.resetTransform();
    view.scale(0.2, 0.2);
    view.centerOn(scene.itemsBoundingRect().center());
    paint_viewport(1);
    const qint64 paint_all_ns = paint_viewport(5);
    int visible_all = 0;
    const QRectF shown_all = view.mapToScene(view.viewport()->rect()).boundingRect();
    for (DeskItem* item : items) {
        visible_all += shown_all.intersects(item->sceneBoundingRect()) ? 1 : 0;
    }

    // One drag: a PDF moved across the desk, one pixel per step, each step
    // searching for a drop target under the pointer.
    view.resetTransform();
    view.centerOn(0, 0);
    // Deals with events left over from the zoom and scroll changes before the timed moves begin.
    QApplication::processEvents();
    DeskItem* dragged = items[200]; // a PDF near the scene origin, on screen
    // Takes a point inside the card and maps it through the scene to the viewport, so the press
    // lands on the item. It must follow centerOn, which changes this mapping.
    QPoint at = view.mapFromScene(dragged->mapToScene(QPointF(60, 60)));
    constexpr int STEPS = 300;
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    timer.restart();
    for (int s = 0; s < STEPS; ++s) {
        // One pixel right on each step and one down on every second: 300 steps move the pointer by
        // (300, 150).
        at += QPoint(1, s % 2);
        QTest::mouseMove(view.viewport(), at);
    }
    const qint64 drag_ns = timer.nsecsElapsed() / STEPS;
    // Read while the button is still down, so whatever the release does to the position is not
    // counted. A distance near zero would show that the press never caught the item.
    const QPointF drag_distance = dragged->pos() - QPointF(rows[200].x, rows[200].y);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);

    // One item painted alone, per kind.
    QImage card(260, 340, QImage::Format_ARGB32_Premultiplied);
    std::printf("single item paint:");
    // These indices give kinds 0, 14, 17 and 19: a PDF, an image, a folder and a stack. The image
    // prints under its item type, document.
    for (int index : {200, 214, 217, 219}) {
        DeskItem* item = items[index];
        QElapsedTimer t;
        t.start();
        constexpr int ROUNDS = 200;
        for (int r = 0; r < ROUNDS; ++r) {
            QPainter painter(&card);
            painter.translate(20, 20);
            // Called directly, without scene or view, and with null option and widget, so
            // DeskItem::paint must not dereference either.
            item->paint(&painter, nullptr, nullptr);
        }
        std::printf("  %s %.3f ms", qPrintable(item->is_pdf_document() ? "pdf" : item->item_type),
                    ms(t.nsecsElapsed() / ROUNDS));
    }
    std::printf("\n");

    timer.restart();
    // Deletes all the items, which leaves the pointers in the vector dangling; everything that
    // reads them has to come before this.
    scene.clear();
    const qint64 clear_ns = timer.nsecsElapsed();

    // Nanoseconds over 1e3 are microseconds, then divided by the item count: 20 ms for 1,000 items
    // prints 20.00 us each.
    std::printf("desk items built:                 %d in %.2f ms (%.2f us each)\n", ITEMS, ms(build_ns),
                build_ns / 1e3 / ITEMS);
    std::printf("background only, beige/grid/cork: %.2f / %.2f / %.2f ms\n", ms(beige_only_ns), ms(grid_only_ns),
                ms(cork_only_ns));
    std::printf("paint 1400x850 viewport, grid:    %.2f ms (%d items visible)\n", ms(paint_ns), visible);
    std::printf("paint 1400x850 viewport, cork:    %.2f ms\n", ms(paint_cork_ns));
    std::printf("paint whole desk at 20%% zoom:     %.2f ms (%d items visible)\n", ms(paint_all_ns), visible_all);
    std::printf("drag step with target search:     %.3f ms (event handling only, no repaint; moved %.0f, %.0f)\n",
                ms(drag_ns), drag_distance.x(), drag_distance.y());
    std::printf("clear scene of %d items:        %.2f ms\n", ITEMS, ms(clear_ns));
    return 0;
}
