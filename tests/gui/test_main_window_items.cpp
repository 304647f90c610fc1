// The main window's adding, drops, folders, stacks, merges by drop and
// opening of items, driven through its operations and the signals of the desk
// view and the desk items.
#include "main_window_fixture.h"

#include "core/thumbnails.h"
#include "gui/desk/stack_dialog.h"
#include "gui/mainwindow/item_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

using window_test::WindowFixture;

namespace {

// Receives the URLs the window hands to the desktop shell.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registers by slot name, so Qt calls open() for each "file" URL passed to QDesktopServices
    // while this object lives. The handler is global to the process, so an instance has to exist
    // before the code under test opens something.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Takes the global handler down again; otherwise a later test that opens a file would call
    // into a destroyed object.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    // Has to stay a slot taking one QUrl, because setUrlHandler finds it by name through the
    // meta-object. It only records, so no desktop program is started.
    void open(const QUrl& url) { urls << url; }
};

// Composes the expected folder path independently of PdfCommands, so that unique_merge_path() has
// something to compare with. It does not create the folder.
QString merge_folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("QuillFern");
}

// Makes one page for each size, in the order given, and leaves every other field of the page at
// its default. Two A4 sizes thus describe a two-page file.
pdf_fixtures::DocSpec pages_of(const QList<QSizeF>& sizes)
{
    pdf_fixtures::DocSpec fixture;
    for (const QSizeF& size : sizes) {
        pdf_fixtures::PageSpec page;
        page.size = size;
        fixture.pages.push_back(page);
    }
    return fixture;
}

// Looks each id up afresh through f.row() and keeps the order of ids, so the result can be
// compared with a literal list whatever order the level itself uses.
QList<QPointF> positions(WindowFixture& f, const QList<qint64>& ids)
{
    QList<QPointF> result;
    for (qint64 id : ids) {
        const ItemRow row = f.row(id);
        result << QPointF(row.x, row.y);
    }
    return result;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name ending in
// _data, where there is one, running it once per row. Each test builds its own WindowFixture on
// the shared m_home, so no window is carried from one test or row to the next.
class TestMainWindowItems : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the settings are pinned before any window
    // is built.
    void initTestCase() { window_test::pin_settings(m_home); }

    void drop_grid_leaves_gaps_for_unsupported_files();
    void same_file_twice_at_one_level_moves_it();
    void symbolic_links_are_resolved();
    void files_dropped_on_a_folder_use_its_grid();
    void files_dropped_on_a_stack_join_it();
    void outside_files_take_the_next_slots_data();
    void outside_files_take_the_next_slots();
    void choose_files_adds_at_the_view_centre();
    void paste_data();
    void paste();
    void many_files_show_a_cancellable_progress();
    void catalogue_failure_is_shown_not_thrown();

    void create_folder_data();
    void create_folder();
    void create_stack_data();
    void create_stack();
    void unstack_asks_first();
    void items_dropped_on_a_folder_or_stack();

    void unique_merge_path_data();
    void unique_merge_path();
    void pdf_dropped_on_pdf_merges_into_a_new_file();
    void merge_takes_the_selection_or_the_dragged_pdf();
    void failed_merge_changes_nothing();

    void open_item_data();
    void open_item();
    void item_gestures_are_handled_after_their_handler();
    void opening_a_stack_member_opens_it();
    void viewer_edits_refresh_the_desk();
    void bad_files_show_placeholders();

private:
    // Shared by every fixture in the class. Some tests compare the whole listing of f.docs,
    // failed_merge_changes_nothing() for one, so they depend on a fixture starting without files
    // left by an earlier test.
    TempHome m_home;
};

// ---- adding ------------------------------------------------------------------------

void TestMainWindowItems::drop_grid_leaves_gaps_for_unsupported_files()
{
    WindowFixture f(m_home);
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        // The unsupported file sits in the middle of the list, at index 2, so that a gap can be
        // told apart from a list that is merely shorter.
        paths << (i == 2 ? f.text_file("notes.txt") : f.pdf(QStringLiteral("f%1.pdf").arg(i)));
    }
    emit f.view()->files_dropped(paths, QPointF(100, 100));
    const QList<ItemRow> rows = f.level_rows();
    QCOMPARE(rows.size(), 7);
    // File i belongs at x = 100 + 220 * (i % 5), y = 100 + 310 * (i / 5). Index 2, the text file,
    // would be at (540, 100), which stays empty; index 3 still gets 760, and index 5 opens the
    // second row at (100, 410).
    const QList<QPointF> expected = {{100, 100}, {320, 100}, {760, 100}, {980, 100},
                                     {100, 410}, {320, 410}, {540, 410}};
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(QPointF(rows[i].x, rows[i].y), expected[i]);
        QCOMPARE(rows[i].display_name, QFileInfo(rows[i].file_path).fileName());
    }
    // The rows come from the catalogue and these items from the level, so this checks that the
    // drop reached both.
    QCOMPARE(f.level().items().size(), 7);
}

void TestMainWindowItems::same_file_twice_at_one_level_moves_it()
{
    WindowFixture f(m_home);
    const QString pdf = f.pdf("twice.pdf");
    const qint64 first = f.add_one(pdf, QPointF(40, 40));
    // Adding a file that already lies at this level yields the id of the existing item and moves
    // it to the new point, rather than making a second row.
    const qint64 second = f.add_one(pdf, QPointF(600, 300));
    QCOMPARE(second, first);
    QCOMPARE(f.level_rows().size(), 1);
    QCOMPARE(positions(f, {first}), QList<QPointF>{QPointF(600, 300)});
    // Inside a folder the same file is a new item.
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
    // Opening the folder makes it the current level, so the next add_one() looks for duplicates
    // inside the folder and not on the desk, where the file already lies.
    f.commands().open_item(folder);
    QVERIFY(f.add_one(pdf) != first);
}

