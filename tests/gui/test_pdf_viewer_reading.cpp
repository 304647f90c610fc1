// The viewer as a reader uses it: continuous pages, paging keys, zoom keys and
// fits, the page field, the thumbnails sidebar and the turned view.

#include "gui/viewer/pdf_viewer.h"

#include "core/pdf_engine.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/page_grid.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/bulk_pdf_fixtures.h"
#include "support/pdf_builders.h"
#include "support/pdf_fixtures.h"
#include "support/recording_message_boxes.h"

#include <QAction>
#include <QClipboard>
#include <QProcess>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

namespace {

// Looks a command up by the text on its button, so renaming a button in the ribbon breaks the
// tests that press it. Gives null when no button carries that text.
QAction* ribbon_action(PdfViewer& viewer, const QString& text)
{
    for (QToolButton* button : viewer.ribbon->findChildren<QToolButton*>()) {
        if (button->defaultAction() && button->defaultAction()->text() == text) {
            return button->defaultAction();
        }
    }
    return nullptr;
}

// Triggers the action directly instead of clicking its button, so the button's place in the window
// does not matter. An unknown text fails the test, but returns only from this helper.
void press(PdfViewer& viewer, const QString& text)
{
    QAction* action = ribbon_action(viewer, text);
    QVERIFY2(action, qPrintable(text));
    action->trigger();
}

// A viewer on screen and active, as a reader has it, at `size`.
std::unique_ptr<PdfViewer> shown_viewer(const QString& file, QSize size = QSize(1150, 820))
{
    auto viewer = std::make_unique<PdfViewer>(file);
    viewer->resize(size);
    viewer->show();
    viewer->activateWindow();
    if (!QTest::qWaitForWindowActive(viewer.get())) {
        return nullptr;
    }
    // Paging and zoom keys are meant for the pages; a test that types into the page field moves
    // the focus there itself.
    viewer->scroll_area->setFocus();
    return viewer;
}

QScrollBar* vertical(PdfViewer& viewer)
{
    return viewer.scroll_area->verticalScrollBar();
}

// Where the view's top is relative to the current page's top: the column's
// gap when the page is shown from its top.
int view_above_page(PdfViewer& viewer)
{
    // In pixels of the column. The value shrinks as the reader scrolls down and turns negative
    // once the page's top edge has left the view.
    return viewer.pages->page_rect(viewer.page()).top() - vertical(viewer)->value();
}

// Both this and rendered() convert to the same format, because images of different formats do not
// compare equal even when they look the same.
QImage picture(const QLabel* label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

// Opens the file anew instead of asking the viewer, so the expected picture does not depend on the
// viewer's state. The turn is applied to the finished image, on top of whatever rotation the page
// itself carries.
QImage rendered(const QString& file, int page, double zoom, int turn = 0)
{
    PdfDocument doc = PdfDocument::open(file);
    QImage image = doc.render_page(page, zoom).convertToFormat(QImage::Format_RGB888);
    return turn == 0 ? image : image.transformed(QTransform().rotate(turn));
}

// Lets the column draw what is in view.
bool wait_for_pictures(PdfViewer& viewer)
{
    // Events are processed while waiting, which lets pending pictures be drawn. The result is
    // false if some are still pending after five seconds.
    return QTest::qWaitFor([&] { return !viewer.pages->rendering_pending(); }, 5000);
}

// The page of every label of the column that holds a picture and is in view,
// checked against a render of that page.
void check_pictures_in_view(PdfViewer& viewer, const QString& file)
{
    // Both ends are included in the range.
    const auto [first, last] = viewer.pages->visible_pages();
    for (QLabel* label : viewer.pages->findChildren<QLabel*>()) {
        const int page = viewer.pages->page_of(label);
        // The column also keeps labels for pages just outside the view, whose pictures are not
        // checked here.
        if (page < first || page > last || !label->isVisible()) {
            continue;
        }
        QVERIFY2(!label->pixmap().isNull(), qPrintable(QString::number(page)));
        QCOMPARE(label->geometry(), viewer.pages->page_rect(page));
        // Rendered without a turn, so this check fits only a view that has not been rotated.
        QCOMPARE(picture(label), rendered(file, page, viewer.zoom()));
    }
}

void wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(target->width() / 2.0, 40);
    // The pixel delta is left empty, so only the angle delta speaks; 120 is one notch of an
    // ordinary wheel. The event is handled before sendEvent() returns, which is why it can live on
    // the stack.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// pdftotext's text of the whole file, pages run together, without the
// closing line end; nothing when pdftotext is missing or fails.
std::optional<QString> pdftotext(const QString& file)
{
    QProcess process;
    // The closing "-" makes the tool write to standard output instead of a file beside the
    // document.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    // A program that could not be started also ends up here, since waiting for it fails.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    // The tool ends each page with a form feed. These go first: the file's text ends with one, and
    // the loop below would otherwise stop before reaching the line ends in front of it.
    QString text = QString::fromUtf8(process.readAllStandardOutput()).remove(QLatin1Char('\f'));
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

// Where character `index` of `page` is drawn, in the column.
QPoint at_character(PdfViewer& viewer, const QString& file, int page, int index)
{
    // The index counts characters of the page's text, line ends included, since boxes and text run
    // parallel. The transform takes the point from page coordinates to the column at the current
    // zoom and turn, so it must be computed after those are set.
    const PdfPageText text = PdfDocument::open(file).page(page).text();
    return viewer.pages->page_transform(page).map(text.boxes.at(size_t(index)).center()).toPoint();
}

// The index of the last character of a page that is not a line end.
int last_character(const QString& file, int page)
{
    const QString text = PdfDocument::open(file).page(page).text().text;
    // For "ab\n\n" the index goes from 3 down to 1, the place of "b".
    int index = int(text.size()) - 1;
    while (index > 0 && text[index] == QLatin1Char('\n')) {
        --index;
    }
    return index;
}

} // namespace

// Page numbers passed to and read from the viewer count from 0, while its labels and page field
// show them from 1; the tests convert between the two. Each test writes its own document, opens it
// in a shown viewer, acts through buttons, keys or the mouse, and compares what is on screen with
// a separate render of the file.
class TestPdfViewerReading : public QObject {
    Q_OBJECT

private slots:
    void paging_shows_the_page_from_its_top_data();
    void paging_shows_the_page_from_its_top();
    void view_changes_keep_the_page_being_read_data();
    void view_changes_keep_the_page_being_read();
    void scrolling_follows_the_pages_in_order_data();
    void scrolling_follows_the_pages_in_order();
    void pictures_stay_near_the_view();
    void zoom_keys_and_wheel_data();
    void zoom_keys_and_wheel();
    void fits_follow_the_window_data();
    void fits_follow_the_window();
    void page_field_jumps_data();
    void page_field_jumps();
    void thumbnails_mark_and_jump();
    void turned_view_is_never_written_data();
    void turned_view_is_never_written();
    void dragging_selects_and_ctrl_c_copies_data();
    void dragging_selects_and_ctrl_c_copies();
    void a_click_clears_the_selection();

private:
    // One directory serves the whole run. Tests use different file names, and a further data row
    // writes its document over that of the row before.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

void TestPdfViewerReading::paging_shows_the_page_from_its_top_data()
{
    QTest::addColumn<int>("scrolled_into"); // the reader scrolled into the middle of this page first; -1 not
    QTest::addColumn<bool>("in_field");     // the keys go to the page field
    QTest::addColumn<QList<int>>("keys");   // keys, or 0 for "次" and -1 for "前"
    QTest::addColumn<int>("page");

    using K = QList<int>;
    QTest::newRow("PageDown") << -1 << false << K{Qt::Key_PageDown} << 1;
    QTest::newRow("three →") << -1 << false << K{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << 3;
    // With 12 pages the last has index 11.
    QTest::newRow("End") << -1 << false << K{Qt::Key_End} << 11;
    QTest::newRow("End, PageUp") << -1 << false << K{Qt::Key_End, Qt::Key_PageUp} << 10;
    QTest::newRow("End, ←, ←") << -1 << false << K{Qt::Key_End, Qt::Key_Left, Qt::Key_Left} << 9;
    QTest::newRow("End, Home") << -1 << false << K{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("← on the first page") << -1 << false << K{Qt::Key_Left} << 0;
    // Round brackets make a list of 14 equal keys; braces would make a list of two. Eleven presses
    // reach the last page and the other three must leave it there.
    QTest::newRow("PageDown past the end") << -1 << false << K(14, Qt::Key_PageDown) << 11;
    QTest::newRow("次 button") << -1 << false << K{0, 0} << 2;
    // Three steps forward and one back end on index 2.
    QTest::newRow("次 then 前") << -1 << false << K{0, 0, 0, -1} << 2;
    QTest::newRow("PageDown from the middle of a page") << 4 << false << K{Qt::Key_PageDown} << 5;
    // "前" goes to the page before, not to the top of the page being read.
    QTest::newRow("前 from the middle of a page") << 4 << false << K{-1} << 3;
    QTest::newRow("次 from the middle of a page") << 4 << false << K{0} << 5;
    QTest::newRow("editing keys stay in the page field")
        << -1 << true << K{Qt::Key_End, Qt::Key_Right, Qt::Key_Home, Qt::Key_Left} << 0;
}

void TestPdfViewerReading::paging_shows_the_page_from_its_top()
{
    QFETCH(int, scrolled_into);
    QFETCH(bool, in_field);
    QFETCH(QList<int>, keys);
    QFETCH(int, page);

    const QString file = pdf_fixtures::write_labelled_pdf(path("paging.pdf"), "Doc", 12);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    if (scrolled_into >= 0) {
        const QRect rect = viewer->pages->page_rect(scrolled_into);
        // Puts the middle of the page a quarter of the way down the view. The page's top is then
        // well out of sight, and the check below makes sure this page counts as the current one.
        vertical(*viewer)->setValue(rect.top() + rect.height() / 2 - viewer->scroll_area->viewport()->height() / 4);
        QCOMPARE(viewer->page(), scrolled_into);
    }
    QWidget* target = viewer->scroll_area;
    if (in_field) {
        viewer->page_field->setFocus();
        // End, Home and the arrows move the cursor in a text field, so here they must not turn
        // pages.
        target = viewer->page_field;
    }
    for (int key : keys) {
        // 0 and -1 stand for the two ribbon buttons, so those can be mixed with keys in one
        // sequence.
        if (key == 0) {
            press(*viewer, "次");
        } else if (key == -1) {
            press(*viewer, "前");
        } else {
            QTest::keyClick(target, Qt::Key(key));
        }
    }
    QCOMPARE(viewer->page(), page);
    QCOMPARE(viewer->page_info->text(), QStringLiteral("%1 / 12").arg(page + 1));
    if (!in_field) {
        QCOMPARE(viewer->page_field->text(), QString::number(page + 1));
    }
    if (scrolled_into >= 0 || !in_field) {
        // However far the reader had scrolled into a page, paging shows the new one from its top,
        // with just the gap above it.
        QCOMPARE(view_above_page(*viewer), PageColumn::GAP);
    }
    QCOMPARE(viewer->pages->page_in_view(), page);
    // There is no wait before this: the current page's picture has to be in its label as soon as
    // paging is done.
    QCOMPARE(picture(viewer->label), rendered(file, page, PdfViewer::INITIAL_ZOOM));
}

void TestPdfViewerReading::view_changes_keep_the_page_being_read_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");
    // Button texts, pressed one after another; a count with a text, as in (3, "縮小"), repeats that
    // press.
    QTest::addColumn<QStringList>("presses");

    QTest::newRow("turned right") << 12 << 7 << QStringList{"右に回転"};
    QTest::newRow("turned left twice") << 12 << 7 << QStringList{"左に回転", "左に回転"};
    QTest::newRow("fit to width") << 12 << 7 << QStringList{"幅に合わせる"};
    QTest::newRow("fit to page") << 12 << 7 << QStringList{"ページに合わせる"};
    QTest::newRow("fit to page, then turned") << 12 << 7 << QStringList{"ページに合わせる", "右に回転"};
    QTest::newRow("fit to width, then the sidebar") << 12 << 7 << QStringList{"幅に合わせる", "サムネイル"};
    QTest::newRow("zoomed out three times") << 12 << 7 << QStringList(3, "縮小");
    QTest::newRow("zoomed in three times") << 12 << 7 << QStringList(3, "拡大");
    // The column grows shorter than the view's position: the view moves up.
    QTest::newRow("near the end, fit to page, then turned") << 6 << 3 << QStringList{"ページに合わせる", "右に回転"};
    QTest::newRow("near the end, zoomed out") << 6 << 3 << QStringList(4, "縮小");
    // The fifth of six pages: once fitted, the pages left below may be too short to fill the view,
    // yet page index 4 must stay current.
    QTest::newRow("near the end, fit to page") << 6 << 4 << QStringList{"ページに合わせる"};
}

// Turning, zooming and fitting relay the pages out; the page being read stays
// the current one and stays in view.
void TestPdfViewerReading::view_changes_keep_the_page_being_read()
{
    QFETCH(int, pages);
    QFETCH(int, page);
    QFETCH(QStringList, presses);

    const QString file = pdf_fixtures::write_labelled_pdf(path("kept.pdf"), "Doc", pages);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    viewer->go_to_page(page);
    for (const QString& text : presses) {
        press(*viewer, text);
        // Checked after each press and not only at the end, so that a page lost on one step and
        // regained on the next is noticed.
        QCOMPARE(viewer->page(), page);
        const auto [first, last] = viewer->pages->visible_pages();
        // The current page number alone would not show that the view has moved off the page, so
        // the range in view is checked too.
        QVERIFY2(first <= page && page <= last, qPrintable(QStringLiteral("%1 … %2").arg(first).arg(last)));
    }
    QCOMPARE(viewer->page_info->text(), QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    // The viewer's own label pointer has to follow when the column is laid out again, or the
    // picture compared next would be another page's.
    QCOMPARE(viewer->pages->page_of(viewer->label), page);
    QCOMPARE(picture(viewer->label), rendered(file, page, viewer->zoom(), viewer->view_rotation()));
}

void TestPdfViewerReading::scrolling_follows_the_pages_in_order_data()
{
    QTest::addColumn<int>("zoom_steps"); // "拡大" (+) or "縮小" (−) presses first

    QTest::newRow("as opened") << 0;
    QTest::newRow("several pages a screen") << -6;
    QTest::newRow("zoomed in") << 3;
}

void TestPdfViewerReading::scrolling_follows_the_pages_in_order()
{
    QFETCH(int, zoom_steps);

    const QString file = pdf_fixtures::write_labelled_pdf(path("scroll.pdf"), "Doc", 12);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    for (int i = 0; i < std::abs(zoom_steps); ++i) {
        press(*viewer, zoom_steps > 0 ? "拡大" : "縮小");
    }
    QScrollBar* bar = vertical(*viewer);
    // Without room to scroll, the loop below would stop after one position.
    QVERIFY(bar->maximum() > 0);
    // A third of a page at a time, so no page can be passed between two positions. The lower limit
    // of 20 pixels keeps the walk from taking tiny steps when pages are small.
    const int step = std::max(20, viewer->pages->page_rect(0).height() / 3);
    QList<int> seen;
    // The loop has no condition of its own; it ends through the break at the bottom of the scroll
    // range. Capping each value makes the last stop land exactly there: with a maximum of 1000 and
    // a step of 300 it visits 0, 300, 600, 900 and 1000.
    for (int value = 0;; value = std::min(bar->maximum(), value + step)) {
        bar->setValue(value);
        const int page = viewer->page();
        QCOMPARE(viewer->page_info->text(), QStringLiteral("%1 / 12").arg(page + 1));
        QCOMPARE(viewer->label, viewer->pages->current_label(page));
        // A page is noted only when it differs from the one before. The costly comparison of
        // pictures runs at these changes alone, not at each scroll step.
        if (seen.isEmpty() || seen.last() != page) {
            seen << page;
            QVERIFY(wait_for_pictures(*viewer));
            check_pictures_in_view(*viewer, file);
        }
        if (value == bar->maximum()) {
            break;
        }
    }
    // Forwards one page after another, from the first to the last.
    QList<int> expected;
    for (int i = 0; i < 12; ++i) {
        expected << i;
    }
    // Equal lists mean that no page was skipped and that the current page did not jump back on the
    // way.
    QCOMPARE(seen, expected);
}

void TestPdfViewerReading::pictures_stay_near_the_view()
{
    const QString file = path("long.pdf");
    bulk_pdf_fixtures::write_text_pages(file, 400);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    QCOMPARE(viewer->page_info->text(), QString("1 / 400"));
    // Far jumps in both directions, both ends of the document, and one step to a neighbour, where
    // pictures from the previous position can still be of use.
    for (int page : {0, 57, 399, 200, 201, 3}) {
        viewer->go_to_page(page);
        QVERIFY(wait_for_pictures(*viewer));
        QTest::qWait(20); // dropped labels go at the next turn of the loop
        const auto [first, last] = viewer->pages->visible_pages();
        QVERIFY(first <= page && page <= last);
        // Taken after the wait, so it lists the pages whose pictures have settled around the new
        // position.
        const std::vector<int> drawn = viewer->pages->drawn_pages();
        // The pages in view and ahead of the view are drawn …
        for (int i = std::max(0, first - PageColumn::RENDER_AROUND); i <= std::min(399, last + PageColumn::RENDER_AROUND);
             ++i) {
            QVERIFY2(std::find(drawn.begin(), drawn.end(), i) != drawn.end(), qPrintable(QString::number(i)));
        }
        // … and nothing far from it is kept.
        for (int i : drawn) {
            QVERIFY2(i >= first - PageColumn::KEEP_AROUND && i <= last + PageColumn::KEEP_AROUND,
                     qPrintable(QStringLiteral("page %1 kept while %2 … %3 are in view").arg(i).arg(first).arg(last)));
        }
        // The labels themselves are bounded too, not only the pictures. The pages in view number
        // last - first + 1, the kept ones add KEEP_AROUND on either side, and two more are allowed
        // for.
        QVERIFY(viewer->pages->findChildren<QLabel*>().size() <= qsizetype(last - first + 2 * PageColumn::KEEP_AROUND + 3));
    }
}

void TestPdfViewerReading::zoom_keys_and_wheel_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("shown");

    // A step multiplies or divides the zoom by 1.2, and the viewer opens at 1.2, so one step in
    // gives 1.44.
    QTest::newRow("Ctrl++") << "ctrl+plus" << 1.2 * 1.2 << "144%";
    QTest::newRow("Ctrl+= (+ without shift)") << "ctrl+equal" << 1.2 * 1.2 << "144%";
    QTest::newRow("Ctrl+−") << "ctrl+minus" << 1.0 << "100%";
    // Seven steps out from 1.2 leave 1.2 to the power of -6, about 0.335, shown rounded as 33%.
    QTest::newRow("Ctrl+− seven times") << "ctrl+minus*7" << 0.3348979766803842 << "33%";
    QTest::newRow("Ctrl+wheel up a notch") << "wheel+120" << 1.2 * 1.2 << "144%";
    QTest::newRow("Ctrl+wheel down a notch") << "wheel-120" << 1.0 << "100%";
    // Wheels with fine steps send part of a notch at a time. The parts add up: two of 60 make one
    // zoom step, while the single one in the next row changes nothing yet.
    QTest::newRow("Ctrl+wheel, two half notches") << "wheel+60*2" << 1.2 * 1.2 << "144%";
    QTest::newRow("Ctrl+wheel, one half notch") << "wheel+60" << 1.2 << "120%";
    QTest::newRow("wheel without Ctrl scrolls") << "scroll-120" << 1.2 << "120%";
    // The fitted zoom depends on the window, so the expected values are worked out in the test and
    // these two are only placeholders.
    QTest::newRow("幅に合わせる then Ctrl++ ends the fit") << "fit+plus" << 0.0 << "";
}

void TestPdfViewerReading::zoom_keys_and_wheel()
{
    QFETCH(QString, gesture);
    QFETCH(double, zoom);
    QFETCH(QString, shown);

    const QString file = pdf_fixtures::write_labelled_pdf(path("zoom.pdf"), "Doc", 12);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    viewer->go_to_page(5);
    const QString kind = gesture.section('*', 0, 0);
    // "ctrl+minus*7" splits into the kind "ctrl+minus" and seven repeats; without a star the
    // gesture is made once.
    const int times = gesture.contains('*') ? gesture.section('*', 1).toInt() : 1;
    double fitted = 0.0;
    for (int i = 0; i < times; ++i) {
        if (kind == "ctrl+plus") {
            QTest::keyClick(viewer->scroll_area, Qt::Key_Plus, Qt::ControlModifier);
        } else if (kind == "ctrl+equal") {
            QTest::keyClick(viewer->scroll_area, Qt::Key_Equal, Qt::ControlModifier);
        } else if (kind == "ctrl+minus") {
            QTest::keyClick(viewer->scroll_area, Qt::Key_Minus, Qt::ControlModifier);
        } else if (kind.startsWith("wheel")) {
            // What follows the five letters of "wheel" is the signed delta, so "wheel-120" yields
            // -120.
            wheel(viewer->scroll_area->viewport(), kind.mid(5).toInt(), Qt::ControlModifier);
        } else if (kind.startsWith("scroll")) {
            wheel(viewer->scroll_area->viewport(), kind.mid(6).toInt(), Qt::NoModifier);
        } else if (kind == "fit+plus") {
            press(*viewer, "幅に合わせる");
            fitted = viewer->zoom();
            QVERIFY(ribbon_action(*viewer, "幅に合わせる")->isChecked());
            QTest::keyClick(viewer->scroll_area, Qt::Key_Plus, Qt::ControlModifier);
            // One step up from the fit, unless that would pass the largest zoom. The label's
            // percentage is taken from the capped value.
            zoom = std::min(fitted * 1.2, PdfViewer::MAX_ZOOM);
            shown = QStringLiteral("%1%").arg(qRound(zoom * 100));
        }
    }
    QCOMPARE(viewer->zoom(), zoom);
    QCOMPARE(viewer->zoom_info->text(), shown);
    // The picture must be as large as the place laid out for it, or it would be cut off or leave a
    // blank border.
    QCOMPARE(viewer->label->pixmap().deviceIndependentSize().toSize(),
             viewer->pages->page_rect(viewer->page()).size());
    if (kind.startsWith("scroll")) {
        QVERIFY(view_above_page(*viewer) < PageColumn::GAP); // scrolled down into the page
    } else {
        // The page being read stays where it was in the view.
        QCOMPARE(viewer->page(), 5);
        // A pixel either way is allowed, since page positions are rounded to whole pixels at each
        // zoom.
        QVERIFY2(qAbs(view_above_page(*viewer) - PageColumn::GAP) <= 1, qPrintable(QString::number(view_above_page(*viewer))));
    }
    if (kind == "fit+plus") {
        QCOMPARE(viewer->fit(), PdfViewer::Fit::None);
        QVERIFY(!ribbon_action(*viewer, "幅に合わせる")->isChecked());
        viewer->resize(900, 700); // no longer follows the window
        QCOMPARE(viewer->zoom(), zoom);
    }
}

void TestPdfViewerReading::fits_follow_the_window_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("turn");

    QTest::newRow("width, portrait page") << "幅に合わせる" << 0 << 0;
    QTest::newRow("width, landscape page") << "幅に合わせる" << 1 << 0;
    QTest::newRow("width, portrait page turned") << "幅に合わせる" << 0 << 90;
    QTest::newRow("page, portrait page") << "ページに合わせる" << 0 << 0;
    QTest::newRow("page, landscape page") << "ページに合わせる" << 1 << 0;
    QTest::newRow("page, landscape page turned") << "ページに合わせる" << 1 << 270;
}

void TestPdfViewerReading::fits_follow_the_window()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(int, turn);

    const QString file = path("fits.pdf");
    pdf_fixtures::DocSpec fixture;
    // Pages of both shapes in one document, so a fit made for a portrait page has a wider
    // neighbour in the column.
    fixture.pages = {{pdf_fixtures::A4, 0, "Portrait"},
                     {pdf_fixtures::A4_LANDSCAPE, 0, "Landscape"},
                     {pdf_fixtures::A4, 0, "Portrait again"}};
    pdf_fixtures::write_pdf(file, fixture);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    viewer->go_to_page(page);
    // The turn comes before the fit, so the fit has to reckon with the sides as they are shown: a
    // turned portrait page is wider than high.
    viewer->rotate_view(turn);
    press(*viewer, button);
    QVERIFY(ribbon_action(*viewer, button)->isChecked());

    // The button is pressed once, and the fit has to hold through three shapes of window: wide,
    // tall and flat. Which side of the page limits the zoom can change between them.
    for (const QSize size : {QSize(1150, 820), QSize(800, 1000), QSize(1500, 600)}) {
        viewer->resize(size);
        // A window may take its new size only after some events, and the measurements below need
        // it.
        QTRY_COMPARE(viewer->size(), size);
        QWidget* view = viewer->scroll_area->viewport();
        const QRect shown = viewer->pages->page_rect(viewer->page());
        // The column's gap is left free on both sides, so a fitted page does not touch the edges
        // of the view.
        const int room_across = view->width() - 2 * PageColumn::GAP;
        const int room_down = view->height() - 2 * PageColumn::GAP;
        const QString where = QStringLiteral("%1 in %2 x %3").arg(QString::number(shown.width()) + "x" + QString::number(shown.height())).arg(view->width()).arg(view->height());
        QCOMPARE(viewer->page(), page);
        QVERIFY2(shown.width() <= room_across, qPrintable(where));
        if (button == "ページに合わせる") {
            // Whole, from its top; the width or the height filling the view.
            QVERIFY2(shown.height() <= room_down, qPrintable(where));
            // Two pixels of slack for rounding. At least one side has to fill its room, otherwise
            // a page that is merely small enough would pass as fitted.
            QVERIFY2(shown.width() >= room_across - 2 || shown.height() >= room_down - 2, qPrintable(where));
            QCOMPARE(view_above_page(*viewer), PageColumn::GAP);
        } else {
            // Only the width counts for this fit; the page may well be higher than the view.
            QVERIFY2(shown.width() >= room_across - 2, qPrintable(where));
        }
        // Across the view whole, also where a wider page of the document
        // makes the view scroll sideways.
        const int left = shown.left() - viewer->scroll_area->horizontalScrollBar()->value();
        QVERIFY2(left >= 0 && left + shown.width() <= view->width(), qPrintable(where));
        QCOMPARE(viewer->zoom_info->text(), QStringLiteral("%1%").arg(qRound(viewer->zoom() * 100)));
        QCOMPARE(viewer->label->pixmap().deviceIndependentSize().toSize(), shown.size());
    }
}

void TestPdfViewerReading::page_field_jumps_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("page"); // 1-based, as shown
    // False when the text is not taken as a page number; the viewer then stays on page 3, where
    // the test starts.
    QTest::addColumn<bool>("went");

    QTest::newRow("a page") << "5" << 5 << true;
    QTest::newRow("the last page") << "12" << 12 << true;
    // Numbers outside the document are held to its ends: 99 becomes 12, while 0 and -3 become 1.
    QTest::newRow("past the end") << "99" << 12 << true;
    QTest::newRow("zero") << "0" << 1 << true;
    QTest::newRow("negative") << "-3" << 1 << true;
    QTest::newRow("spaces around") << " 7 " << 7 << true;
    // A Japanese input method can produce these digits, and they count as the ordinary 10.
    QTest::newRow("full-width digits") << "１０" << 10 << true;
    QTest::newRow("letters") << "abc" << 3 << false;
    QTest::newRow("empty") << "" << 3 << false;
    QTest::newRow("a fraction") << "4.5" << 3 << false;
    // Too large for a 32-bit integer, so it is turned down like letters are and not held to the
    // last page as 99 is.
    QTest::newRow("too many digits") << "99999999999999" << 3 << false;
}

void TestPdfViewerReading::page_field_jumps()
{
    QFETCH(QString, typed);
    QFETCH(int, page);
    QFETCH(bool, went);

    const QString file = pdf_fixtures::write_labelled_pdf(path("jump.pdf"), "Doc", 12);
    // Set up before the viewer, so that a message box opened at any point of the test is recorded.
    // A refused entry is expected to pass without one.
    RecordingMessageBoxes boxes;
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    viewer->go_to_page(2);
    // A hundred pixels down, the view no longer has the page's top in its place. That makes a
    // refused entry, which leaves the view alone, differ from a jump to a page's top.
    vertical(*viewer)->setValue(vertical(*viewer)->value() + 100); // read into the page

    viewer->page_field->setFocus();
    viewer->page_field->selectAll();
    // With everything selected, one key empties the field, so the typed text replaces the old
    // number instead of joining it.
    QTest::keyClick(viewer->page_field, Qt::Key_Backspace);
    viewer->page_field->insert(typed); // as an input method would type it
    QTest::keyClick(viewer->page_field, Qt::Key_Return);

    QCOMPARE(viewer->page(), page - 1);
    QCOMPARE(viewer->page_info->text(), QStringLiteral("%1 / 12").arg(page));
    // The field is put right in every case: "99" turns into 12, and "abc" gives way to the 3 of
    // the page still shown.
    QCOMPARE(viewer->page_field->text(), QString::number(page));
    // Holds in both directions: an accepted number brings the page's top into place, and a refused
    // one must not have moved the view.
    QCOMPARE(view_above_page(*viewer) == PageColumn::GAP, went);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(viewer->isVisible()); // Return did not close the dialog
}

void TestPdfViewerReading::thumbnails_mark_and_jump()
{
    const QString file = pdf_fixtures::write_labelled_pdf(path("thumbs.pdf"), "Doc", 12);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    QVERIFY(!viewer->thumbnails->isVisible());
    viewer->go_to_page(3);
    press(*viewer, "サムネイル");
    PageGrid* grid = viewer->thumbnails;
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->count(), 12);
    // The sidebar is opened after the jump, so it has to pick up the current page when it appears
    // and not only follow later changes.
    QCOMPARE(grid->currentRow(), 3);
    QVERIFY(grid->item(3)->isSelected());
    // Thumbnails are drawn after the sidebar is shown, so the test waits for those in view.
    QTRY_VERIFY(grid->visible_thumbnails_ready());

