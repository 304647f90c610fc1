/*
 * Checks a colour-picking button and a date stamp preview through their public calls, the signal
 * the button emits and the pixels the preview paints. The button cases compare its colour, text
 * and style sheet, then drive its modal dialog from a timer. The preview cases first check the
 * computed layout for a 300 × 230 area, then render a widget of that size to an image and look for
 * red and white pixels at the positions this layout gives. A change to the layout's geometry
 * therefore also moves the pixel positions written out in the painting checks.
 */
#include "gui/stamps/date_stamp_widgets.h"

#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

using date_stamps::ColorButton;
using json_format::Json;

class TestDateStampWidgets : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data before the slot of the same name, then calls that slot
    // once for each row. The two names must stay paired, and the column names must match those
    // given to QFETCH.
    void color_button_shows_colour_data();
    void color_button_shows_colour();
    void set_color_takes_only_valid_colours();
    void clicking_picks_a_colour_data();
    void clicking_picks_a_colour();
    void preview_layout_data();
    void preview_layout();
    void preview_paints_circle_and_lines();
    void empty_preview_shows_placeholder();
    void set_data_keeps_a_copy();
};

namespace {

bool is_white(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

// Clearly the stamp colour #d32f2f: red well above green and blue.
bool is_stamp_red(QRgb pixel)
{
    // Light edge pixels do not count: #d32f2f blended half and half with white gives about (233,
    // 151, 151), which fails the green and blue limits.
    return qRed(pixel) > 150 && qGreen(pixel) < 150 && qBlue(pixel) < 150;
}

QImage paint(DateStampPreview& preview)
{
    // The image has the widget's size, so image coordinates are widget coordinates.
    QImage image(preview.size(), QImage::Format_RGB32);
    // Black makes gaps visible: a pixel that render() leaves untouched fails is_white().
    image.fill(Qt::black);
    preview.render(&image);
    return image;
}

} // namespace

void TestDateStampWidgets::color_button_shows_colour_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text_color");
    // Lightness is (largest + smallest channel) / 2, here (211 + 47) / 2 = 129. The rows pin the
    // switch of text colour between 129 (white text) and 130 (dark text). Yellow gets white text
    // although it looks bright, since (255 + 0) / 2 = 127.
    QTest::newRow("stamp red, lightness 129") << "#d32f2f" << "#d32f2f" << "#ffffff";
    QTest::newRow("white") << "#ffffff" << "#ffffff" << "#111111";
    QTest::newRow("upper-case digits") << "#1976D2" << "#1976d2" << "#ffffff";
    QTest::newRow("lightness 130") << "#828282" << "#828282" << "#111111";
    QTest::newRow("lightness 129 grey") << "#818181" << "#818181" << "#ffffff";
    QTest::newRow("named colour, lightness 127") << "yellow" << "#ffff00" << "#ffffff";
    QTest::newRow("invalid gives the default") << "nonsense" << "#d32f2f" << "#ffffff";
}

void TestDateStampWidgets::color_button_shows_colour()
{
    QFETCH(QString, initial);
    QFETCH(QString, name);
    QFETCH(QString, text_color);
    ColorButton button(initial);
    QCOMPARE(button.color().name(), name);
    QCOMPARE(button.text(), name);
    QCOMPARE(button.styleSheet(),
             QStringLiteral("background:%1;color:%2;border:1px solid #777;padding:5px;border-radius:4px;")
                 .arg(name, text_color));
}

void TestDateStampWidgets::set_color_takes_only_valid_colours()
{
    ColorButton button;
    QCOMPARE(button.text(), QStringLiteral("#d32f2f"));
    QSignalSpy changed(&button, &ColorButton::color_changed);
    button.set_color("#FFFFFF");
    QCOMPARE(button.text(), QStringLiteral("#ffffff"));
    QVERIFY(button.styleSheet().contains("color:#111111;"));
    // Five hex digits are not a form QColor accepts, so the previous white has to stay.
    button.set_color("#12345");
    QCOMPARE(button.text(), QStringLiteral("#ffffff"));
    button.set_color("");
    QCOMPARE(button.color().name(), QStringLiteral("#ffffff"));
    // Setting a colour from code is silent, even when it changes the colour; the signal is
    // expected after a choice in the dialog.
    QCOMPARE(changed.count(), 0);
}