void TestMainWindowItems::symbolic_links_are_resolved()
{
    WindowFixture f(m_home);
    const QString real = f.pdf("real.pdf");
    QVERIFY(QFile::link(real, f.path("link.pdf")));
    f.commands().add_files({f.path("link.pdf")}, QPointF(40, 40));
    const QList<ItemRow> rows = f.level_rows();
    QCOMPARE(rows.size(), 1);
    // The catalogue holds the resolved path, and the display name is taken from that path too, not
    // from link.pdf.
    QCOMPARE(rows[0].file_path, QFileInfo(real).canonicalFilePath());
    QCOMPARE(rows[0].display_name, QString("real.pdf"));
}

void TestMainWindowItems::files_dropped_on_a_folder_use_its_grid()
{
    WindowFixture f(m_home);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
    // The folder was written straight to the catalogue, behind the level's back. The level has to
    // reload before it holds an item for it; the same step follows the other direct db() calls in
    // these tests.
    f.level().load_items();
    const QStringList paths = {f.pdf("a.pdf"), f.text_file("b.txt"), f.image("c.png")};
    // The drop point (900, 900) has no influence on where the files go: it belongs to the desk,
    // while the files are laid out from (40, 40) inside the folder. With a step of 220, a.pdf
    // takes x = 40, b.txt uses up 260 and c.png gets 480.
    emit f.view()->files_dropped_to_folder(paths, folder, QPointF(900, 900));
    QCOMPARE(f.status(), QString("2件をフォルダーへ格納しました"));
    QList<ItemRow> inside = f.db().list_items(f.desk(), folder);
    QCOMPARE(inside.size(), 2);
    QCOMPARE(QPointF(inside[0].x, inside[0].y), QPointF(40, 40));
    QCOMPARE(QPointF(inside[1].x, inside[1].y), QPointF(480, 40)); // the text file kept its place
    // A second drop starts again at (40, 40).
    emit f.view()->files_dropped_to_folder({f.image("d.png")}, folder, QPointF(10, 10));
    inside = f.db().list_items(f.desk(), folder);
    QCOMPARE(QPointF(inside.last().x, inside.last().y), QPointF(40, 40));
    // Only unsupported files: nothing, no message.
    f.w().statusBar()->clearMessage(); // the counts come back
    // Taken after the old message is cleared, so the comparison below is with the standing counts
    // and not with the text left by the second drop.
    const QString counts = f.status();
    f.commands().add_files_to_folder({f.text_file("e.txt")}, folder, QPointF());
    QCOMPARE(f.status(), counts);
}

void TestMainWindowItems::outside_files_take_the_next_slots_data()
{
    QTest::addColumn<bool>("in_folder");
    QTest::addColumn<QList<QPointF>>("expected");
    // Two items lie there already; a missing file and a text file are passed over.
    QTest::newRow("desk") << false << QList<QPointF>{{500, 40}, {730, 40}};
    // The slot number is the count of items already at the level, from x = 40. With two there, the
    // desk's step of 230 gives 40 + 2 * 230 = 500 and then 730; the folder's step of 220 gives 480
    // and then 700. Unlike a drop, the files passed over use up no slot here.
    QTest::newRow("folder") << true << QList<QPointF>{{480, 40}, {700, 40}};
}

void TestMainWindowItems::outside_files_take_the_next_slots()
{
    QFETCH(bool, in_folder);
    QFETCH(QList<QPointF>, expected);
    WindowFixture f(m_home);
    std::optional<qint64> folder;
    if (in_folder) {
        folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
        // add_outside_files() takes no target, so what decides between desk and folder is the
        // level's current folder.
        f.level().set_current_folder(folder);
    }
    // Both old documents lie far from the expected slots. The new places therefore follow from how
    // many items there are, not from where they lie.
    f.db().add_document(f.desk(), folder, f.pdf("old1.pdf"), "old1.pdf", 700, 700);
    f.db().add_document(f.desk(), folder, f.pdf("old2.pdf"), "old2.pdf", 900, 700);
    f.level().load_items();

    f.w().add_outside_files({f.path("missing.pdf"), f.pdf("a.pdf"), f.text_file("b.txt"), f.image("c.png")});
    const QList<ItemRow> rows = f.db().list_items(f.desk(), folder);
    QCOMPARE(rows.size(), 4);
    // The two old documents come first in the listing, so the new ones are at index 2 and 3, in
    // the order they were handed over.
    QCOMPARE(rows[2].file_path, f.path("a.pdf"));
    QCOMPARE(rows[3].file_path, f.path("c.png"));
    QCOMPARE((QList<QPointF>{{rows[2].x, rows[2].y}, {rows[3].x, rows[3].y}}), expected);
    QCOMPARE(f.level().items().size(), 4);
}

void TestMainWindowItems::files_dropped_on_a_stack_join_it()
{
    WindowFixture f(m_home);
    const QList<qint64> ids = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, ids, "束", 300, 300);
    f.level().load_items();
    emit f.view()->files_dropped_to_stack({f.image("c.png"), f.text_file("d.txt")}, stack, QPointF(310, 320));
    // Two members plus the image make three; the text file is left out and is not counted in the
    // message either.
    QCOMPARE(f.db().stack_member_count(stack), 3);
    QCOMPARE(f.db().list_stack_members(stack).last().display_name, QString("c.png"));
    QCOMPARE(f.status(), QString("1件を束へ追加しました"));
    QCOMPARE(f.selected_ids(), QList<qint64>{stack});
    // No reload is asked for here: the drop itself has to refresh the level, so that the item on
    // the desk shows the new count.
    QCOMPARE(f.item(stack)->stack_count, 3);
}

