#pragma once

#include <QGraphicsView>
#include <QPointer>
#include <QStringList>

#include "gui/desk/items.h"

// The desk: background, Ctrl+wheel zoom, rubber-band selection, and files
// dropped from outside, reported by where they should go.
class DeskView : public QGraphicsView {
    Q_OBJECT
public:
    explicit DeskView(QGraphicsScene* scene, QWidget* parent = nullptr);

    void set_background_name(const QString& background_name);

    QString background_name = QStringLiteral("beige");

    // The folder or stack highlighted for an outside drag, if any.
    DeskItem* active_external_drop_target() const { return _active_external_drop_target.data(); }

signals:
    void files_dropped(const QStringList& paths, const QPointF& scene_pos);
    void files_dropped_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& scene_pos);
    void files_dropped_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& scene_pos);
    void empty_context_requested(const QPoint& global_pos, const QPointF& scene_pos);
    // Ctrl+wheel has changed the view's scale.
    void zoomed();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DeskItem* _external_drop_target_at(const QPoint& view_pos) const;
    void _set_active_external_drop_target(DeskItem* target);
    void _clear_active_external_drop_target();

    QPointer<DeskItem> _active_external_drop_target;
    bool _url_drag = false; // the drag in progress carries URLs and bypasses QGraphicsView
};
