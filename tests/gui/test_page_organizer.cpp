/*
 * Drives the page organizer dialog as a user would, by selecting entries and pressing buttons, and
 * checks the entry list, the PDFs written and the signals sent. A test writes a small labelled PDF
 * into one shared temporary folder, opens a dialog on it and compares page order, turns and
 * titles. Message boxes and file dialogs are replaced by recorders: answers are queued before the
 * action that asks, and what was asked is checked afterwards. Pictures are rendered from the event
 * loop, so tests that look at them show the dialog and wait. Where written PDFs are examined page
 * by page, outside tools read them, and those tests skip when a tool is missing.
 */
#include "gui/viewer/page_organizer.h"

#include "closing_fixture.h"
#include "page_organizer_fixture.h"

#include "gui/viewer/pdf_viewer.h"
#include "gui/widgets/ribbon_ui.h"
#include "support/device_pixel_ratio.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/read_only_folder.h"
#include "support/recording_message_boxes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace pdf_fixtures;
using namespace organizer_test;

namespace {

// A file that can't be opened gives the same empty array as an empty file, so a comparison with
// bytes read earlier fails if a non-empty file has gone missing since.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The leading star also matches names with a prefix, such as report_inserted.quillfern_temp.pdf,
// and QDir::Hidden brings in names that begin with a dot. Subfolders are not searched, so a test
// working in one has to pass that folder.
QStringList temp_files(const QString& folder)
{
    return QDir(folder).entryList({"*quillfern_t*"}, QDir::Files | QDir::Hidden);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot it is named after, which then runs once for each row.
class TestPageOrganizer : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so a temporary folder that could not be
    // created fails here and not later as a confusing file error.
    void init() { QVERIFY(m_dir.isValid()); }

    void five_pages_show_labels_and_pictures();
    void placeholders_keep_page_proportions_until_rendered();
    void stepping_moves_selection_data();
    void stepping_moves_selection();
    void drag_and_drop_reorders();
    void turn_marks_data();
    void turn_marks();
    void turning_or_extracting_nothing_asks_for_a_selection();
    void delete_guard_and_question_data();
    void delete_guard_and_question();
    void closing_asks_only_with_unsaved_changes_data();
    void closing_asks_only_with_unsaved_changes();

    void save_in_place_writes_order_and_turns();
    void save_in_place_through_the_viewer_reports_once();
    void save_in_place_failure_leaves_file_data();
    void save_in_place_failure_leaves_file();
    void new_files_leave_organized_file_alone_data();
    void new_files_leave_organized_file_alone();
    void extract_after_turning_gives_unturned_source_order();
    void new_file_over_the_organized_file_is_refused_data();
    void new_file_over_the_organized_file_is_refused();
    void unreadable_pdf_leaves_empty_list_that_writes_nothing();
    void long_document_renders_in_slices_view_first();
    void pictures_at_device_pixel_ratio_data();
    void pictures_at_device_pixel_ratio();

private:
    // Only joins the name to the folder; nothing is created on disk.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes the PDF anew on each call, so a row that saved over report.pdf does not affect the
    // next one. Call it before opening a dialog on that file, not while one is open.
    QString five(const QString& name = "report.pdf") const { return write_labelled_pdf(path(name), "P", 5); }
    // One folder serves all tests and rows and goes away with the test object. Files with other
    // names, such as copy.pdf, therefore stay there for later tests to meet.
    QTemporaryDir m_dir;
};

void TestPageOrganizer::five_pages_show_labels_and_pictures()
{
    const QString file = five();
    PageOrganizerDialog dialog(file);
    QCOMPARE(dialog.windowTitle(), QString("ページ編集 - report.pdf"));
    QCOMPARE(entry_labels(dialog), (QStringList{"1番目\n元1ページ", "2番目\n元2ページ", "3番目\n元3ページ",
                                                "4番目\n元4ページ", "5番目\n元5ページ"}));
    QCOMPARE(dialog.page_list->item(3)->toolTip(), QString("元の4ページ\nドラッグして順番を変更できます。"));
    QVERIFY(!dialog.modified());
    QAction* save = dialog.save_overwrite_action;
    QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(save->toolTip(), QString("現在のページ順・回転・削除結果を元PDFへ上書き"));
    QVERIFY(dialog.actions().contains(save));

    dialog.show();
    // The rendering runs in the event loop, which this macro keeps turning while it waits. A plain
    // QCOMPARE here would see the pages still pending.
    QTRY_COMPARE(dialog.pending_thumbnails(), 0);
    // Having no page left to render is not enough: the entries in view must also have their
    // decoded pictures before the icons are examined.
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    // The picture is the page at scale 0.24, compressed but close to the render.
    const QImage picture = dialog.base_pixmap(2);
    PdfDocument doc = PdfDocument::open(file);
    const QImage expected = doc.render_page(2, 0.24);
    QCOMPARE(picture.size(), expected.size());
    QCOMPARE(picture.size(), QSize(143, 203));
    QCOMPARE(dialog.page_list->item(2)->icon().actualSize(QSize(150, 205)), QSize(143, 203));
    int far_off = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The comparison counts as 1 or 0, so this adds up the pixels whose grey differs by
            // more than 48 of 255. Smaller differences are put down to compression.
            far_off += qAbs(qGray(picture.pixel(x, y)) - qGray(expected.pixel(x, y))) > 48;
        }
    }
    // Fewer than one pixel in a hundred may be far off. For 143 x 203 that is 29029 pixels, and
    // the integer division gives a limit of 290, so 289 still passes.
    QVERIFY2(far_off < picture.width() * picture.height() / 100, qPrintable(QString::number(far_off)));
}

