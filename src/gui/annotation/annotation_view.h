#pragma once

#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

class AnnotationEditorHost;
class QGraphicsItem;
class QGraphicsPathItem;

// Shows the page scene and turns a press or a drag under the current tool into
// a new annotation: click tools hand the position to the editor, drag tools
// show a preview while the mouse moves and hand the gesture over on release.
class AnnotationView : public QGraphicsView {
    Q_OBJECT
public:
    AnnotationView(AnnotationEditorHost& editor, QGraphicsScene* scene, QWidget* parent = nullptr);

    // The preview of the drag under way (z value 100), or nullptr.
    QGraphicsItem* preview_item() const { return m_temp_item; }
    bool drag_in_progress() const { return m_start_pos.has_value(); }
    // Removes the preview from the scene before the scene is cleared; a drag
    // under way goes on and shows a new preview at the next move.
    void discard_preview();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF _scene_position(const QMouseEvent* event) const;
    void _show_preview(const QString& tool, const QPointF& position);

    AnnotationEditorHost& m_editor;
    std::optional<QPointF> m_start_pos;
    QString m_drag_tool;
    QGraphicsItem* m_temp_item = nullptr; // in the scene, owned by it
    QList<QPointF> m_free_points;
};
