// The page grid's card delegate: the picture drawn whole at its own size.

#include "gui/viewer/page_entry_delegate.h"

#include "gui/viewer/page_grid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cmath>

void PageEntryDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The whole icon area, not the picture's own size: a turned (wide)
    // page keeps its label on the line of its neighbours' labels.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option->widget)) {
        option->decorationSize = view->iconSize();
    }
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->decorationAlignment = Qt::AlignHCenter | Qt::AlignBottom;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    option->textElideMode = Qt::ElideNone;
}

void PageEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The picture is drawn below at its own size: an icon asked for a
    // size it does not fill guesses its device pixel ratio and scales the
    // picture a little, which blurs it on a high-resolution screen.
    const QIcon icon = opt.icon;
    opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) {
        return;
    }
    const auto* grid = qobject_cast<const PageGrid*>(widget);
    const qreal ratio = grid ? grid->picture_ratio() : 1.0;
    // Its own size may fall between pixels (an odd number of pixels at
    // ratio 2): kept exact, and placed on whole pixels of the screen.
    const QSizeF own = QSizeF(sizes.first()) / ratio;
    if (own.isEmpty()) {
        return;
    }
    const QSizeF room = opt.decorationSize;
    // Larger than the icon area (a turned page): fitted into it.
    const QSizeF picture = own.width() > room.width() || own.height() > room.height()
        ? own.scaled(room, Qt::KeepAspectRatio)
        : own;
    const QRect decoration = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
    QRectF frame(QPointF(0, 0), picture);
    frame.moveCenter(QRectF(decoration).center());
    frame.moveBottom(decoration.bottom() + 1.0);
    frame.moveTopLeft(QPointF(std::round(frame.left() * ratio), std::round(frame.top() * ratio)) / ratio);
    const QIcon::Mode mode = !(opt.state & QStyle::State_Enabled) ? QIcon::Disabled
        : (opt.state & QStyle::State_Selected)                    ? QIcon::Selected
                                                                  : QIcon::Normal;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame first: on a high-resolution screen its line is wider
    // than one pixel and would cover the picture's edge.
    painter->setPen(QColor(0x9a, 0xa4, 0xae));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame.toRect().adjusted(-1, -1, 0, 0));
    painter->drawPixmap(frame, icon.pixmap(own.toSize(), ratio, mode), QRectF(QPointF(0, 0), QSizeF(sizes.first())));
    painter->restore();
}
