#pragma once

#include "core/date_stamp_templates.h"

#include <QColor>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace date_stamps {

// Shows one colour as its #rrggbb name on that colour and picks a new one.
// (In a namespace: the headings dialog has a colour button of its own.)
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color = QString::fromUtf8(DEFAULT_STAMP_COLOR), QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    // Takes `value` when it names a valid colour; emits nothing.
    void set_color(const QString& value);

    // "#ffffff" on colours whose HSL lightness is below 130, else "#111111".
    static QString text_color_for(const QColor& color);

signals:
    void color_changed(const QString& color);

private:
    void _choose();
    void _refresh();

    QColor m_color;
};

} // namespace date_stamps

// Where the parts of a stamp go in a preview of a given size.
struct DateStampPreviewLayout {
    QRectF square;  // the circle is inscribed in it; the lines span it
    double y1 = 0.0;  // upper line
    double y2 = 0.0;  // lower line
    QColor color;
    double pen_width = 0.0;
    int top_point_size = 0;   // bold, upper band
    int text_point_size = 0;  // date (regular) and lower band (bold)
};

// Paints one stamp from a template or instance record and a date text.
class DateStampPreview : public QWidget {
    Q_OBJECT
public:
    explicit DateStampPreview(QWidget* parent = nullptr);

    // Keeps a copy of the record and the text and repaints.
    void set_data(const DateStampTemplate& stamp_template, const QString& date_text);

    const DateStampTemplate& template_record() const { return m_template; }
    const QString& date_text() const { return m_date_text; }

    static DateStampPreviewLayout layout_for(const QSizeF& size, const DateStampTemplate& stamp_template);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DateStampTemplate m_template;
    QString m_date_text;
};
