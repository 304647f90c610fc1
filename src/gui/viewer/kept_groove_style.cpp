// KeptGrooveStyle: the groove of a scroll bar painted once a size and state
// and kept in the pixmap cache; the slider and arrows painted over it.

#include "gui/viewer/kept_groove_style.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOptionSlider>

// Draws a scroll bar in two layers: a groove pixmap looked up in QPixmapCache and painted by the
// wrapped style only on a miss, then the slider and arrows drawn from the caller's option. The
// constructor wraps a new style made under the application style's name; the proxy owns that
// instance, so the application's own stays untouched.
KeptGrooveStyle::KeptGrooveStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

void KeptGrooveStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || (bar->state & State_Sunken) || bar->rect.isEmpty()) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    // Over the groove the style paints the slider, then the arrows.
    const SubControls moving = SC_ScrollBarSlider | SC_ScrollBarAddLine | SC_ScrollBarSubLine;
    QStyleOptionSlider still = *bar;
    still.subControls &= ~moving;
    // Moved to the origin to suit the pixmap's own coordinates; the key holds no position, so
    // equal bars in different places share one pixmap.
    still.rect = QRect(QPoint(0, 0), bar->rect.size());
    const QString key = QStringLiteral("quillfern_groove_%1x%2_%3_%4_%5_%6_%7_%8")
                            .arg(still.rect.width())
                            .arg(still.rect.height())
                            .arg(ratio)
                            .arg(int(still.state))
                            .arg(int(still.subControls))
                            .arg(int(still.activeSubControls))
                            .arg(int(still.orientation))
                            .arg(still.palette.cacheKey());
    QPixmap groove;
    if (!QPixmapCache::find(key, &groove)) {
        // Device pixels: a 16x400 bar at ratio 1.5 gets 24x600, and the ratio set next lets the
        // style go on drawing in logical units.
        groove = QPixmap(still.rect.size() * ratio);
        groove.setDevicePixelRatio(ratio);
        groove.fill(Qt::transparent);
        QPainter onto(&groove);
        QProxyStyle::drawComplexControl(control, &still, &onto, widget);
        onto.end();
        QPixmapCache::insert(key, groove);
    }
    painter->drawPixmap(bar->rect.topLeft(), groove);
    for (const SubControls part : {SubControls(SC_ScrollBarSlider), SC_ScrollBarAddLine | SC_ScrollBarSubLine}) {
        QStyleOptionSlider over = *bar;
        over.subControls = bar->subControls & part;
        // A part the caller did not ask for leaves SC_None and is skipped.
        if (over.subControls != SC_None) {
            QProxyStyle::drawComplexControl(control, &over, painter, widget);
        }
    }
}
