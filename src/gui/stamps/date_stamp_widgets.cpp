/*
 * Provides a button for choosing a stamp colour and a widget that draws a small picture of a
 * stamp. The button holds one colour, shows it as its own background and signals when the user
 * picks one in the dialog. The preview stores a copy of a template record with the date text and
 * schedules a repaint; painting then asks the static layout function for geometry, pen and font
 * sizes and draws from them. The button's constructor and the layout function both replace an
 * invalid colour with the default stamp colour.
 */
#include "gui/stamps/date_stamp_widgets.h"

#include "gui/widgets/dialogs.h"

#include <QPainter>

#include <algorithm>

namespace date_stamps {

ColorButton::ColorButton(const QString& color, QWidget* parent)
    : QPushButton(parent)
    , m_color(QColor::isValidColor(color) ? QColor(color) : QColor(QString::fromUtf8(DEFAULT_STAMP_COLOR)))
{
    connect(this, &QPushButton::clicked, this, &ColorButton::_choose);
    _refresh();
}

void ColorButton::set_color(const QString& value)
{
    if (QColor::isValidColor(value)) {
        m_color = QColor(value);
    }
    _refresh();
}

QString ColorButton::text_color_for(const QColor& color)
{
    // Lightness runs from 0 to 255. Pure red comes to about 128 and gets white text; white, at
    // 255, gets the dark text.
    return color.lightness() < 130 ? QStringLiteral("#ffffff") : QStringLiteral("#111111");
}

void ColorButton::_choose()
{
    const std::optional<QColor> chosen = dialog::get_color(this, QStringLiteral("日付印の色"), m_color);
    if (!chosen) {
        return;
    }
    // A cancelled dialog has returned above without a signal; picking the colour already shown
    // still sends one.
    m_color = *chosen;
    _refresh();
    emit color_changed(m_color.name());
}

void ColorButton::_refresh()
{
    const QString name = m_color.name();
    setText(name);
    setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid #777;padding:5px;border-radius:4px;")
                      .arg(name, text_color_for(m_color)));
}

} // namespace date_stamps

DateStampPreview::DateStampPreview(QWidget* parent)
    : QWidget(parent)
    , m_template(DateStampTemplate::object())
{
    setMinimumSize(230, 230);
}

void DateStampPreview::set_data(const DateStampTemplate& stamp_template, const QString& date_text)
{
    m_template = stamp_template;
    m_date_text = date_text;
    update();
}

DateStampPreviewLayout DateStampPreview::layout_for(const QSizeF& size, const DateStampTemplate& stamp_template)
{
    DateStampPreviewLayout layout;
    // Leaves 17 pixels free at each end of the shorter dimension. At 230 by 230 the square is 196
    // wide and starts at 17, with the lines at about 83.6 and 146.4. The minimum size set in the
    // constructor keeps the side positive for the widget itself.
    const double side = std::min(size.width(), size.height()) - 34.0;
    const double left = (size.width() - side) / 2.0;
    const double top = (size.height() - side) / 2.0;
    layout.square = QRectF(left, top, side, side);
    layout.y1 = top + 0.34 * side;
    layout.y2 = top + 0.66 * side;

    const QString color = json_format::text_value(stamp_template, "color", QString::fromUtf8(DEFAULT_STAMP_COLOR));
    layout.color = QColor::isValidColor(color) ? QColor(color) : QColor(QString::fromUtf8(DEFAULT_STAMP_COLOR));
    layout.pen_width =
        std::max(2.0, 1.5 * json_format::real_value(stamp_template, "line_width", DEFAULT_STAMP_LINE_WIDTH));
    const int font_size = json_format::int_value(stamp_template, "font_size", DEFAULT_STAMP_FONT_SIZE);
    // A font size of 5 gives 8 for the upper text and 7 for the others; the floors keep both above
    // zero, which setPointSize() requires.
    layout.top_point_size = std::max(8, font_size + 2);
    layout.text_point_size = std::max(7, font_size);
    return layout;
}

void DateStampPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(QStringLiteral("#ffffff")));

    // A fresh widget holds an empty record, so the placeholder shows until set_data() brings one
    // with content.
    if (!m_template.is_object() || m_template.empty()) {
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("プレビュー"));
        return;
    }

    const DateStampPreviewLayout layout = layout_for(QSizeF(size()), m_template);
    const QRectF& square = layout.square;
    painter.setPen(QPen(layout.color, layout.pen_width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square);
    painter.drawLine(QPointF(square.left(), layout.y1), QPointF(square.right(), layout.y1));
    painter.drawLine(QPointF(square.left(), layout.y2), QPointF(square.right(), layout.y2));

    // Text is drawn with the pen set above, so it shares the colour of the circle and lines.
    QFont text_font = font();
    text_font.setBold(true);
    text_font.setPointSize(layout.top_point_size);
    painter.setFont(text_font);
    painter.drawText(QRectF(square.left(), square.top(), square.width(), layout.y1 - square.top()), Qt::AlignCenter,
                     json_format::text_value(m_template, "top_text"));

    text_font.setBold(false);
    text_font.setPointSize(layout.text_point_size);
    painter.setFont(text_font);
    painter.drawText(QRectF(square.left(), layout.y1, square.width(), layout.y2 - layout.y1), Qt::AlignCenter,
                     m_date_text);

    text_font.setBold(true);
    painter.setFont(text_font);
    painter.drawText(QRectF(square.left(), layout.y2, square.width(), square.bottom() - layout.y2), Qt::AlignCenter,
                     json_format::text_value(m_template, "bottom_text"));
}
