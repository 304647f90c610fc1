#pragma once

#include "core/annotation_model.h"
#include "gui/annotation/annotation_records.h"

#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <utility>

// What the scene items and the view need from the editor that owns the
// records: the scale, the modified mark, selection and contents editing, the
// current tool and style controls, and the two ways of creating a record.
class AnnotationEditorHost {
public:
    virtual ~AnnotationEditorHost() = default;

    // Scene units per PDF point.
    virtual double scale() const { return annotation_model::SCALE; }
    virtual void mark_modified() = 0;
    virtual void annotation_selection_changed() = 0;
    virtual void edit_selected_text() = 0;
    // Around a press and release that may move, resize or re-aim items: the
    // changes in between are one step of the history.
    virtual void gesture_started() {}
    virtual void gesture_finished() {}

    virtual QString tool() const = 0;
    // Positions in scene units.
    virtual void add_click_annotation(const QString& kind, const QPointF& position) = 0;
    virtual void commit_drag_annotation(const QString& kind, const QPointF& start, const QPointF& end,
                                        const QList<QPointF>& free_points) = 0;

    virtual AnnotationStyle current_style() const = 0;
};

// One editable annotation on the page: draws its record as it will look and
// lets the user select, move, resize and re-aim it. Every change goes straight
// into the record, which the item shares with the editor's list.
class EditableAnnotationItem : public QGraphicsObject {
    Q_OBJECT
public:
    enum { Type = UserType + 201 };
    static constexpr double HANDLE_SIZE = 12.0;

    EditableAnnotationItem(AnnotationEditorHost& editor, std::shared_ptr<AnnotationModel> model,
                           QGraphicsItem* parent = nullptr);

    int type() const override { return Type; }

    AnnotationModel& model() { return *m_model; }
    const AnnotationModel& model() const { return *m_model; }
    double width() const { return m_width; }
    double height() const { return m_height; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    QRectF local_rect() const { return QRectF(0.0, 0.0, m_width, m_height); }
    QRectF resize_handle_rect() const;
    // Start and end in item coordinates.
    std::pair<QPointF, QPointF> arrow_points() const;
    // "start" gives the start handle, any other name the end handle.
    QRectF arrow_handle_rect(const QString& endpoint_name) const;

    // Repaints after the record's style changed; the size is not read again.
    void apply_model_style();
    // Takes the record's position, size and style again after the record was
    // replaced from outside.
    void reload_from_model();
    // Takes a new size (at least MIN_ITEM_SIZE each way) into the item and the
    // record, keeping the top-left corner. A note keeps its icon's size.
    void set_size(double width, double height);

    // `text` in `rectangle`, left and top aligned with word wrap, in the
    // painter's font at max(6, font_size).
    static void _paint_text(QPainter* painter, const QRectF& rectangle, const QColor& color, int font_size,
                            bool bold, const QString& text);
    // Two wings of 14 units at ±π/7 at `end`, pointing away from `start`.
    static void _paint_arrow_head(QPainter* painter, const QPointF& start, const QPointF& end, const QColor& color);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool _is_arrow() const;
    bool _is_note() const;
    void _take_model_size();
    void _update_tool_tip();
    double _margin() const;
    void _paint_selection(QPainter* painter) const;

    AnnotationEditorHost& m_editor;
    std::shared_ptr<AnnotationModel> m_model;
    double m_width = annotation_model::MIN_ITEM_SIZE;
    double m_height = annotation_model::MIN_ITEM_SIZE;
    double m_margin = 8.0; // bounding rectangle around the local one
    bool m_resizing = false;
    QPointF m_resize_start;
    QSizeF m_original_size;
    QString m_arrow_endpoint_drag; // empty, "start" or "end"
};