void TestMainWindowItems::choose_files_adds_at_the_view_centre()
{
    WindowFixture f(m_home);
    // Queues one answer for the first file dialog. The later choose_files() call finds the queue
    // empty, which counts as a cancelled dialog.
    f.dialogs.answers << QStringList({f.pdf("a.pdf"), f.image("b.png")});
    f.action("import_action")->trigger();
    QCOMPARE(f.dialogs.asked[0].kind, RecordingDialogs::Kind::OpenFileNames);
    QCOMPARE(f.dialogs.asked[0].title, QString("PDFまたは画像を追加"));
    QCOMPARE(f.dialogs.asked[0].filter, QString("対応ファイル (*.pdf *.png *.jpg *.jpeg *.bmp *.webp)"));
    const QPointF centre = f.level().visible_center();
    const QList<ItemRow> rows = f.level_rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(QPointF(rows[0].x, rows[0].y), centre);
    // The first file lies exactly on the centre and the next one a grid step of 220 to its right,
    // as with a drop at that point.
    QCOMPARE(QPointF(rows[1].x, rows[1].y), centre + QPointF(220, 0));
    // Cancelled: nothing.
    f.commands().choose_files();
    QCOMPARE(f.level_rows().size(), 2);
}

void TestMainWindowItems::paste_data()
{
    QTest::addColumn<QString>("kind"); // urls, text, none
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("status");
    // An empty status means that the message is not checked for this row, not that the status bar
    // has to be empty.
    QTest::newRow("file urls") << "urls" << QStringList({"a.pdf", "notes.txt", "b.png"}) << 2 << "";
    QTest::newRow("only unsupported urls") << "urls" << QStringList({"notes.txt"}) << 0
                                           << "貼り付け可能なPDF・画像がありません";
    QTest::newRow("a path as text") << "text" << QStringList({"a.pdf"}) << 1 << "";
    // The "url:" prefix is this test's own mark. paste() turns such a name into a file URL and any
    // other into a quoted path, so this row mixes both forms in one text.
    QTest::newRow("paths and a file url as text") << "text" << QStringList({"a.pdf", "url:b.png"}) << 2 << "";
    QTest::newRow("text that is no path") << "words" << QStringList() << 0
                                          << "クリップボードに対応ファイルがありません";
    QTest::newRow("empty clipboard") << "none" << QStringList() << 0 << "クリップボードに対応ファイルがありません";
}

void TestMainWindowItems::paste()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, names);
    QFETCH(int, added);
    QFETCH(QString, status);
    WindowFixture f(m_home);
    // All three files exist in every row, so what is added depends on the clipboard alone and not
    // on which files are there.
    f.pdf("a.pdf");
    f.image("b.png");
    f.text_file("notes.txt");
    auto* data = new QMimeData;
    if (kind == "urls") {
        QList<QUrl> urls;
        for (const QString& name : names) {
            urls << QUrl::fromLocalFile(f.path(name));
        }
        data->setUrls(urls);
    } else if (kind == "text") {
        QStringList lines;
        for (const QString& name : names) {
            // mid(4) cuts off "url:". A plain name becomes its full path in double quotes, which
            // the paste has to strip before it can find the file.
            lines << (name.startsWith("url:") ? QUrl::fromLocalFile(f.path(name.mid(4))).toString()
                                              : "\"" + f.path(name) + "\"");
        }
        data->setText(lines.join("\n"));
    } else if (kind == "words") {
        data->setText("hello world");
    }
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
    f.w().statusBar()->clearMessage();
    f.commands().paste_files_at_center();
    QCOMPARE(int(f.level_rows().size()), added);
    if (!status.isEmpty()) {
        QCOMPARE(f.status(), status);
    }
    // The clipboard outlives the fixture; without this its contents would still be there for the
    // next row or test.
    QApplication::clipboard()->clear();
}

void TestMainWindowItems::many_files_show_a_cancellable_progress()
{
    WindowFixture f(m_home);
    QStringList paths;
    // Sixty files are more than PROGRESS_THRESHOLD, which is checked to be 50 at the end, so the
    // dialog has to appear.
    for (int i = 0; i < 60; ++i) {
        // Each image gets its own hue. The largest is 59 * 6 = 354, still within the 0 to 359 that
        // QColor accepts.
        paths << f.image(QStringLiteral("p%1.png").arg(i), QSize(40, 30), QColor::fromHsv(i * 6, 200, 200));
    }
    // Written by the timer's lambda, which captures it by reference. It stays 0 if no progress
    // dialog is ever found, and then the comparison with 60 fails.
    int seen_maximum = 0;
    QTimer canceller;
    connect(&canceller, &QTimer::timeout, [&] {
        // The dialog is looked up among the window's children on each tick, since it exists only
        // while add_files() runs.
        if (auto* progress = f.w().findChild<QProgressDialog*>()) {
            seen_maximum = progress->maximum();
            // Cancelling waits until ten files are done, so that the test sees a batch stopped in
            // the middle rather than before its start.
            if (progress->value() >= 10) {
                progress->cancel();
            }
        }
    });
    // With an interval of 0 the timer fires whenever events are processed. add_files() does not
    // return until it has finished, so the lambda can only run if add_files() processes events as
    // it goes.
    canceller.start(0);
    f.commands().add_files(paths, QPointF(40, 40));
    canceller.stop();
    QCOMPARE(seen_maximum, 60);
    const QList<ItemRow> rows = f.level_rows();
    // Cancelling keeps what has been added so far: at least the ten files that had been counted,
    // but not all sixty.
    QVERIFY2(rows.size() >= 10 && rows.size() < 60, qPrintable(QString::number(rows.size())));
    // Every file that was added has its picture; none was half added.
    for (const ItemRow& row : rows) {
        // The cached thumbnail has to exist for each row, so a cancel may fall between two files
        // but not between a file's row and its picture.
        QVERIFY(QFileInfo::exists(thumbnails::_cache_path(row.file_path)));
    }
    QCOMPARE(f.level().items().size(), rows.size());
    // Fifty files are added without a progress dialog.
    QCOMPARE(ItemCommands::PROGRESS_THRESHOLD, 50);
}

void TestMainWindowItems::catalogue_failure_is_shown_not_thrown()
{
    WindowFixture f(m_home);
    // With the catalogue closed, the next access to it fails. The failure arises in a slot called
    // by the emit below, and an exception must not leave a slot, so it has to end in a message box
    // there.
    f.db().close();
    emit f.view()->files_dropped({f.pdf("a.pdf")}, QPointF(40, 40)); // a drop, as from the file manager
    // One box for the whole drop, with some text in it; the wording is left open.
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(!f.boxes.shown[0].text.isEmpty());
}

