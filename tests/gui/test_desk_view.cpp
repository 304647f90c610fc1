/*
 * Drives the desk view with made-up wheel, drag and context menu events sent straight to its
 * viewport, and checks the result through signals, item states, the view's transform and grabbed
 * pixels. The backgrounds are compared with fixed colours, and their patterns must stay tied to
 * scene coordinates while the view scrolls and zooms. Drags from outside go through OutsideDrag,
 * which has to enter before it moves or drops, while DropLog notes which signal answered. The last
 * case paints document cards at two device pixel ratios, with the picture newly made and then read
 * from the cache.
 */
#include "desk_fixture.h"

#include "core/config.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_pictures.h"
#include "support/device_pixel_ratio.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <QDir>
#include <QMimeData>
#include <QPicture>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>
#include <cmath>

using namespace desk_test;

namespace {

// The expected fill for each background name, written out here apart from the view. A name that is
// not listed gets beige, so a new preset with another colour needs its own entry or its row fails.
QColor fill_of(const QString& name)
{
    if (name == "white") {
        return QColor(0xf7, 0xf7, 0xf7);
    }
    if (name == "gray") {
        return QColor(0xc8, 0xc8, 0xc8);
    }
    if (name == "dark") {
        return QColor(0x4d, 0x50, 0x56);
    }
    if (name == "grid") {
        return QColor(0xf3, 0xf5, 0xf7);
    }
    if (name == "cork") {
        return QColor(0xb9, 0x8b, 0x57);
    }
    return QColor(0xd8, 0xd2, 0xc4);
}

// Converted to RGB32 so that pixels can be compared with opaque colours, whatever format the grab
// had.
QImage grab_viewport(DeskView& view)
{
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Distance from v to the nearest multiple of `spacing`.
double off_grid(double v, double spacing)
{
    // fmod keeps the sign of v, so the spacing is added and the remainder taken again to land in
    // [0, spacing). For v = -45 and spacing 32: -13, then 19, and the smaller of 19 and 13 is 13,
    // the distance to -32.
    const double r = std::fmod(std::fmod(v, spacing) + spacing, spacing);
    return std::min(r, spacing - r);
}

// A document picture that looks like a page with lines of text.
QPixmap page_picture(int width, int height)
{
    QPixmap picture(width, height);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QColor(150, 150, 150));
    for (int y = 24; y < height - 20; y += 12) {
        // The lines are 12 pixels apart, and where y is a multiple of 36 the line stops 60 pixels
        // before the edge instead of 16, like the end of a paragraph.
        painter.drawLine(16, y, width - (y % 36 == 0 ? 60 : 16), y);
    }
    painter.setPen(QColor(120, 120, 120));
    // One less than the size each way, since a one pixel outline is drawn at x = width - 1 and y =
    // height - 1; with the full size the right and bottom edges would fall outside the picture.
    painter.drawRect(0, 0, width - 1, height - 1);
    return picture;
}

QPixmap photo_picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With x below width and y below height, red stays in 60 to 209, green in 120 to 219
            // and blue in 121 to 200, so the colours are valid at any size.
            image.setPixelColor(x, y, QColor(60 + x * 150 / width, 120 + y * 100 / height, 200 - x * 80 / width));
        }
    }
    return QPixmap::fromImage(image);
}

// Sends a whole outside drag to the view: entry, moves, then a drop (or a leave).
struct OutsideDrag {
    // Owned here because the events carry only a pointer to it; it has to live through the whole
    // drag.
    QMimeData mime;
    // Not owned; the view has to outlive the drag.
    DeskView* view;

