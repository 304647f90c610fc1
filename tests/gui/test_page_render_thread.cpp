// Pages drawn on the viewer's render thread: the same pictures as a render
// on the GUI thread, never a stale one (another page, zoom, turn or version
// of the file), the file let go before an editor writes it, the thread ended
// with the viewer, protected files, and drawing on the GUI thread when the
// thread cannot open the file.

#include "gui/viewer/page_render_thread.h"

#include "core/pdf_engine.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/password_dialog.h"
#include "gui/viewer/pdf_viewer.h"
#include "support/bulk_pdf_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"

#include "editing_stand_in.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Both sides of each comparison go through this one format, because QImage equality also compares
// the pixel format and would call equal pictures different.
QImage picture(const QLabel* label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

// Draws the page unturned on the calling thread and then turns the finished image, so a turn of 90
// or 270 swaps width and height. The turn is in degrees; 0 skips the transform.
QImage rendered(const PdfDocument& doc, int page, double zoom, int turn)
{
    QImage image = doc.render_page(page, zoom).convertToFormat(QImage::Format_RGB888);
    return turn == 0 ? image : image.transformed(QTransform().rotate(turn));
}

// Runs the event loop while it waits, which lets pictures posted by the thread reach the column.
// Gives false if something is still pending after ten seconds, so callers wrap it in QVERIFY.
bool wait_for_pictures(PageColumn& column)
{
    return QTest::qWaitFor([&] { return !column.rendering_pending(); }, 10000);
}

// Every picture the column holds shows its own page as `doc` renders it at
// the column's zoom and turn, where the page is laid out.
void check_every_picture(PageColumn& column, const PdfDocument& doc)
{
    // Without a drawn page the loop below would compare nothing and pass. A failed check here
    // leaves only this helper; the calling test is marked failed but runs on.
    const std::vector<int> drawn = column.drawn_pages();
    QVERIFY(!drawn.empty());
    for (QLabel* label : column.findChildren<QLabel*>()) {
        const int page = column.page_of(label);
        // Labels that stand for no page give a negative index, and a page still without a picture
        // has nothing to compare.
        if (page < 0 || label->pixmap().isNull()) {
            continue;
        }
        QCOMPARE(label->geometry(), column.page_rect(page));
        QVERIFY2(picture(label) == rendered(doc, page, column.zoom(), column.rotation()),
                 qPrintable(QStringLiteral("page %1").arg(page + 1)));
    }
}

// Descriptors of this process that are open on `path`.
int open_descriptors_on(const QString& path)
{
    // The links under /proc name resolved paths, so the wanted path has to be resolved too. For a
    // file that does not exist the result is empty, and the check in the loop keeps it from
    // matching entries without a link target.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The System filter also lists links whose target is no ordinary file, such as pipes and
    // sockets; they simply fail the comparison.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (!wanted.isEmpty() && fd.symLinkTarget() == wanted) {
            ++count;
        }
    }
    return count;
}

// Threads of this process with the render thread's name.
int render_threads()
{
    // Linux keeps one directory per thread under /proc/self/task, and its comm file holds the
    // thread's name with a newline, hence the trimming. A thread that ends between the listing and
    // the open is not counted.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "page render") {
            ++count;
        }
    }
    return count;
}

// A viewer shown at the usual size. `delivered`, when given, records every
// picture its thread delivers: nothing is delivered before the window shows.
std::unique_ptr<PdfViewer> shown_viewer(const QString& file, std::unique_ptr<QSignalSpy>* delivered = nullptr)
{
    auto viewer = std::make_unique<PdfViewer>(file);
    if (delivered) {
        *delivered = std::make_unique<QSignalSpy>(viewer->render_thread(), &PageRenderThread::rendered);
    }
    viewer->resize(1150, 820);
    viewer->show();
    // A window that never appears gives null, so callers check the pointer before they use the
    // viewer.
    if (!QTest::qWaitForWindowExposed(viewer.get())) {
        return nullptr;
    }
    return viewer;
}