// ---- folders and stacks ---------------------------------------------------------------

void TestMainWindowItems::create_folder_data()
{
    // A null QVariant stands for a cancelled dialog, while a string of spaces is an accepted but
    // blank name. Neither creates a folder.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("created");
    QTest::newRow("named") << QVariant(" 案件 ") << true;
    QTest::newRow("empty") << QVariant("  ") << false;
    QTest::newRow("cancelled") << QVariant() << false;
}

void TestMainWindowItems::create_folder()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, created);
    WindowFixture f(m_home);
    f.dialogs.answers << answer;
    f.commands().create_folder(QPointF(500, 300));
    QCOMPARE(f.dialogs.asked[0].title, QString("新規フォルダー"));
    QCOMPARE(f.dialogs.asked[0].label, QString("フォルダー名"));
    QCOMPARE(f.dialogs.asked[0].value, QString("新しいフォルダー"));
    const QList<ItemRow> rows = f.level_rows();
    QCOMPARE(rows.size(), created ? 1 : 0);
    if (created) {
        QCOMPARE(rows[0].item_type, QString("folder"));
        // The answer was " 案件 ", so the name is trimmed before it is stored. The same trimming is
        // what makes the answer of two spaces count as empty.
        QCOMPARE(rows[0].display_name, QString("案件"));
        QCOMPARE(rows[0].color_label, QString("#efd89a"));
        QCOMPARE(QPointF(rows[0].x, rows[0].y), QPointF(500, 300));
        QCOMPARE(f.status(), QString("フォルダーを追加しました"));
        // The folder also has to appear in the tree beside the desk, as the only child of the
        // first top-level entry.
        QCOMPARE(f.part<QTreeWidget>("desk_list")->topLevelItem(0)->childCount(), 1);
    }
}

void TestMainWindowItems::create_stack_data()
{
    QTest::addColumn<QString>("selection"); // p: pdf, i: image, s: stack, S: second stack, f: folder
    QTest::addColumn<QString>("message");   // the information box's text, if any
    QTest::addColumn<int>("members");       // of the stack that results, -1: no stack
    QTest::newRow("two documents") << "pi" << "" << 2;
    // The count is of the whole stack afterwards: the two members it starts with and the image
    // make 3.
    QTest::newRow("stack and an image") << "si" << "" << 3;
    // Folders do not count as documents, so a stack with two folders has nothing to add to it,
    // though three items are selected.
    QTest::newRow("stack and two folders") << "sff" << "2件以上の文書、または束1件＋文書1件以上を選択してください。" << -1;
    QTest::newRow("one document") << "p" << "2件以上の文書、または束1件＋文書1件以上を選択してください。" << -1;
    // With two stacks the target would be ambiguous, so this is refused with its own message even
    // though a document is selected too.
    QTest::newRow("two stacks") << "sSp" << "追加先の束は1つだけ選択してください。" << -1;
}

void TestMainWindowItems::create_stack()
{
    QFETCH(QString, selection);
    QFETCH(QString, message);
    QFETCH(int, members);
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("p.pdf"), f.image("i.png"), f.pdf("m1.pdf"), f.pdf("m2.pdf"),
                                      f.pdf("m3.pdf")},
                                     QPointF(100, 100));
    // Together with p.pdf at (100, 100) this fixes the mean for the "pi" row: ((100 + 300) / 2,
    // (100 + 500) / 2) = (200, 300), the point from which the place of the new stack is worked
    // out.
    f.db().update_position(docs[1], 300, 500);
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, {docs[2], docs[3]}, "束", 50, 50);
    const qint64 second = f.db().create_stack(f.desk(), std::nullopt, {docs[4]}, "束2", 90, 90);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "f", "", 40, 40);
    const qint64 folder2 = f.db().add_folder(f.desk(), std::nullopt, "f2", "", 40, 40);
    f.level().load_items();
    QList<qint64> chosen;
    int folders = 0;
    for (const QChar c : selection) {
        // Each letter maps to one item. The counter makes the first 'f' give folder and the second
        // folder2, because folders++ yields 0 the first time and 1 the next.
        chosen << (c == 'p' ? docs[0] : c == 'i' ? docs[1] : c == 's' ? stack : c == 'S' ? second
                                                                                        : (folders++ ? folder2 : folder));
    }
    f.select(chosen);
    // Queued for every row, though only a new stack uses it up. Where no name should be asked for,
    // the empty list of questions shows that the answer was not taken.
    f.dialogs.answers << QString(" 新しい束 ");
    // The button is off for a selection the command refuses; the command still says why.
    QCOMPARE(f.action("stack_action")->isEnabled(), message.isEmpty());
    f.commands().create_stack();

    if (!message.isEmpty()) {
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, message);
        // The refusal comes before the name dialog, and the existing stack keeps its two members.
        QVERIFY(f.dialogs.asked.isEmpty());
        QCOMPARE(f.db().stack_member_count(stack), 2);
        return;
    }
    // Refused selections have returned above, so an 's' here means that documents are added to the
    // existing stack.
    if (selection.contains('s')) {
        QVERIFY(f.dialogs.asked.isEmpty()); // added to the stack, no name asked
        QCOMPARE(f.db().stack_member_count(stack), members);
        QCOMPARE(f.selected_ids(), QList<qint64>{stack});
        QCOMPARE(f.status(), QString("1件を束へ追加しました"));
        return;
    }
    QCOMPARE(f.dialogs.asked[0].title, QString("書類を束ねる"));
    QCOMPARE(f.dialogs.asked[0].label, QString("束の名前"));
    QCOMPARE(f.dialogs.asked[0].value, QString("新しい書類の束"));
    ItemRow made;
    // Two stacks exist already, so the new one is found by leaving those out. If there is none,
    // made keeps its defaults and the name comparison below fails.
    for (const ItemRow& row : f.level_rows()) {
        if (row.item_type == "stack" && row.id != stack && row.id != second) {
            made = row;
        }
    }
    QCOMPARE(made.display_name, QString("新しい束"));
    // The mean of (100, 100) and (300, 500) lies on the stack at (50, 50): the
    // next cell of the desk grid is free.
    QCOMPARE(QPointF(made.x, made.y), QPointF(200 + 230, 300));
    QCOMPARE(f.db().stack_member_count(made.id), members);
    QCOMPARE(f.status(), QString("新しい束を作成しました"));
}

