/*
 * Draws a document, folder or stack as a card with caption and badges, and turns mouse actions on
 * it into signals that carry item ids. The constructors fix the picture size first, and _init
 * derives the card size from it, which the bounding rectangle, drop zone and painting all use. A
 * press records where the selected cards stand, moves highlight a possible target, and the release
 * looks the target up once more and reports the drop. Cards do not store or merge anything
 * themselves; receivers of the signals act on the ids.
 */
#include "gui/desk/items.h"

#include "core/config.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPolygonF>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// These texts serve both as a card's own type and as the source type in accepts_drop_type.
// desk_view.cpp compares the same words as literals, so a change has to be made there too.
const QString TYPE_DOCUMENT = QStringLiteral("document");
const QString TYPE_FOLDER = QStringLiteral("folder");
const QString TYPE_STACK = QStringLiteral("stack");
const QString SOURCE_EXTERNAL = QStringLiteral("external_document");

constexpr qreal FOLDER_WIDTH = 186.0;
constexpr qreal FOLDER_HEIGHT = 138.0;
constexpr qreal PLAIN_WIDTH = 180.0;
constexpr qreal PLAIN_HEIGHT = 240.0;
constexpr qreal MIN_PICTURE_CARD_WIDTH = 120.0;
// The mark is fitted into a square of this side with its ratio kept: 96 by 32 becomes 48 by 16.
constexpr int CLIP_BOX = 48;

QColor hex(QRgb rgb)
{
    // fromRgb ignores the alpha byte, so a value such as 0x2563eb comes out opaque although its
    // top byte is zero.
    return QColor::fromRgb(rgb);
}

QString& clip_path_override()
{
    // Created on first use and handed out by reference, so the setter writes straight into it. An
    // empty path means the default file.
    static QString path;
    return path;
}