// Replaces the file as the in-place writers do: a new file renamed over it.
bool replace_file(const QString& path, const std::function<void(const QString&)>& write)
{
    // The new file lies beside the old one, so the rename stays within one file system and swaps
    // the whole file in one step. Descriptors already open keep reading the old content, which is
    // how a stale picture could arise.
    const QString fresh = path + QStringLiteral(".new.pdf");
    write(fresh);
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

class TestPageRenderThread : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pictures_equal_synchronous_render_data();
    void pictures_equal_synchronous_render();
    void no_stale_picture_after_moves_mid_render_data();
    void no_stale_picture_after_moves_mid_render();
    void thread_ends_with_viewer_data();
    void thread_ends_with_viewer();
    void in_place_edit_lets_file_go_and_shows_new_content_data();
    void in_place_edit_lets_file_go_and_shows_new_content();
    void protected_file_drawn_on_thread_data();
    void protected_file_drawn_on_thread();
    void file_that_fails_on_thread_is_drawn_here();
    void requests_are_served_most_wanted_first();

private:
    // Valid only between init() and cleanup(), while the directory exists.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPageRenderThread::init()
{
    // Runs before each data row, so rows can reuse a file name without meeting the file of an
    // earlier row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPageRenderThread::cleanup()
{
    // The function set by a test captures that test's locals by reference, so it must not outlive
    // the test.
    EditingStandIn::edit = nullptr;
    m_dir.reset();
}

void TestPageRenderThread::pictures_equal_synchronous_render_data()
{
    QTest::addColumn<double>("zoom_factor");
    QTest::addColumn<int>("turn");
    QTest::addColumn<int>("page");

    QTest::newRow("initial zoom, first page") << 1.0 << 0 << 0;
    QTest::newRow("zoomed in, middle page") << 1.2 << 0 << 5;
    // 1.0 / 1.44 is about 0.694, that is, two divisions by 1.2.
    QTest::newRow("zoomed out, turned right") << 1.0 / 1.44 << 90 << 7;
    QTest::newRow("turned upside down") << 1.0 << 180 << 3;
    // Pages count from 0 here, so 11 is the last of the 12 pages.
    QTest::newRow("zoomed in, turned left, last page") << 1.44 << 270 << 11;
}

void TestPageRenderThread::pictures_equal_synchronous_render()
{
    QFETCH(double, zoom_factor);
    QFETCH(int, turn);
    QFETCH(int, page);

    const QString file = pdf_fixtures::write_labelled_pdf(path("labelled.pdf"), QStringLiteral("Shown"), 12);
    std::unique_ptr<QSignalSpy> delivered;
    auto viewer = shown_viewer(file, &delivered);
    QVERIFY(viewer);
    viewer->change_zoom(zoom_factor);
    viewer->rotate_view(turn);
    viewer->go_to_page(page);
    QVERIFY(wait_for_pictures(*viewer->pages));

    // Pages beside the current one came from the thread.
    QVERIFY(!delivered->isEmpty());
    // The expected pictures come from a document of the test's own, opened apart from the
    // viewer's.
    const PdfDocument doc = PdfDocument::open(file);
    check_every_picture(*viewer->pages, doc);
    // The current page alone would satisfy the picture check, so this asks that neighbours were
    // drawn as well.
    QVERIFY(viewer->pages->drawn_pages().size() >= 3);
}

void TestPageRenderThread::no_stale_picture_after_moves_mid_render_data()
{
    // Each step is done and followed by one turn of the event loop only, so
    // that pictures asked for before it are still being drawn.
    QTest::addColumn<QStringList>("steps");

    // A step is a word and a number: scroll takes a fraction of the scroll bar's range, zoom a
    // factor on the current zoom, turn degrees, and page a number counted from 1.
    QTest::newRow("scrolled far down, screen after screen")
        << QStringList{"scroll 0.1", "scroll 0.3", "scroll 0.5", "scroll 0.7", "scroll 0.9"};
    QTest::newRow("scrolled down, then back up")
        << QStringList{"scroll 0.8", "scroll 0.2", "scroll 0.6", "scroll 0.0"};
    QTest::newRow("zoom in while drawing") << QStringList{"scroll 0.5", "zoom 1.2", "zoom 1.2", "zoom 1.2"};
    QTest::newRow("zoom out, then scroll") << QStringList{"zoom 0.8333", "scroll 0.4", "zoom 0.8333", "scroll 0.45"};
    QTest::newRow("turned while drawing") << QStringList{"scroll 0.3", "turn 90", "scroll 0.6", "turn 90"};
    QTest::newRow("jump to a page, then zoom") << QStringList{"page 250", "zoom 1.2", "page 20"};
}

void TestPageRenderThread::no_stale_picture_after_moves_mid_render()
{
    QFETCH(QStringList, steps);

    const QString file = path("long.pdf");
    bulk_pdf_fixtures::write_text_pages(file, 400);
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    // Starting from a settled column means that whatever is pending later was caused by the steps.
    QVERIFY(wait_for_pictures(*viewer->pages));
    QScrollBar* bar = viewer->scroll_area->verticalScrollBar();
    for (const QString& step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        const double value = parts[1].toDouble();
        if (parts[0] == QLatin1String("scroll")) {
            // The maximum is read anew at each step because zooming and turning change the height
            // of the column. With a maximum of 10000, "scroll 0.3" goes to 3000.
            bar->setValue(int(bar->maximum() * value));
        } else if (parts[0] == QLatin1String("zoom")) {
            viewer->change_zoom(value);
        } else if (parts[0] == QLatin1String("turn")) {
            viewer->rotate_view(int(value));
        } else {
            // "page 250" becomes index 249.
            viewer->go_to_page(int(value) - 1);
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(wait_for_pictures(*viewer->pages));
    // What the thread drew before the last step arrives meanwhile.
    QTest::qWait(100);
    // Late arrivals must neither replace a picture nor set the column waiting again.
    QVERIFY(!viewer->pages->rendering_pending());
    const PdfDocument doc = PdfDocument::open(file);
    check_every_picture(*viewer->pages, doc);
}

void TestPageRenderThread::thread_ends_with_viewer_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("viewer deleted") << "delete";
    QTest::newRow("viewer closed, then deleted") << "close";
    QTest::newRow("window closed, then deleted") << "reject";
}

void TestPageRenderThread::thread_ends_with_viewer()
{
    QFETCH(QString, ending);

    const QString file = path("long.pdf");
    bulk_pdf_fixtures::write_text_pages(file, 400);
    // Threads are judged by the difference from this count, so the test does not rely on starting
    // from zero.
    const int before = render_threads();
    auto viewer = shown_viewer(file);
    QVERIFY(viewer);
    QCOMPARE(render_threads(), before + 1);
    // Large pictures, so that the thread is busy with one when the viewer goes.
    viewer->change_zoom(4.0);
    QScrollBar* bar = viewer->scroll_area->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    // Closing or rejecting has to release the file while the viewer object still exists, so the
    // descriptors are counted before the reset. The "delete" row goes straight to the destructor.
    if (ending == QLatin1String("close")) {
        viewer->close();
        QCOMPARE(open_descriptors_on(file), 0);
    } else if (ending == QLatin1String("reject")) {
        viewer->reject();
        QCOMPARE(open_descriptors_on(file), 0);
    }
    viewer.reset();
    // Checked without waiting: the file must be released by the time the destructor returns.
    QCOMPARE(open_descriptors_on(file), 0);
    // The system lets the thread go a moment after it has finished.
    QTRY_COMPARE(render_threads(), before);
    // Pictures posted before the end reach nothing.
    QTest::qWait(50);
}

void TestPageRenderThread::in_place_edit_lets_file_go_and_shows_new_content_data()
{
    QTest::addColumn<int>("pages_after");
    QTest::addColumn<int>("shown_after");

    QTest::newRow("same pages, new content") << 12 << 5;
    // Index 5 does not exist among 4 pages, so the view is expected on the last one, index 3. In
    // the other rows page 5 remains and stays shown.
    QTest::newRow("fewer pages") << 4 << 3;
    QTest::newRow("more pages") << 20 << 5;
}

void TestPageRenderThread::in_place_edit_lets_file_go_and_shows_new_content()
{
    QFETCH(int, pages_after);
    QFETCH(int, shown_after);

    const QString file = pdf_fixtures::write_labelled_pdf(path("edited.pdf"), QStringLiteral("Before"), 12);
    ViewerWithEditingStandIn viewer(file);
    viewer.resize(1150, 820);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.go_to_page(5);
    // The thread has the file open as well.
    QTRY_COMPARE(open_descriptors_on(file), 2);
    // An edit that never ran leaves -1, which fails the comparison with 0 below.
    int held_while_editing = -1;
    EditingStandIn::edit = [&](const QString& edited) {
        // Counted before the file is replaced. Afterwards a descriptor left on the old file would
        // show a deleted name in /proc and be missed.
        held_while_editing = open_descriptors_on(edited);
        QVERIFY(replace_file(edited, [&](const QString& fresh) {
            pdf_fixtures::write_labelled_pdf(fresh, QStringLiteral("After"), pages_after);
        }));
    };
    viewer.open_annotation_editor();

    QCOMPARE(held_while_editing, 0);
    QCOMPARE(viewer.page_count(), pages_after);
    QCOMPARE(viewer.page(), shown_after);
    QVERIFY(wait_for_pictures(*viewer.pages));
    QTest::qWait(100);
    // Opened after the edit, so it renders the "After" text and any picture kept from before
    // differs.
    const PdfDocument doc = PdfDocument::open(file);
    check_every_picture(*viewer.pages, doc);
}

void TestPageRenderThread::protected_file_drawn_on_thread_data()
{
    QTest::addColumn<bool>("granted");

    QTest::newRow("password typed in the dialog") << false;
    QTest::newRow("password granted before") << true;
}

void TestPageRenderThread::protected_file_drawn_on_thread()
{
    QFETCH(bool, granted);

    const QString password = QStringLiteral("secret");
    const QString plain = path("plain.pdf");
    const QString file = path("locked.pdf");
    pdf_fixtures::write_labelled_pdf(plain, QStringLiteral("Locked"), 6);
    if (!pdf_fixtures::have_tool(QStringLiteral("qpdf"))) {
        QSKIP("qpdf is missing; it makes the protected file");
    }
    // The arguments are the user password, the owner password and the key length, with "--"
    // closing the encryption options. An exit code of 0 means the file was written; a qpdf that
    // fails to start gives a negative value.
    QCOMPARE(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), password, QStringLiteral("owner"),
                                                        QStringLiteral("256"), QStringLiteral("--"), plain, file}),
             0);

    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    // Answers in place of a user: the password dialog is filled in and accepted, any other dialog
    // is rejected. It is set before the viewer is made, so a question asked during opening is
    // answered too.
    dialogs.on_exec = [&](QDialog& dialog) {
        auto* asking = qobject_cast<PasswordDialog*>(&dialog);
        if (!asking) {
            return int(QDialog::Rejected);
        }
        asking->field->setText(password);
        return int(QDialog::Accepted);
    };
    // Declared before the viewer, so it is destroyed after it and the grant holds for the viewer's
    // whole life.
    std::unique_ptr<PdfPasswordGrant> grant;
    if (granted) {
        grant = std::make_unique<PdfPasswordGrant>(file, password);
    }
    std::unique_ptr<QSignalSpy> delivered;
    auto viewer = shown_viewer(file, &delivered);
    QVERIFY(viewer);
    QVERIFY(viewer->has_document());
    viewer->go_to_page(2);
    QVERIFY(wait_for_pictures(*viewer->pages));

    // The pictures would also be right if drawn on the GUI thread, so the thread itself must
    // report that it has the file.
    QVERIFY(viewer->render_thread()->available());
    QVERIFY(!delivered->isEmpty());
    for (const QList<QVariant>& arguments : *delivered) {
        QVERIFY(!arguments.at(3).value<QImage>().isNull());
    }
    const PdfDocument doc = PdfDocument::open(file, PdfRead::AsNeeded, password);
    check_every_picture(*viewer->pages, doc);
    QVERIFY(boxes.shown.isEmpty());
}