void TestMainWindowItems::unstack_asks_first()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, docs, "束", 100, 200);
    f.level().load_items();
    f.select({stack});
    // The first round answers No, which has to leave the stack in the catalogue; the second
    // answers Yes on the same stack.
    f.boxes.answers << QMessageBox::No;
    f.commands().unstack_selected_items();
    QCOMPARE(f.boxes.shown[0].title, QString("束をばらす"));
    QCOMPARE(f.boxes.shown[0].text, QString("1件の束をばらしますか？"));
    // No is the default button, so pressing Enter without reading does not take the stack apart.
    QCOMPARE(f.boxes.shown[0].default_button, QMessageBox::No);
    QVERIFY(f.db().get_item(stack));
    f.select({stack});
    f.boxes.answers << QMessageBox::Yes;
    f.commands().unstack_selected_items();
    QVERIFY(!f.db().get_item(stack));
    // The members spread out from where the stack lay, each 28 further right: (100, 200) and then
    // (128, 200).
    QCOMPARE(positions(f, docs), QList<QPointF>({{100, 200}, {128, 200}}));
    QCOMPARE(f.level().items().size(), 2);
}

void TestMainWindowItems::items_dropped_on_a_folder_or_stack()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf"), f.image("c.png"), f.pdf("d.pdf")});
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 900, 40);
    // This stack starts with one member, d.pdf, so the two documents dropped on it below make
    // three.
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, {docs[3]}, "束", 600, 600);
    f.level().load_items();

    // The dragged item among the selection takes the selection along.
    f.select({docs[1], docs[0]});
    emit f.item(docs[0])->dropped_on_stack(docs[0], stack);
    // The window acts on an item's signal only once the queued events are delivered, unlike the
    // view's signals in the tests above. Every emit from an item therefore needs deliver() before
    // its effect can be checked.
    f.deliver();
    QCOMPARE(f.db().stack_member_count(stack), 3);
    QCOMPARE(f.status(), QString("2件を束へ追加しました"));
    QCOMPARE(f.selected_ids(), QList<qint64>{stack});

    // An unselected dragged item goes alone; a stack moves into a folder with its members.
    f.select({stack});
    emit f.item(docs[2])->dropped_on_folder(docs[2], folder);
    f.deliver();
    QCOMPARE(f.row(docs[2]).parent_folder_id, std::optional<qint64>(folder));
    // The stack was selected when c.png was dragged, yet it stays on the desk: the selection goes
    // along only if the dragged item is part of it.
    QCOMPARE(f.row(stack).parent_folder_id, std::nullopt);
    f.select({stack});
    emit f.item(stack)->dropped_on_folder(stack, folder);
    f.deliver();
    // The message counts the stack as one item, although its members move with it, as the check on
    // docs[1] shows.
    QCOMPARE(f.status(), QString("1件をフォルダーへ格納しました"));
    QCOMPARE(f.row(stack).parent_folder_id, std::optional<qint64>(folder));
    QCOMPARE(f.row(docs[1]).parent_folder_id, std::optional<qint64>(folder));
    // Everything else is now inside the folder, so it is the one item left on the desk's level.
    QCOMPARE(f.level().items().keys(), QList<qint64>{folder});
}

// ---- merging by drop --------------------------------------------------------------------

void TestMainWindowItems::unique_merge_path_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::newRow("colon") << "report:final" << QStringList() << "report_final.pdf";
    // A run of forbidden characters becomes a single underscore, here six of them between a and b.
    QTest::newRow("runs of forbidden characters") << "a<>\"|?*b" << QStringList() << "a_b.pdf";
    // Dots and spaces are stripped from the ends. Nothing is left of this name, so it falls back
    // to the same default as an empty one.
    QTest::newRow("only dots and spaces") << " . .. " << QStringList() << "結合PDF.pdf";
    QTest::newRow("empty") << "" << QStringList() << "結合PDF.pdf";
    // Each slash turns into an underscore, giving ".._.._etc_passwd", and then the leading dots
    // go: "_.._etc_passwd". The name can no longer lead out of the folder.
    QTest::newRow("slash stays inside") << "../../etc/passwd" << QStringList() << "_.._etc_passwd.pdf";
    QTest::newRow("backslash stays inside") << "..\\secret" << QStringList() << "_secret.pdf";
    QTest::newRow("trailing dots") << "memo..." << QStringList() << "memo.pdf";
    QTest::newRow("existing name") << "report" << QStringList({"report.pdf"}) << "report (2).pdf";
    // The ending is not doubled when the request has it already. Numbering starts at 2 and goes on
    // until a name is free, here 3.
    QTest::newRow("two existing names") << "report.pdf" << QStringList({"report.pdf", "report (2).pdf"})
                                        << "report (3).pdf";
    QTest::newRow("upper-case ending kept") << "Scan.PDF" << QStringList() << "Scan.PDF";
    // An ending in capitals is recognised and kept as long as the name is free; a numbered name is
    // put together anew with ".pdf".
    QTest::newRow("numbered variant in lower case") << "Scan.PDF" << QStringList({"Scan.PDF"}) << "Scan (2).pdf";
    // The trailing slash tells the test to create a folder instead of a file. A folder of that
    // name blocks it just as a file does.
    QTest::newRow("a folder of that name") << "box" << QStringList({"box.pdf/"}) << "box (2).pdf";
}