    OutsideDrag(DeskView* v, const QList<QUrl>& urls)
        : view(v)
    {
        mime.setUrls(urls);
    }
    void enter(const QPoint& at)
    {
        QDragEnterEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        // In a helper a failed QVERIFY only leaves the helper: the failure is recorded, but the
        // calling test goes on with its next line.
        QVERIFY(event.isAccepted());
    }
    void move(const QPoint& at)
    {
        QDragMoveEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    // Sends the drop alone, without a move to the same point first. A highlight therefore comes
    // from the moves before it, which the data rows of outside_drops() depend on.
    void drop(const QPoint& at)
    {
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(view->viewport(), &event);
    }
};

QList<QUrl> urls_of(const QStringList& items)
{
    QList<QUrl> urls;
    for (const QString& item : items) {
        // Text containing "://" is taken as a complete URL and all else as a path on this machine,
        // so one list can mix web addresses with files.
        urls << (item.contains("://") ? QUrl(item) : QUrl::fromLocalFile(item));
    }
    return urls;
}

// Which drop signal came, with its target id and paths.
struct DropLog {
    // Grows by one entry per signal, so a comparison with a one-entry list also proves that no
    // second signal came. The paths and the position hold the latest signal only.
    QStringList signals_seen;
    QStringList paths;
    QPointF scene_pos;

