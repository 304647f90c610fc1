#include "gui/viewer/pdf_viewer.h"

#include "core/pdf_engine.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/pdf_fixtures.h"
#include "support/recording_message_boxes.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// An editor as the viewer sees one: built with the path and a parent, offers
// `saved`. What it does while it runs is the test's `script`.
class StandInEditor : public QDialog {
    Q_OBJECT
public:
    StandInEditor(const QString& path, QWidget* parent)
        : QDialog(parent)
        , path(path)
    {
        // Recorded in a static list because the viewer destroys the editor after its run, before
        // the test can look at it.
        built << Built{path, parent};
    }

    // The timer is queued before QDialog::exec() starts the event loop, so the script runs while
    // the viewer is waiting inside the editor's exec(). reject() follows with or without a script,
    // otherwise the loop would never end and the test would hang.
    int exec() override
    {
        QTimer::singleShot(0, this, [this] {
            if (script) {
                script(*this);
            }
            reject();
        });
        return QDialog::exec();
    }

    struct Built {
        QString path;
        QWidget* parent;
    };

    QString path;
    static inline QList<Built> built; // every stand-in made, as it was built
    // Static because the viewer creates the editor itself, so a test has no instance to set it on
    // beforehand.
    static inline std::function<void(StandInEditor&)> script;

signals:
    void saved(const QString& path);
};

// The viewer with stand-ins in place of its editors, run through the same procedure.
class ViewerWithStandIns : public PdfViewer {
public:
    using PdfViewer::PdfViewer;
    // Good for one build only; create_editor() clears it as it throws.
    bool fail_next_build = false;

protected:
    std::unique_ptr<QDialog> create_editor(Editor) override
    {
        if (std::exchange(fail_next_build, false)) {
            throw std::runtime_error("editor broke"); // as an editor that cannot read its file
        }
        return make_editor<StandInEditor>();
    }
};

// Finds an action by its exact visible text, so changing a ribbon label means changing the tests
// too. Buttons without a default action are passed over; no match gives nullptr.
QAction* ribbon_action(PdfViewer& viewer, const QString& text)
{
    for (QToolButton* button : viewer.ribbon->findChildren<QToolButton*>()) {
        if (button->defaultAction() && button->defaultAction()->text() == text) {
            return button->defaultAction();
        }
    }
    return nullptr;
}

// Triggers the action itself, not a mouse click, so the window need not be shown. An unknown text
// is recorded as a failure and nothing is triggered.
void press(PdfViewer& viewer, const QString& text, int times = 1)
{
    QAction* action = ribbon_action(viewer, text);
    QVERIFY2(action, qPrintable(text));
    for (int i = 0; i < times; ++i) {
        action->trigger();
    }
}

// The size the picture takes up on screen. It differs from the pixmap's own width and height once
// the device pixel ratio is not 1, as with the giant page.
QSizeF shown_size(const PdfViewer& viewer)
{
    return viewer.label->pixmap().deviceIndependentSize();
}

} // namespace

class TestPdfViewer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opens_on_first_page_at_initial_zoom();
    void paging_stops_at_both_ends_data();
    void paging_stops_at_both_ends();
    void zoom_steps_are_clamped_data();
    void zoom_steps_are_clamped();
    void giant_page_renders_within_budget_at_asked_size();
    void scroll_bar_looks_as_the_style_paints_it_data();
    void scroll_bar_looks_as_the_style_paints_it();

    void editor_saves_are_forwarded_while_document_closed_data();
    void editor_saves_are_forwarded_while_document_closed();
    void editor_failing_to_build_reopens_document();
    void closing_the_viewer_closes_the_document();

    void bad_files_show_failure_and_never_crash_data();
    void bad_files_show_failure_and_never_crash();
    void empty_pdf_says_so();

private:
    // One directory for all tests, removed with the test object. File names differ between tests,
    // and the rows of one test overwrite their own file; no test may write "missing.pdf", which
    // has to stay absent.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

// Tests check the exact length of `built`, so editors from an earlier row must not be counted.
void TestPdfViewer::init()
{
    StandInEditor::built.clear();
    StandInEditor::script = nullptr;
}