void TestMainWindowItems::unique_merge_path()
{
    QFETCH(QString, requested);
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    WindowFixture f(m_home);
    const QDir folder(PdfCommands::_quillfern_documents_folder());
    QCOMPARE(folder.path(), merge_folder());
    // merge_folder() only composes the path, so the folder being there is owed to the code under
    // test.
    QVERIFY(folder.exists());
    for (const QString& entry : existing) {
        if (entry.endsWith('/')) {
            folder.mkpath(entry);
        } else {
            // Opening for writing creates an empty file; the temporary QFile closes it at the end
            // of the statement. Only the name matters here.
            QFile(folder.filePath(entry)).open(QIODevice::WriteOnly);
        }
    }
    QCOMPARE(PdfCommands::_unique_merge_path(requested), folder.filePath(name));
}

void TestMainWindowItems::pdf_dropped_on_pdf_merges_into_a_new_file()
{
    WindowFixture f(m_home);
    // The merged item is first tried 36 right of and below this one, at (236, 336). It then moves
    // on in steps of 230, past 466, 696 and 926, until 1156 is free.
    const qint64 target = f.add_one(f.pdf("target.pdf", 2, "T"), QPointF(200, 300));
    const qint64 second = f.add_one(f.pdf("second.pdf", 1, "S"), QPointF(600, 300));
    const qint64 first = f.add_one(f.pdf("first.pdf", 1, "F"), QPointF(900, 300));
    // "report:final" becomes report_final.pdf, which this file occupies, so the output has to take
    // the number (2).
    QFile(f.path("report_final.pdf")).open(QIODevice::WriteOnly); // taken
    // The order of selection sets the order of the pages: first.pdf comes before second.pdf in the
    // result, although second.pdf is the one dragged.
    f.select({first, second});
    f.dialogs.answers << QString("report:final");

    emit f.item(second)->dropped_on_document(second, target);
    f.deliver();

    QCOMPARE(f.dialogs.asked[0].title, QString("PDFを結合"));
    QCOMPARE(f.dialogs.asked[0].label,
             QString("新しいPDFのファイル名\n結合順：下にあるPDF → ドロップしたPDF\n元のPDFは変更しません。"));
    // The proposed name is the target's base name, the word for merging, eight digits and six
    // digits. The digits change from run to run, so only their pattern is checked.
    QVERIFY(QRegularExpression("^target_結合_\\d{8}_\\d{6}$").match(f.dialogs.asked[0].value).hasMatch());
    const QString output = f.path("report_final (2).pdf"); // beside the target
    QVERIFY(QFileInfo::exists(output));
    // qpdf and pdftotext are separate programs. Where one is missing only its own check is left
    // out, and the rest of the test still runs.
    if (pdf_fixtures::have_tool("qpdf")) {
        QString report;
        QVERIFY2(pdf_fixtures::qpdf_check(output, &report), qPrintable(report));
    }
    if (pdf_fixtures::have_tool("pdftotext")) {
        QCOMPARE(pdf_fixtures::page_texts(output).value_or(QStringList()),
                 pdf_fixtures::labels("T", 2) + pdf_fixtures::labels("F", 1) + pdf_fixtures::labels("S", 1));
    }
    ItemRow made;
    for (const ItemRow& row : f.level_rows()) {
        if (row.file_path == output) {
            made = row;
        }
    }
    // A default ItemRow has id 0, so this fails if no row carries the output path.
    QVERIFY(made.id != 0);
    QCOMPARE(made.display_name, QString("report_final (2).pdf"));
    // (236, 336) lies on the target, the next cells on second.pdf and first.pdf.
    QCOMPARE(QPointF(made.x, made.y), QPointF(236 + 4 * 230, 336));
    QCOMPARE(f.selected_ids(), QList<qint64>{made.id});
    // Two pages of the target and one from each of the dropped files.
    QCOMPARE(f.item(made.id)->page_count, 4);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QString("PDF結合完了"));
    QCOMPARE(f.boxes.shown[0].text,
             QString("新しいPDFを作成しました。\n\n保存先：%1\n\n元のPDFはそのまま残っています。").arg(output));
    // The sources are as they were.
    QCOMPARE(pdf_fixtures::page_texts(f.path("target.pdf")).value_or(QStringList()).size(), 2);
    QCOMPARE(positions(f, {target, second, first}), QList<QPointF>({{200, 300}, {600, 300}, {900, 300}}));
}

void TestMainWindowItems::merge_takes_the_selection_or_the_dragged_pdf()
{
    WindowFixture f(m_home);
    const qint64 target = f.add_one(f.pdf("t.pdf", 1, "T"));
    const qint64 a = f.add_one(f.pdf("a.pdf", 1, "A"));
    const qint64 b = f.add_one(f.pdf("b.pdf", 1, "B"));
    const qint64 image = f.add_one(f.image("c.png"));
    const qint64 unselected = f.add_one(f.pdf("u.pdf", 1, "U"));
    // The image and the target are selected on purpose: neither may become a source, which leaves
    // b and then a, in the order of selection.
    f.select({b, image, target, a});
    // One answer for each of the three merges below, used up in this order. The null QVariant
    // cancels the third.
    f.dialogs.answers << QString("selection") << QString("alone") << QVariant();

    // Called directly instead of through an item's signal, so no deliver() is needed before the
    // results are read.
    f.pdfs().handle_pdf_drop_merge(a, target); // dragged among the selection: b then a
    f.pdfs().handle_pdf_drop_merge(unselected, target); // not selected: alone
    f.pdfs().handle_pdf_drop_merge(a, target); // cancelled: nothing
    if (!pdf_fixtures::have_tool("pdftotext")) {
        // QSKIP leaves the function, so without pdftotext the checks of the file count and of the
        // image target do not run either.
        QSKIP("pdftotext is missing");
    }
    QCOMPARE(pdf_fixtures::page_texts(f.path("selection.pdf")).value_or(QStringList()),
             QStringList({"T page 1", "B page 1", "A page 1"}));
    QCOMPARE(pdf_fixtures::page_texts(f.path("alone.pdf")).value_or(QStringList()),
             QStringList({"T page 1", "U page 1"}));
    // The filter keeps c.png out: t, a, b and u make four. The sum also shows that the cancelled
    // merge wrote no PDF.
    QCOMPARE(QDir(f.docs).entryList({"*.pdf"}, QDir::Files).size(), 4 + 2); // the PDFs and the two merges
    // An image target takes no merge.
    f.pdfs().handle_pdf_drop_merge(a, image);
    // Still the three questions from the merges above: an image as target is turned away before a
    // name is asked for.
    QCOMPARE(f.dialogs.asked.size(), 3);
}