    // A click on an entry shows that page from its top.
    grid->scrollToItem(grid->item(8));
    // Asked for after scrolling, because the rectangle is relative to the list's viewport and the
    // click needs a point inside it.
    const QRect entry = grid->visualItemRect(grid->item(8));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, entry.center());
    QCOMPARE(viewer->page(), 8);
    QCOMPARE(viewer->page_info->text(), QString("9 / 12"));
    QCOMPARE(view_above_page(*viewer), PageColumn::GAP);

    // Paging and scrolling move the mark.
    QTest::keyClick(viewer->scroll_area, Qt::Key_PageDown);
    QCOMPARE(grid->currentRow(), 9);
    // Moving the scroll bar itself, without a paging command, must also carry the mark along.
    vertical(*viewer)->setValue(viewer->pages->page_rect(1).top());
    QCOMPARE(viewer->page(), 1);
    QCOMPARE(grid->currentRow(), 1);
    // The earlier entry has to lose its selection when the mark moves; a second selected row would
    // look like two current pages.
    QCOMPARE(grid->selectedItems().size(), 1);

    press(*viewer, "サムネイル");
    QVERIFY(!grid->isVisible());
    // Hiding the sidebar gives the pages more width and lays them out again, which must not change
    // the page being read.
    QCOMPARE(viewer->page(), 1);
}

