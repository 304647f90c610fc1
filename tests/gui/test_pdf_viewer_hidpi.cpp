// The viewer on a screen of two device pixels a point: pages are rendered at
// the screen's resolution, within the same pixel budget per picture.

#include "gui/viewer/pdf_viewer.h"

#include "core/pdf_engine.h"
#include "gui/viewer/page_column.h"
#include "support/pdf_fixtures.h"
#include "support/recording_message_boxes.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

class TestPdfViewerHidpi : public QObject {
    Q_OBJECT

private slots:
    void pages_render_at_the_screen_resolution_data();
    void pages_render_at_the_screen_resolution();

private:
    QTemporaryDir m_dir;
};

void TestPdfViewerHidpi::pages_render_at_the_screen_resolution_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<int>("turn");
    QTest::addColumn<QSize>("shown");  // device-independent pixels at the zoom of 1.2
    QTest::addColumn<bool>("limited"); // held to the pixel budget

    QTest::newRow("A4") << pdf_fixtures::A4 << 0 << QSize(714, 1011) << false;
    QTest::newRow("A4 turned") << pdf_fixtures::A4 << 90 << QSize(1011, 714) << false;
    QTest::newRow("giant page") << QSizeF(14400, 14400) << 0 << QSize(17280, 17280) << true;
}

void TestPdfViewerHidpi::pages_render_at_the_screen_resolution()
{
    QFETCH(QSizeF, page);
    QFETCH(int, turn);
    QFETCH(QSize, shown);
    QFETCH(bool, limited);

    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    const QString file = m_dir.filePath(QStringLiteral("page.pdf"));
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{page, 0, "Sharp"}};
    pdf_fixtures::write_pdf(file, fixture);
    RecordingMessageBoxes boxes;
    PdfViewer viewer(file);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.rotate_view(turn);

    const QPixmap pixmap = viewer.label->pixmap();
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), shown);
    QCOMPARE(viewer.label->size(), shown);
    const qint64 pixels = qint64(pixmap.width()) * pixmap.height();
    QVERIFY2(pixels <= RENDER_PIXEL_BUDGET, qPrintable(QString::number(pixels)));
    if (limited) {
        QVERIFY(pixmap.devicePixelRatio() < 2.0);
        QVERIFY(pixels > RENDER_PIXEL_BUDGET * 9 / 10);
        return;
    }
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    // The same as a render at twice the zoom.
    PdfDocument doc = PdfDocument::open(file);
    QImage expected = doc.render_page(0, 2 * PdfViewer::INITIAL_ZOOM).convertToFormat(QImage::Format_RGB888);
    expected = expected.transformed(QTransform().rotate(turn));
    QCOMPARE(pixmap.size(), expected.size());
    QVERIFY(qAbs(pixmap.width() - 2 * shown.width()) <= 1 && qAbs(pixmap.height() - 2 * shown.height()) <= 1);
    QImage actual = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    actual.setDevicePixelRatio(1.0);
    QCOMPARE(actual, expected);
    // And painted on screen pixel for pixel.
    QImage painted = viewer.label->grab(QRect(0, 0, 300, 300)).toImage().convertToFormat(QImage::Format_RGB888);
    painted.setDevicePixelRatio(1.0);
    QCOMPARE(painted, expected.copy(0, 0, 600, 600));
}

int main(int argc, char** argv)
{
    // Before the application exists: the offscreen screen then has a device
    // pixel ratio of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestPdfViewerHidpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_pdf_viewer_hidpi.moc"