void TestDateStampWidgets::clicking_picks_a_colour_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("emitted");
    QTest::newRow("chosen") << true << "#ffeeaa" << 1;
    QTest::newRow("cancelled") << false << "#d32f2f" << 0;
}

void TestDateStampWidgets::clicking_picks_a_colour()
{
    QFETCH(bool, accept);
    QFETCH(QString, shown);
    QFETCH(int, emitted);
    ColorButton button;
    QSignalSpy changed(&button, &ColorButton::color_changed);
    QString title;
    QColor start;
    auto* timer = new QTimer(&button);
    timer->setInterval(5);
    // click() does not return while the modal dialog is open, so the dialog has to be answered
    // from inside its event loop. The timer is started before the click and polls until the dialog
    // is the active modal widget.
    connect(timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            // Stopping first keeps a later tick from answering the dialog again.
            timer->stop();
            title = dialog->windowTitle();
            // Must be read before setCurrentColor() replaces the colour the dialog opened with.
            start = dialog->currentColor();
            // Set in the cancelled case too, which shows that a rejected dialog's colour is
            // ignored.
            dialog->setCurrentColor(QColor("#FFEEAA"));
            accept ? dialog->accept() : dialog->reject();
        }
    });
    timer->start();
    button.click();
    QCOMPARE(title, QStringLiteral("日付印の色"));
    QCOMPARE(start.name(), QStringLiteral("#d32f2f"));
    QCOMPARE(button.text(), shown);
    QCOMPARE(changed.count(), emitted);
    if (emitted) {
        QCOMPARE(changed.first().first().toString(), shown);
        QVERIFY(button.styleSheet().contains("color:#111111;"));
    }
}

void TestDateStampWidgets::preview_layout_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("top_points");
    QTest::addColumn<int>("text_points");
    QTest::addColumn<double>("pen_width");
    QTest::addColumn<QString>("color");
    // 1.5 × the default line width 1.3 is below 2: drawn at 2.
    QTest::newRow("font 6") << R"({"font_size": 6})" << 8 << 7 << 2.0 << "#d32f2f";
    // Expected sizes are the font size plus 2 for the top text and the font size itself for the
    // other, with floors of 8 and 7: 14 gives 16 and 14, while 5 gives 8 and 7.
    QTest::newRow("font 14") << R"({"font_size": 14})" << 16 << 14 << 2.0 << "#d32f2f";
    QTest::newRow("defaults") << R"({"name": "x"})" << 12 << 10 << 2.0 << "#d32f2f";
    // The fraction is cut off, not rounded: 11 would give 13 and 11.
    QTest::newRow("font as whole number") << R"({"font_size": 10.9})" << 12 << 10 << 2.0 << "#d32f2f";
    QTest::newRow("font 5") << R"({"font_size": 5})" << 8 << 7 << 2.0 << "#d32f2f";
    QTest::newRow("wide line") << R"({"line_width": 4.0, "color": "#1976d2"})" << 12 << 10 << 6.0 << "#1976d2";
    QTest::newRow("line 2") << R"({"line_width": 2})" << 12 << 10 << 3.0 << "#d32f2f";
    // Each unusable value falls back to its own default, so the result equals the "defaults" row.
    QTest::newRow("values of the wrong type") << R"({"line_width": "x", "font_size": [], "color": 5})" << 12 << 10
                                              << 2.0 << "#d32f2f";
}

void TestDateStampWidgets::preview_layout()
{
    QFETCH(QString, record);
    QFETCH(int, top_points);
    QFETCH(int, text_points);
    QFETCH(double, pen_width);
    QFETCH(QString, color);
    const DateStampPreviewLayout layout = DateStampPreview::layout_for(QSizeF(300, 230), Json::parse(record.toStdString()));
    QCOMPARE(layout.top_point_size, top_points);
    QCOMPARE(layout.text_point_size, text_points);
    QCOMPARE(layout.pen_width, pen_width);
    QCOMPARE(layout.color.name(), color);
    // The square is centred: (300 − 196) / 2 = 52 and (230 − 196) / 2 = 17.
    QCOMPARE(layout.square, QRectF(52, 17, 196, 196));
    // The lines fall at 83.64 and 146.36, which the painting check looks for in pixel rows 84 and
    // 146.
    QCOMPARE(layout.y1, 17 + 0.34 * 196);
    QCOMPARE(layout.y2, 17 + 0.66 * 196);
}