void TestPdfViewerReading::turned_view_is_never_written_data()
{
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<int>("turn");

    QTest::newRow("right") << QStringList{"右に回転"} << 90;
    // The rotation is kept between 0 and 270, so a quarter turn to the left reads 270 and four of
    // them read 0.
    QTest::newRow("left") << QStringList{"左に回転"} << 270;
    QTest::newRow("right twice") << QStringList{"右に回転", "右に回転"} << 180;
    QTest::newRow("right and back") << QStringList{"右に回転", "左に回転"} << 0;
    QTest::newRow("all the way round") << QStringList(4, "左に回転") << 0;
}

void TestPdfViewerReading::turned_view_is_never_written()
{
    QFETCH(QStringList, presses);
    QFETCH(int, turn);

    const QString file = path("turned.pdf");
    pdf_fixtures::DocSpec fixture;
    // The second page has a rotation stored in the file. The view's turn is added to it on screen
    // and must not replace it or be saved in its place.
    fixture.pages = {{pdf_fixtures::A4, 0, "Upright"}, {pdf_fixtures::A4, 90, "Already turned"}};
    pdf_fixtures::write_pdf(file, fixture);
    // Reads the file's bytes from disk at each call, so the two digests compare the file itself
    // and not what the viewer holds in memory.
    const auto digest = [&] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256)
                                            : QByteArray();
    };
    const QByteArray before = digest();
    {
        // Lives in a block of its own, so that it is closed and destroyed before the second digest
        // and anything written on the way out would be noticed.
        auto viewer = shown_viewer(file);
        QVERIFY(viewer);
        press(*viewer, "サムネイル");
        for (const QString& text : presses) {
            press(*viewer, text);
        }
        QCOMPARE(viewer->view_rotation(), turn);
        for (int page : {0, 1}) {
            viewer->go_to_page(page);
            QCOMPARE(picture(viewer->label), rendered(file, page, PdfViewer::INITIAL_ZOOM, turn));
            // The thumbnails turn with the pages, so the sidebar matches what is shown beside it.
            QCOMPARE(viewer->thumbnails->turn(page), turn);
        }
        // Kept over an editor's run, which reopens the file.
        viewer->reload_document();
        QCOMPARE(viewer->view_rotation(), turn);
        // The loop above ended on page index 1, and reloading keeps that page current as well as
        // the turn.
        QCOMPARE(picture(viewer->label), rendered(file, 1, PdfViewer::INITIAL_ZOOM, turn));
        viewer->close();
    }
    QCOMPARE(digest(), before);
    PdfDocument doc = PdfDocument::open(file);
    // The stored rotations are still those of the fixture, 0 and 90, whatever turn the view had.
    QCOMPARE(doc.page_rotation(0), 0);
    QCOMPARE(doc.page_rotation(1), 90);
}

