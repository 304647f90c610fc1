// Where new items land on the level shown, and what the view shows of them.
#include "gui/mainwindow/placement.h"

#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_level.h"

#include <QGraphicsScene>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace placement {

namespace {

// Space kept free on each side of an area, which is why the size checks below add or subtract it
// twice.
constexpr int VIEW_MARGIN = 40;
constexpr int MIN_ZOOM = 5;
// In percent, like the minimum. A level with few cards is therefore never enlarged beyond its
// natural size.
constexpr int MAX_ZOOM = 100;

// The scene's bounding rectangles give a quick first choice; card_rect then decides, so whatever
// else an item's bounds include does not count. Hidden cards are no obstacle, and cards whose
// edges merely touch do not overlap.
bool overlaps_another(const QGraphicsScene& scene, const QRectF& rect, const QSet<const DeskItem*>& ignored)
{
    const QList<QGraphicsItem*> near = scene.items(rect, Qt::IntersectsItemBoundingRect);
    for (const QGraphicsItem* candidate : near) {
        if (candidate->type() != DeskItem::Type) {
            continue;
        }
        const auto* card = static_cast<const DeskItem*>(candidate);
        if (!ignored.contains(card) && card->isVisible() && card_rect(*card).intersects(rect)) {
            return true;
        }
    }
    return false;
}

} // namespace

Grid file_grid(const QPointF& origin)
{
    return {origin, 220, 310};
}

Grid slot_grid(const QPointF& origin, bool in_folder)
{
    return in_folder ? Grid{origin, 220, 300} : Grid{origin, 230, 320};
}

// The card and the caption below it, in scene coordinates: a card of 200 x 260 with a caption of
// 30 occupies 200 x 290.
QRectF card_rect(const DeskItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.card_width, item.card_height + item.caption_height));
}

// Finds one shift of cells that suits all the new items, and only then moves them. Entries without
// a card in a scene are skipped; the result is the area covered, empty if none is left. The cards
// must share one scene, as the first one's is searched for all.
QRectF settle(const QHash<qint64, DeskItem*>& items, const QList<NewItem>& new_items)
{
    QList<QPair<DeskItem*, NewItem>> shown;
    QSet<const DeskItem*> moving; // no obstacle: they move together
    for (const NewItem& entry : new_items) {
        DeskItem* item = items.value(entry.id);
        if (item && item->scene()) {
            shown.append({item, entry});
            moving.insert(item);
        }
    }
    if (shown.isEmpty()) {
        return {};
    }
    const QGraphicsScene& scene = *shown.first().first->scene();
    const auto free_at = [&](int shift) {
        for (const auto& [item, entry] : shown) {
            // The rectangle the card would have in the tried cell, worked out without moving it.
            const QRectF face = card_rect(*item).translated(entry.grid.cell(entry.cell + shift) - item->pos());
            if (overlaps_another(scene, face, moving)) {
                return false;
            }
        }
        return true;
    };
    // One item tries the next cells; several keep their shape and go down by
    // whole rows. Below every card the grid is free, so the search ends.
    const int step = shown.size() == 1 ? 1 : 5;
    // For items in cells 0, 1 and 2, a blocked first try is followed by cells 5, 6 and 7; a single
    // item from cell 0 tries cell 1 next.
    int shift = 0;
    while (!free_at(shift)) {
        shift += step;
    }
    QRectF covered;
    for (const auto& [item, entry] : shown) {
        const QPointF place = entry.grid.cell(entry.cell + shift);
        if (item->pos() != place) {
            item->setPos(place);
        }
        covered = covered.united(card_rect(*item));
    }
    return covered;
}

void bring_into_view(DeskView& view, const QRectF& area)
{
    if (area.isEmpty()) {
        return;
    }
    const QRectF visible = view.mapToScene(view.viewport()->rect()).boundingRect();
    if (visible.contains(area)) {
        return;
    }
    // Otherwise the view's corner goes one margin outside the area's: with 800 visible and the
    // area starting at 100, the centre is 100 - 40 + 400 = 460 and the left edge 60.
    if (area.width() + 2 * VIEW_MARGIN <= visible.width() && area.height() + 2 * VIEW_MARGIN <= visible.height()) {
        view.ensureVisible(area, VIEW_MARGIN, VIEW_MARGIN);
        return;
    }
    // Larger than the view: its top-left part, where the first new item is.
    view.centerOn(area.left() - VIEW_MARGIN + visible.width() / 2, area.top() - VIEW_MARGIN + visible.height() / 2);
}

int fitting_zoom(const QSize& viewport, const QRectF& area)
{
    if (area.isEmpty() || viewport.isEmpty()) {
        return 100;
    }
    // A viewport of 1080 x 680 and an area of 2000 x 1000 give 0.5 across and 0.6 down; the
    // smaller one wins, so 50 percent. Rounding down keeps the area inside. A viewport narrower
    // than both margins gives a negative value, which the clamp raises to the minimum.
    const double across = (viewport.width() - 2.0 * VIEW_MARGIN) / area.width();
    const double down = (viewport.height() - 2.0 * VIEW_MARGIN) / area.height();
    const int percent = int(std::floor(std::min(across, down) * 100));
    return std::clamp(percent, MIN_ZOOM, MAX_ZOOM);
}

void show_whole_level(DeskLevel& level)
{
    QRectF area;
    for (const DeskItem* item : level.items_in_load_order()) {
        area = area.united(card_rect(*item));
    }
    DeskView& view = *level.view();
    const int percent = fitting_zoom(view.viewport()->size(), area);
    // The zoom is set before centring, because the scale decides which part of the scene surrounds
    // the centre. An empty level gets 100 percent and its top-left corner.
    level.set_zoom(QStringLiteral("%1%").arg(percent));
    if (area.isEmpty()) {
        level.show_top_left();
    } else {
        view.centerOn(area.center());
    }
}

} // namespace placement