void TestDateStampWidgets::preview_paints_circle_and_lines()
{
    DateStampPreview preview;
    QCOMPARE(preview.minimumSize(), QSize(230, 230));
    preview.resize(300, 230);
    preview.set_data(Json::parse(R"({"top_text": "受付", "bottom_text": "事務局", "color": "#d32f2f",
                                     "line_width": 1.3, "font_size": 10})"),
                     "26.7.11");
    const QImage image = paint(preview);
    QVERIFY(is_white(image.pixel(0, 0)));

    // Circle: diameter 196, centred at (150, 115). Scan the row and the column
    // through the centre for the outermost stamp-coloured pixels.
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (is_stamp_red(image.pixel(x, 115))) {
            right = x;
            if (left < 0) {
                left = x;
            }
        }
    }
    for (int y = 0; y < image.height(); ++y) {
        if (is_stamp_red(image.pixel(150, y))) {
            bottom = y;
            if (top < 0) {
                top = y;
            }
        }
    }
    // The circle's edge is at x = 52 and the pen is 2 wide, so the stroke starts near 51. If no
    // red was found, left is still −1 and fails here.
    QVERIFY2(left >= 50 && left <= 52, qPrintable(QString::number(left)));
    QVERIFY2(right >= 247 && right <= 249, qPrintable(QString::number(right)));
    QVERIFY2(top >= 15 && top <= 17, qPrintable(QString::number(top)));
    QVERIFY2(bottom >= 212 && bottom <= 214, qPrintable(QString::number(bottom)));
    QVERIFY(qAbs((left + right) / 2.0 - 150.0) <= 1.0);
    QVERIFY(qAbs((right - left) - 196) <= 2);

    // The two lines run across the whole square, past the circle, and no further.
    for (const int y : {84, 146}) {
        // At these rows the circle spans only about x = 57 to 243, so red at 54 and 246 can come
        // only from the lines.
        QVERIFY2(is_stamp_red(image.pixel(54, y)), qPrintable(QString::number(y)));
        QVERIFY2(is_stamp_red(image.pixel(246, y)), qPrintable(QString::number(y)));
        QVERIFY(is_white(image.pixel(45, y)));
        QVERIFY(is_white(image.pixel(255, y)));
    }
    // Outside the square everything is white.
    QVERIFY(is_white(image.pixel(150, 8)));
    QVERIFY(is_white(image.pixel(150, 222)));
    QVERIFY(is_white(image.pixel(30, 115)));

    // Text is drawn in each band in the stamp colour.
    const auto band_has_red = [&](int y_from, int y_to) {
        for (int y = y_from; y < y_to; ++y) {
            // The scanned boxes lie inside the circle and clear of both lines, so red found there
            // must be text.
            for (int x = 110; x < 190; ++x) {
                if (is_stamp_red(image.pixel(x, y))) {
                    return true;
                }
            }
        }
        return false;
    };
    QVERIFY(band_has_red(40, 80));
    QVERIFY(band_has_red(95, 135));
    QVERIFY(band_has_red(150, 190));
}

void TestDateStampWidgets::empty_preview_shows_placeholder()
{
    DateStampPreview preview;
    preview.resize(300, 230);
    const QImage image = paint(preview);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(!is_stamp_red(pixel));
            if (!is_white(pixel)) {
                ++dark;
                // The placeholder text sits in the middle.
                QVERIFY(x > 80 && x < 220 && y > 90 && y < 140);
            }
        }
    }
    // Guards against a blank image, which would pass the checks in the loop.
    QVERIFY(dark > 20);
}

void TestDateStampWidgets::set_data_keeps_a_copy()
{
    DateStampPreview preview;
    QVERIFY(preview.template_record().empty());
    QVERIFY(preview.date_text().isEmpty());
    Json record = Json::parse(R"({"top_text": "承認"})");
    preview.set_data(record, "9.1.5");
    // Changing the caller's record after set_data() would show up in the preview if it held a
    // reference.
    record["top_text"] = "変更";
    QCOMPARE(json_format::text_value(preview.template_record(), "top_text"), QStringLiteral("承認"));
    QCOMPARE(preview.date_text(), QStringLiteral("9.1.5"));
}

// Creates the QApplication that widgets need before they can be constructed.
QTEST_MAIN(TestDateStampWidgets)
#include "test_date_stamp_widgets.moc"