void TestPageOrganizer::placeholders_keep_page_proportions_until_rendered()
{
    DocSpec fixture;
    // Four shapes that need different placeholders: upright, wide, upright but shown on its side
    // by its own rotation of 90, and a square so large that scale 0.24 would make it 3456 pixels a
    // side.
    fixture.pages = {{A4, 0, "portrait"}, {A4_LANDSCAPE, 0, "landscape"}, {A4, 90, "turned"}, {QSizeF(14400, 14400), 0, "giant"}};
    const QString file = path("shapes.pdf");
    write_pdf(file, fixture);
    PageOrganizerDialog dialog(file);
    // Nothing is rendered before the event loop runs: every entry shows a placeholder.
    QCOMPARE(dialog.pending_thumbnails(), 4);
    const QSize box(150, 205);
    // A4 is about 595 x 842 points. At scale 0.24 that is 142.8 x 202.1, which rounded up to whole
    // pixels gives 143 x 203, small enough for the 150 x 205 box to leave it unscaled.
    QCOMPARE(dialog.page_list->item(0)->icon().actualSize(box), QSize(143, 203));
    QCOMPARE(dialog.page_list->item(1)->icon().actualSize(box), QSize(150, 105)); // 203 x 143, scaled to fit
    // The page box is upright A4, but the page's own rotation makes it wide, so the placeholder
    // has to take the rotation into account and match the landscape page.
    QCOMPARE(dialog.page_list->item(2)->icon().actualSize(box), QSize(150, 105));
    // A square is limited by the narrower side of the box, so it becomes 150 x 150 and not 205 x
    // 205.
    QCOMPARE(dialog.page_list->item(3)->icon().actualSize(box), QSize(150, 150));

    dialog.show();
    QTRY_COMPARE(dialog.pending_thumbnails(), 0);
    // A giant page's picture stays within what the icon can show.
    const QImage giant = dialog.base_pixmap(3);
    // The width is widened to 64 bits before multiplying, so even a picture far over the budget is
    // compared correctly instead of overflowing an int.
    QVERIFY(qint64(giant.width()) * giant.height() <= PageOrganizerDialog::THUMBNAIL_PIXEL_BUDGET);
    // The lower bound keeps the budget from being met with a picture so small that the icon would
    // have to enlarge it.
    QVERIFY(giant.width() >= 150);
    QCOMPARE(dialog.base_pixmap(1).size(), QSize(203, 143));
    // A wide page's entry is as tall as a tall page's, so their labels stand on one line.
    QStyleOptionViewItem option;
    option.initFrom(dialog.page_list->viewport());
    option.widget = dialog.page_list;
    option.decorationSize = dialog.page_list->iconSize();
    const auto entry_height = [&](int row) {
        // Asks the delegate for its size with options built by hand, as the view would do. The
        // icon size set above matters, since the height of an entry depends on the space reserved
        // for its picture.
        return dialog.page_list->itemDelegate()->sizeHint(option, dialog.page_list->model()->index(row, 0)).height();
    };
    QCOMPARE(entry_height(1), entry_height(0));
}

void TestPageOrganizer::stepping_moves_selection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<bool>("modified");

    // Each selected page changes places with the one before it: 2 passes 1 and 4 passes 3, which
    // turns 1 2 3 4 5 into 2 1 4 3 5.
    QTest::newRow("2 and 4 to the front") << QList<int>{2, 4} << QStringList{"前へ"} << QList<int>{2, 1, 4, 3, 5} << true;
    // After the first press page 2 is at the front, so the second press moves nothing. Page 4
    // stays in third place too, although it still has room: the selection moves together or not at
    // all.
    QTest::newRow("again when 2 is first") << QList<int>{2, 4} << QStringList{"前へ", "前へ"} << QList<int>{2, 1, 4, 3, 5}
                                           << true;
    // Page 2 ends up behind both selected pages. Had each page only been swapped with its
    // neighbour regardless of the selection, 3 and 4 could have changed places with each other.
    QTest::newRow("adjacent pages move as a block") << QList<int>{3, 4} << QStringList{"前へ"} << QList<int>{1, 3, 4, 2, 5}
                                                    << true;
    QTest::newRow("first page cannot go front") << QList<int>{1} << QStringList{"前へ"} << QList<int>{1, 2, 3, 4, 5} << false;
    QTest::newRow("2 and 4 to the back") << QList<int>{2, 4} << QStringList{"後へ"} << QList<int>{1, 3, 2, 5, 4} << true;
    // Page 5 is already last, so page 3 is held back with it, and a press that moves nothing does
    // not mark the dialog as modified.
    QTest::newRow("last page cannot go back") << QList<int>{3, 5} << QStringList{"後へ"} << QList<int>{1, 2, 3, 4, 5} << false;
    QTest::newRow("nothing selected") << QList<int>{} << QStringList{"前へ", "後へ"} << QList<int>{1, 2, 3, 4, 5} << false;
    // The order is the original one again, yet the dialog counts as modified: two steps were
    // taken, and the order is not compared with the file's.
    QTest::newRow("there and back") << QList<int>{3} << QStringList{"後へ", "前へ"} << QList<int>{1, 2, 3, 4, 5} << true;
}

