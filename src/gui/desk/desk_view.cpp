/*
 * Shows the desk's scene on a plain or patterned background, zooms it with Ctrl and the wheel, and
 * turns outside file drags and right-clicks on empty space into signals. During a file drag, moves
 * keep at most one card highlighted, and the drop compares the card under the pointer with that
 * highlight before it chooses a signal. The highlighted card and the URL flag are shared by the
 * drag handlers, so leaving and dropping both reset them. Events not handled here go on to
 * QGraphicsView.
 */
#include "gui/desk/desk_view.h"

#include "core/config.h"
#include "gui/desk/items.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineF>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVarLengthArray>
#include <QWheelEvent>
#include <cmath>

namespace {

// Must have the same text as the constant in items.cpp: DeskItem::accepts_drop_type compares it,
// and with a different text folders and stacks would refuse outside files.
const QString SOURCE_EXTERNAL = QStringLiteral("external_document");
constexpr int GRID_SPACING = 32;
constexpr int CORK_SPACING = 23;
constexpr double ZOOM_IN = 1.15;
// This is 1 / 1.15, so one step in and one step out restore the former scale.
constexpr double ZOOM_OUT = 0.8695652173913044;

// The first multiple of `spacing` at or below `edge`, so patterns stay fixed to the scene.
int first_line_at_or_below(qreal edge, int spacing)
{
    const int whole = static_cast<int>(edge); // toward zero
    int rest = whole % spacing;
    // In C++ the remainder takes the sign of the dividend: for -40 and 32 it is -8, which becomes
    // 24 and gives -64. Uncorrected, the result would be -32, above the edge.
    if (rest < 0) {
        rest += spacing;
    }
    return whole - rest;
}

// A pattern whose step is finer than this on the device blurs into the fill
// and, zoomed far out, would cost without bound; it is left out.
constexpr double MIN_PATTERN_STEP_PIXELS = 2.0;

bool pattern_drawn(const QPainter* painter, const QRectF& rect, int spacing)
{
    // The root of the determinant is the mean linear scale. At half zoom the determinant is 0.25
    // and the root 0.5, so a grid step of 32 covers 16 device pixels.
    const double step = spacing * std::sqrt(std::abs(painter->combinedTransform().determinant()));
    // Written as a negated comparison so that a NaN step is refused too.
    if (!(step >= MIN_PATTERN_STEP_PIXELS)) {
        return false;
    }
    // The first line is found in whole numbers.
    constexpr double limit = 1.0e9;
    // Casting a double outside the range of int is undefined, and the limit stays well below the
    // largest int of about 2.1e9.
    return std::isfinite(rect.left()) && std::isfinite(rect.top()) && std::abs(rect.left()) < limit
        && std::abs(rect.top()) < limit && std::abs(rect.right()) < limit && std::abs(rect.bottom()) < limit;
}

QColor background_fill(const QString& name)
{
    if (name == QLatin1String("white")) {
        return QColor(0xf7, 0xf7, 0xf7);
    }
    if (name == QLatin1String("gray")) {
        return QColor(0xc8, 0xc8, 0xc8);
    }
    if (name == QLatin1String("dark")) {
        return QColor(0x4d, 0x50, 0x56);
    }
    if (name == QLatin1String("grid")) {
        return QColor(0xf3, 0xf5, 0xf7);
    }
    if (name == QLatin1String("cork")) {
        return QColor(0xb9, 0x8b, 0x57);
    }
    // Names without a branch end here, among them the initial "beige".
    return QColor(0xd8, 0xd2, 0xc4);
}

} // namespace

DeskView::DeskView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
{
    setAcceptDrops(true);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setDragMode(QGraphicsView::RubberBandDrag);
    // The last two numbers are width and height, so the scene runs from -2000 to 6000 both ways. A
    // fixed rectangle keeps the scroll range from growing when cards move.
    setSceneRect(-2000, -2000, 8000, 8000);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // With no cached background, the plain viewport update in set_background_name is enough to
    // show a new background.
    setCacheMode(QGraphicsView::CacheNone);
}

void DeskView::set_background_name(const QString& name)
{
    background_name = name;
    viewport()->update();
}

void DeskView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, background_fill(background_name));

    if (background_name == QLatin1String("grid") && pattern_drawn(painter, rect, GRID_SPACING)) {
        const int first_column = first_line_at_or_below(rect.left(), GRID_SPACING);
        const int first_row = first_line_at_or_below(rect.top(), GRID_SPACING);
        QVarLengthArray<QLineF, 256> lines;
        // The counter is a qreal that starts on a multiple of the spacing, so lines of
        // neighbouring exposed areas meet.
        for (qreal x = first_column; x < rect.right(); x += GRID_SPACING) {
            lines.append(QLineF(x, rect.top(), x, rect.bottom()));
        }
        for (qreal y = first_row; y < rect.bottom(); y += GRID_SPACING) {
            lines.append(QLineF(rect.left(), y, rect.right(), y));
        }
        // The width is in scene units, so the lines grow thicker as the view zooms in.
        painter->setPen(QPen(QColor(0xd4, 0xd9, 0xdf), 1));
        painter->drawLines(lines.constData(), static_cast<int>(lines.size()));
    } else if (background_name == QLatin1String("cork") && pattern_drawn(painter, rect, CORK_SPACING)) {
        const int first_column = first_line_at_or_below(rect.left(), CORK_SPACING);
        const int first_row = first_line_at_or_below(rect.top(), CORK_SPACING);
        QVector<QPointF> dots;
        // The number of dots grows with the area: 2300 by 2300 scene units take about 10,000 of
        // them. The check in pattern_drawn limits this when zoomed out.
        for (qreal y = first_row; y < rect.bottom(); y += CORK_SPACING) {
            for (qreal x = first_column; x < rect.right(); x += CORK_SPACING) {
                dots.append(QPointF(x, y));
            }
        }
        painter->setPen(QPen(QColor(90, 58, 30, 75), 2));
        painter->drawPoints(dots.constData(), static_cast<int>(dots.size()));
    }
}

