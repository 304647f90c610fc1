#pragma once

// KeptGrooveStyle: the application's style, with a scroll bar's groove kept
// painted between paints.

#include <QProxyStyle>

// Paints a scroll bar as the application's style does, pixel for pixel, but
// the groove (all but the slider and the arrows) is painted once for each
// size and state and kept: Fusion fills it with gradients that Qt spreads
// over threads, which costs more than drawing a page when the bar is painted
// at every step of a scroll. The slider and then the arrows are painted over
// it; a bar with a part held down is painted whole.
class KeptGrooveStyle : public QProxyStyle {
    Q_OBJECT
public:
    KeptGrooveStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};