// The mark, read from its file once per path and scaled once; painting only
// draws the shared pixmap.
QPixmap shared_multipage_clip()
{
    // QPixmapCache may drop entries at any time. The scaled image kept here lets the pixmap be
    // rebuilt without reading the file again.
    static QHash<QString, QImage> scaled_images; // a null image remembers a failed read
    const QString path = DeskItem::multipage_clip_path();
    // The path is part of the key, so after a change of path the old mark is not found under the
    // new one.
    const QString key = QStringLiteral("quillfern/desk_item/multipage_clip:") + path;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    auto it = scaled_images.find(path);
    if (it == scaled_images.end()) {
        // A failed read is stored as well, so a file that appears later under the same path is not
        // picked up while the program runs.
        QImage image(path);
        if (!image.isNull()) {
            image = image.scaled(CLIP_BOX, CLIP_BOX, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        it = scaled_images.insert(path, image);
    }
    if (it->isNull()) {
        return {};
    }
    pixmap = QPixmap::fromImage(*it);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QFont sized_font(int point_size, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

} // namespace

// The picture size has to be known before _init runs, because the card size is derived from it. It
// is taken in device-independent units: 400 by 600 pixels at a ratio of 2 give 200 by 300.
DeskItem::DeskItem(const ItemRow& row, const QPixmap& pixmap_, int stack_count_, int page_count_,
                   QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    pixmap = pixmap_;
    if (!pixmap.isNull()) {
        _picture_size = pixmap.deviceIndependentSize().toSize();
    }
    _init(row, stack_count_, page_count_);
}

DeskItem::DeskItem(const ItemRow& row, const DeskPicture& picture_, int stack_count_, int page_count_,
                   QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    // The loader counts only together with a size that is not empty. Otherwise both are ignored
    // and the card gets the plain size without a picture.
    if (picture_.load && !picture_.size.isEmpty()) {
        _picture_size = picture_.size;
        _load_picture = picture_.load;
    }
    _init(row, stack_count_, page_count_);
}

// Shared end of both constructors. The order matters: type and colour label come before the size
// and the colours that depend on them.
void DeskItem::_init(const ItemRow& row, int stack_count_, int page_count_)
{
    item_id = row.id;
    item_type = row.item_type;
    file_path = row.file_path;
    display_name = row.display_name;
    color_label = row.color_label;
    favorite = row.favorite != 0;
    important = row.important != 0;
    unread = row.unread != 0;
    stack_count = stack_count_;
    page_count = std::max(1, page_count_);
    _is_pdf_path = config::file_extension(file_path) == QLatin1String(".pdf");

    if (item_type == TYPE_DOCUMENT && !_picture_size.isEmpty()) {
        // A narrow picture still gets a card wide enough for its caption: 90 by 130 makes a card
        // of 120 by 130. Only documents follow their picture.
        card_width = std::max<qreal>(MIN_PICTURE_CARD_WIDTH, _picture_size.width());
        card_height = _picture_size.height();
    } else if (item_type == TYPE_FOLDER) {
        card_width = FOLDER_WIDTH;
        card_height = FOLDER_HEIGHT;
    } else {
        // Used for stacks and for documents without a picture.
        card_width = PLAIN_WIDTH;
        card_height = PLAIN_HEIGHT;
    }

    _multipage_clip = shared_multipage_clip();
    _update_colors();

    // Position and scale before the flags, so building reports no move.
    setPos(row.x, row.y);
    setScale(row.scale);
    setToolTip(file_path);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable
             | QGraphicsItem::ItemSendsGeometryChanges);
}

QPixmap DeskItem::picture() const
{
    // The loader runs on each call and its result is not kept here, so painting a lazily loaded
    // card calls it each time.
    if (!pixmap.isNull() || !_load_picture) {
        return pixmap;
    }
    return _load_picture();
}

DeskItem::~DeskItem()
{
    // A card destroyed in the middle of a drag would otherwise leave its target highlighted.
    if (_active_drop_target) {
        _active_drop_target->set_drop_active(false);
    }
}

QString DeskItem::multipage_clip_path()
{
    if (!clip_path_override().isEmpty()) {
        return clip_path_override();
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/multipage_clip.png");
}

void DeskItem::set_multipage_clip_path(const QString& path)
{
    // Cards take the mark when they are built, so those already on the desk keep the old one. An
    // empty path brings back the default.
    clip_path_override() = path;
}

// Takes over only what can change without altering the card's geometry. Type, path, position,
// scale, card size and counts stay as built, so a change in those needs other handling. The
// colours are worked out again because they depend on the label.
void DeskItem::refresh_from_row(const ItemRow& row)
{
    display_name = row.display_name;
    color_label = row.color_label;
    favorite = row.favorite != 0;
    important = row.important != 0;
    unread = row.unread != 0;
    _update_colors();
    update();
}

void DeskItem::_update_colors()
{
    if (item_type == TYPE_FOLDER) {
        _body_color = _pastel_color(color_label, QStringLiteral("#f2d58a"), 0.4);
    } else {
        _body_color = _pastel_color(color_label, QStringLiteral("#e8a6c6"), 0.38);
    }
}

QRectF DeskItem::boundingRect() const
{
    // The origin is the card's top left corner, with the caption below the card. The margin has to
    // cover what is painted outside: the selection frame reaches 6.5 units out (5 plus half its
    // pen), and a stack's shadow 8 units to the right.
    return QRectF(-margin, -margin, card_width + 2 * margin, card_height + caption_height + 2 * margin);
}

QPainterPath DeskItem::shape() const
{
    QPainterPath path;
    // Caption and margin count as part of the card for clicks and for the scene's lookup by point.
    // That is why drops are also tested against the smaller drop zone.
    path.addRect(boundingRect());
    return path;
}

// The part of the card, in its own coordinates, where a drop counts. A folder of 186 by 138 gets a
// zone of 118 by 64 at (34, 38). The lower bounds keep the zone usable on small cards: a PDF card
// 100 high would leave 30, so 64 is used.
QRectF DeskItem::drop_zone_rect() const
{
    if (item_type == TYPE_FOLDER) {
        return QRectF(34, 38, std::max<qreal>(36, card_width - 68), std::max<qreal>(34, card_height - 74));
    }
    if (item_type == TYPE_STACK) {
        return QRectF(30, 32, std::max<qreal>(40, card_width - 60), std::max<qreal>(54, card_height - 72));
    }
    if (is_pdf_document()) {
        return QRectF(26, 32, std::max<qreal>(48, card_width - 52), std::max<qreal>(64, card_height - 70));
    }
    // Other documents get an empty zone, which accepts_drop_at_scene_point and the highlight both
    // treat as no drop.
    return QRectF();
}

void DeskItem::set_drop_active(bool active, const QString& message)
{
    // Skips the repaint when nothing changes.
    if (active == _drop_active && message == _drop_message) {
        return;
    }
    _drop_active = active;
    _drop_message = message;
    update();
}

// Folders take stacks, documents and outside files; stacks take documents and outside files; PDF
// documents take only documents. No card takes a folder. Whether a dragged document is itself a
// PDF cannot be told from the type, so _drop_target_at checks that.
bool DeskItem::accepts_drop_type(const QString& source_type) const
{
    if (item_type == TYPE_FOLDER) {
        return source_type == TYPE_STACK || source_type == TYPE_DOCUMENT || source_type == SOURCE_EXTERNAL;
    }
    if (item_type == TYPE_STACK) {
        return source_type == TYPE_DOCUMENT || source_type == SOURCE_EXTERNAL;
    }
    if (is_pdf_document()) {
        return source_type == TYPE_DOCUMENT;
    }
    return false;
}

bool DeskItem::accepts_drop_at_scene_point(const QPointF& scene_point, const QString& source_type) const
{
    if (!accepts_drop_type(source_type)) {
        return false;
    }
    const QRectF zone = drop_zone_rect();
    // mapFromScene undoes the card's position and scale, so the zone can stay in unscaled card
    // units.
    return !zone.isEmpty() && zone.contains(mapFromScene(scene_point));
}

// Mixes the label colour with white. With #e8a6c6 and a share of 0.38, red is 232 * 0.62 + 255 *
// 0.38 = 240.74, cut to 240; green and blue become 199 and 219.
QColor DeskItem::_pastel_color(const QString& value, const QString& fallback, double white_mix)
{
    QColor color = QColor::fromString(value.isEmpty() ? fallback : value);
    // A label that cannot be read as a colour is treated like an empty one.
    if (!color.isValid()) {
        color = QColor::fromString(fallback);
    }
    // At most four fifths of white, so some of the label's colour remains.
    const double mix = std::clamp(white_mix, 0.0, 0.8);
    const double keep = 1.0 - mix;
    const auto channel = [&](int c) { return static_cast<int>(c * keep + 255.0 * mix); };
    return QColor(channel(color.red()), channel(color.green()), channel(color.blue()), color.alpha());
}

QString DeskItem::_caption_text() const
{
    if (item_type == TYPE_STACK) {
        return display_name + QLatin1Char('\n') + QStringLiteral("%1件の文書").arg(stack_count);
    }
    return display_name;
}

QString DeskItem::_badge_text() const
{
    QStringList badges;
    if (favorite) {
        badges << QStringLiteral("★");
    }
    if (important) {
        badges << QStringLiteral("!");
    }
    if (unread) {
        badges << QStringLiteral("NEW");
    }
    return badges.join(QStringLiteral("  "));
}

// Text for the highlight by the target's type: store here for a folder, merge PDFs for a document,
// add here for anything else.
QString DeskItem::_highlight_message_for(const QString& type)
{
    if (type == TYPE_FOLDER) {
        return QStringLiteral("ここに格納");
    }
    if (type == TYPE_DOCUMENT) {
        return QStringLiteral("PDFを結合");
    }
    return QStringLiteral("ここに追加");
}

// ---- painting ---------------------------------------------------------------

void DeskItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);

    // Later steps paint over earlier ones: the body first, then the highlight, caption and badges,
    // and the selection frame on top. A type that is neither document nor folder is painted as a
    // stack.
    if (item_type == TYPE_DOCUMENT) {
        _paint_document(painter);
    } else if (item_type == TYPE_FOLDER) {
        _paint_folder(painter);
    } else {
        _paint_stack(painter);
    }
    if (_drop_active) {
        _paint_drop_highlight(painter);
    }
    _paint_caption(painter);
    _paint_badges(painter);

    if (isSelected()) {
        // The steps before leave a brush set, which would fill the whole card here.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(hex(0x2563eb), 3));
        painter->drawRoundedRect(QRectF(-5, -5, card_width + 10, card_height + 10), 8, 8);
    }
}

void DeskItem::_paint_document(QPainter* painter) const
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 45));
    painter->drawRoundedRect(QRectF(5, 7, card_width, card_height), 7, 7);

    if (!_picture_size.isEmpty()) {
        // A lazy picture is fetched here, during painting. If it comes back null, the shadow,
        // label strip and mark are still drawn.
        const QPixmap shown = picture();
        if (!shown.isNull()) {
            // At its own size (which may fall between pixels at a ratio
            // above 1); a lazily made picture that came out another size than
            // announced is fitted to the card.
            const QSizeF own = shown.deviceIndependentSize();
            // The announced size is rounded, so a difference below one unit still counts as equal.
            // At a ratio of 1.5, 301 pixels are 200.67 units against an announced 201, and the
            // picture is drawn at its own size without resampling to 201.
            const bool as_announced = std::abs(own.width() - _picture_size.width()) < 1.0
                && std::abs(own.height() - _picture_size.height()) < 1.0;
            painter->drawPixmap(QRectF(QPointF(0, 0), as_announced ? own : QSizeF(_picture_size)), shown,
                                QRectF(shown.rect()));
        }
    }
    if (!color_label.isEmpty()) {
        // The strip uses the label colour as it is, not the pastel mix that folders and stacks
        // use.
        painter->setBrush(QColor::fromString(color_label));
        painter->drawRoundedRect(QRectF(0, 0, 9, card_height), 5, 5);
    }
    if (page_count > 1 && !_multipage_clip.isNull()) {
        painter->drawPixmap(QPointF(8, -2), _multipage_clip);
    }
}