void TestPageOrganizer::stepping_moves_selection()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, buttons);
    QFETCH(QList<int>, order);
    QFETCH(bool, modified);

    PageOrganizerDialog dialog(five());
    select_pages(dialog, selected);
    for (const QString& button : buttons) {
        press(dialog, button);
    }
    QCOMPARE(order_numbers(dialog), order);
    QList<int> still_selected = selected_numbers(dialog);
    // The list may report its selection in another order than the rows give it. Sorting makes this
    // a check of which pages are selected, not of their sequence.
    std::sort(still_selected.begin(), still_selected.end());
    QCOMPARE(still_selected, selected);
    QStringList labels;
    for (int p = 0; p < order.size(); ++p) {
        // The first number is the place in the list and is counted afresh, while the second stays
        // with the page. For the order 2 1 4 3 5 the first label reads place 1, source page 2.
        labels << QStringLiteral("%1番目\n元%2ページ").arg(p + 1).arg(order[p]);
    }
    QCOMPARE(entry_labels(dialog), labels);
    QCOMPARE(dialog.modified(), modified);
    QCOMPARE(dialog.windowTitle(), QString(modified ? "ページ編集 - report.pdf *" : "ページ編集 - report.pdf"));
}

void TestPageOrganizer::drag_and_drop_reorders()
{
    // The offscreen platform ends every drag at once; a real drag needs an X
    // server, so this case runs itself again under a virtual one.
    if (QGuiApplication::platformName() != "xcb") {
        if (!have_tool("xvfb-run")) {
            QSKIP("xvfb-run is missing: a real drag needs an X server");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child then finds xcb as its platform and takes the path below, so the test does not
        // start itself again and again.
        env.insert("QT_QPA_PLATFORM", "xcb");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The option -a lets xvfb-run pick a free display number, so several runs can go side by
        // side. The last argument names the one test function the child is to run.
        child.start("xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", QCoreApplication::applicationFilePath(),
                                 "drag_and_drop_reorders"});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // A skipped test also ends with exit code 0, so the exit code alone proves little. The
        // PASS line shows that the drag was really carried out in the child.
        QVERIFY2(output.contains("PASS   : TestPageOrganizer::drag_and_drop_reorders()"), qPrintable(output));
        return;
    }
    PageOrganizerDialog dialog(five());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = dialog.page_list;
    QWidget* viewport = list->viewport();
    const QPoint from = list->visualItemRect(list->item(0)).center();
    // Dropped on the right half of the fourth entry: page 1 goes behind page 4.
    const QRect fourth = list->visualItemRect(list->item(3));
    // Four pixels in from the right edge still falls on the entry itself and clearly in its right
    // half, which means behind it and not before it.
    const QPoint to(fourth.right() - 4, fourth.center().y());

    // The drag runs its own loop once it starts; move and release from inside it.
    bool dropped = false;
    // Set before the mouse press, because the move that starts the drag does not return until the
    // drop. Steps written after that call would come too late to end it.
    QTimer::singleShot(50, viewport, [&] {
        QTest::mouseMove(viewport, (from + to) / 2);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        dropped = true;
    });
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // A drag starts only once the pointer is farther from the press than the start distance. With
    // a distance of 10, for example, these two moves reach 15 and then 30 pixels to the right.
    QTest::mouseMove(viewport, from + QPoint(QApplication::startDragDistance() + 5, 0));
    QTest::mouseMove(viewport, from + QPoint(2 * QApplication::startDragDistance() + 10, 10));
    // The timer's lambda refers to local variables, so the test must not go on, or leave the
    // function, before it has run.
    QTRY_VERIFY(dropped);

    QCOMPARE(order_numbers(dialog), (QList<int>{2, 3, 4, 1, 5}));
    QCOMPARE(entry_labels(dialog).at(3), QString("4番目\n元1ページ"));
    QCOMPARE(list->count(), 5);
    QVERIFY(dialog.modified());
    QVERIFY(dialog.windowTitle().endsWith(" *"));

    // The drop is one step of the history, named a move.
    QCOMPARE(dialog.undo_action->toolTip(), QString("元に戻す: ページの移動"));
    dialog.undo_action->trigger();
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(entry_labels(dialog).at(0), QString("1番目\n元1ページ"));
    // Undo brings back the unmodified state along with the order, unlike stepping a page there and
    // back. The undo action being disabled next shows that the drop left a single step behind.
    QVERIFY(!dialog.modified());
    QVERIFY(!dialog.undo_action->isEnabled());
    dialog.redo_action->trigger();
    QCOMPARE(order_numbers(dialog), (QList<int>{2, 3, 4, 1, 5}));
    QVERIFY(dialog.modified());
}

void TestPageOrganizer::turn_marks_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("turn");
    QTest::addColumn<QString>("mark");

    QTest::newRow("right once") << QStringList{"右90°"} << 90 << "\n↷ 90°";
    QTest::newRow("right twice") << QStringList{"右90°", "右90°"} << 180 << "\n↻ 180°";
    // Turns are kept clockwise from 0 to 270, so one turn to the left is stored as 270, while the
    // mark shows the shorter way, 90 to the left.
    QTest::newRow("left once") << QStringList{"左90°"} << 270 << "\n↶ 90°";
    QTest::newRow("left then right") << QStringList{"左90°", "右90°"} << 0 << "";
    // Four quarter turns make 360, which is kept as 0, so the mark disappears from the label.
    QTest::newRow("right four times") << QStringList(4, "右90°") << 0 << "";
}

