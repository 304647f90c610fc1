// A page's picture: the part of the rendering under what is exposed, white
// where there is none yet, and the marks of found and selected text over it.

#include "gui/viewer/page_picture.h"

#include "gui/viewer/page_column.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTransform>

PagePicture::PagePicture(PageColumn* column, int index)
    : QLabel(column)
    , m_column(column)
    , m_index(index)
{
    // The column takes the mouse: selecting goes across pages.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Paints every pixel it covers (a blank sheet until drawn), so that
    // nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PagePicture::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    const QPixmap picture = pixmap();
    QRectF target;
    if (!picture.isNull()) {
        // The picture's pixels under the exposed part, at the picture's own
        // ratio: one pixel a device pixel unless the page was held to the budget.
        const double ratio = picture.devicePixelRatio();
        const QRectF source = QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio)
                                  .intersected(QRectF(QPointF(0, 0), picture.size()));
        target = QRectF(source.topLeft() / ratio, source.size() / ratio);
        if (!target.contains(QRectF(exposed))) {
            painter.fillRect(exposed, Qt::white);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, picture, source);
    } else {
        painter.fillRect(exposed, Qt::white);
    }

    const std::vector<std::pair<QRectF, bool>> found = m_column->marks(m_index);
    const std::vector<QRectF> selected = m_column->highlights(m_index);
    const QTransform to_label = m_column->page_transform(m_index) * QTransform::fromTranslate(-x(), -y());
    painter.setPen(Qt::NoPen);
    for (const auto& [rect, current] : found) {
        painter.setBrush(current ? QColor(0xff, 0x8c, 0x00, 150) : QColor(0xff, 0xd6, 0x00, 90));
        painter.drawRect(to_label.mapRect(rect));
    }
    if (!selected.empty()) {
        painter.setBrush(QColor(0x1e, 0x78, 0xd7, 80));
        for (const QRectF& rect : selected) {
            painter.drawRect(to_label.mapRect(rect));
        }
    }
}