void DeskItem::_paint_folder(QPainter* painter) const
{
    // Painted from back to front: shadow, two layers of the tab, the lid and then the body, which
    // covers their lower parts. The shades are all derived from the body colour, so a label
    // recolours the whole folder.
    const QColor body = _body_color;
    const QColor lid = body.lighter(110);
    const QColor side_shadow = body.darker(112);
    const QRectF outer(2, 20, card_width - 4, card_height - 24);
    const qreal left = outer.left();
    const qreal top = outer.top();
    const qreal right = outer.left() + outer.width();

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 28));
    // Moves the rectangle by 6 and 8 and makes it 2 units taller, so the shadow shows at the right
    // and below.
    painter->drawRoundedRect(outer.adjusted(6, 8, 6, 10), 8, 8);

    painter->setBrush(side_shadow.lighter(120));
    painter->drawRoundedRect(QRectF(18, 6, 72, 28), 8, 8);

    painter->setBrush(side_shadow);
    painter->drawRoundedRect(QRectF(14, 18, 82, 20), 8, 8);

    painter->setBrush(lid);
    painter->drawRoundedRect(QRectF(8, 16, card_width - 20, 24), 8, 8);

    painter->setBrush(body);
    painter->drawRoundedRect(outer, 10, 10);

    painter->setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    painter->drawLine(QPointF(left + 14, top + 12), QPointF(right - 12, top + 12));

    painter->setPen(QPen(hex(0x8a7442), 1.0));
    painter->drawLine(QPointF(left + 16, top + 30), QPointF(right - 18, top + 30));

    painter->setPen(QPen(hex(0x7f6b3d), 1.0, Qt::DashLine));
    painter->drawLine(QPointF(left + 18, top + 54), QPointF(right - 16, top + 54));
    painter->drawLine(QPointF(left + 18, top + 76), QPointF(right - 16, top + 76));
}