void TestMainWindowItems::failed_merge_changes_nothing()
{
    WindowFixture f(m_home);
    const qint64 target = f.add_one(f.pdf("t.pdf"));
    const QString broken = f.path("broken.pdf");
    pdf_fixtures::write_damaged(broken);
    // A damaged PDF can be added to the desk like any other file; it is only the merge that fails
    // on it.
    const qint64 source = f.add_one(broken);
    const QList<ItemRow> before = f.level_rows();
    f.dialogs.answers << QString("merged");
    f.select({source});
    emit f.item(source)->dropped_on_document(source, target);
    f.deliver();
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(f.boxes.shown[0].title, QString("PDF結合エラー"));
    QVERIFY(!f.boxes.shown[0].text.isEmpty());
    QCOMPARE(f.level_rows().size(), before.size());
    // Hidden files are listed too, so that a temporary file left behind by the failed merge would
    // show up as well as a half-written result.
    QCOMPARE(QDir(f.docs).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"broken.pdf", "t.pdf"}));
}

// ---- opening ---------------------------------------------------------------------------

void TestMainWindowItems::open_item_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("image") << "image";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("pdf") << "pdf";
    QTest::newRow("gone row") << "gone";
}

void TestMainWindowItems::open_item()
{
    QFETCH(QString, kind);
    WindowFixture f(m_home);
    // Takes the URL in place of the desktop, so the image row opens no outside program. The pdf
    // row uses it to show that a PDF does not go that way.
    UrlCatcher catcher;
    qint64 id = 0;
    if (kind == "folder") {
        id = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
    } else if (kind == "image") {
        id = f.add_one(f.image("c.png"));
    } else if (kind == "missing") {
        id = f.add_one(f.pdf("gone.pdf"));
        // Removed only after it was added, so the row stays in the catalogue while its file is
        // gone.
        QFile::remove(f.path("gone.pdf"));
    } else if (kind == "pdf") {
        id = f.add_one(f.pdf("a.pdf"));
    } else {
        // No item has this id. Opening it has to pass without a box and without a dialog, as when
        // an item is deleted before its opening is handled.
        id = 12345;
    }
    f.level().load_items();
    f.commands().open_item(id);

    if (kind == "folder") {
        QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(id));
    } else if (kind == "image") {
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(f.path("c.png"))});
    } else if (kind == "missing") {
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(f.boxes.shown[0].title, QString("元ファイルがありません"));
        QCOMPARE(f.boxes.shown[0].text,
                 "ファイルが移動または削除されています。\n\n" + QDir::toNativeSeparators(f.path("gone.pdf")));
        QVERIFY(f.dialogs.asked.isEmpty()); // answered with キャンセル, as Escape does
    } else if (kind == "pdf") {
        QCOMPARE(f.dialogs.asked.size(), 1);
        // The viewer is a dialog run through the recording dialogs, so it shows up here as an Exec
        // with its window title and does not wait for a user.
        QCOMPARE(f.dialogs.asked[0].kind, RecordingDialogs::Kind::Exec);
        QCOMPARE(f.dialogs.asked[0].title, QString("a.pdf"));
        QVERIFY(catcher.urls.isEmpty());
    } else {
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(f.dialogs.asked.isEmpty());
    }
}

void TestMainWindowItems::item_gestures_are_handled_after_their_handler()
{
    WindowFixture f(m_home);
    const qint64 folder = f.db().add_folder(f.desk(), std::nullopt, "箱", "", 40, 40);
    f.level().load_items();
    // QPointer turns null when the item is destroyed, which lets the test see both that the item
    // is still alive after its signal and that it is gone later.
    QPointer<DeskItem> item = f.item(folder);
    // Opening the folder reloads the level; the item must outlive its own signal.
    emit item->opened(folder);
    QVERIFY(item);
    // Nothing has happened yet: the handler is queued and runs in deliver(). If it ran during the
    // emit, the reload would destroy the item while its own code was still on the call stack.
    QVERIFY(!f.level().current_folder_id());
    f.deliver();
    QVERIFY(!item);
    QCOMPARE(f.level().current_folder_id(), std::optional<qint64>(folder));
}

void TestMainWindowItems::opening_a_stack_member_opens_it()
{
    WindowFixture f(m_home);
    const QList<qint64> docs = f.add({f.pdf("a.pdf"), f.pdf("b.pdf")});
    const qint64 stack = f.db().create_stack(f.desk(), std::nullopt, docs, "束", 40, 40);
    f.level().load_items();
    QStringList titles;
    int listed = 0;
    // Runs in place of each dialog's exec(), and twice here: first for the stack's list, then for
    // the viewer of the chosen member. The type of the dialog tells the two apart.
    f.dialogs.on_exec = [&](QDialog& dialog) -> int {
        titles << dialog.windowTitle();
        if (auto* stack_dialog = qobject_cast<StackDialog*>(&dialog)) {
            listed = stack_dialog->list_widget->count();
            // Row 1 is the second member, so opening b.pdf shows that the choice is followed and
            // not simply the first entry taken.
            stack_dialog->list_widget->setCurrentRow(1);
            stack_dialog->accept_selected();
            return stack_dialog->result();
        }
        return int(QDialog::Rejected);
    };
    f.commands().open_item(stack);
    QCOMPARE(listed, 2);
    // The stack's dialog carries the name of the stack as its title; the viewer that follows
    // carries the file name.
    QCOMPARE(titles, QStringList({"束", "b.pdf"}));
}