namespace {

const QString PARAGRAPH = QStringLiteral(
    "文書管理とファイル検索のための小さな道具です。ページをまたいで選んだ文字も、読む順にコピーされます。");
const QString SECOND_PARAGRAPH = QStringLiteral("二枚目の段落：請求書 PDF 第3版を確認しました。");

// One or two pages, each with a Japanese paragraph over several lines.
QString write_paragraphs(const QString& file, int pages)
{
    PdfDocument doc = PdfDocument::create();
    // At 14 points a line of 220 holds about 15 full-width characters, so the paragraph wraps
    // several times and a selection has to cross line ends.
    pdf_builders::append_text_page(doc, pdf_fixtures::A4, PARAGRAPH, QRectF(72, 90, 220, 160), 14);
    if (pages > 1) {
        // Latin letters, digits and spaces among the Japanese give characters of different widths
        // on the second page.
        pdf_builders::append_text_page(doc, pdf_fixtures::A4, SECOND_PARAGRAPH, QRectF(72, 90, 200, 120), 14);
    }
    doc.save(file);
    return file;
}

} // namespace

void TestPdfViewerReading::dragging_selects_and_ctrl_c_copies_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("turn");
    QTest::addColumn<int>("zoom_steps");

    QTest::newRow("a Japanese paragraph") << 1 << false << 0 << 0;
    QTest::newRow("dragged backwards") << 1 << true << 0 << 0;
    QTest::newRow("turned view") << 1 << false << 90 << 0;
    QTest::newRow("turned upside down, zoomed in") << 1 << false << 180 << 2;
    QTest::newRow("zoomed out") << 1 << false << 0 << -3;
    QTest::newRow("across two pages") << 2 << false << 0 << 0;
    // The drag runs from the end of the second page to the start of the first, and the text must
    // still come out in reading order.
    QTest::newRow("across two pages backwards, turned left") << 2 << true << 270 << 0;
}