void DeskItem::_paint_stack(QPainter* painter) const
{
    const QColor front_color = _body_color;
    const QColor spine_color = front_color.darker(112);
    const QColor edge_color = front_color.darker(124);
    // The three parts overlap. The sheet ends 2 units below the front and shows there as an edge,
    // and the spine reaches 2 units under the front so that no gap opens between them.
    const QRectF sheet(8, 4, card_width - 8, card_height - 10);
    const QRectF spine(0, 10, 12, card_height - 8);
    const QRectF front(10, 0, card_width - 10, card_height - 8);
    const qreal fl = front.left();
    const qreal ft = front.top();
    const qreal fr = front.left() + front.width();
    const qreal fb = front.top() + front.height();

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 28));
    painter->drawRoundedRect(front.translated(8, 8), 8, 8);

    painter->setBrush(edge_color);
    painter->drawRoundedRect(sheet, 6, 6);

    painter->setBrush(spine_color);
    painter->drawRoundedRect(spine, 3, 3);

    painter->setBrush(front_color);
    painter->drawRoundedRect(front, 8, 8);

    painter->setBrush(QColor(255, 255, 255, 40));
    painter->drawRect(QRectF(fl + 16, ft + 12, 2, front.height() - 26));

    painter->setPen(QPen(hex(0xb06a56), 1.4, Qt::SolidLine, Qt::RoundCap));
    // Fixed distances from the top of the front, which is 232 high on a plain card. A lower card
    // would need smaller ones.
    for (const qreal dy : {44.0, 86.0, 170.0, 202.0}) {
        painter->drawLine(QPointF(fl + 46, ft + dy), QPointF(fr - 18, ft + dy));
    }

    painter->setPen(QPen(hex(0xb67d56), 1.4));
    painter->drawLine(QPointF(fl + 16, ft + 16), QPointF(fl + 16, fb - 14));

    painter->setBrush(QColor(190, 140, 80));
    // Triangles at the two ends of the spine. The pen of the line above is still set and outlines
    // them.
    const QPointF top_clip[] = {QPointF(0, 10), QPointF(10, 10), QPointF(0, 18)};
    painter->drawPolygon(top_clip, 3);
    const QPointF bottom_clip[] = {QPointF(0, fb - 6), QPointF(10, fb - 14), QPointF(0, fb - 14)};
    painter->drawPolygon(bottom_clip, 3);
}

