/*
 * Turns mouse input on the page into calls to the editor, depending on the current tool. A click
 * tool reports its position at once, a drag tool collects points and shows a temporary preview
 * until the release, and other tools leave the mouse to QGraphicsView for selecting and moving
 * items. A set m_start_pos marks a running drag, and the move and release handlers go by it rather
 * than by the tool. The view makes no records itself; it hands the finished drag to the editor in
 * scene units.
 */
#include "gui/annotation/annotation_view.h"

#include "core/annotation_model.h"
#include "gui/annotation/annotation_items.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QPainterPath>

namespace {

constexpr double PREVIEW_Z = 100.0;

QPen round_pen(const QColor& color, double width, Qt::PenStyle style)
{
    QPen pen(color, width, style);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The percentage is clamped and replaces the colour's own alpha: 40 gives 0.4, and 150 gives 1.0.
QColor at_opacity(QColor color, int opacity)
{
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0, 100) / 100.0));
    return color;
}

} // namespace

AnnotationView::AnnotationView(AnnotationEditorHost& editor, QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
    , m_editor(editor)
{
    setRenderHint(QPainter::Antialiasing, true);
    setRenderHint(QPainter::SmoothPixmapTransform, true);
    setMouseTracking(true);
    setDragMode(QGraphicsView::RubberBandDrag);
    // Grey around the page, so the user sees where the paper ends.
    setBackgroundBrush(QColor(QStringLiteral("#d4d9de")));
}

// The position is rounded to a whole viewport pixel before mapping, so the steps between points in
// the scene depend on the zoom.
QPointF AnnotationView::_scene_position(const QMouseEvent* event) const
{
    return mapToScene(event->position().toPoint());
}

// May be called with no preview present. The pointer is cleared because the press, move and
// release handlers all come through here and would otherwise delete the same item twice.
void AnnotationView::discard_preview()
{
    delete m_temp_item; // leaves the scene on destruction
    m_temp_item = nullptr;
}

void AnnotationView::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = _scene_position(event);
    const QString tool = m_editor.tool();
    if (is_click_kind(annotation_kind(tool))) {
        event->accept();
        m_editor.add_click_annotation(tool, position);
        return;
    }
    if (!is_drag_kind(annotation_kind(tool))) {
        if (event->button() == Qt::LeftButton) {
            // Comes before the base class passes the press to an item, so that the history step is
            // open before anything can change.
            m_editor.gesture_started();
        }
        QGraphicsView::mousePressEvent(event);
        return;
    }
    discard_preview();
    m_start_pos = position;
    // The tool is remembered for the whole drag, so switching tools midway does not change what is
    // being drawn.
    m_drag_tool = tool;
    m_free_points = {position};
    // A freehand line gets its preview at the press and extends it afterwards; the other drag
    // tools get theirs at the first move.
    if (annotation_kind(tool) == AnnotationKind::Freehand) {
        const AnnotationStyle style = m_editor.current_style();
        auto* path = new QGraphicsPathItem(QPainterPath(position));
        path->setPen(round_pen(style.line_color, style.line_width * m_editor.scale(),
                               annotation_model::_qt_pen_style(style.line_style)));
        path->setZValue(PREVIEW_Z);
        scene()->addItem(path);
        m_temp_item = path;
    }
    event->accept();
}

void AnnotationView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_start_pos) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPointF position = _scene_position(event);
    if (annotation_kind(m_drag_tool) == AnnotationKind::Freehand) {
        m_free_points << position;
        // The collected points outlive the preview, so one discarded during the drag is created
        // again and then receives the full path below.
        if (!m_temp_item) {
            _show_preview(m_drag_tool, position);
        }
        if (auto* path = dynamic_cast<QGraphicsPathItem*>(m_temp_item)) {
            QPainterPath polyline(m_free_points.front());
            for (qsizetype i = 1; i < m_free_points.size(); ++i) {
                polyline.lineTo(m_free_points.at(i));
            }
            path->setPath(polyline);
        }
    } else {
        _show_preview(m_drag_tool, position);
    }
    event->accept();
}

// Replaces the preview with a new item for the current position. A drag must be running, since
// m_start_pos is dereferenced and the freehand case reads the first collected point.
void AnnotationView::_show_preview(const QString& tool, const QPointF& position)
{
    discard_preview();
    const QPointF start = *m_start_pos;
    // Normalized so that a drag up or to the left still gives a positive width and height.
    const QRectF rect = QRectF(start, position).normalized();
    const double scale = m_editor.scale();
    const AnnotationStyle style = m_editor.current_style();
    const QPen line_pen = round_pen(style.line_color, style.line_width * scale,
                                    annotation_model::_qt_pen_style(style.line_style));
    QGraphicsItem* preview = nullptr;
    switch (annotation_kind(tool)) {
    case AnnotationKind::Highlight: {
        auto* line = new QGraphicsLineItem(QLineF(start, position));
        // Widths are in PDF points and are multiplied by the scale to match the scene, as
        // record_for_drag() does for the highlight's box.
        line->setPen(round_pen(at_opacity(style.highlight_color, style.opacity), style.highlight_width * scale,
                               Qt::SolidLine));
        preview = line;
        break;
    }
    case AnnotationKind::Rect:
    case AnnotationKind::Ellipse: {
        QAbstractGraphicsShapeItem* shape = annotation_kind(tool) == AnnotationKind::Rect
            ? static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsRectItem(rect))
            : static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsEllipseItem(rect));
        shape->setPen(QPen(style.line_color, style.line_width * scale, annotation_model::_qt_pen_style(style.line_style)));
        shape->setBrush(style.fill_enabled ? QBrush(at_opacity(style.fill_color, style.opacity)) : QBrush(Qt::NoBrush));
        preview = shape;
        break;
    }
    case AnnotationKind::Arrow: {
        auto* line = new QGraphicsLineItem(QLineF(start, position));
        line->setPen(line_pen);
        preview = line;
        break;
    }
    case AnnotationKind::Freehand: {
        auto* path = new QGraphicsPathItem(QPainterPath(m_free_points.front()));
        path->setPen(line_pen);
        preview = path;
        break;
    }
    default:
        break;
    }
    if (preview) {
        preview->setZValue(PREVIEW_Z);
        scene()->addItem(preview);
        m_temp_item = preview;
    }
}

void AnnotationView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_start_pos) {
        QGraphicsView::mouseReleaseEvent(event);
        // Comes after the base class has delivered the release, so changes an item makes on
        // release still belong to the same history step.
        if (event->button() == Qt::LeftButton) {
            m_editor.gesture_finished();
        }
        return;
    }
    const QPointF end = _scene_position(event);
    // The drag's state is copied out and reset before the editor is called, so the view is already
    // idle if the commit leads to further mouse events.
    const QPointF start = *m_start_pos;
    const QString tool = m_drag_tool;
    const QList<QPointF> points = m_free_points;
    m_start_pos.reset();
    m_drag_tool.clear();
    m_free_points.clear();
    // Gone before the editor rebuilds the scene for the new record.
    discard_preview();
    event->accept();
    // Short drags are passed on as well, as no length is checked here. For tools other than
    // freehand, the points hold just the press position.
    m_editor.commit_drag_annotation(tool, start, end, points);
}