void TestPageOrganizer::turn_marks()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, turn);
    QFETCH(QString, mark);

    PageOrganizerDialog dialog(five());
    dialog.show();
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    select_pages(dialog, {2});
    for (const QString& button : buttons) {
        press(dialog, button);
    }
    QCOMPARE(dialog.page_list->item(1)->text(), QString("2番目\n元2ページ") + mark);
    QCOMPARE(dialog.page_list->item(0)->text(), QString("1番目\n元1ページ"));
    // Index 1 is source page 2, since turns are filed under the page's number in the file counted
    // from zero, not under its place in the list.
    QCOMPARE(dialog.rotations().at(1), turn);
    // This holds for the rows that end at 0 as well: turns that cancel each other out still count
    // as a change.
    QVERIFY(dialog.modified());
    // The icon shows the page turned.
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    const QSize shown = dialog.page_list->item(1)->icon().actualSize(QSize(150, 205));
    // 90 and 270 leave a remainder when divided by 180 and lay the upright page on its side; 0 and
    // 180 leave it taller than wide.
    QCOMPARE(shown.width() > shown.height(), turn % 180 != 0);
}

void TestPageOrganizer::turning_or_extracting_nothing_asks_for_a_selection()
{
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    PageOrganizerDialog dialog(five());
    press(dialog, "右90°");
    press(dialog, "ページ抽出");
    press(dialog, "ページ削除");
    // Three presses give two boxes: deleting with nothing selected does nothing and says nothing.
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[0].title, QString("ページ回転"));
    QCOMPARE(boxes.shown[0].text, QString("回転するページを選択してください。"));
    QCOMPARE(boxes.shown[1].title, QString("ページ抽出"));
    QCOMPARE(boxes.shown[1].text, QString("抽出するページを選択してください。"));
    // Extraction must notice the empty selection before it asks for a file name.
    QVERIFY(dialogs.asked.isEmpty());
    QVERIFY(!dialog.modified());
}

void TestPageOrganizer::delete_guard_and_question_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<int>>("order");

    // The queued Yes has no effect in this row and the next. The guard only informs, so the pages
    // stay whatever the answer.
    QTest::newRow("only page of a one-page PDF") << 1 << QList<int>{1} << int(QMessageBox::Yes) << "最低1ページは残してください。"
                                                 << QList<int>{1};
    QTest::newRow("every page") << 5 << QList<int>{1, 2, 3, 4, 5} << int(QMessageBox::Yes)
                                << "最低1ページは残してください。" << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("answered no") << 5 << QList<int>{2, 4} << int(QMessageBox::No)
                                 << "選択したページを編集結果から除外しますか？" << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("answered yes") << 5 << QList<int>{2, 4} << int(QMessageBox::Yes)
                                  << "選択したページを編集結果から除外しますか？" << QList<int>{1, 3, 5};
    QTest::newRow("all but one") << 5 << QList<int>{1, 2, 3, 5} << int(QMessageBox::Yes)
                                 << "選択したページを編集結果から除外しますか？" << QList<int>{4};
}

void TestPageOrganizer::delete_guard_and_question()
{
    QFETCH(int, pages);
    QFETCH(QList<int>, selected);
    QFETCH(int, answer);
    QFETCH(QString, box);
    QFETCH(QList<int>, order);

    RecordingMessageBoxes boxes;
    boxes.answers << QMessageBox::StandardButton(answer);
    PageOrganizerDialog dialog(write_labelled_pdf(path("delete.pdf"), "P", pages));
    select_pages(dialog, selected);
    press(dialog, "ページ削除");

    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, box);
    // Both outcomes show exactly one box. The start of its text tells the refusal from the
    // question, and the title, icon and default button to expect follow from that.
    if (box.startsWith("最低")) {
        QCOMPARE(boxes.shown[0].title, QString("削除できません"));
        QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    } else {
        QCOMPARE(boxes.shown[0].title, QString("ページ削除"));
        // With No as the default, pressing Enter by mistake keeps the pages.
        QCOMPARE(boxes.shown[0].default_button, QMessageBox::No);
    }
    QCOMPARE(order_numbers(dialog), order);
    // The dialog is modified just when pages are gone. After a refusal or a No the order still
    // holds all of them, so this is false.
    QCOMPARE(dialog.modified(), order.size() < pages);
    // The places are counted from 1 again after a deletion. When only page 4 is left, its label
    // reads place 1, source page 4.
    QCOMPARE(entry_labels(dialog).first(), QStringLiteral("1番目\n元%1ページ").arg(order.first()));
}

void TestPageOrganizer::closing_asks_only_with_unsaved_changes_data()
{
    QTest::addColumn<QString>("change"); // what is done before closing
    QTest::addColumn<QString>("how");    // "閉じる", Escape or the window's close button
    // In rows where no question is expected, this answer is there only to fill the column.
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("stays_open");
    using B = QMessageBox;
    QTest::newRow("unchanged, 閉じる") << "" << "button" << B::No << false << false;
    QTest::newRow("unchanged, Escape") << "" << "escape" << B::No << false << false;
    QTest::newRow("unchanged, close button") << "" << "window" << B::No << false << false;
    QTest::newRow("turned, 閉じる, No") << "turn" << "button" << B::No << true << true;
    QTest::newRow("turned, 閉じる, Yes") << "turn" << "button" << B::Yes << true << false;
    QTest::newRow("moved, Escape, No") << "move" << "escape" << B::No << true << true;
    QTest::newRow("moved, Escape, Yes") << "move" << "escape" << B::Yes << true << false;
    QTest::newRow("deleted, close button, No") << "delete" << "window" << B::No << true << true;
    QTest::newRow("deleted, close button, Yes") << "delete" << "window" << B::Yes << true << false;
    // A copy under another name leaves the organized PDF unsaved.
    QTest::newRow("saved as a copy, Escape, No") << "save as" << "escape" << B::No << true << true;
    QTest::newRow("saved in place, 閉じる") << "save" << "button" << B::No << false << false;
}

