// The files behind the cards: where new PDFs are written and catalogued, a
// card whose file was moved or deleted, pictures the desktop cannot open.
#include "main_window_fixture.h"

#include "gui/mainwindow/placement.h"
#include "gui/viewer/page_organizer.h"
#include "gui/viewer/pdf_viewer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QListWidget>
#include <QStandardPaths>

using window_test::WindowFixture;

namespace {

// Opens the PDF's card, runs the page organizer from the viewer and lets
// `play` act in it.
void in_organizer(WindowFixture& f, qint64 id, const std::function<void(PageOrganizerDialog&)>& play)
{
    // The callback borrows `play` and the other locals by reference, which holds because it is
    // taken out again before this function returns.
    f.dialogs.on_exec = [&](QDialog& dialog) -> int {
        if (auto* viewer = qobject_cast<PdfViewer*>(&dialog)) {
            // The viewer runs the organizer modally itself.
            QTimer::singleShot(0, viewer, [&] {
                // This runs inside the organizer's own modal loop, when the organizer is the
                // active modal widget. If another dialog is on top, the cast gives null and `play`
                // is not run.
                if (auto* organizer = qobject_cast<PageOrganizerDialog*>(QApplication::activeModalWidget())) {
                    play(*organizer);
                    // Ends the organizer's modal loop, so that the blocked open_page_editor()
                    // below can return.
                    organizer->reject();
                }
            });
            // The call blocks until the organizer closes, so the timer has to be queued before it.
            // Queued afterwards, `play` would find no organizer.
            viewer->open_page_editor();
        }
        // The viewer, like a dialog of another kind, is closed as rejected without being shown to
        // a user.
        return int(QDialog::Rejected);
    };
    f.commands().open_item(id);
    f.dialogs.on_exec = nullptr;
}

// Selects rows 0 to count - 1, and nothing else because the old selection is cleared first. The
// list must hold at least `count` pages: item() returns null past the end, and the result is used
// unchecked.
void select_first_pages(PageOrganizerDialog& organizer, int count)
{
    organizer.page_list->clearSelection();
    for (int row = 0; row < count; ++row) {
        organizer.page_list->item(row)->setSelected(true);
    }
}

} // namespace

// Each test builds its own WindowFixture over the one TempHome held here. A slot ending in _data
// fills the table for the slot of the same name, which Qt Test then runs once per row.
class TestMainWindowFiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the settings are pinned before a window is
    // built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void organizer_output_lands_beside_its_card_data();
    void organizer_output_lands_beside_its_card();
    void drop_merge_writes_beside_the_target_data();
    void drop_merge_writes_beside_the_target();
    void missing_file_choices_data();
    void missing_file_choices();
    void reappearing_file_gets_a_fresh_picture();
    void unopenable_files_are_reported_data();
    void unopenable_files_are_reported();
    void a_box_from_a_double_click_leaves_the_mouse_free();

private:
    TempHome m_home;
};

void TestMainWindowFiles::organizer_output_lands_beside_its_card_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("done");
    // Pages expected in the written file. The source has 3 and the test selects 2: extracting
    // gives 2, inserting a one-page PDF gives 3 + 1 = 4, and saving under another name keeps all 3
    // whatever is selected.
    QTest::addColumn<int>("pages");
    QTest::newRow("extract") << "ページ抽出" << "抽出PDFを保存" << "report_extract.pdf" << "選択ページを抽出しました。"
                             << 2;
    QTest::newRow("insert") << "PDF挿入" << "挿入後のPDFを保存" << "report_inserted.pdf" << "PDFを挿入しました。"
                            << 4;
    QTest::newRow("save as") << "別名保存" << "編集結果を保存" << "report_edited.pdf"
                             << "ページ編集結果を保存しました。" << 3;
}

