#pragma once

// A real scene and desk view with helpers to place desk items and to drive
// the mouse on the view's viewport in scene coordinates.

#include "core/database.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QtTest>
#include <memory>

namespace desk_test {

inline ItemRow make_row(qint64 id, const QString& type, const QString& path, qreal x, qreal y,
                        const QString& name = QString())
{
    ItemRow row;
    row.id = id;
    row.item_type = type;
    row.file_path = path;
    row.display_name = name.isEmpty() ? QStringLiteral("item %1").arg(id) : name;
    row.x = x;
    row.y = y;
    return row;
}

inline QPixmap solid_picture(int width, int height, const QColor& color = QColor(40, 120, 200))
{
    QPixmap picture(width, height);
    picture.fill(color);
    return picture;
}

// Paints one item at scale 1 into an image of its bounding rectangle; pixel
// (x, y) of the image is item point (x - margin, y - margin).
inline QImage render_item(DeskItem& item, const QColor& background = Qt::white)
{
    const QRectF bounds = item.boundingRect();
    QImage image(bounds.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.translate(-bounds.topLeft());
    QStyleOptionGraphicsItem option;
    item.paint(&painter, &option, nullptr);
    painter.end();
    return image;
}

inline QColor item_pixel(const QImage& image, const DeskItem& item, qreal x, qreal y)
{
    return image.pixelColor(qRound(x + item.margin), qRound(y + item.margin));
}

struct DeskFixture {
    QGraphicsScene scene;
    std::unique_ptr<DeskView> view;

    DeskFixture()
    {
        view = std::make_unique<DeskView>(&scene);
        view->resize(1000, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Scene point (0, 0) near the top-left corner of the viewport.
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum() + 1990);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum() + 1990);
    }

    DeskItem* add(const ItemRow& row, const QPixmap& picture = QPixmap(), int stack_count = 0, int page_count = 1)
    {
        auto* item = new DeskItem(row, picture, stack_count, page_count);
        scene.addItem(item);
        return item;
    }
    DeskItem* add_document(qint64 id, const QString& path, qreal x, qreal y)
    {
        return add(make_row(id, QStringLiteral("document"), path, x, y), solid_picture(180, 240));
    }
    DeskItem* add_folder(qint64 id, qreal x, qreal y)
    {
        return add(make_row(id, QStringLiteral("folder"), QStringLiteral("quillfern://folder/%1").arg(id), x, y));
    }
    DeskItem* add_stack(qint64 id, qreal x, qreal y, int count = 2)
    {
        ItemRow row = make_row(id, QStringLiteral("stack"), QStringLiteral("quillfern://stack/%1").arg(id), x, y);
        row.color_label = QStringLiteral("#a9c7d9");
        return add(row, QPixmap(), count);
    }

    QWidget* viewport() const { return view->viewport(); }
    QPoint at(const QPointF& scene_point) const { return view->mapFromScene(scene_point); }
    QPoint at(const DeskItem* item, qreal x, qreal y) const { return at(item->mapToScene(QPointF(x, y))); }

    // Presses on the item point, moves the pointer by `delta` in steps of one
    // view pixel along each axis, and leaves the button held.
    void press_and_move(const DeskItem* item, const QPointF& item_point, const QPoint& delta)
    {
        const QPoint start = at(item, item_point.x(), item_point.y());
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QPoint now = start;
        const QPoint end = start + delta;
        while (now != end) {
            now.rx() += (end.x() > now.x()) - (end.x() < now.x());
            now.ry() += (end.y() > now.y()) - (end.y() < now.y());
            QTest::mouseMove(viewport(), now);
        }
        last_pointer = now;
    }
    void release()
    {
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, last_pointer);
    }
    void drag(const DeskItem* item, const QPointF& item_point, const QPoint& delta)
    {
        press_and_move(item, item_point, delta);
        release();
    }
    // Drags so that the pointer ends over `target_point` of `target`.
    void drag_onto(const DeskItem* item, const QPointF& item_point, const DeskItem* target,
                   const QPointF& target_point, bool keep_pressed = false)
    {
        const QPoint delta = at(target, target_point.x(), target_point.y()) - at(item, item_point.x(), item_point.y());
        press_and_move(item, item_point, delta);
        if (!keep_pressed) {
            release();
        }
    }

    QPoint last_pointer;
};

} // namespace desk_test