// The change is made through the dialog's own methods, any box it raises is answered from the
// queue, and then the dialog is closed in the way the row names.
void TestPageOrganizer::closing_asks_only_with_unsaved_changes()
{
    QFETCH(QString, change);
    QFETCH(QString, how);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(bool, stays_open);
    const QString file = five();
    PageOrganizerDialog dialog(file);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    if (change == "turn") {
        select_pages(dialog, {2});
        dialog.rotate_selected(90);
    } else if (change == "move") {
        select_pages(dialog, {3});
        dialog.move_selected_left();
    } else if (change == "delete") {
        select_pages(dialog, {2, 4});
        // Deleting asks its own question first. Its answer must be queued before the call, apart
        // from the answer to the closing question that comes later.
        boxes.answers << QMessageBox::Yes;
        dialog.delete_selected();
    } else if (change == "save as") {
        select_pages(dialog, {1});
        dialog.rotate_selected(180);
        dialogs.answers << path("copy.pdf");
        dialog.save_as();
        QVERIFY(QFileInfo::exists(path("copy.pdf")));
    } else if (change == "save") {
        select_pages(dialog, {1});
        dialog.rotate_selected(90);
        boxes.answers << QMessageBox::Yes;
        dialog.save_overwrite();
    }
    // Only saving over the organized PDF clears the flag. Save as writes the turned page
    // elsewhere, so the work still counts as unsaved.
    QCOMPARE(dialog.modified(), change != "" && change != "save");
    closing_test::verify_close(dialog, boxes, how, [&] { press(dialog, "閉じる"); }, answer, asked, stays_open,
                               "保存していないページの並べ替え・回転・削除があります。\n"
                               "閉じると、これらの変更は失われます。閉じてもよろしいですか？",
                               file);
}

void TestPageOrganizer::save_in_place_writes_order_and_turns()
{
    if (!need_readers()) {
        QSKIP("qpdf, pdftotext or pdfinfo is missing");
    }
    const QString file = five();
    RecordingMessageBoxes boxes;
    boxes.answers << QMessageBox::Yes << QMessageBox::Yes; // delete, then save
    PageOrganizerDialog dialog(file);
    QSignalSpy saved(&dialog, &PageOrganizerDialog::saved);
    select_pages(dialog, {2, 4});
    press(dialog, "前へ");      // 2 1 4 3 5
    select_pages(dialog, {4});
    press(dialog, "右90°");
    select_pages(dialog, {3});
    press(dialog, "左90°");
    select_pages(dialog, {5});
    press(dialog, "ページ削除"); // 2 1 4 3
    QVERIFY(dialog.windowTitle().endsWith(" *"));
    dialog.save_overwrite_action->trigger();

    // The boxes are the question before deleting, the question before saving and the report of
    // success, which is why the save question is at index 1.
    QCOMPARE(boxes.shown.size(), 3);
    QCOMPARE(boxes.shown[1].title, QString("元PDFへ上書き保存"));
    QCOMPARE(boxes.shown[1].text, QString("ページの並べ替え、回転、削除結果を元のPDFへ上書き保存します。\n\n実行しますか？"));
    QCOMPARE(boxes.shown[1].default_button, QMessageBox::No);
    QCOMPARE(boxes.shown[2].title, QString("保存完了"));
    QCOMPARE(boxes.shown[2].text, QString("元PDFへ上書き保存しました。\nPDFビューアーとデスクのサムネイルも更新されます。"));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(0).toString(), file);

    QVERIFY(qpdf_check(file));
    QCOMPARE(page_texts(file).value(), labels_of({2, 1, 4, 3}));
    // The turns follow their pages to the new places: page 4, turned right, is third with 90, and
    // page 3, turned left, is fourth with 270.
    QCOMPARE(page_rotations(file).value(), (QList<int>{0, 0, 90, 270}));
    QVERIFY(temp_files(m_dir.path()).isEmpty());
    // The dialog now shows the new file as it is.
    QCOMPARE(dialog.windowTitle(), QString("ページ編集 - report.pdf"));
    QVERIFY(!dialog.modified());
    QVERIFY(dialog.rotations().empty());
    // The saved file is the new source, so its pages are numbered 1 to 4 in their new order. The
    // third entry is the former page 4, and its turn is now part of the file.
    QCOMPARE(entry_labels(dialog), (QStringList{"1番目\n元1ページ", "2番目\n元2ページ", "3番目\n元3ページ", "4番目\n元4ページ"}));
}

void TestPageOrganizer::save_in_place_through_the_viewer_reports_once()
{
    const QString file = five();
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    PdfViewer viewer(file);
    viewer.next_page();
    viewer.next_page();
    viewer.next_page();
    viewer.next_page(); // on 5 / 5
    QSignalSpy changed(&viewer, &PdfViewer::file_changed);
    int changed_while_open = -1;
    bool ran = false;
    // Triggering the ribbon action does not return while the modal dialog is open. The timer fires
    // inside the dialog's event loop, which is where the test gets hold of it.
    QTimer::singleShot(0, &viewer, [&] {
        auto* organizer = qobject_cast<PageOrganizerDialog*>(QApplication::activeModalWidget());
        // Inside the lambda a failed check leaves only the lambda, not the test function. The flag
        // ran, set near its end, shows that the steps were all reached.
        QVERIFY(organizer);
        QCOMPARE(organizer->parent(), &viewer);
        select_pages(*organizer, {1, 2});
        // NoUpdate makes the first entry current without touching the selection of pages 1 and 2,
        // which a plain change of the current entry would replace.
        organizer->page_list->setCurrentItem(organizer->page_list->item(0), QItemSelectionModel::NoUpdate);
        organizer->delete_selected();
        organizer->save_overwrite();
        // Counted before the dialog closes. One signal here and still one at the end means the
        // save reported the change at once and closing did not report it again.
        changed_while_open = int(changed.count());
        ran = true;
        organizer->reject();
    });
    ribbon_action(viewer, viewer.ribbon, "ページ編集")->trigger();

    QVERIFY(ran);
    QCOMPARE(changed_while_open, 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toString(), file);
    // Two of five pages are deleted, leaving three, and the viewer falls back from page 5 to the
    // last page there is.
    QCOMPARE(viewer.page_info->text(), QString("3 / 3")); // page 5 no longer exists
    QVERIFY(viewer.has_document());
}