void TestMainWindowFiles::organizer_output_lands_beside_its_card()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, proposed);
    QFETCH(QString, done);
    QFETCH(int, pages);
    WindowFixture f(m_home);
    const qint64 source = f.add_one(f.pdf("report.pdf", 3, "R"), QPointF(300, 200));
    const qint64 neighbour = f.add_one(f.pdf("neighbour.pdf"), QPointF(530, 200));
    // Answers are used up in the order the dialogs ask. The PDF to insert is asked for before the
    // output name, so it must be queued first.
    if (button == "PDF挿入") {
        f.dialogs.answers << f.pdf("x.pdf", 1, "X");
    }
    f.dialogs.answers << f.path(proposed); // the user takes the proposal

    in_organizer(f, source, [&](PageOrganizerDialog& organizer) {
        select_first_pages(organizer, 2);
        // The action is found by its visible text, so a changed label in the organizer has to be
        // changed in the table too. Without a match nothing is written, and the count of dialogs
        // below fails.
        for (QAction* action : organizer.findChildren<QAction*>()) {
            if (action->text() == button) {
                action->trigger();
            }
        }
    });

    // The viewer, the PDF to insert (for an insertion), then the new file.
    QCOMPARE(f.dialogs.asked.size(), button == "PDF挿入" ? 3 : 2);
    const RecordingDialogs::Asked& asked = f.dialogs.asked.last();
    QCOMPARE(asked.kind, RecordingDialogs::Kind::SaveFileName);
    QCOMPARE(asked.title, title);
    QCOMPARE(asked.value, f.path(proposed)); // beside the PDF
    QCOMPARE(f.boxes.shown.last().text, done + "\n\n保存先：" + QDir::toNativeSeparators(f.path(proposed)));
    // A file that is missing or unreadable counts as 0 pages here, so it fails the comparison
    // instead of reading an empty optional.
    QCOMPARE(pdf_fixtures::page_texts(f.path(proposed)).value_or(QStringList()).size(), pages);

    // Catalogued on the source's level, next to its card, overlapping no card.
    ItemRow made;
    for (const ItemRow& row : f.level_rows()) {
        if (row.file_path == f.path(proposed)) {
            made = row;
        }
    }
    // The id stays 0 when the loop found no row with the new file's path.
    QVERIFY(made.id != 0);
    QCOMPARE(made.display_name, proposed);
    DeskItem* card = f.item(made.id);
    QVERIFY(card);
    // The neighbour stands level with the source, 230 to its right, so a spot chosen without
    // looking at the other cards could land on it.
    for (const qint64 other : {source, neighbour}) {
        QVERIFY(!placement::card_rect(*card).intersects(placement::card_rect(*f.item(other))));
    }
    // A loose bound: placement may choose the side and the gap, but the new card has to stay
    // within 700 of the source's position.
    QVERIFY(QLineF(QPointF(made.x, made.y), QPointF(300, 200)).length() < 700);
    // Source, neighbour and the new file. In the insertion row, x.pdf is only read and gets no
    // card of its own.
    QCOMPARE(f.level_rows().size(), 3);
}

void TestMainWindowFiles::drop_merge_writes_beside_the_target_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("the target's folder") << true;
    QTest::newRow("a folder that cannot be written") << false;
}

// Asks the two path helpers directly; no card is dropped and no PDF is written.
void TestMainWindowFiles::drop_merge_writes_beside_the_target()
{
    QFETCH(bool, writable);
    WindowFixture f(m_home);
    // The folder "gone" is never created, so nothing can be written beside this target and the
    // folder under the user's documents is expected instead.
    const QString target = writable ? f.path("t.pdf") : f.path("gone/t.pdf");
    const QString expected_folder = writable
        ? f.docs
        : QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("QuillFern");
    QCOMPARE(PdfCommands::_merge_folder_for(target), expected_folder);
    // No m.pdf exists in the expected folder, so the wanted name comes back without being altered.
    QCOMPARE(PdfCommands::_unique_merge_path("m", PdfCommands::_merge_folder_for(target)),
             QDir(expected_folder).filePath("m.pdf"));
}

void TestMainWindowFiles::missing_file_choices_data()
{
    QTest::addColumn<int>("choice");      // 0 場所を指定…, 1 デスクから外す, 2 キャンセル
    QTest::addColumn<QString>("new_name"); // the file chosen; empty: the file dialog is cancelled
    QTest::addColumn<QString>("display");  // the card's name before
    QTest::addColumn<QString>("outcome");  // relinked, removed, unchanged
    QTest::addColumn<QString>("shown_name");
    // The card is still called gone.pdf, the old file's name, so relinking renames it to
    // moved.pdf. In the next row the card has a name of its own, and that one survives.
    QTest::newRow("relinked, the file's name follows") << 0 << "moved.pdf" << "gone.pdf" << "relinked" << "moved.pdf";
    QTest::newRow("relinked, a given name stays") << 0 << "moved.pdf" << "見積書" << "relinked" << "見積書";
    QTest::newRow("relink cancelled") << 0 << "" << "gone.pdf" << "unchanged" << "gone.pdf";
    QTest::newRow("taken off the desk") << 1 << "" << "gone.pdf" << "removed" << "";
    QTest::newRow("cancelled") << 2 << "" << "gone.pdf" << "unchanged" << "gone.pdf";
}