// The copied text is pdftotext's text of the same characters.
void TestPdfViewerReading::dragging_selects_and_ctrl_c_copies()
{
    QFETCH(int, pages);
    QFETCH(bool, backwards);
    QFETCH(int, turn);
    QFETCH(int, zoom_steps);

    // The number of pages is part of the name, so the rows with one page and with two use separate
    // files.
    const QString file = write_paragraphs(path(QStringLiteral("paragraph%1.pdf").arg(pages)), pages);
    const std::optional<QString> expected = pdftotext(file);
    if (!expected) {
        // The expected text comes from an outside program; where that is not installed, the row is
        // skipped and does not fail.
        QSKIP("pdftotext is missing");
    }
    // Guards the comparison itself: a reference without the Japanese text would prove nothing.
    // Only six characters are looked for, as a longer piece could be split by a line end.
    QVERIFY(expected->contains(PARAGRAPH.left(6)));
    QVERIFY(expected->contains(QLatin1Char('\n'))); // a paragraph of several lines
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    // Turn and zoom come before any character's position is worked out, because both move the
    // characters within the column.
    viewer->rotate_view(turn);
    for (int i = 0; i < std::abs(zoom_steps); ++i) {
        press(*viewer, zoom_steps > 0 ? "拡大" : "縮小");
    }
    // Several rows copy the same text. Overwriting the clipboard first keeps a copy that did
    // nothing from passing on what an earlier row left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // From the first character of the first page to the last of the last,
    // scrolling to the last page while the button is down.
    const int last_page = pages - 1;
    // A line end has no place on the page to drag to, so the drag goes to the last character
    // before it.
    const int last = last_character(file, last_page);
    viewer->go_to_page(backwards ? last_page : 0);
    const QPoint from = backwards ? at_character(*viewer, file, last_page, last) : at_character(*viewer, file, 0, 0);
    QTest::mousePress(viewer->pages, Qt::LeftButton, {}, from);
    // A short move on the starting page, with the button held, before the view is scrolled away
    // from it.
    QTest::mouseMove(viewer->pages, from + QPoint(12, 8));
    // The mouse positions are relative to the column and not to the view, so scrolling in the
    // middle of the drag does not shift them.
    vertical(*viewer)->setValue(viewer->pages->page_rect(backwards ? 0 : last_page).top());
    const QPoint to = backwards ? at_character(*viewer, file, 0, 0) : at_character(*viewer, file, last_page, last);
    QTest::mouseMove(viewer->pages, to);
    QTest::mouseRelease(viewer->pages, Qt::LeftButton, {}, to);

    // The direction of the drag makes no difference: backwards or forwards, both ends are included
    // and the text follows the reading order.
    QCOMPARE(viewer->selected_text(), *expected);
    QTest::keyClick(viewer->scroll_area, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), *expected);

    // The selection is drawn over the characters selected.
    viewer->go_to_page(0);
    QVERIFY(wait_for_pictures(*viewer));
    // The character's position is given in the column, while the grabbed image starts at the
    // label's corner, so the label's position is taken off.
    const QRect first_character = QRect(at_character(*viewer, file, 0, 0), QSize(1, 1))
                                      .translated(-viewer->label->pos());
    // Grabbing the label gives what is painted, including the highlight; its pixmap is the picture
    // of the page.
    const QImage shown = viewer->label->grab().toImage();
    const QColor tint = shown.pixelColor(first_character.topLeft());
    // Black ink and white paper have equal red and blue, a difference of 0, so more than 20 extra
    // blue can only come from the highlight, whichever of the two lies under the point.
    QVERIFY2(tint.blue() > tint.red() + 20, qPrintable(tint.name()));
}

void TestPdfViewerReading::a_click_clears_the_selection()
{
    const QString file = write_paragraphs(path("click.pdf"), 1);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    const QPoint first = at_character(*viewer, file, 0, 0);
    // Index 4 is the fifth character. Dragging to its centre includes it, so the five characters
    // 文書管理と are selected.
    const QPoint fifth = at_character(*viewer, file, 0, 4);
    QTest::mousePress(viewer->pages, Qt::LeftButton, {}, first);
    QTest::mouseMove(viewer->pages, fifth);
    QTest::mouseRelease(viewer->pages, Qt::LeftButton, {}, fifth);
    QCOMPARE(viewer->selected_text(), PARAGRAPH.left(5));

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Pressed and released at one point inside the selection, with no movement between, so nothing
    // new is selected in its place.
    QTest::mouseClick(viewer->pages, Qt::LeftButton, {}, fifth);
    QVERIFY(viewer->selected_text().isEmpty());
    QTest::keyClick(viewer->scroll_area, Qt::Key_C, Qt::ControlModifier);
    // With nothing selected, Ctrl+C must leave the clipboard alone and not replace its text with
    // an empty one.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
}

QTEST_MAIN(TestPdfViewerReading)
#include "test_pdf_viewer_reading.moc"