void TestPageOrganizer::save_in_place_failure_leaves_file_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("PDF replaced by a folder") << "folder";
}

void TestPageOrganizer::save_in_place_failure_leaves_file()
{
    QFETCH(QString, situation);
    // The test gets a subfolder of its own, so making it read-only does not hinder the tests that
    // write to the shared folder.
    const QString folder = path("ro");
    QVERIFY(QDir().mkpath(folder));
    const QString file = write_labelled_pdf(folder + "/doc.pdf", "P", 3);
    ReadOnlyFolder read_only(folder);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    PageOrganizerDialog dialog(file);
    select_pages(dialog, {3});
    press(dialog, "前へ");
    QByteArray before;
    if (situation == "readonly") {
        before = bytes_of(file);
        // Locked only now, after the PDF has been written and opened, so that saving is the step
        // that fails.
        if (!read_only.lock()) {
            QSKIP("running as root without chattr: a read-only folder is still writable");
        }
    } else {
        QVERIFY(QFile::remove(file));
        // A folder with the PDF's name stands where the finished file would have to go. The folder
        // around it is still writable, so this reaches a different failure from the read-only row.
        QVERIFY(QDir().mkpath(file));
    }
    QSignalSpy saved(&dialog, &PageOrganizerDialog::saved);
    press(dialog, "上書き保存");

    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown[1].title, QString("上書き保存エラー"));
    QCOMPARE(boxes.shown[1].icon, QMessageBox::Critical);
    QVERIFY(!boxes.shown[1].text.isEmpty());
    // The viewer and others act on this signal as news of a changed file, so a failed save must
    // not send it.
    QCOMPARE(saved.count(), 0);
    if (situation == "readonly") {
        QCOMPARE(bytes_of(file), before);
    } else {
        QVERIFY(QFileInfo(file).isDir());
    }
    QVERIFY2(temp_files(folder).isEmpty(), qPrintable(temp_files(folder).join(", ")));
    // The dialog keeps the unsaved work.
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 3, 2}));
    QVERIFY(dialog.modified());
}

void TestPageOrganizer::new_files_leave_organized_file_alone_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("rotations");
    QTest::addColumn<QString>("done");

    // Order 2 1 3 4 5 with page 1 turned right; the current entry is the second (page 1).
    QTest::newRow("save as") << "別名保存" << "report_edited.pdf" << labels_of({2, 1, 3, 4, 5})
                             << QList<int>{0, 90, 0, 0, 0} << "ページ編集結果を保存しました。";
    // The inserted pages X1 and X2 land behind the second entry, giving 2 1 X1 X2 3 4 5. Page 1
    // keeps its turn of 90 and the inserted pages have none, hence seven values.
    QTest::newRow("insert after the current entry")
        << "PDF挿入" << "report_inserted.pdf" << (labels_of({2, 1}) + labels_of({1, 2}, "X") + labels_of({3, 4, 5}))
        << QList<int>{0, 90, 0, 0, 0, 0, 0} << "PDFを挿入しました。";
}

void TestPageOrganizer::new_files_leave_organized_file_alone()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, rotations);
    QFETCH(QString, done);
    if (!need_readers()) {
        QSKIP("qpdf, pdftotext or pdfinfo is missing");
    }

    const QString file = five();
    const QString inserted = write_labelled_pdf(path("x.pdf"), "X", 2);
    const QByteArray before = bytes_of(file);
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    if (button == "PDF挿入") {
        // Inserting asks twice, first for the PDF to insert and then for the target, so the
        // answers must be queued in that order. Saving a copy asks only for the target.
        dialogs.answers << inserted;
    }
    dialogs.answers << path(target);

    PageOrganizerDialog dialog(file);
    QSignalSpy saved(&dialog, &PageOrganizerDialog::saved);
    QSignalSpy written(&dialog, &PageOrganizerDialog::written);
    select_pages(dialog, {2});
    press(dialog, "前へ");
    select_pages(dialog, {1});
    press(dialog, "右90°");
    // Insertion goes by the current entry, not by the selection. Setting the row without updating
    // the selection keeps the two apart in this test.
    dialog.page_list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    press(dialog, button);

    // The target is asked for last in both cases, so the same checks serve a button with one file
    // dialog and a button with two.
    const RecordingDialogs::Asked& asked = dialogs.asked.last();
    QCOMPARE(asked.kind, RecordingDialogs::Kind::SaveFileName);
    QCOMPARE(asked.title, QString(button == "PDF挿入" ? "挿入後のPDFを保存" : "編集結果を保存"));
    QCOMPARE(asked.value, path(target)); // proposed beside the PDF
    QCOMPARE(asked.filter, QString("PDF (*.pdf)"));
    if (button == "PDF挿入") {
        QCOMPARE(dialogs.asked.first().kind, RecordingDialogs::Kind::OpenFileName);
        QCOMPARE(dialogs.asked.first().title, QString("挿入するPDFを選択"));
    }
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QString("完了"));
    QCOMPARE(boxes.shown[0].text, done + "\n\n保存先：" + QDir::toNativeSeparators(path(target)));
    QCOMPARE(written.count(), 1);
    QCOMPARE(written[0][0].toString(), path(target));

    QVERIFY(qpdf_check(path(target)));
    QCOMPARE(page_texts(path(target)).value(), texts);
    QCOMPARE(page_rotations(path(target)).value(), rotations);
    // Compared byte for byte: even a rewrite that left the pages the same would show here.
    QCOMPARE(bytes_of(file), before);
    QVERIFY(!QFile::exists(path("report_inserted.quillfern_temp.pdf")));
    // The two signals are distinct: written names a new file, while saved stands for the organized
    // PDF itself and must stay silent here.
    QCOMPARE(saved.count(), 0);
    QVERIFY(dialog.modified());
    QCOMPARE(order_numbers(dialog), (QList<int>{2, 1, 3, 4, 5}));
    // Page 1 now stands second, but its turn is found under index 0, its place in the source file
    // counted from zero.
    QCOMPARE(dialog.rotations().at(0), 90);
}