// A thread that cannot open the file leaves the drawing to the renderer.
void TestPageRenderThread::file_that_fails_on_thread_is_drawn_here()
{
    const QString file = pdf_fixtures::write_labelled_pdf(path("here.pdf"), QStringLiteral("Here"), 8);
    const PdfDocument doc = PdfDocument::open(file);
    QScrollArea area;
    area.resize(700, 900);
    auto* column = new PageColumn(&area);
    PageRenderThread thread;
    // Both spies are connected before open(), so a failure reported at once is not lost.
    QSignalSpy failed(&thread, &PageRenderThread::unavailable);
    QSignalSpy delivered(&thread, &PageRenderThread::rendered);
    thread.open(path("missing.pdf"), QString());
    column->set_render_thread(&thread);
    int rendered_here = 0;
    column->set_zoom(1.2);
    // The column calls this for pages it has to draw itself; the counter shows how often that
    // happened.
    column->set_pages(doc.page_sizes(), [&](int index, double scale) {
        ++rendered_here;
        return doc.render_page(index, scale, true);
    });
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // wait() only notices a signal sent from now on. The failure may have arrived while the window
    // was being shown, and then the second condition accepts it.
    QVERIFY(failed.wait(5000) || !failed.isEmpty());
    QVERIFY(!thread.available());
    QVERIFY(wait_for_pictures(*column));
    QVERIFY(delivered.isEmpty());
    QVERIFY(rendered_here >= 3);
    check_every_picture(*column, doc);
}