// A script holds references to locals of the test that set it, so it must not outlive that test.
void TestPdfViewer::cleanup()
{
    StandInEditor::script = nullptr;
}

void TestPdfViewer::opens_on_first_page_at_initial_zoom()
{
    const QString file = pdf_fixtures::write_labelled_pdf(path("twelve pages.pdf"), "Doc", 12);
    RecordingMessageBoxes boxes;
    PdfViewer viewer(file);

    QCOMPARE(viewer.windowTitle(), QString("twelve pages.pdf"));
    QVERIFY(viewer.has_document());
    QCOMPARE(viewer.page(), 0);
    QCOMPARE(viewer.zoom(), 1.2);
    QCOMPARE(viewer.page_info->text(), QString("1 / 12"));
    // A4 is 595 x 842 points: 595 * 1.2 = 714, and 842 * 1.2 = 1010.4, which becomes 1011.
    QCOMPARE(shown_size(viewer).toSize(), QSize(714, 1011)); // A4 at 1.2, rounded up as the engine does
    QVERIFY(boxes.shown.isEmpty());
    // Every ribbon entry is there, the editors' included.
    for (const char* text : {"前", "次", "縮小", "拡大", "ページ編集", "見出し・番号", "注釈編集"}) {
        QVERIFY2(ribbon_action(viewer, QString::fromUtf8(text)), text);
    }
}

// All rows start on page 1 of 12, so eleven presses of "次" reach the end and fourteen must not go
// past it.
void TestPdfViewer::paging_stops_at_both_ends_data()
{
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QString>("counter");

    QTest::newRow("previous on the first page") << QStringList{"前"} << "1 / 12";
    QTest::newRow("next twice") << QStringList{"次", "次"} << "3 / 12";
    QTest::newRow("to the last page") << QStringList(11, "次") << "12 / 12";
    QTest::newRow("next past the last page") << QStringList(14, "次") << "12 / 12";
    // Twelve presses stop at page 12, and two back give 10. Had the surplus press been remembered,
    // the result would be 11.
    QTest::newRow("back and forth") << (QStringList(12, "次") << "前" << "前") << "10 / 12";
}

void TestPdfViewer::paging_stops_at_both_ends()
{
    QFETCH(QStringList, presses);
    QFETCH(QString, counter);

    const QString file = pdf_fixtures::write_labelled_pdf(path("paging.pdf"), "Doc", 12);
    PdfViewer viewer(file);
    // Paging must leave this at 0, since nothing has written to the file.
    QSignalSpy changed(&viewer, &PdfViewer::file_changed);
    for (const QString& press_text : presses) {
        press(viewer, press_text);
    }
    QCOMPARE(viewer.page_info->text(), counter);
    // page() counts from 0 and the counter from 1; the first section of "3 / 12" is the 3.
    QCOMPARE(viewer.page() + 1, counter.section(' ', 0, 0).toInt());
    // The picture shown is that page's: compare with a render of it.
    PdfDocument doc = PdfDocument::open(file);
    // Both pictures are brought to one format, since going through a pixmap may change an image's
    // format and so make equal pixels compare unequal.
    QCOMPARE(viewer.label->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
             doc.render_page(viewer.page(), 1.2).convertToFormat(QImage::Format_RGB888));
    QCOMPARE(changed.count(), 0);
}

void TestPdfViewer::zoom_steps_are_clamped_data()
{
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<double>("zoom");

    QTest::newRow("seven zoom-ins reach the top") << QStringList(7, "拡大") << 4.0;
    QTest::newRow("further zoom-ins stay") << QStringList(9, "拡大") << 4.0;
    QTest::newRow("six zoom-ins") << QStringList(6, "拡大") << 1.2 * 1.2 * 1.2 * 1.2 * 1.2 * 1.2 * 1.2;
    QTest::newRow("one zoom-out is exactly 1.0") << QStringList{"縮小"} << 1.0;
    QTest::newRow("seven zoom-outs") << QStringList(7, "縮小") << 0.3348979766803842;
    QTest::newRow("eight zoom-outs reach the bottom") << QStringList(8, "縮小") << 0.3;
    // The step that was cut short is lost: one step back from 4.0 is 3.33, not the 3.58 the zoom
    // had before.
    QTest::newRow("clamped zoom does not retrace its steps")
        << (QStringList(8, "拡大") << "縮小") << 4.0 / 1.2;
}