    // The connections capture this object's address and are not tied to its lifetime. The log must
    // not be copied or moved, and the view must emit no drop once the log is gone.
    explicit DropLog(DeskView* view)
    {
        QObject::connect(view, &DeskView::files_dropped, [this](const QStringList& p, const QPointF& s) {
            signals_seen << "files";
            paths = p;
            scene_pos = s;
        });
        QObject::connect(view, &DeskView::files_dropped_to_folder,
                         [this](const QStringList& p, qint64 id, const QPointF& s) {
                             signals_seen << QStringLiteral("folder %1").arg(id);
                             paths = p;
                             scene_pos = s;
                         });
        QObject::connect(view, &DeskView::files_dropped_to_stack,
                         [this](const QStringList& p, qint64 id, const QPointF& s) {
                             signals_seen << QStringLiteral("stack %1").arg(id);
                             paths = p;
                             scene_pos = s;
                         });
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and uses each _data slot to supply
// the rows of the test with the same name. The tests build their own views and share no state.
class TestDeskView : public QObject {
    Q_OBJECT
private slots:
    void fixed_settings();
    void backgrounds_and_screenshots_data();
    void backgrounds_and_screenshots();
    void grid_is_fixed_to_scene_data();
    void grid_is_fixed_to_scene();
    void cork_dots_are_fixed_to_scene();
    void ctrl_wheel_zooms();
    void pattern_far_zoomed_out_data();
    void pattern_far_zoomed_out();
    void wheel_without_ctrl_scrolls();
    void outside_drops_data();
    void outside_drops();
    void highlight_follows_outside_drag();
    void drags_without_urls_are_left_to_the_scene();
    void empty_context_menu();
    void document_cards_at_device_pixel_ratio_data();
    void document_cards_at_device_pixel_ratio();
};

void TestDeskView::fixed_settings()
{
    QGraphicsScene scene;
    // Built without the fixture, so the values below are the view's own and not something a
    // fixture has set.
    DeskView view(&scene);
    QVERIFY(view.acceptDrops());
    QVERIFY(view.renderHints().testFlag(QPainter::Antialiasing));
    QVERIFY(view.renderHints().testFlag(QPainter::SmoothPixmapTransform));
    QCOMPARE(view.dragMode(), QGraphicsView::RubberBandDrag);
    // The rectangle runs from -2000 to 6000 both ways, which leaves room to scroll to negative
    // positions as the grid rows do.
    QCOMPARE(view.sceneRect(), QRectF(-2000, -2000, 8000, 8000));
    QCOMPARE(view.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
    QCOMPARE(view.cacheMode(), QGraphicsView::CacheModeFlag(QGraphicsView::CacheNone));
    QCOMPARE(view.background_name, QString("beige"));
    QCOMPARE(view.active_external_drop_target(), nullptr);
}

void TestDeskView::backgrounds_and_screenshots_data()
{
    QTest::addColumn<QString>("name");
    // Takes the names from the program's own list, so a new preset is tested without a change
    // here, as long as fill_of() knows its colour.
    for (const auto& preset : config::BACKGROUND_PRESETS) {
        QTest::newRow(preset.value) << QString::fromUtf8(preset.value);
    }
    QTest::newRow("unknown draws beige") << "sky";
    QTest::newRow("empty draws beige") << "";
}

// One of each kind on every background. With QUILLFERN_SCREENSHOT_DIR set the
// views are also saved there as PNG files.
void TestDeskView::backgrounds_and_screenshots()
{
    QFETCH(QString, name);
    DeskFixture desk;
    desk.view->set_background_name(name);
    // The name is kept as given even when it is unknown; falling back to beige happens in the
    // drawing and does not rewrite the setting.
    QCOMPARE(desk.view->background_name, name);

    ItemRow pdf = make_row(1, "document", "/docs/報告書.pdf", 40, 40, "報告書 2024年度");
    pdf.favorite = 1;
    pdf.unread = 1;
    pdf.color_label = "#d64545";
    desk.add(pdf, page_picture(180, 254), 0, 3);
    ItemRow photo = make_row(2, "document", "/docs/photo.png", 270, 40, "photo.png");
    photo.important = 1;
    desk.add(photo, photo_picture(180, 120));
    ItemRow folder = make_row(3, "folder", "quillfern://folder/3", 500, 40, "請求書");
    desk.add(folder);
    ItemRow red_folder = make_row(4, "folder", "quillfern://folder/4", 500, 260, "highlighted folder");
    red_folder.color_label = "#3979c3";
    desk.add(red_folder)->set_drop_active(true, "ここに格納");
    desk.add_stack(5, 740, 40, 3)->setSelected(true);
    ItemRow pink = make_row(6, "stack", "quillfern://stack/6", 270, 260, "pink stack");
    desk.add(pink, QPixmap(), 1);

    const QImage image = grab_viewport(*desk.view);
    // An empty spot, mid-cell for the grid and between cork dots.
    const QPoint empty = desk.at(QPointF(16, 16 + 32 * 13));
    QCOMPARE(image.pixelColor(empty), fill_of(name));

    const QString dir = qEnvironmentVariable("QUILLFERN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        // The empty name would give a file called "desk_.png", so it is replaced by a word.
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("desk_%1.png").arg(name.isEmpty() ? "empty" : name))));
    }
}

void TestDeskView::grid_is_fixed_to_scene_data()
{
    QTest::addColumn<QPoint>("scroll"); // scene point at the viewport's top-left corner
    QTest::addColumn<double>("zoom");
    QTest::newRow("origin") << QPoint(0, 0) << 1.0;
    // Offsets that are not multiples of 32 would reveal a grid drawn from the window's corner
    // instead of the scene's origin; negative ones also test the rounding below zero.
    QTest::newRow("negative odd") << QPoint(-45, -77) << 1.0;
    QTest::newRow("far right") << QPoint(3013, 1999) << 1.0;
    QTest::newRow("zoomed in") << QPoint(-301, 117) << 1.5;
    QTest::newRow("zoomed out") << QPoint(555, -1111) << 0.6;
}

void TestDeskView::grid_is_fixed_to_scene()
{
    QFETCH(QPoint, scroll);
    QFETCH(double, zoom);
    DeskFixture desk;
    desk.view->set_background_name("grid");
    desk.view->scale(zoom, zoom);
    // The scroll bar counts viewport pixels, so the distance still to go in the scene is
    // multiplied by the zoom. From 0 to 555 at zoom 0.6 that is 333 pixels.
    desk.view->horizontalScrollBar()->setValue(desk.view->horizontalScrollBar()->value()
                                               + qRound((scroll.x() - desk.view->mapToScene(0, 0).x()) * zoom));
    desk.view->verticalScrollBar()->setValue(desk.view->verticalScrollBar()->value()
                                             + qRound((scroll.y() - desk.view->mapToScene(0, 0).y()) * zoom));
    const QImage image = grab_viewport(*desk.view);
    const QColor fill(0xf3, 0xf5, 0xf7);

    // A pixel row in the middle of a cell, then every column that differs from the fill.
    int row = image.height() / 2;
    // Half a pixel is 0.5 / zoom in scene units, so this tests the pixel's centre. Rows at least
    // 12 units from a line form a band of 8 units in each cell, nearly 5 pixels at zoom 0.6, so
    // the search soon finds one.
    while (off_grid(desk.view->mapToScene(0, row).y() + 0.5 / zoom, 32) < 12) {
        ++row;
    }
    QList<double> line_columns;
    for (int x = 0; x < image.width(); ++x) {
        // Any difference from the fill counts, so the soft edges of a smoothed line are collected
        // along with its core.
        if (image.pixelColor(x, row) != fill) {
            line_columns << desk.view->mapToScene(x, row).x() + 0.5 / zoom;
        }
    }
    // With no columns at all the loop below would have nothing to check and would pass.
    QVERIFY(!line_columns.isEmpty());
    for (double scene_x : line_columns) {
        // Allows one pixel in scene units and half a unit more: 1.5 units at zoom 1, about 2.2 at
        // zoom 0.6.
        QVERIFY2(off_grid(scene_x, 32) <= 1.0 / zoom + 0.5, qPrintable(QString::number(scene_x)));
    }
    // Every multiple of 32 inside the viewport has its line.
    const double left = desk.view->mapToScene(2, row).x();
    // Stays a few pixels inside both edges, where a line could be cut off by the border of the
    // picture.
    const double right = desk.view->mapToScene(image.width() - 3, row).x();
    // Starts at the first multiple of 32 that is not left of the edge: for left = -43, ceil(-1.34)
    // is -1, so the first line is -32. This is the reverse of the check above, which would not
    // notice missing lines.
    for (double line = std::ceil(left / 32) * 32; line < right; line += 32) {
        const bool found = std::any_of(line_columns.begin(), line_columns.end(),
                                       [&](double x) { return std::abs(x - line) <= 1.0 / zoom + 0.5; });
        QVERIFY2(found, qPrintable(QStringLiteral("no line at %1").arg(line)));
    }
}

void TestDeskView::cork_dots_are_fixed_to_scene()
{
    DeskFixture desk;
    desk.view->set_background_name("cork");
    // Neither -37 nor 5 is a multiple of 23, so dots placed by window position would no longer
    // fall on the scene's multiples.
    desk.view->horizontalScrollBar()->setValue(desk.view->horizontalScrollBar()->value() - 37);
    desk.view->verticalScrollBar()->setValue(desk.view->verticalScrollBar()->value() + 5);
    const QImage image = grab_viewport(*desk.view);
    const QColor fill(0xb9, 0x8b, 0x57);
    int dots = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != fill) {
                // Adding 0.5 reaches the pixel's centre only because the view is not zoomed here
                // and one pixel is one scene unit.
                const QPointF s = desk.view->mapToScene(x, y) + QPointF(0.5, 0.5);
                QVERIFY2(off_grid(s.x(), 23) <= 1.5 && off_grid(s.y(), 23) <= 1.5,
                         qPrintable(QStringLiteral("%1, %2").arg(s.x()).arg(s.y())));
                ++dots;
            }
        }
    }
    // About one small dot (2 × 2, smoothed over up to 3 × 3 pixels) per 23 × 23 cell.
    const double cells = double(image.width()) * image.height() / (23.0 * 23.0);
    // A dot covers 4 to 9 pixels, so the count per cell has to lie between 2 and 10. A pattern
    // with most dots missing, or with far too many, falls outside.
    QVERIFY2(dots > cells * 2 && dots < cells * 10, qPrintable(QString::number(dots)));
}

