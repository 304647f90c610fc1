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

bool is_click_tool(const QString& tool)
{
    return tool == QLatin1String("note") || tool == QLatin1String("text") || tool == QLatin1String("stamp")
        || tool == QLatin1String("date_stamp");
}

bool is_drag_tool(const QString& tool)
{
    return tool == QLatin1String("rect") || tool == QLatin1String("arrow") || tool == QLatin1String("ellipse")
        || tool == QLatin1String("freehand") || tool == QLatin1String("highlight");
}

QPen round_pen(const QColor& color, double width, Qt::PenStyle style)
{
    QPen pen(color, width, style);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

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

QPointF AnnotationView::_scene_position(const QMouseEvent* event) const
{
    return mapToScene(event->position().toPoint());
}

void AnnotationView::discard_preview()
{
    delete m_temp_item; // leaves the scene on destruction
    m_temp_item = nullptr;
}

void AnnotationView::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = _scene_position(event);
    const QString tool = m_editor.tool();
    if (is_click_tool(tool)) {
        event->accept();
        m_editor.add_click_annotation(tool, position);
        return;
    }
    if (!is_drag_tool(tool)) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    discard_preview();
    m_start_pos = position;
    m_drag_tool = tool;
    m_free_points = {position};
    if (tool == QLatin1String("freehand")) {
        auto* path = new QGraphicsPathItem(QPainterPath(position));
        path->setPen(round_pen(m_editor.current_line_color(), m_editor.current_line_width() * m_editor.scale(),
                               annotation_model::_qt_pen_style(m_editor.current_line_style())));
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
    if (m_drag_tool == QLatin1String("freehand")) {
        m_free_points << position;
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

void AnnotationView::_show_preview(const QString& tool, const QPointF& position)
{
    discard_preview();
    const QPointF start = *m_start_pos;
    const QRectF rect = QRectF(start, position).normalized();
    const double scale = m_editor.scale();
    const int opacity = m_editor.current_opacity();
    QGraphicsItem* preview = nullptr;
    if (tool == QLatin1String("highlight")) {
        auto* line = new QGraphicsLineItem(QLineF(start, position));
        line->setPen(round_pen(at_opacity(m_editor.current_highlight_color(), opacity),
                               m_editor.current_highlight_width() * scale, Qt::SolidLine));
        preview = line;
    } else if (tool == QLatin1String("rect") || tool == QLatin1String("ellipse")) {
        QAbstractGraphicsShapeItem* shape = tool == QLatin1String("rect")
            ? static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsRectItem(rect))
            : static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsEllipseItem(rect));
        shape->setPen(QPen(m_editor.current_line_color(), m_editor.current_line_width() * scale,
                           annotation_model::_qt_pen_style(m_editor.current_line_style())));
        shape->setBrush(m_editor.fill_enabled() ? QBrush(at_opacity(m_editor.current_fill_color(), opacity))
                                                : QBrush(Qt::NoBrush));
        preview = shape;
    } else if (tool == QLatin1String("arrow")) {
        auto* line = new QGraphicsLineItem(QLineF(start, position));
        line->setPen(round_pen(m_editor.current_line_color(), m_editor.current_line_width() * scale,
                               annotation_model::_qt_pen_style(m_editor.current_line_style())));
        preview = line;
    } else if (tool == QLatin1String("freehand")) {
        auto* path = new QGraphicsPathItem(QPainterPath(m_free_points.front()));
        path->setPen(round_pen(m_editor.current_line_color(), m_editor.current_line_width() * scale,
                               annotation_model::_qt_pen_style(m_editor.current_line_style())));
        preview = path;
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
        return;
    }
    const QPointF end = _scene_position(event);
    const QPointF start = *m_start_pos;
    const QString tool = m_drag_tool;
    const QList<QPointF> points = m_free_points;
    m_start_pos.reset();
    m_drag_tool.clear();
    m_free_points.clear();
    // Gone before the editor rebuilds the scene for the new record.
    discard_preview();
    event->accept();
    m_editor.commit_drag_annotation(tool, start, end, points);
}