void TestPageOrganizer::extract_after_turning_gives_unturned_source_order()
{
    if (!need_readers()) {
        QSKIP("qpdf, pdftotext or pdfinfo is missing");
    }
    const QString file = five();
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    dialogs.answers << path("out.pdf");
    PageOrganizerDialog dialog(file);
    select_pages(dialog, {4});
    press(dialog, "前へ");
    press(dialog, "前へ"); // 1 4 2 3 5
    // Page 4 stands before page 2 in the list and both get turned. The file written must
    // nevertheless hold 2 and then 4, without turns, since extraction takes the pages as they are
    // in the source.
    select_pages(dialog, {4, 2});
    press(dialog, "右90°");
    press(dialog, "ページ抽出");

    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].title, QString("抽出PDFを保存"));
    QCOMPARE(dialogs.asked[0].value, path("report_extract.pdf"));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QString("完了"));
    QCOMPARE(boxes.shown[0].text, "選択ページを抽出しました。\n\n保存先：" + QDir::toNativeSeparators(path("out.pdf")));
    QVERIFY(qpdf_check(path("out.pdf")));
    QCOMPARE(page_texts(path("out.pdf")).value(), labels_of({2, 4}));
    QCOMPARE(page_rotations(path("out.pdf")).value(), (QList<int>{0, 0}));
}

void TestPageOrganizer::new_file_over_the_organized_file_is_refused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("save as") << "別名保存" << "保存エラー";
    QTest::newRow("extract") << "ページ抽出" << "抽出エラー";
    QTest::newRow("insert") << "PDF挿入" << "挿入エラー";
}

// Writing a new file over the one being organized would change it behind the
// dialog (and the desk): its pages would no longer match the entries.
void TestPageOrganizer::new_file_over_the_organized_file_is_refused()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    const QString file = five();
    const QByteArray before = bytes_of(file);
    RecordingMessageBoxes boxes;
    RecordingDialogs dialogs;
    if (button == "PDF挿入") {
        dialogs.answers << write_labelled_pdf(path("x.pdf"), "X", 1);
    }
    // The organized PDF itself is given as the target, after the PDF to insert where that is asked
    // for first.
    dialogs.answers << file;
    PageOrganizerDialog dialog(file);
    select_pages(dialog, {2});
    press(dialog, "前へ");
    press(dialog, button);
    // The error is the only box, so no success is reported after the refusal.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, title);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(bytes_of(file), before);
}

void TestPageOrganizer::unreadable_pdf_leaves_empty_list_that_writes_nothing()
{
    const QString file = path("broken.pdf");
    write_damaged(file);
    const QByteArray before = bytes_of(file);
    RecordingMessageBoxes boxes;
    boxes.default_answer = QMessageBox::Yes;
    RecordingDialogs dialogs;
    // With paths ready, a button that did ask for a file would be given one and not a cancelled
    // dialog. The empty list of requests below shows that none got that far.
    dialogs.answers << path("x.pdf") << path("nothing.pdf") << path("nothing.pdf");
    PageOrganizerDialog dialog(file);
    // The error is shown while the dialog is being constructed, without waiting for it to appear
    // on screen.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(!boxes.shown[0].text.isEmpty());
    QCOMPARE(dialog.page_list->count(), 0);

    for (const char* button : {"上書き保存", "別名保存", "PDF挿入"}) {
        press(dialog, QString::fromUtf8(button));
    }
    // Still only the error from opening: with no pages the three buttons neither ask nor report
    // anything, even though each question would have been answered with Yes.
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(dialogs.asked.isEmpty());
    QCOMPARE(bytes_of(file), before);
    QVERIFY(!QFile::exists(path("nothing.pdf")));
    QVERIFY(temp_files(m_dir.path()).isEmpty());
}