void TestDeskView::ctrl_wheel_zooms()
{
    DeskFixture desk;
    const QPoint at = desk.at(QPointF(300, 300));
    // Sends one wheel turn with only a vertical part and reports whether the view took it. A delta
    // of 120 is one notch of an ordinary wheel.
    const auto turn = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(at), QPointF(desk.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(desk.viewport(), &event);
        return event.isAccepted();
    };
    QVERIFY(turn(120, Qt::ControlModifier));
    QCOMPARE(desk.view->transform().m11(), 1.15);
    QCOMPARE(desk.view->transform().m22(), 1.15);
    QVERIFY(turn(-120, Qt::ControlModifier));
    // Multiplying by 1.15 and then going back need not give exactly 1 in floating point, hence the
    // tiny margin.
    QVERIFY(qAbs(desk.view->transform().m11() - 1.0) < 1e-12);
    // No vertical part zooms out.
    QWheelEvent sideways(QPointF(at), QPointF(desk.viewport()->mapToGlobal(at)), QPoint(), QPoint(120, 0),
                         Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(desk.viewport(), &sideways);
    // This is 1 / 1.15, one step out from 1. The event's vertical part is 0, so the view treats
    // zero like a turn downwards.
    QVERIFY(qAbs(desk.view->transform().m11() - 0.8695652173913044) < 1e-12);
    // No limit.
    for (int i = 0; i < 21; ++i) {
        turn(120, Qt::ControlModifier);
    }
    // The zoom stood at 1 / 1.15, so 21 steps in lead to 1.15 to the power of 20, about 16.4. The
    // margin is wider here because rounding adds up over the steps.
    QVERIFY(qAbs(desk.view->transform().m11() - std::pow(1.15, 20)) < 1e-6);
}

void TestDeskView::wheel_without_ctrl_scrolls()
{
    DeskFixture desk;
    const QPoint at = desk.at(QPointF(300, 300));
    const int before = desk.view->verticalScrollBar()->value();
    QWheelEvent event(QPointF(at), QPointF(desk.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(desk.viewport(), &event);
    // A negative delta turns the wheel towards the user, which moves the view down, so the scroll
    // bar's value grows while the zoom stays at 1.
    QVERIFY(desk.view->verticalScrollBar()->value() > before);
    QCOMPARE(desk.view->transform().m11(), 1.0);
}

void TestDeskView::outside_drops_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<QPointF>>("moves"); // scene points the drag passes
    QTest::addColumn<QPointF>("drop");
    QTest::addColumn<QString>("signal");       // "" when nothing is emitted
    QTest::addColumn<QStringList>("paths");

    // Scene: folder 1 at (100, 100), stack 2 at (400, 100), PDF 3 at (700, 100),
    // stack 5 at (100, 500) with document 6 lying over its right half.
    const QPointF folder_zone(100 + 90, 100 + 70);
    // Below the folder's picture but still on its card. Together with the margin point it
    // separates the drop zone from the rest of the item.
    const QPointF folder_caption(100 + 93, 100 + 138 + 20);
    const QPointF folder_margin(100 - 8, 100 + 60);
    const QPointF stack_zone(400 + 90, 100 + 120);
    const QPointF on_pdf(700 + 90, 100 + 120);
    // Scene point (230, 650), which is 20 to the right of and 130 below the corner of document 6
    // at (210, 520), and so on both cards at once.
    const QPointF stack_under_document(100 + 130, 500 + 150);
    const QPointF empty(1000, 600);
    const QStringList pdf{"/in/a.pdf"};

    // Upper case endings count, while a text file, a web address and a name without an ending do
    // not. The files are never created, so the choice has to be made from the names alone.
    QTest::newRow("mixed files keep order, unsupported left out")
        << QStringList{"/in/z.png", "/in/notes.txt", "/in/A.PDF", "https://example.com/b.pdf", "/in/folder",
                       "/in/c.jpeg"}
        << QList<QPointF>{empty} << empty << "files" << QStringList{"/in/z.png", "/in/A.PDF", "/in/c.jpeg"};
    // Dropped on a folder's zone, so that a missing signal is due to the files and not to the
    // place.
    QTest::newRow("only unsupported emits nothing") << QStringList{"/in/notes.txt", "/in/archive.zip"}
                                                    << QList<QPointF>{folder_zone} << folder_zone << ""
                                                    << QStringList{};
    QTest::newRow("folder zone") << pdf << QList<QPointF>{empty, folder_zone} << folder_zone << "folder 1" << pdf;
    QTest::newRow("folder caption") << pdf << QList<QPointF>{folder_caption} << folder_caption << "files" << pdf;
    QTest::newRow("folder margin") << pdf << QList<QPointF>{folder_margin} << folder_margin << "files" << pdf;
    QTest::newRow("stack zone") << pdf << QList<QPointF>{stack_zone} << stack_zone << "stack 2" << pdf;
    QTest::newRow("documents never take outside drops") << pdf << QList<QPointF>{on_pdf} << on_pdf << "files"
                                                        << pdf;
    // The document on top does not take outside drops, so it must not hide the stack beneath it
    // either.
    QTest::newRow("stack partly under a document") << pdf << QList<QPointF>{stack_under_document}
                                                   << stack_under_document << "stack 5" << pdf;
    // The drag enters right over the folder and drops without a move. Entering sets no highlight,
    // so the drop counts as one on the desk.
    QTest::newRow("no highlight was shown") << pdf << QList<QPointF>{} << folder_zone << "files" << pdf;
    // The drop lands in the folder's zone, but the last move was over an empty spot. What was
    // highlighted at that moment decides the target, not the point of the drop.
    QTest::newRow("highlight left before the drop") << pdf << QList<QPointF>{folder_zone, empty} << folder_zone
                                                    << "files" << pdf;
}

void TestDeskView::outside_drops()
{
    QFETCH(QStringList, files);
    QFETCH(QList<QPointF>, moves);
    QFETCH(QPointF, drop);
    QFETCH(QString, signal);
    QFETCH(QStringList, paths);

    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    DeskItem* stack = desk.add_stack(2, 400, 100);
    desk.add_document(3, "/docs/c.pdf", 700, 100);
    DeskItem* covered = desk.add_stack(5, 100, 500);
    DeskItem* cover = desk.add_document(6, "/docs/d.png", 100 + 110, 500 + 20);
    // Checks the layout the covered stack's row depends on. If card sizes change and the document
    // no longer covers this point, the test says so here instead of passing for the wrong reason.
    QVERIFY(cover->contains(cover->mapFromScene(QPointF(100 + 130, 500 + 150))));
    DropLog log(desk.view.get());

    OutsideDrag drag(desk.view.get(), urls_of(files));
    // The drag enters at its first move's point, or at the drop point when there are no moves, so
    // no row passes over a place it does not name.
    drag.enter(desk.at(moves.isEmpty() ? drop : moves.first()));
    for (const QPointF& point : moves) {
        drag.move(desk.at(point));
    }
    drag.drop(desk.at(drop));

    QCOMPARE(log.signals_seen, signal.isEmpty() ? QStringList{} : QStringList{signal});
    QCOMPARE(log.paths, paths);
    if (!signal.isEmpty()) {
        // Compared with the scene point of the rounded viewport pixel, since the event carries
        // whole pixels and `drop` itself may lie a fraction away.
        QCOMPARE(log.scene_pos, desk.view->mapToScene(desk.at(drop)));
    }
    // Whichever way the drop went, no card may keep its highlight, not even the stack that
    // received it.
    for (DeskItem* item : {folder, stack, covered}) {
        QVERIFY(!item->drop_active());
    }
    QCOMPARE(desk.view->active_external_drop_target(), nullptr);
}

void TestDeskView::highlight_follows_outside_drag()
{
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    DeskItem* stack = desk.add_stack(2, 400, 100);
    OutsideDrag drag(desk.view.get(), urls_of({"/in/a.pdf"}));
    drag.enter(desk.at(QPointF(20, 20)));
    // The zone is given in the item's own coordinates, so it goes through the scene to a viewport
    // pixel before the drag can use it.
    drag.move(desk.at(folder->mapToScene(folder->drop_zone_rect().center())));
    QVERIFY(folder->drop_active());
    QCOMPARE(folder->drop_message(), QString("ここに格納"));
    QCOMPARE(desk.view->active_external_drop_target(), folder);
    drag.move(desk.at(stack->mapToScene(stack->drop_zone_rect().center())));
    // The drag went from one target straight to the next without an empty spot between them, so
    // setting the new highlight must also clear the old one and its message.
    QVERIFY(!folder->drop_active());
    QCOMPARE(folder->drop_message(), QString());
    QVERIFY(stack->drop_active());
    QCOMPARE(stack->drop_message(), QString("ここに追加"));
    QCOMPARE(desk.view->active_external_drop_target(), stack);
    drag.move(desk.at(QPointF(20, 20)));
    QVERIFY(!stack->drop_active());
    drag.move(desk.at(stack->mapToScene(stack->drop_zone_rect().center())));
    QVERIFY(stack->drop_active());
    drag.leave();
    QVERIFY(!stack->drop_active());
    QCOMPARE(desk.view->active_external_drop_target(), nullptr);
    // A new entry starts without a highlight, even over a zone.
    drag.enter(desk.at(folder->mapToScene(folder->drop_zone_rect().center())));
    drag.move(desk.at(stack->mapToScene(stack->drop_zone_rect().center())));
    QVERIFY(stack->drop_active());
    drag.enter(desk.at(stack->mapToScene(stack->drop_zone_rect().center())));
    // This entry came without a leave before it and over the very stack that was lit, yet it still
    // has to clear the highlight.
    QVERIFY(!stack->drop_active());
}

void TestDeskView::drags_without_urls_are_left_to_the_scene()
{
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    DropLog log(desk.view.get());
    QMimeData text;
    // The text looks like a PDF's path, but the data holds no URLs, and only URLs make it a file
    // drag for the view.
    text.setText("/in/a.pdf");
    const QPoint at = desk.at(folder->mapToScene(folder->drop_zone_rect().center()));
    QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(desk.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(desk.viewport(), &move);
    QVERIFY(!folder->drop_active());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(desk.viewport(), &drop);
    QCOMPARE(log.signals_seen, QStringList{});
}

void TestDeskView::empty_context_menu()
{
    DeskFixture desk;
    DeskItem* folder = desk.add_folder(1, 100, 100);
    QSignalSpy empty(desk.view.get(), &DeskView::empty_context_requested);
    QSignalSpy item_menu(folder, &DeskItem::context_requested);
    // Sends a right click at a scene point and returns the viewport pixel it used, so that the
    // caller can work out the expected positions from the rounded point.
    const auto right_click = [&](const QPointF& scene_point) {
        const QPoint at = desk.at(scene_point);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, desk.viewport()->mapToGlobal(at));
        QApplication::sendEvent(desk.viewport(), &event);
        return at;
    };
    const QPoint at = right_click(QPointF(600, 400));
    QCOMPARE(empty.count(), 1);
    // The signal carries the global screen position first, for placing a menu, and the scene
    // position second.
    QCOMPARE(empty.at(0).at(0).toPoint(), desk.viewport()->mapToGlobal(at));
    QCOMPARE(empty.at(0).at(1).toPointF(), desk.view->mapToScene(at));
    QCOMPARE(item_menu.count(), 0);
    // The point is 10 units left of the folder's position and 150 below it. It still belongs to
    // the card, so the desk's own signal must not come a second time.
    right_click(QPointF(100 - 10, 100 + 150)); // the folder's margin, beside its caption
    QCOMPARE(empty.count(), 1);
    QCOMPARE(item_menu.count(), 1);
    QVERIFY(folder->isSelected());
}

namespace {

// drawBackground() is protected in the view; this opens it so that a test can pass any exposed
// rectangle without showing a window of that size.
struct BackgroundProbe : DeskView {
    using DeskView::DeskView;
    void paint_background(QPainter* painter, const QRectF& rect) { drawBackground(painter, rect); }
};

} // namespace

// Zoomed far out, the exposed part of the scene is huge: the pattern stops once
// its step is under two pixels, so a repaint costs what the window shows.
void TestDeskView::pattern_far_zoomed_out_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("pattern");
    QTest::newRow("cork at 1") << "cork" << 1.0 << true;
    // The dots are 23 units apart, so the step is 23 * 0.1 = 2.3 pixels here and 23 * 0.05 = 1.15
    // in the next row, on either side of the limit of two.
    QTest::newRow("cork, step 2.3 pixels") << "cork" << 0.1 << true;
    QTest::newRow("cork, step 1.2 pixels") << "cork" << 0.05 << false;
    QTest::newRow("grid, step 2.2 pixels") << "grid" << 0.07 << true;
    QTest::newRow("grid, step 1.6 pixels") << "grid" << 0.05 << false;
    // The exposed width is 1000 / 1e-9 = 1e12 units, more than a 32-bit whole number can hold, so
    // counting lines or dots in an int would overflow.
    QTest::newRow("cork, far beyond whole-number range") << "cork" << 1e-9 << false;
    QTest::newRow("grid, far beyond whole-number range") << "grid" << 1e-9 << false;
}

void TestDeskView::pattern_far_zoomed_out()
{
    QFETCH(QString, name);
    QFETCH(double, zoom);
    QFETCH(bool, pattern);
    QGraphicsScene scene;
    BackgroundProbe view(&scene);
    view.set_background_name(name);
    // What a 1000 x 760 window exposes at that zoom.
    const QRectF exposed(-500.0 / zoom, -380.0 / zoom, 1000.0 / zoom, 760.0 / zoom);
    // A QPicture records drawing commands instead of pixels, so its size tells how much was drawn.
    // Cork at zoom 1 has about 43 * 33 dots in the exposed part, far more than the fill alone.
    QPicture picture;
    QPainter painter(&picture);
    // The view itself is never scaled here; the zoom reaches it only through this painter and the
    // exposed rectangle.
    painter.scale(zoom, zoom);
    view.paint_background(&painter, exposed);
    // The recording has to be finished before its size is read.
    painter.end();
    // The fill alone records a few hundred bytes; a pattern one entry per line or dot.
    QVERIFY2((picture.size() > 4000) == pattern, qPrintable(QString::number(picture.size())));
}

void TestDeskView::document_cards_at_device_pixel_ratio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

void TestDeskView::document_cards_at_device_pixel_ratio()
{
    QFETCH(qreal, ratio);
    // A returned text is the outcome of a run in a child process, where an empty text means
    // success, and this process then stops here. Without one, the checks below run in this
    // process.
    if (const std::optional<QString> child = run_at_device_pixel_ratio(ratio)) {
        QVERIFY2(child->isEmpty(), qPrintable(*child));
        return;
    }
    TempHome home;
    const QString path = home.file("doc.pdf");
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{pdf_fixtures::A4, 0, "one"}};
    pdf_fixtures::write_pdf(path, fixture);
    // A4 is 210 by 297 mm, so 180 wide gives 180 * 297 / 210 = 254.6, rounded to 255.
    const QSize card(180, 255); // A4 at 180 wide, as the card shows it on any screen

    // Made now, then known from the cache file's header by a desk that starts afresh.
    for (const bool fresh : {true, false}) {
        // Empties the cache in memory, and a new DeskPictures is made below it. The second round
        // therefore cannot reuse pictures held by the first and has to turn to the cache file.
        QPixmapCache::clear();
        DeskPictures pictures;
        const DeskPictures::Facts facts = pictures.document_facts(path);
        // The size is in card units and is known before the picture is loaded, so it is the same
        // at both ratios.
        QCOMPARE(facts.picture.size, card);
        const QPixmap picture = facts.picture.load();
        QCOMPARE(picture.devicePixelRatio(), ratio);
        // Counted in real pixels: 180 at ratio 1 and 360 at ratio 2.
        QCOMPARE(picture.width(), qRound(180 * ratio));
        // The height is rounded to whole pixels before it is divided by the ratio, so it may
        // differ from 255 by a fraction: 509 pixels at ratio 2 are 254.5.
        QVERIFY2(std::abs(picture.deviceIndependentSize().height() - card.height()) < 1.0, fresh ? "made" : "cached");

        // The card paints every pixel of the picture, not a smaller one scaled up.
        DeskItem item(desk_test::make_row(1, QStringLiteral("document"), path, 0, 0), facts.picture);
        QCOMPARE(item.card_width, qreal(card.width()));
        QImage painted(QSize(200, 300) * ratio, QImage::Format_RGB32);
        // Lets the painter work in card units on an image with more pixels. At ratio 2 the image
        // has 400 by 600 pixels, and the card still paints as 180 wide.
        painted.setDevicePixelRatio(ratio);
        painted.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read below.
            QPainter painter(&painted);
            QStyleOptionGraphicsItem option;
            item.paint(&painter, &option, nullptr);
        }
        QVERIFY(contains_pixels(painted, picture.toImage().copy(0, 0, picture.width(), picture.height() / 2)));
    }
}

QTEST_MAIN(TestDeskView)
#include "test_desk_view.moc"