void DeskItem::_paint_drop_highlight(QPainter* painter) const
{
    const QRectF zone = drop_zone_rect();
    if (zone.isEmpty()) {
        return;
    }
    // Pen, brush and font are restored at the end, so the highlight does not affect the steps
    // painted after it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    painter->setBrush(QColor(69, 145, 210, 55));
    painter->setPen(QPen(hex(0x2b83c6), 4, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawRoundedRect(zone, 10, 10);

    // A band 34 high across the middle of the zone. For the folder zone of 118 by 64 at (34, 38)
    // it is 108 wide and starts at (39, 53).
    const QRectF message_rect(zone.left() + 5, zone.center().y() - 17, zone.width() - 10, 34);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 220));
    painter->drawRoundedRect(message_rect, 8, 8);

    painter->setPen(hex(0x155b91));
    painter->setFont(sized_font(9, true));
    painter->drawText(message_rect, Qt::AlignCenter,
                      _drop_message.isEmpty() ? _highlight_message_for(item_type) : _drop_message);
    painter->restore();
}

void DeskItem::_paint_caption(QPainter* painter) const
{
    painter->setPen(hex(0x242424));
    painter->setFont(sized_font(9, unread));
    // Starts 7 units below the card and is shortened by the same 7, so it ends where the caption
    // area in boundingRect ends.
    const QRectF caption_rect(0, card_height + 7, card_width, caption_height - 7);
    painter->drawText(caption_rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _caption_text());
}