void TestPdfViewer::zoom_steps_are_clamped()
{
    QFETCH(QStringList, presses);
    QFETCH(double, zoom);

    const QString file = pdf_fixtures::write_labelled_pdf(path("zoom.pdf"), "Doc", 2);
    PdfViewer viewer(file);
    for (const QString& press_text : presses) {
        press(viewer, press_text);
    }
    QCOMPARE(viewer.zoom(), zoom);
    const QSizeF size = shown_size(viewer);
    // The engine rounds a page up to whole pixels, so the picture may be up to one pixel larger
    // than the exact product.
    QVERIFY2(qAbs(size.width() - 595 * zoom) <= 1.0, qPrintable(QString::number(size.width())));
    QVERIFY2(qAbs(size.height() - 842 * zoom) <= 1.0, qPrintable(QString::number(size.height())));
    QCOMPARE(viewer.page_info->text(), QString("1 / 2"));
}

// A page too large to draw in full gets fewer pixels but keeps its asked size on screen, so layout
// and scrolling do not notice the budget.
void TestPdfViewer::giant_page_renders_within_budget_at_asked_size()
{
    const QString file = path("giant.pdf");
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{QSizeF(14400, 14400), 0, "Giant"}, {pdf_fixtures::A4, 0, "Small"}};
    pdf_fixtures::write_pdf(file, fixture);
    RecordingMessageBoxes boxes;
    PdfViewer viewer(file); // 17,280 px square at 1.2 if it were not held to the budget

    const QPixmap pixmap = viewer.label->pixmap();
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY2(qint64(pixmap.width()) * pixmap.height() <= RENDER_PIXEL_BUDGET,
             qPrintable(QStringLiteral("%1 x %2").arg(pixmap.width()).arg(pixmap.height())));
    // A lower bound, as a tiny picture stretched to full size would also satisfy the budget.
    QVERIFY(pixmap.width() > 5000);
    // 14400 * 1.2 = 17280. With fewer pixels than that, the pixmap reaches this size only through
    // a device pixel ratio below 1.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(17280, 17280));

    press(viewer, "次"); // an ordinary page is drawn one pixel per pixel again
    // The ratio belongs to one page's picture and must not carry over to the next.
    QCOMPARE(viewer.label->pixmap().devicePixelRatio(), 1.0);
    QCOMPARE(viewer.label->pixmap().size(), QSize(714, 1011));
}

// Each row starts on page 5 of 12. A file cut to 3 pages moves the viewer to 3, the new last page;
// one cut to 5 leaves it on 5, the edge of what still fits.
void TestPdfViewer::editor_saves_are_forwarded_while_document_closed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("pages_after"); // the editor rewrites the file with this many pages; 0 leaves it
    QTest::addColumn<QString>("counter_after");

    QTest::newRow("two saves, same pages") << "ページ編集" << 2 << 0 << "5 / 12";
    QTest::newRow("file shrank below the page") << "ページ編集" << 1 << 3 << "3 / 3";
    QTest::newRow("file shrank to the page") << "見出し・番号" << 1 << 5 << "5 / 5";
    QTest::newRow("cancelled") << "注釈編集" << 0 << 0 << "5 / 12";
}