void TestPageRenderThread::requests_are_served_most_wanted_first()
{
    const QString file = pdf_fixtures::write_labelled_pdf(path("order.pdf"), QStringLiteral("Order"), 12);
    PageRenderThread thread;
    QSignalSpy delivered(&thread, &PageRenderThread::rendered);
    thread.open(file, QString());
    // Sent straight after open() without waiting, so the request has to last until the file is
    // open. The pages are neither rising nor falling, so serving them by page number would show in
    // the order.
    thread.request(7, 0.5, {9, 2, 5, 11});
    QVERIFY(QTest::qWaitFor([&] { return delivered.size() == 4; }, 5000));
    QList<int> order;
    {
        // The inner block closes this document before the descriptors are counted below; otherwise
        // it would be counted as one still open.
        const PdfDocument doc = PdfDocument::open(file);
        for (const QList<QVariant>& arguments : delivered) {
            // The number given with the request comes back with each picture, followed by page,
            // scale and image.
            QCOMPARE(arguments.at(0).value<quint64>(), quint64(7));
            QCOMPARE(arguments.at(2).toDouble(), 0.5);
            const int page = arguments.at(1).toInt();
            order << page;
            QCOMPARE(arguments.at(3).value<QImage>().convertToFormat(QImage::Format_RGB888),
                     rendered(doc, page, 0.5, 0));
        }
    }
    QCOMPARE(order, (QList<int>{9, 2, 5, 11}));

    // Closed, the thread lets the file go and draws nothing until it is
    // opened again.
    thread.close();
    QCOMPARE(open_descriptors_on(file), 0);
    // Nothing may come of this request, so the count stays at 4; the same request after reopening
    // brings it to 5.
    thread.request(8, 0.5, {1});
    QTest::qWait(100);
    QCOMPARE(delivered.size(), 4);
    thread.open(file, QString());
    thread.request(8, 0.5, {1});
    QVERIFY(QTest::qWaitFor([&] { return delivered.size() == 5; }, 5000));
}

// Supplies main() with the application object that the widgets in these tests need.
QTEST_MAIN(TestPageRenderThread)
#include "test_page_render_thread.moc"
#include "moc_editing_stand_in.cpp"