void DeskItem::_paint_badges(QPainter* painter) const
{
    const QString text = _badge_text();
    if (text.isEmpty()) {
        return;
    }
    // Cards are at least 120 wide, so the limit of 82 decides the width here.
    const QRectF badge_rect(8, 8, std::min<qreal>(card_width - 16, 82), 25);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(30, 30, 30, 185));
    painter->drawRoundedRect(badge_rect, 9, 9);

    painter->setPen(hex(0xffffff));
    painter->setFont(sized_font(8, true));
    painter->drawText(badge_rect, Qt::AlignCenter, text);
}

// ---- interaction ------------------------------------------------------------

DeskItem* DeskItem::_drop_target_at(const QPointF& scene_point) const
{
    QGraphicsScene* s = scene();
    if (!s) {
        return nullptr;
    }
    // Documents can only be dropped on each other if both are PDFs, so the source is checked once
    // before the loop.
    const bool pdf_source = is_pdf_document();
    DeskItem* first_stack = nullptr;
    DeskItem* first_document = nullptr;
    // Topmost first; a folder wins over a stack, a stack over a document.
    const QList<QGraphicsItem*> under = s->items(scene_point);
    for (QGraphicsItem* graphics_item : under) {
        auto* candidate = qgraphicsitem_cast<DeskItem*>(graphics_item);
        // The dragged card lies under the pointer itself and must not become its own target.
        if (!candidate || candidate == this) {
            continue;
        }
        const bool is_document = candidate->item_type == TYPE_DOCUMENT;
        if (is_document && (!pdf_source || !candidate->_is_pdf_path)) {
            continue;
        }
        if (!candidate->accepts_drop_at_scene_point(scene_point, item_type)) {
            continue;
        }
        if (candidate->item_type == TYPE_FOLDER) {
            // A folder ends the search at once, even if a stack or document lies above it. Stacks
            // and documents are only remembered, the topmost of each.
            return candidate;
        }
        if (candidate->item_type == TYPE_STACK) {
            if (!first_stack) {
                first_stack = candidate;
            }
        } else if (is_document && !first_document) {
            first_document = candidate;
        }
    }
    return first_stack ? first_stack : first_document;
}

void DeskItem::_set_active_drop_target(DeskItem* target)
{
    if (target == _active_drop_target) {
        return;
    }
    // The old target is switched off first, so this card highlights one target at a time. A null
    // target only switches off.
    if (_active_drop_target) {
        _active_drop_target->set_drop_active(false);
    }
    _active_drop_target = target;
    if (target) {
        target->set_drop_active(true, _highlight_message_for(target->item_type));
    }
}

void DeskItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    _set_active_drop_target(nullptr);
    // The base class updates the selection on a press, so it has to run before the selected cards
    // are recorded. Otherwise a card that this press selects would be missing from the start
    // positions.
    QGraphicsObject::mousePressEvent(event);
    _press_item_pos = pos();
    _drag_start_positions.clear();
    if (QGraphicsScene* s = scene()) {
        const QList<QGraphicsItem*> selected = s->selectedItems();
        for (QGraphicsItem* graphics_item : selected) {
            if (auto* desk_item = qgraphicsitem_cast<DeskItem*>(graphics_item)) {
                _drag_start_positions.insert(desk_item->item_id, desk_item->pos());
            }
        }
    }
}

void DeskItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mouseMoveEvent(event);
    // No card accepts a folder, so the search is skipped while one is dragged.
    if (item_type == TYPE_FOLDER) {
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        _set_active_drop_target(_drop_target_at(event->scenePos()));
    }
}

void DeskItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Horizontal and vertical travel added together: a shift of (3, 2) gives 5 and counts as a
    // drag, while (2, 1) gives 3 and is still a click.
    const qreal distance = (pos() - _press_item_pos).manhattanLength();
    // Released beyond the view (over the navigation tree, say): the cards go
    // back and the window decides where that is.
    const QWidget* viewport = event->widget();
    if (distance >= 4.0 && viewport && !viewport->rect().contains(viewport->mapFromGlobal(event->screenPos()))) {
        QGraphicsObject::mouseReleaseEvent(event);
        _set_active_drop_target(nullptr);
        // Done before the signal, so receivers find the cards at their old places.
        _return_to_drag_start();
        emit released_outside_view(item_id, event->screenPos());
        return;
    }
    // Looked up at the release point, so the result does not rest on the last move event.
    _set_active_drop_target(_drop_target_at(event->scenePos()));
    QGraphicsObject::mouseReleaseEvent(event);
    // A click without a real drag never drops.
    DeskItem* accepted = distance >= 4.0 ? _active_drop_target.data() : nullptr;
    _set_active_drop_target(nullptr);
    if (!accepted) {
        return;
    }
    // Ids are copied before the signals, and this method touches neither card after sending one,
    // so receivers may change the desk.
    const qint64 source_id = item_id;
    const qint64 target_id = accepted->item_id;
    if (accepted->item_type == TYPE_FOLDER) {
        emit dropped_on_folder(source_id, target_id);
        return;
    }
    if (accepted->item_type == TYPE_STACK) {
        if (item_type == TYPE_DOCUMENT) {
            emit dropped_on_stack(source_id, target_id);
        }
        return;
    }
    // PDF onto PDF: the dragged items go back first, so a merge leaves them in place.
    _return_to_drag_start();
    emit dropped_on_document(source_id, target_id);
}

// Puts the cards recorded at the press back in place. They are found by id among the scene's
// items, so a card removed during the drag is simply skipped.
void DeskItem::_return_to_drag_start()
{
    QGraphicsScene* s = scene();
    if (!s) {
        return;
    }
    // setPos makes itemChange send moved, so receivers run inside the loop. The copy keeps the
    // positions steady meanwhile.
    const QHash<qint64, QPointF> start_positions = _drag_start_positions;
    const QList<QGraphicsItem*> all = s->items();
    for (QGraphicsItem* graphics_item : all) {
        auto* desk_item = qgraphicsitem_cast<DeskItem*>(graphics_item);
        if (desk_item) {
            auto it = start_positions.constFind(desk_item->item_id);
            if (it != start_positions.constEnd()) {
                desk_item->setPos(*it);
            }
        }
    }
}

bool DeskItem::sceneEvent(QEvent* event)
{
    // Losing the grab without a release ends the drag's highlight.
    if (event->type() == QEvent::UngrabMouse) {
        _set_active_drop_target(nullptr);
    }
    return QGraphicsObject::sceneEvent(event);
}

void DeskItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // The base class would handle a double click as another press, so it is not called. The
    // release that follows finds the card unmoved and drops nothing.
    event->accept();
    emit opened(item_id);
}

void DeskItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // A card that is already selected leaves the selection as it is, so a menu can apply to
    // several cards.
    if (!isSelected()) {
        setSelected(true);
    }
    event->accept();
    emit context_requested(item_id, event->screenPos());
}

QVariant DeskItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Arrives after the move, so pos() is already the new place. It is sent for drag steps and for
    // setPos calls alike once _init has set the flags, so receivers may get many signals during
    // one drag.
    if (change == QGraphicsItem::ItemPositionHasChanged) {
        const QPointF p = pos();
        emit moved(item_id, p.x(), p.y());
    }
    return QGraphicsObject::itemChange(change, value);
}