void TestPdfViewer::editor_saves_are_forwarded_while_document_closed()
{
    QFETCH(QString, button);
    QFETCH(int, saves);
    QFETCH(int, pages_after);
    QFETCH(QString, counter_after);

    const QString file = pdf_fixtures::write_labelled_pdf(path("edited.pdf"), "Doc", 12);
    ViewerWithStandIns viewer(file);
    // Four pages on and one zoom step in, so that both page and zoom differ from what a newly
    // opened viewer has and losing either would show.
    press(viewer, "次", 4);
    press(viewer, "拡大");
    QSignalSpy changed(&viewer, &PdfViewer::file_changed);

    QList<bool> open_at_each_save;
    // Stays -1 if the script does not run to its end, which fails the comparison with `saves` even
    // in the row that saves nothing.
    int forwarded_before_close = -1;
    StandInEditor::script = [&](StandInEditor& editor) {
        // Rewrites the file under the viewer, as a real editor does, before announcing the save.
        if (pages_after > 0) {
            pdf_fixtures::write_labelled_pdf(file, "New", pages_after);
        }
        for (int i = 0; i < saves; ++i) {
            const int before = int(changed.count());
            emit editor.saved(editor.path);
            open_at_each_save << viewer.has_document();
            // A failure here leaves only the script, not the test; `forwarded_before_close` then
            // keeps its -1 and the check after the run fails as well.
            QCOMPARE(changed.count(), before + 1); // passed on at once
        }
        forwarded_before_close = int(changed.count());
    };
    // Returns only after the editor has run and the viewer has reopened its document.
    press(viewer, button);

    QCOMPARE(StandInEditor::built.size(), 1);
    QCOMPARE(StandInEditor::built.first().path, file);
    QCOMPARE(StandInEditor::built.first().parent, static_cast<QWidget*>(&viewer));
    QVERIFY(viewer.findChildren<StandInEditor*>().isEmpty()); // gone with its run
    QCOMPARE(forwarded_before_close, saves);
    // The same count as inside the editor, so closing the editor adds no signal of its own.
    QCOMPARE(changed.count(), saves);
    for (const QList<QVariant>& args : changed) {
        QCOMPARE(args.at(0).toString(), file);
    }
    // One false for each save: the document was closed every time. With no saves both lists are
    // empty.
    QCOMPARE(open_at_each_save, QList<bool>(saves, false));
    // Reopened on the remembered page, clamped; the zoom is kept.
    QVERIFY(viewer.has_document());
    QCOMPARE(viewer.page_info->text(), counter_after);
    QCOMPARE(viewer.zoom(), 1.2 * 1.2);
    PdfDocument doc = PdfDocument::open(file);
    QCOMPARE(viewer.label->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
             doc.render_page(viewer.page(), 1.2 * 1.2).convertToFormat(QImage::Format_RGB888));
}

// An editor that throws while being built must not leave the viewer without its document, which
// was closed to make room for it.
void TestPdfViewer::editor_failing_to_build_reopens_document()
{
    const QString file = pdf_fixtures::write_labelled_pdf(path("failing.pdf"), "Doc", 3);
    RecordingMessageBoxes boxes;
    ViewerWithStandIns viewer(file);
    press(viewer, "次");
    viewer.fail_next_build = true;
    press(viewer, "ページ編集");

    // Exactly one box: the editor's error is reported, and the reopening that follows succeeds
    // without another.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().icon, QMessageBox::Critical);
    QCOMPARE(boxes.shown.first().text, QString("editor broke"));
    QVERIFY(viewer.has_document());
    QCOMPARE(viewer.page_info->text(), QString("2 / 3"));
}

void TestPdfViewer::closing_the_viewer_closes_the_document()
{
    const QString file = pdf_fixtures::write_labelled_pdf(path("closing.pdf"), "Doc", 2);
    PdfViewer viewer(file);
    viewer.show();
    QVERIFY(viewer.has_document());
    viewer.close();
    // Checked while the viewer object still exists, so it is closing that lets go of the document
    // and not the destructor.
    QVERIFY(!viewer.has_document());
}

// The last row is the counterpart to the failures: damage that the engine can repair opens
// normally and shows no box.
void TestPdfViewer::bad_files_show_failure_and_never_crash_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");

    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("zero bytes") << "zero" << false;
    QTest::newRow("not a PDF") << "not_pdf" << false;
    // A protected file asks for its password instead (test_pdf_password).
    QTest::newRow("damaged beyond repair") << "damaged" << false;
    QTest::newRow("truncated") << "truncated" << false;
    QTest::newRow("wrong xref offsets, repaired") << "damaged_xref" << true;
}

