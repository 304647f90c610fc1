#pragma once

#include "core/database.h"

#include <QColor>
#include <QGraphicsObject>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

// A document's picture known by its size and made only when the card is
// painted, so a desk of thousands of cards does not hold thousands of
// decoded pictures. `load` is called at every paint; it keeps its own cache.
struct DeskPicture {
    QSize size;
    std::function<QPixmap()> load;
};

// One catalogue row on the desk: a document card, a folder or a stack.
// Reports moves, openings, context menus and drops by signal; never touches
// the catalogue.
class DeskItem : public QGraphicsObject {
    Q_OBJECT
public:
    enum { Type = UserType + 101 };

    explicit DeskItem(const ItemRow& row, const QPixmap& pixmap = QPixmap(), int stack_count = 0,
                      int page_count = 1, QGraphicsItem* parent = nullptr);
    // A document whose picture is made when first painted; the card takes
    // `picture.size` as the picture's size.
    DeskItem(const ItemRow& row, const DeskPicture& picture, int stack_count = 0, int page_count = 1,
             QGraphicsItem* parent = nullptr);
    ~DeskItem() override;

    int type() const override { return Type; }

    void refresh_from_row(const ItemRow& row);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    QRectF drop_zone_rect() const;
    void set_drop_active(bool active, const QString& message = QString());
    bool drop_active() const { return _drop_active; }
    QString drop_message() const { return _drop_message; }

    bool accepts_drop_type(const QString& source_type) const;
    bool accepts_drop_at_scene_point(const QPointF& scene_point, const QString& source_type) const;

    // Pastel body colour of folders and stacks: the colour mixed with white.
    static QColor _pastel_color(const QString& value, const QString& fallback, double white_mix = 0.42);

    // Caption and badge texts as painted.
    QString _caption_text() const;
    QString _badge_text() const;

    // The picture drawn on the card: `pixmap`, or the lazily made one.
    QPixmap picture() const;
    QSize picture_size() const { return _picture_size; }

    // The document's extension is ".pdf" (any case).
    bool is_pdf_document() const { return item_type == QLatin1String("document") && _is_pdf_path; }

    // The multi-page mark's file; "assets/multipage_clip.png" beside the program.
    static QString multipage_clip_path();
    // Points the mark at another file (tests); an empty path restores the default.
    static void set_multipage_clip_path(const QString& path);

    qint64 item_id = 0;
    QString item_type;
    QString file_path;
    QString display_name;
    QString color_label;
    bool favorite = false;
    bool important = false;
    bool unread = false;
    QPixmap pixmap;
    int stack_count = 0;
    int page_count = 1;
    qreal caption_height = 50.0;
    qreal margin = 14.0;
    qreal card_width = 180.0;
    qreal card_height = 240.0;

signals:
    void moved(qint64 item_id, double x, double y);
    void opened(qint64 item_id);
    void context_requested(qint64 item_id, const QPoint& screen_pos);
    void dropped_on_folder(qint64 source_item_id, qint64 folder_item_id);
    void dropped_on_stack(qint64 source_item_id, qint64 stack_item_id);
    void dropped_on_document(qint64 source_item_id, qint64 target_item_id);
    // Dragged and released outside the view, at a screen point; the dragged
    // cards are back where the drag started.
    void released_outside_view(qint64 source_item_id, const QPoint& screen_pos);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEvent(QEvent* event) override; // mouse ungrab
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void _init(const ItemRow& row, int stack_count, int page_count);
    DeskItem* _drop_target_at(const QPointF& scene_point) const;
    void _return_to_drag_start();
    void _set_active_drop_target(DeskItem* target);
    static QString _highlight_message_for(const QString& item_type);
    void _update_colors();

    void _paint_document(QPainter* painter) const;
    void _paint_folder(QPainter* painter) const;
    void _paint_stack(QPainter* painter) const;
    void _paint_drop_highlight(QPainter* painter) const;
    void _paint_caption(QPainter* painter) const;
    void _paint_badges(QPainter* painter) const;

    QPixmap _multipage_clip; // already scaled to fit 48 × 48
    QSize _picture_size;     // of `pixmap` or of the lazy picture; empty without a picture
    std::function<QPixmap()> _load_picture;
    bool _is_pdf_path = false;
    bool _drop_active = false;
    QString _drop_message;
    QColor _body_color; // folder or stack body, from the colour label

    QPointF _press_item_pos;
    QHash<qint64, QPointF> _drag_start_positions;
    QPointer<DeskItem> _active_drop_target;
};