void TestMainWindowItems::viewer_edits_refresh_the_desk()
{
    WindowFixture f(m_home);
    const QString path = f.pdf("edited.pdf", 1);
    const qint64 id = f.add_one(path);
    QCOMPARE(f.item(id)->picture_size(), QSize(180, 255));
    QList<QSize> sizes;
    QList<int> pages;
    QStringList statuses;
    QList<QList<qint64>> selections;
    int changes = 0;
    // Everything in here happens while the viewer is still open, so the values collected show the
    // desk being refreshed at each save and not only after the viewer closes.
    f.dialogs.on_exec = [&](QDialog& viewer) -> int {
        // An editor saving twice: the viewer passes each save on as file_changed.
        for (const QList<QSizeF>& layout : {QList<QSizeF>{pdf_fixtures::A4_LANDSCAPE},
                                            QList<QSizeF>{pdf_fixtures::A4, pdf_fixtures::A4}}) {
            pdf_fixtures::write_pdf(path, pages_of(layout));
            // Raises the signal by name, as the dialog is known here only as a QDialog. The call
            // returns false if there is no such signal, so changes reaching 2 proves that it was
            // there both times.
            if (QMetaObject::invokeMethod(&viewer, "file_changed", Q_ARG(QString, path))) {
                ++changes;
            }
            // Read straight after the signal, so the refresh has to be complete by the time
            // invokeMethod() returns. The item is looked up anew for each reading rather than kept
            // across a refresh.
            sizes << f.item(id)->picture_size();
            pages << f.item(id)->page_count;
            statuses << f.status();
            selections << f.selected_ids();
        }
        return int(QDialog::Accepted);
    };
    f.commands().open_item(id);
    QCOMPARE(changes, 2);
    QCOMPARE(statuses, QStringList(2, "PDFとサムネイルを更新しました"));
    QCOMPARE(selections, QList<QList<qint64>>(2, {id}));
    // The picture is 180 wide and its height follows the first page, rounded up: landscape A4
    // gives 180 * 210 / 297 = 127.3, so 128, and upright A4 gives 180 * 297 / 210 = 254.6, so 255.
    QCOMPARE(sizes, QList<QSize>({QSize(180, 128), QSize(180, 255)}));
    QCOMPARE(pages, QList<int>({1, 2}));
    // Reloaded once more after the viewer closed.
    QCOMPARE(f.item(id)->page_count, 2);
}

void TestMainWindowItems::bad_files_show_placeholders()
{
    WindowFixture f(m_home);
    const QString missing = f.pdf("missing.pdf");
    const QString zero = f.path("zero.pdf");
    pdf_fixtures::write_zero_byte(zero);
    const QString damaged = f.path("damaged.pdf");
    pdf_fixtures::write_damaged(damaged);
    QStringList paths = {missing, zero, damaged};
    const QString encrypted = f.path("encrypted.pdf");
    // The encrypted file joins the list only if it could be written, so the later code compares
    // paths and does not rely on a fixed index for it.
    if (pdf_fixtures::write_encrypted(encrypted)) {
        paths << encrypted;
    }
    // A picture far beyond what may be decoded: a small file, a 16000 × 16000 image.
    QImage huge(16000, 16000, QImage::Format_Mono);
    // One bit per pixel keeps the image at 16000 * 16000 / 8 = 32 million bytes here; at four
    // bytes per pixel it would need about a gigabyte. The even fill lets the PNG compress to a
    // small file.
    huge.fill(1);
    QVERIFY(huge.save(f.path("huge.png")));
    // Gives the pixels back before the window starts to work on the file.
    huge = QImage();
    // Has to stay the last entry: the loop at the end stops at ids.size() - 1 to leave this image
    // out, as it is not a PDF.
    paths << f.path("huge.png");

    const QList<qint64> ids = f.add(paths);
    // Being unreadable does not keep a file off the desk; each path gets an item, in the same
    // order, so ids[i] belongs to paths[i].
    QCOMPARE(ids.size(), paths.size());
    QFile::remove(missing); // behind the program's back
    // Builds the items again now that the first file is gone, so its card too has to do without
    // the file.
    f.level().load_items();
    for (qint64 id : ids) {
        DeskItem* item = f.item(id);
        QVERIFY(item);
        // A placeholder has this fixed size, distinct from the 180 × 255 of an A4 page, so a real
        // thumbnail would be noticed.
        QCOMPARE(item->picture_size(), QSize(180, 240)); // a placeholder card
        // The number of pages cannot be read from these PDFs, so the item falls back to 1.
        QCOMPARE(item->page_count, 1);
        QVERIFY(!item->picture().isNull());
        if (f.db().get_item(id)->file_path == encrypted) {
            // A lock and a word, never the failure's kind.
            QCOMPARE(item->picture().toImage(), thumbnails::locked_placeholder().toImage());
        }
    }
    // Painting every card works.
    QImage target(f.view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    f.view()->render(&painter);
    // Ends the painting before the image under the painter is destroyed. No pixel is compared; the
    // point is that the rendering runs through.
    painter.end();

    f.commands().open_item(ids[0]);
    QCOMPARE(f.boxes.shown.last().title, QString("元ファイルがありません"));
    // The PDFs that cannot be read open in the viewer, which says so.
    for (int i = 1; i < ids.size() - 1; ++i) {
        // Both records are emptied for each file, so the counts and the index 0 below refer to
        // this file alone.
        f.boxes.shown.clear();
        f.dialogs.asked.clear();
        f.commands().open_item(ids[i]);
        if (paths[i] == encrypted) {
            // The password is asked for; cancelled, nothing opens and nothing fails.
            QVERIFY(!f.dialogs.asked.isEmpty());
            QCOMPARE(f.dialogs.asked[0].title, QString("パスワード"));
            QVERIFY(f.boxes.shown.isEmpty());
            continue;
        }
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, QString("PDFを開けません"));
    }
}

// Supplies main() with an application object and runs the test class. The .moc file is included
// below because the Q_OBJECT classes are defined in a .cpp file, and their generated code needs
// those definitions in sight.
QTEST_MAIN(TestMainWindowItems)
#include "test_main_window_items.moc"