void TestPdfViewer::bad_files_show_failure_and_never_crash()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);

    // For the "missing" kind no branch below writes anything, so the path leads nowhere.
    const QString file = path(kind + ".pdf");
    if (kind == "zero") {
        pdf_fixtures::write_zero_byte(file);
    } else if (kind == "not_pdf") {
        pdf_fixtures::write_not_pdf(file);
    } else if (kind == "damaged") {
        pdf_fixtures::write_damaged(file);
    } else if (kind == "truncated") {
        pdf_fixtures::write_truncated(file);
    } else if (kind == "damaged_xref") {
        pdf_fixtures::write_damaged_xref(file);
    }

    RecordingMessageBoxes boxes;
    ViewerWithStandIns viewer(file);
    QCOMPARE(viewer.has_document(), opens);
    if (opens) {
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(viewer.page_info->text(), QString("1 / 3"));
        return;
    }
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().icon, QMessageBox::Critical);
    QCOMPARE(boxes.shown.first().title, QString("PDFを開けません"));
    // The expected text comes from opening the same file directly, so the test does not repeat the
    // engine's wording. If that open succeeded, the text would stay empty and the next check would
    // fail.
    QString expected;
    try {
        PdfDocument::open(file);
    } catch (const PdfEngineError& error) {
        expected = error.message();
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(boxes.shown.first().text, expected);

    // Paging and zooming do nothing; the editor buttons still run their editors.
    press(viewer, "次");
    press(viewer, "拡大");
    press(viewer, "縮小", 3);
    QCOMPARE(viewer.page(), 0);
    // Still the starting value after one step in and three out, so zoom presses are ignored and
    // not saved up for a later document.
    QCOMPARE(viewer.zoom(), 1.2);
    QVERIFY(viewer.page_info->text().isEmpty());
    QCOMPARE(boxes.shown.size(), 1);
    press(viewer, "見出し・番号");
    QCOMPARE(StandInEditor::built.size(), 1);
    QCOMPARE(StandInEditor::built.first().path, file);
    // The first box came from the constructor and the second from reopening after the editor; the
    // editor itself reported nothing.
    QCOMPARE(boxes.shown.size(), 2); // reopening afterwards fails the same way
    QVERIFY(!viewer.has_document());
}

// A PDF without pages is valid, so it gives a note in the page area and no error box. Paging and
// zooming then have nothing to act on.
void TestPdfViewer::empty_pdf_says_so()
{
    const QString file = path("empty.pdf");
    PdfDocument::create().save(file);
    RecordingMessageBoxes boxes;
    PdfViewer viewer(file);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(viewer.label->text(), QString("空のPDFです。"));
    press(viewer, "次");
    press(viewer, "拡大");
    QCOMPARE(viewer.zoom(), 1.2);
    QVERIFY(viewer.page_info->text().isEmpty());
}

void TestPdfViewer::scroll_bar_looks_as_the_style_paints_it_data()
{
    QTest::addColumn<double>("at"); // of the way down

    QTest::newRow("top") << 0.0;
    QTest::newRow("middle") << 0.4;
    QTest::newRow("end") << 1.0;
}

// The column's scroll bar keeps its groove painted: pixel for pixel what the
// application's style paints, wherever the slider is.
void TestPdfViewer::scroll_bar_looks_as_the_style_paints_it()
{
    QFETCH(double, at);

    const QString file = pdf_fixtures::write_labelled_pdf(path("long.pdf"), "Doc", 40);
    PdfViewer viewer(file);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QScrollBar* bar = viewer.scroll_area->verticalScrollBar();
    // A groove kept from the first place must not show through at the second. For "top" the slider
    // goes to the end first, then to the top.
    for (const double first : {1.0 - at, at}) { // the groove kept from another place first
        bar->setValue(int(bar->maximum() * first));
        // grab() forces a paint at this position; the picture itself is not needed.
        bar->grab();
    }
    const QImage kept = bar->grab().toImage();
    QStyle* own = bar->style();
    // A new instance of the application's style, found by name, paints the reference. setStyle()
    // does not take ownership, so the pointer here keeps it alive while the bar uses it.
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(QApplication::style()->name()));
    bar->setStyle(plain.get());
    const QImage painted = bar->grab().toImage();
    // Put back before `plain` is destroyed, as the bar lives longer and would otherwise point to a
    // deleted style.
    bar->setStyle(own);
    // Two null images compare equal, so an empty grab has to be ruled out first.
    QVERIFY(!kept.isNull());
    QCOMPARE(kept, painted);
}

QTEST_MAIN(TestPdfViewer)
#include "test_pdf_viewer.moc"