// Makes a card's file vanish, opens the card and answers the warning with the row's choice. Then
// it checks the file dialog, the catalogue row and the card's picture against the outcome.
void TestMainWindowFiles::missing_file_choices()
{
    QFETCH(int, choice);
    QFETCH(QString, new_name);
    QFETCH(QString, display);
    QFETCH(QString, outcome);
    QFETCH(QString, shown_name);
    WindowFixture f(m_home);
    QDir().mkpath(f.path("old"));
    const QString old_path = f.pdf("old/gone.pdf");
    const qint64 id = f.add_one(old_path, QPointF(200, 200));
    // Values a user would have entered. They are compared again at the end, since relinking may
    // change the path and the file-derived name but must not lose these.
    f.db().update_item(id, {{"display_name", display}, {"tags", "請求"}, {"memo", "原本"}, {"important", 1}});
    if (!new_name.isEmpty()) {
        // The file has to leave old/ before that folder is removed below, or there would be
        // nothing to relink to.
        QVERIFY(QFile::rename(old_path, f.path(new_name)));
        f.dialogs.answers << f.path(new_name);
    } else {
        QFile::remove(old_path);
    }
    QDir(f.path("old")).removeRecursively(); // the folder went too
    // The files changed on disk without the window being told; the reload makes the level look at
    // them again.
    f.level().load_items();
    f.boxes.choices << choice;

    f.commands().open_item(id);

    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(f.boxes.shown[0].title, QString("元ファイルがありません"));
    QCOMPARE(f.boxes.shown[0].text,
             "ファイルが移動または削除されています。\n\n" + QDir::toNativeSeparators(old_path));
    QCOMPARE(f.boxes.shown[0].choices, QStringList({"場所を指定…", "デスクから外す", "キャンセル"}));
    // The warning box is recorded in f.boxes, not in f.dialogs, so the file dialog is the first
    // entry here.
    if (choice == 0) {
        QCOMPARE(f.dialogs.asked[0].kind, RecordingDialogs::Kind::OpenFileName);
        QCOMPARE(f.dialogs.asked[0].title, QString("ファイルの場所を指定"));
        // The old/ folder is gone, so the dialog has to start one level up.
        QCOMPARE(f.dialogs.asked[0].value, f.docs); // the nearest folder that still exists
    }
    // The row and the card no longer exist, so the checks after this block would have nothing to
    // read.
    if (outcome == "removed") {
        QVERIFY(!f.db().get_item(id));
        QVERIFY(!f.level().items().contains(id));
        QCOMPARE(f.status(), QString("デスクから外しました"));
        return;
    }
    const ItemRow row = f.row(id);
    QCOMPARE(row.file_path, outcome == "relinked" ? f.path(new_name) : old_path);
    QCOMPARE(row.display_name, shown_name);
    QCOMPARE(row.tags, QString("請求"));
    QCOMPARE(row.memo, QString("原本"));
    QCOMPARE(row.important, 1);
    QCOMPARE(QPointF(row.x, row.y), QPointF(200, 200));
    if (outcome == "relinked") {
        // The card shows the file again, and the file opens in the viewer.
        QCOMPARE(f.item(id)->picture_size(), QSize(180, 255));
        // The viewer is titled after the file, not the card: with the card named 見積書 the title is
        // still moved.pdf.
        QCOMPARE(f.dialogs.asked.last().kind, RecordingDialogs::Kind::Exec);
        QCOMPARE(f.dialogs.asked.last().title, QFileInfo(new_name).fileName());
    } else {
        QCOMPARE(f.item(id)->picture_size(), QSize(180, 240)); // the placeholder
    }
}

