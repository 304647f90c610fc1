#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>

class DeskItem;
class DeskLevel;
class DeskView;

// Where new items land on the level shown, and what the view shows of them.
// A new item keeps the place it was given while that place is free; over an
// existing card it takes the next free cell of its own grid.
namespace placement {

// Five columns: cell k lies at origin + ((k mod 5) × dx, (k div 5) × dy).
struct Grid {
    QPointF origin;
    double dx = 220;
    double dy = 310;
    QPointF cell(int k) const { return {origin.x() + (k % 5) * dx, origin.y() + (k / 5) * dy}; }
};

// Files added at a point (file dialog, paste, drop on the desk).
Grid file_grid(const QPointF& origin);
// Items placed by the level's own slots: the desk grid, or the folder grid inside a folder.
Grid slot_grid(const QPointF& origin, bool in_folder);

struct NewItem {
    qint64 id = 0;
    Grid grid;
    int cell = 0; // the cell it was given
};

// The card's face with its caption, in scene coordinates; the margin around
// it may overlap a neighbour's.
QRectF card_rect(const DeskItem& item);

// Keeps the new items shown on the level where they are if no other card lies
// there; else one new item takes the next free cell of its grid, and several
// go down their grids by whole rows until all are free, keeping their shape.
// Moves are stored through the items' `moved`. Returns the area the new items
// cover; empty when none is shown.
QRectF settle(const QHash<qint64, DeskItem*>& items, const QList<NewItem>& new_items);

// Scrolls so that the area is in view (its top-left part when it is larger).
void bring_into_view(DeskView& view, const QRectF& area);

// The zoom, in whole percent, at which the area fits the view with a margin;
// between 5 and 100 (a few cards are not blown up).
int fitting_zoom(const QSize& viewport, const QRectF& area);

// "全体を表示": zooms through the level's zoom so that every card shown fits
// the view, and centres them.
void show_whole_level(DeskLevel& level);

} // namespace placement