void TestPageOrganizer::long_document_renders_in_slices_view_first()
{
    const QString file = write_labelled_pdf(path("long.pdf"), "L", 1000);
    PageOrganizerDialog dialog(file);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The first screen is ready long before the whole document.
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    // Without this check, rendering all thousand pages first would also satisfy the wait above,
    // and the order of the work would go untested.
    QVERIFY2(dialog.pending_thumbnails() > 0, "every page was rendered before the first screen");
    QCOMPARE(entry_labels(dialog).size(), 1000);

    // Jumping to the end shows those entries' pictures next, before the middle is done.
    dialog.page_list->verticalScrollBar()->setValue(dialog.page_list->verticalScrollBar()->maximum());
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    // The default limit of QTRY_COMPARE is five seconds, so what is left of the thousand pages has
    // to be finished within that time.
    QTRY_COMPARE(dialog.pending_thumbnails(), 0);
    QVERIFY(!dialog.base_pixmap(999).isNull());
    // Entries far from the view hold no decoded picture, only a placeholder;
    // those in view show the page (white, where the placeholder is grey).
    const auto centre_of = [&](int row) {
        // Reads one pixel near the middle of the icon. It must be a spot without print on the
        // page, or white would no longer tell a page from a placeholder.
        return dialog.page_list->item(row)->icon().pixmap(QSize(143, 203)).toImage().pixelColor(70, 120);
    };
    QCOMPARE(centre_of(999), QColor(Qt::white));
    QVERIFY(centre_of(0) != QColor(Qt::white));
}


void TestPageOrganizer::pictures_at_device_pixel_ratio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

void TestPageOrganizer::pictures_at_device_pixel_ratio()
{
    QFETCH(qreal, ratio);
    // A value means that the test ran in another process, with an empty text for success and
    // otherwise the message to show. Without a value, this process has the right ratio and carries
    // on below.
    if (const std::optional<QString> child = run_at_device_pixel_ratio(ratio)) {
        QVERIFY2(child->isEmpty(), qPrintable(*child));
        return;
    }
    DocSpec fixture;
    fixture.pages = {{A4, 0, "portrait"}, {A4_LANDSCAPE, 0, "landscape"}, {QSizeF(14400, 14400), 0, "giant"}};
    const QString file = path("shapes.pdf");
    write_pdf(file, fixture);
    PageOrganizerDialog dialog(file);
    // Placeholders are as sharp as the pictures, at the pictures' size.
    const QPixmap waiting = dialog.page_list->item(0)->icon().pixmap(QSize(143, 203), ratio);
    // The sizes given to the icon are in layout units and the pixmap's size is in real pixels, so
    // ratio 2 asks for 286 x 406.
    QCOMPARE(waiting.size(), QSize(143, 203) * ratio);
    QCOMPARE(dialog.page_list->item(0)->icon().actualSize(QSize(143, 203)), QSize(143, 203));

    dialog.show();
    QTRY_COMPARE(dialog.pending_thumbnails(), 0);
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    const PdfDocument document = PdfDocument::open(file);
    // Sizes in layout units, the same at either ratio. The giant page is left out, since the
    // budget keeps it below scale 0.24, and is checked at the end.
    const QList<QSize> shown = {QSize(143, 203), QSize(203, 143)};
    for (int source = 0; source < 2; ++source) {
        // Every pixel of the screen is the page's, rendered at that resolution.
        const QImage expected = document.render_page(source, 0.24 * ratio);
        const QImage picture = dialog.base_pixmap(source);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(picture.size(), expected.size());
        // Dividing the pixels by the ratio must give the ordinary size, so a sharper picture does
        // not take up more room in the list.
        QCOMPARE(picture.deviceIndependentSize().toSize(), shown[source]);
        int far_off = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                far_off += qAbs(qGray(picture.pixel(x, y)) - qGray(expected.pixel(x, y))) > 48;
            }
        }
        QVERIFY2(far_off < picture.width() * picture.height() / 100, qPrintable(QString::number(far_off)));
        // The entry shows all of them, not a smaller picture scaled up.
        const QIcon icon = dialog.page_list->item(source)->icon();
        QCOMPARE(icon.actualSize(shown[source]), shown[source]);
        // The pixmap is counted in real pixels, so a picture kept at ratio 1 and enlarged would
        // not pass for ratio 2 by its layout size alone.
        QCOMPARE(icon.pixmap(shown[source], ratio).size(), expected.size());
    }
    // The list paints a picture that fits its icon area pixel for pixel.
    QStyleOptionViewItem option;
    option.initFrom(dialog.page_list->viewport());
    option.widget = dialog.page_list;
    option.decorationSize = dialog.page_list->iconSize();
    option.rect = QRect(QPoint(0, 0), dialog.page_list->gridSize());
    QImage card(option.rect.size() * ratio, QImage::Format_RGB32);
    // Set before painting, so that the painter works in layout units and the entry fills the whole
    // image. Otherwise it would cover only a quarter of it at ratio 2.
    card.setDevicePixelRatio(ratio);
    card.fill(Qt::white);
    {
        // The inner block ends the painter's life, and with it the painting, before the image is
        // read.
        QPainter painter(&card);
        dialog.page_list->itemDelegate()->paint(&painter, option, dialog.page_list->model()->index(0, 0));
    }
    // Entry 0 is used because 143 x 203 fits the icon area as it is. The wide page would be scaled
    // down to 150 across, and its pixels could not be found unchanged.
    QVERIFY(contains_pixels(card, dialog.page_list->item(0)->icon().pixmap(shown[0], ratio).toImage()));
    // The budget grows with the pixels the icon has: a giant page stays within it.
    const QImage giant = dialog.base_pixmap(2);
    QCOMPARE(giant.devicePixelRatio(), ratio);
    // Both sides of the layout scale with the ratio, so ratio 2 allows four times the pixels. The
    // product is formed as a double to keep it from overflowing an int.
    QVERIFY(double(giant.width()) * giant.height() <= PageOrganizerDialog::THUMBNAIL_PIXEL_BUDGET * ratio * ratio);
    QVERIFY(giant.width() >= 150 * ratio);
}

// Creates the QApplication that widgets need and runs the slots, or just those named on the
// command line, which the drag test uses for its child. The moc output is included below because
// the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TestPageOrganizer)
#include "test_page_organizer.moc"