void TestMainWindowFiles::reappearing_file_gets_a_fresh_picture()
{
    WindowFixture f(m_home);
    const QString path = f.pdf("wander.pdf");
    const qint64 id = f.add_one(path);
    // An A4 portrait page 180 wide is about 180 × 297 / 210 = 254.6 high, hence 255. The
    // placeholder is 240 high, so the height alone tells the two apart.
    QCOMPARE(f.item(id)->picture_size(), QSize(180, 255));
    QVERIFY(QFile::rename(path, f.path("away.pdf")));
    f.level().load_items();
    QCOMPARE(f.item(id)->picture_size(), QSize(180, 240)); // the placeholder
    // Renaming keeps the modification time and size, so a placeholder remembered under those two
    // values would wrongly come up again after the reload.
    QVERIFY(QFile::rename(f.path("away.pdf"), path)); // back, with its old time and size
    f.level().load_items();
    QCOMPARE(f.item(id)->picture_size(), QSize(180, 255));
    // Rewritten behind the program's back, then opened: the card follows.
    pdf_fixtures::write_labelled_pdf(path, "L", 2);
    pdf_fixtures::DocSpec landscape;
    landscape.pages.push_back(pdf_fixtures::PageSpec{pdf_fixtures::A4_LANDSCAPE, 0, QString()});
    pdf_fixtures::write_pdf(path, landscape);
    // There is no load_items() in between: opening the card has to notice the changed file by
    // itself. The landscape page is about 180 × 210 / 297 = 127.3 high, and the picture comes out
    // at 128.
    f.commands().open_item(id);
    QCOMPARE(f.item(id)->picture_size(), QSize(180, 128));
}

void TestMainWindowFiles::unopenable_files_are_reported_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("first_line");
    QTest::newRow("picture") << "picture" << "ファイルを開けません" << "このファイルを開くプログラムが見つかりません。";
    QTest::newRow("data folder") << "data folder" << "データフォルダーを開けません"
                                 << "フォルダーを開くプログラムが見つかりません。";
}

void TestMainWindowFiles::unopenable_files_are_reported()
{
    QFETCH(QString, what);
    QFETCH(QString, title);
    QFETCH(QString, first_line);
    WindowFixture f(m_home);
    // No URL handler: the offscreen platform opens nothing, as a desktop without a program for the file.
    QString path;
    if (what == "picture") {
        path = f.image("photo.png");
        f.commands().open_item(f.add_one(path));
    } else {
        path = config::DATA_DIR();
        f.action("data_folder_action")->trigger();
    }
    // Exactly one box: the failure is reported, and not twice.
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(f.boxes.shown[0].title, title);
    QCOMPARE(f.boxes.shown[0].text, first_line + "\n\n" + QDir::toNativeSeparators(path));
}

void TestMainWindowFiles::a_box_from_a_double_click_leaves_the_mouse_free()
{
    WindowFixture f(m_home);
    const qint64 photo = f.add_one(f.image("photo.png"), QPointF(100, 100));
    const qint64 other = f.add_one(f.image("other.png"), QPointF(400, 100));
    // Brings the cards into view, so that the scene positions mapped below fall inside the
    // viewport.
    f.level().show_top_left();
    // The second press of a double-click: the card holds the mouse until the
    // release, which a box opened meanwhile takes.
    QTest::mousePress(f.view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      f.view()->mapFromScene(f.item(photo)->sceneBoundingRect().center()));
    // Checks the starting point: without the grab, the test for its release further down would
    // prove nothing.
    QCOMPARE(f.scene()->mouseGrabberItem(), f.item(photo));
    // No release has been sent, so the press is still pending when the card is opened.
    emit f.item(photo)->opened(photo);
    f.deliver();
    QCOMPARE(f.boxes.shown.size(), 1); // no program for the picture
    // If the card kept the grab, the moves of the next drag would go to it instead of the card
    // under the pointer.
    QCOMPARE(f.scene()->mouseGrabberItem(), nullptr);
    // A later drag moves only the card dragged.
    const QPointF before = f.item(photo)->pos();
    const QPoint grip = f.view()->mapFromScene(f.item(other)->sceneBoundingRect().center());
    QTest::mousePress(f.view()->viewport(), Qt::LeftButton, Qt::NoModifier, grip);
    // Ten moves of 10 pixels, ending where the button is released, so the pointer travels far
    // enough to count as a drag and not a click.
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(f.view()->viewport(), grip + QPoint(0, 10 * step));
    }
    QTest::mouseRelease(f.view()->viewport(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 100));
    QCOMPARE(f.item(photo)->pos(), before);
    // The card started at y = 100 and is pulled down by 100 pixels. Checking for more than 150
    // leaves room for the drag threshold and for adjustment of the drop position.
    QVERIFY(f.item(other)->pos().y() > 150);
}

// Supplies main() with a QApplication. The moc file is included after it because the class with
// Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestMainWindowFiles)
#include "test_main_window_files.moc"