// ---- drops from outside -----------------------------------------------------

DeskItem* DeskView::_external_drop_target_at(const QPoint& view_pos) const
{
    if (!scene()) {
        return nullptr;
    }
    const QPointF scene_point = mapToScene(view_pos);
    // Items that refuse the drop do not hide a target below them.
    const QList<QGraphicsItem*> under = scene()->items(scene_point);
    // The scene lists items topmost first, so the uppermost card that accepts the drop wins,
    // whether folder or stack.
    for (QGraphicsItem* graphics_item : under) {
        auto* desk_item = qgraphicsitem_cast<DeskItem*>(graphics_item);
        if (desk_item && desk_item->accepts_drop_at_scene_point(scene_point, SOURCE_EXTERNAL)) {
            return desk_item;
        }
    }
    return nullptr;
}

void DeskView::_set_active_external_drop_target(DeskItem* target)
{
    if (target == _active_external_drop_target) {
        return;
    }
    // The old card is switched off before the new one is switched on, so two cards are not lit
    // together. The QPointer is null if the card was deleted during the drag.
    if (_active_external_drop_target) {
        _active_external_drop_target->set_drop_active(false);
    }
    _active_external_drop_target = target;
    if (target) {
        const bool folder = target->item_type == QLatin1String("folder");
        target->set_drop_active(true, folder ? QStringLiteral("ここに格納") : QStringLiteral("ここに追加"));
    }
}

void DeskView::_clear_active_external_drop_target()
{
    _set_active_external_drop_target(nullptr);
}

void DeskView::dragEnterEvent(QDragEnterEvent* event)
{
    _clear_active_external_drop_target();
    // Kept for dragLeaveEvent, because a leave event carries no MIME data to ask.
    _url_drag = event->mimeData()->hasUrls();
    if (_url_drag) {
        event->acceptProposedAction();
        return;
    }
    QGraphicsView::dragEnterEvent(event);
}

void DeskView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        // The drag is accepted even without a target, since the bare desk takes files as well.
        // Whether the files are supported is only checked on the drop.
        _set_active_external_drop_target(_external_drop_target_at(event->position().toPoint()));
        event->acceptProposedAction();
        return;
    }
    _clear_active_external_drop_target();
    QGraphicsView::dragMoveEvent(event);
}

void DeskView::dragLeaveEvent(QDragLeaveEvent* event)
{
    _clear_active_external_drop_target();
    // QGraphicsView never saw a file drag enter; passing it the leave only draws a warning.
    if (_url_drag) {
        _url_drag = false;
        event->accept();
        return;
    }
    QGraphicsView::dragLeaveEvent(event);
}

void DeskView::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the flag is reset here.
    _url_drag = false;
    const QMimeData* mime = event->mimeData();
    if (!mime->hasUrls()) {
        _clear_active_external_drop_target();
        QGraphicsView::dropEvent(event);
        return;
    }
    QStringList paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        // Empty for URLs that are not local files. Such URLs and unsupported files are left out
        // one by one, and the remaining paths keep their order.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && config::is_supported_file(path)) {
            paths.append(path);
        }
    }
    if (paths.isEmpty()) {
        _clear_active_external_drop_target();
        QGraphicsView::dropEvent(event);
        return;
    }

    const QPoint view_pos = event->position().toPoint();
    const QPointF scene_pos = mapToScene(view_pos);
    // Files go into a folder or stack only when its highlight was shown.
    DeskItem* target = _external_drop_target_at(view_pos);
    // The card is looked up again at the drop point, and if it differs from the highlighted one
    // the files go to the bare desk.
    if (target != _active_external_drop_target) {
        target = nullptr;
    }
    // Id and type are copied now, so the card is no longer needed once receivers of the signals
    // run.
    const qint64 target_id = target ? target->item_id : 0;
    const QString target_type = target ? target->item_type : QString();
    _clear_active_external_drop_target();
    event->acceptProposedAction();

    if (target_type == QLatin1String("stack")) {
        emit files_dropped_to_stack(paths, target_id, scene_pos);
    } else if (target_type == QLatin1String("folder")) {
        emit files_dropped_to_folder(paths, target_id, scene_pos);
    } else {
        emit files_dropped(paths, scene_pos);
    }
}

// ---- wheel and context menu -------------------------------------------------

void DeskView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const double factor = event->angleDelta().y() > 0 ? ZOOM_IN : ZOOM_OUT;
        scale(factor, factor);
        event->accept();
        // Sent after scale(), so receivers read the new transform.
        emit zoomed();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

void DeskView::contextMenuEvent(QContextMenuEvent* event)
{
    // Over a card the event goes to QGraphicsView, which passes it on to
    // DeskItem::contextMenuEvent.
    if (!itemAt(event->pos())) {
        event->accept();
        emit empty_context_requested(event->globalPos(), mapToScene(event->pos()));
        return;
    }
    QGraphicsView::contextMenuEvent(event);
}
