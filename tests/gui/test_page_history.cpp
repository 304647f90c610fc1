// The page organizer's undo history: whole sequences of moves, turns and
// deletions undone and redone, the modified mark and the close question
// following it, and what a save after undoing writes.
#include "gui/viewer/page_history.h"
#include "gui/viewer/page_organizer.h"

#include "page_organizer_fixture.h"

#include "support/pdf_fixtures.h"
#include "support/recording_message_boxes.h"

#include <QAction>
#include <QLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <numeric>

using namespace pdf_fixtures;
using namespace organizer_test;

namespace {

using Turns = std::map<int, int>;

// One action: "undo", "redo", "save" (answered Yes), or a ribbon button with
// the 1-based source pages it is pressed on, "右90°:2,4" ("削除" stands for
// "ページ削除", answered Yes).
void act(PageOrganizerDialog& dialog, RecordingMessageBoxes& boxes, const QString& action)
{
    if (action == "undo") {
        dialog.undo_action->trigger();
        return;
    }
    if (action == "redo") {
        dialog.redo_action->trigger();
        return;
    }
    // The answer is put in place before the save is called, because the question comes up while
    // the save is still running. A save that went through leaves no modified mark.
    if (action == "save") {
        boxes.answers = {QMessageBox::Yes};
        dialog.save_overwrite();
        QVERIFY(!dialog.modified());
        return;
    }
    const QString button = action.section(':', 0, 0);
    QList<int> pages;
    // For "右90°:2,4" the button is "右90°" and the pages are 2 and 4. Empty parts are skipped so
    // that an action without pages selects nothing instead of a page 0.
    for (const QString& number : action.section(':', 1).split(',', Qt::SkipEmptyParts)) {
        pages << number.toInt();
    }
    select_pages(dialog, pages);
    if (button == "削除") {
        boxes.answers = {QMessageBox::Yes};
        press(dialog, "ページ削除");
    } else {
        press(dialog, button);
    }
}

// The step's name as the tool tips give it, taken from the button before the colon. Both turns end
// in "90°"; whatever is neither a deletion nor a turn counts as a move, so only ribbon buttons may
// be passed, not "undo" or "save".
QString step_of(const QString& action)
{
    const QString button = action.section(':', 0, 0);
    if (button == "削除") {
        return "ページの削除";
    }
    return button.endsWith("90°") ? "ページの回転" : "ページの移動";
}

// What the user sees of the pages: order, turns (without zero entries) and labels.
struct Shown {
    // Source page numbers from 1 in the order shown, while the keys of `turns` count source pages
    // from 0.
    QList<int> order;
    Turns turns;
    QStringList labels;
    // Ascending, and not looked at by compare_pages().
    QList<int> selected;
};

// The selection is sorted so that the order in which pages were picked does not matter. It is
// compared with the numbers written in an action, which therefore have to be ascending too.
Shown shown(const PageOrganizerDialog& dialog)
{
    QList<int> selected = selected_numbers(dialog);
    std::sort(selected.begin(), selected.end());
    return {order_numbers(dialog), nonzero_turns(dialog.rotations()), entry_labels(dialog), selected};
}

// The selection is left out on purpose: undoing a step selects the pages that step was pressed on,
// which need not be those selected after the step before it.
void compare_pages(const Shown& now, const Shown& expected)
{
    QCOMPARE(now.order, expected.order);
    QCOMPARE(now.turns, expected.turns);
    QCOMPARE(now.labels, expected.labels);
}

} // namespace

// Qt Test runs each `_data` slot first and then its test once per row. The rows share only the
// temporary directory; each run builds its own dialog.
class TestPageHistory : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void arrangement_told_through_the_file_data();
    void arrangement_told_through_the_file();
    void undo_all_and_redo_all_data();
    void undo_all_and_redo_all();
    void keys();
    void modified_mark_and_close_question_follow_the_history_data();
    void modified_mark_and_close_question_follow_the_history();
    void save_after_undo_writes_the_undone_state_data();
    void save_after_undo_writes_the_undone_state();
    void history_holds_at_least_a_hundred_steps();

private:
    // Written anew to the same path on every call, so a save in one data row does not reach the
    // next. The window titles compared below contain this file name.
    QString five() const { return write_labelled_pdf(m_dir.filePath("report.pdf"), "P", 5); }
    QTemporaryDir m_dir;
};

void TestPageHistory::arrangement_told_through_the_file_data()
{
    // `file`: the saved file's pages as pages first loaded; `state` over the
    // file's pages; `original` the same state over the pages first loaded.
    QTest::addColumn<std::vector<int>>("file_order");
    // Keyed by the pages first loaded, whereas `state_turns` is keyed by positions in the saved
    // file. The row "turns add up" tells the two apart.
    QTest::addColumn<Turns>("file_turns");
    QTest::addColumn<std::vector<int>>("state_order");
    QTest::addColumn<Turns>("state_turns");
    QTest::addColumn<std::vector<int>>("original_order");
    QTest::addColumn<Turns>("original_turns");

    QTest::newRow("file as loaded") << std::vector<int>{0, 1, 2} << Turns{} << std::vector<int>{2, 0, 1}
                                    << Turns{{0, 90}} << std::vector<int>{2, 0, 1} << Turns{{0, 90}};
    // Each entry is looked up in the file's order: the state's 1, 2, 0 in the file 2, 0, 1 gives
    // 0, 1, 2.
    QTest::newRow("reordered file") << std::vector<int>{2, 0, 1} << Turns{} << std::vector<int>{1, 2, 0}
                                    << Turns{} << std::vector<int>{0, 1, 2} << Turns{};
    // The file already carries 90° and the state adds 270°, which makes 360°, so no entry is left
    // for that page.
    QTest::newRow("saved turn undone") << std::vector<int>{0, 1} << Turns{{1, 90}} << std::vector<int>{0, 1}
                                       << Turns{{1, 270}} << std::vector<int>{0, 1} << Turns{};
    // The file's page 0 is the original page 1: its 90° and the saved 180° make 270°. The file's
    // page 1 is the original page 0, which had no saved turn and keeps 90°.
    QTest::newRow("turns add up") << std::vector<int>{1, 0} << Turns{{1, 180}} << std::vector<int>{0, 1}
                                  << Turns{{0, 90}, {1, 90}} << std::vector<int>{1, 0} << Turns{{0, 90}, {1, 270}};
    QTest::newRow("page deleted before the save") << std::vector<int>{0, 2} << Turns{} << std::vector<int>{1}
                                                  << Turns{} << std::vector<int>{2} << Turns{};
}

void TestPageHistory::arrangement_told_through_the_file()
{
    QFETCH(std::vector<int>, file_order);
    QFETCH(Turns, file_turns);
    QFETCH(std::vector<int>, state_order);
    QFETCH(Turns, state_turns);
    QFETCH(std::vector<int>, original_order);
    QFETCH(Turns, original_turns);
    const PageArrangement file{file_order, file_turns, {}};
    // Page 0 of the file is selected, so the original selection must be the first page of the
    // file's order. That holds even in the last row, where page 0 is not among the entries.
    const PageArrangement state{state_order, state_turns, {0}};

    const PageArrangement original = through_file(state, file);
    QCOMPARE(original.order, original_order);
    QCOMPARE(original.turns, original_turns);
    QCOMPARE(original.selected, std::vector<int>{file_order.front()});
    // The way back takes the file's turns off again. In "saved turn undone" the original has no
    // turn for page 1 and the file has 90°, so the state must come out as 270°.
    const std::optional<PageArrangement> back = onto_file(original, file);
    QVERIFY(back);
    QCOMPARE(back->order, state_order);
    QCOMPARE(back->turns, state_turns);
    QCOMPARE(back->selected, std::vector<int>{0});

    // A page the file no longer has cannot be shown.
    std::vector<int> kept(file_order.size() + 1);
    // One more candidate than the file has pages, so at least one is not in it and the search
    // cannot run to the end. For the file 0, 2 the candidates are 0, 1, 2 and the missing page is
    // 1.
    std::iota(kept.begin(), kept.end(), 0);
    const auto missing = std::find_if(kept.begin(), kept.end(), [&](int page) {
        return std::find(file_order.begin(), file_order.end(), page) == file_order.end();
    });
    PageArrangement with_missing = original;
    with_missing.order.push_back(*missing);
    QVERIFY(!onto_file(with_missing, file));
}

void TestPageHistory::undo_all_and_redo_all_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QList<int>>("end_order");
    QTest::addColumn<Turns>("end_turns"); // by 0-based source index

    // Each selected page moves one place: 2 passes 1 and 4 passes 3.
    QTest::newRow("move") << QStringList{"前へ:2,4"} << QList<int>{2, 1, 4, 3, 5} << Turns{};
    QTest::newRow("steps both ways") << QStringList{"後へ:1", "後へ:1", "前へ:5"} << QList<int>{2, 3, 1, 5, 4}
                                     << Turns{};
    // Page 2 is turned twice to 180°; a left turn is counted as 270°.
    QTest::newRow("turn") << QStringList{"右90°:2", "左90°:3,4", "右90°:2"} << QList<int>{1, 2, 3, 4, 5}
                          << Turns{{1, 180}, {2, 270}, {3, 270}};
    QTest::newRow("delete one") << QStringList{"削除:3"} << QList<int>{1, 2, 4, 5} << Turns{};
    QTest::newRow("delete several") << QStringList{"削除:1,4,5"} << QList<int>{2, 3} << Turns{};
    // The order goes 2 1 4 3 5, then 2 1 4 3 after the first deletion, 2 4 1 3 after the move, and
    // 4 1 at the end. The turn of the deleted page 3 stays listed under index 2.
    QTest::newRow("mixed") << QStringList{"前へ:2,4", "右90°:4", "左90°:3", "削除:5", "後へ:1", "削除:2,3"}
                           << QList<int>{4, 1} << Turns{{2, 270}, {3, 90}};
    QTest::newRow("turned page deleted") << QStringList{"右90°:2", "削除:2", "前へ:4"} << QList<int>{1, 4, 3, 5}
                                         << Turns{{1, 90}};
}

void TestPageHistory::undo_all_and_redo_all()
{
    QFETCH(QStringList, actions);
    QFETCH(QList<int>, end_order);
    QFETCH(Turns, end_turns);

    RecordingMessageBoxes boxes;
    PageOrganizerDialog dialog(five());
    const Shown start = shown(dialog);
    QVERIFY(!dialog.undo_action->isEnabled());
    QVERIFY(!dialog.redo_action->isEnabled());

    // Each action is one step, named in the button's tool tip; the selection
    // before and after it is what undo and redo give back.
    std::vector<Shown> before;
    std::vector<Shown> after;
    for (const QString& action : actions) {
        select_pages(dialog, {});
        act(dialog, boxes, action);
        QList<int> pages;
        for (const QString& number : action.section(':', 1).split(',')) {
            pages << number.toInt();
        }
        // The page numbers in the action stand in for the selection before it, since the action
        // itself changes what is selected. Only `selected` is read from `before`; the pages are
        // compared through `after`.
        Shown was = shown(dialog);
        was.selected = pages;
        before.push_back(was);
        after.push_back(shown(dialog));
        QCOMPARE(dialog.undo_action->toolTip(), QStringLiteral("元に戻す: ") + step_of(action));
    }
    // Steps are not merged: "後へ:1" pressed twice counts as two, while deleting three pages in one
    // press counts as one.
    QCOMPARE(qsizetype(dialog.history()->count()), actions.size());
    const Shown end = shown(dialog);
    QCOMPARE(end.order, end_order);
    QCOMPARE(end.turns, end_turns);

    // Undoing step i must give the pages as they were after step i - 1. For the first step there
    // is no such entry, so the loop is followed by a comparison with the start.
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        QVERIFY(dialog.undo_action->isEnabled());
        dialog.undo_action->trigger();
        QCOMPARE(dialog.redo_action->toolTip(), QStringLiteral("やり直し: ") + step_of(actions[i]));
        QCOMPARE(shown(dialog).selected, before[size_t(i)].selected);
        if (i > 0) {
            compare_pages(shown(dialog), after[size_t(i - 1)]);
        }
    }
    compare_pages(shown(dialog), start);
    QVERIFY(!dialog.undo_action->isEnabled());
    QCOMPARE(dialog.undo_action->toolTip(), QString("元に戻す"));
    QVERIFY(!dialog.modified());
    QCOMPARE(dialog.windowTitle(), QString("ページ編集 - report.pdf"));

    // Deleted pages are back with their pictures, turned pages shown unturned.
    dialog.show();
    QTRY_COMPARE(dialog.pending_thumbnails(), 0);
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    // All five pages are back in their first order here, so the row can also serve as the source
    // page number.
    for (int row = 0; row < dialog.page_list->count(); ++row) {
        QVERIFY(!dialog.base_pixmap(row).isNull());
        const QSize icon = dialog.page_list->item(row)->icon().actualSize(QSize(150, 205));
        QVERIFY2(icon.height() > icon.width(), qPrintable(QString::number(row)));
    }

    for (qsizetype i = 0; i < actions.size(); ++i) {
        QVERIFY(dialog.redo_action->isEnabled());
        dialog.redo_action->trigger();
        compare_pages(shown(dialog), after[size_t(i)]);
        QCOMPARE(shown(dialog).selected, after[size_t(i)].selected);
    }
    compare_pages(shown(dialog), end);
    QVERIFY(!dialog.redo_action->isEnabled());
    QVERIFY(dialog.modified());
    QCOMPARE(dialog.windowTitle(), QString("ページ編集 - report.pdf *"));
    QTRY_VERIFY(dialog.visible_thumbnails_ready());
    for (int row = 0; row < dialog.page_list->count(); ++row) {
        // Pages may be missing or moved now, so the row is translated to its source page first. An
        // icon is wide only at 90° or 270°: both leave 90 when divided by 180, while 0° and 180°
        // leave 0.
        const int source = dialog.current_order()[size_t(row)];
        const QSize icon = dialog.page_list->item(row)->icon().actualSize(QSize(150, 205));
        QCOMPARE(icon.width() > icon.height(), dialog.page_list->turn(source) % 180 != 0);
    }
}

void TestPageHistory::keys()
{
    RecordingMessageBoxes boxes;
    PageOrganizerDialog dialog(five());
    dialog.show();
    // Shortcuts are matched against the active window and its focus, so both have to be settled
    // before any key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.page_list->setFocus();
    act(dialog, boxes, "削除:2");
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 3, 4, 5}));
    QTest::keySequence(dialog.page_list, QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 2, 3, 4, 5}));
    QTest::keySequence(dialog.page_list, QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 3, 4, 5}));
    // The undo gives Ctrl+Shift+Z, the second key for redo, something to bring back.
    QTest::keySequence(dialog.page_list, QKeySequence(Qt::CTRL | Qt::Key_Z));
    QTest::keySequence(dialog.page_list, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 3, 4, 5}));
    // The buttons sit in the first group of the first tab.
    QCOMPARE(dialog.ribbon->tabs->tabText(0), QString("ページ"));
    auto* first = qobject_cast<RibbonGroup*>(dialog.ribbon->tabs->widget(0)->layout()->itemAt(0)->widget());
    QVERIFY(first);
    QList<QString> texts;
    for (QToolButton* button : first->findChildren<QToolButton*>()) {
        texts << button->defaultAction()->text();
    }
    QCOMPARE(texts, (QList<QString>{"元に戻す", "やり直し"}));
}

void TestPageHistory::modified_mark_and_close_question_follow_the_history_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("modified");
    QTest::newRow("nothing done") << QStringList{} << false;
    QTest::newRow("turned") << QStringList{"右90°:2"} << true;
    QTest::newRow("turned and undone") << QStringList{"右90°:2", "undo"} << false;
    QTest::newRow("turned, undone, redone") << QStringList{"右90°:2", "undo", "redo"} << true;
    // The turns add up to 360° and the pages look untouched, yet the mark stays: it follows the
    // place in the history, not the pages' appearance.
    QTest::newRow("turned back by hand") << QStringList{"右90°:2", "左90°:2"} << true;
    QTest::newRow("two steps, one undone") << QStringList{"前へ:3", "削除:1", "undo"} << true;
    QTest::newRow("saved") << QStringList{"前へ:3", "save"} << false;
    QTest::newRow("saved, then undone") << QStringList{"前へ:3", "save", "undo"} << true;
    QTest::newRow("saved, undone, redone to the saved state") << QStringList{"右90°:3", "save", "undo", "redo"}
                                                              << false;
    // The save makes the undone state the unmarked one without dropping the redo step, so redoing
    // leads away from it.
    QTest::newRow("undone before the save, redone after") << QStringList{"前へ:3", "undo", "save", "redo"} << true;
    QTest::newRow("moved after a save, undone to it") << QStringList{"右90°:1", "save", "後へ:2", "undo"} << false;
    // A saved deletion cannot be taken back, so the undo changes nothing and the dialog stays
    // unmarked.
    QTest::newRow("deleted and saved, nothing to undo") << QStringList{"削除:2", "save", "undo"} << false;
    QTest::newRow("deleted and saved, then moved and undone") << QStringList{"削除:2", "save", "前へ:2", "undo"}
                                                              << false;
}

void TestPageHistory::modified_mark_and_close_question_follow_the_history()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, modified);
    RecordingMessageBoxes boxes;
    const QString file = five();
    PageOrganizerDialog dialog(file);
    dialog.show();
    for (const QString& action : actions) {
        act(dialog, boxes, action);
    }
    QCOMPARE(dialog.modified(), modified);
    QCOMPARE(dialog.windowTitle(), QString(modified ? "ページ編集 - report.pdf *" : "ページ編集 - report.pdf"));
    // Unmarked only when the entries are the file's pages as it is.
    const bool as_file = nonzero_turns(dialog.rotations()).empty()
        && dialog.current_order() == [&] {
               // Counted from the file on disk, after any saves. A save numbers the sources
               // afresh: after "前へ:3" and a save the file holds the old pages 1 3 2 4 5, and the
               // entries read 0 1 2 3 4 again.
               std::vector<int> all(size_t(PdfDocument::open(file).page_count()));
               std::iota(all.begin(), all.end(), 0);
               return all;
           }();
    // Checked in one direction only, because "turned back by hand" is marked although its entries
    // equal the file.
    QVERIFY(modified || as_file);

    // Questions from deletions and saves are cleared away so that only those asked on closing are
    // counted. The answer No keeps a modified dialog open.
    boxes.shown.clear();
    boxes.answers = {QMessageBox::No};
    const bool closed = dialog.close();
    QCOMPARE(closed, !modified);
    QCOMPARE(boxes.shown.size(), modified ? 1 : 0);
    if (modified) {
        QCOMPARE(boxes.shown.front().title, QString("未保存の変更"));
    }
}

void TestPageHistory::save_after_undo_writes_the_undone_state_data()
{
    QTest::addColumn<QStringList>("actions");
    // The numbers of the five pages as first written, whatever was saved in between.
    QTest::addColumn<QList<int>>("pages");     // the file's page texts, as source numbers
    QTest::addColumn<QList<int>>("rotations"); // the file's page rotations

    QTest::newRow("deleted, undone, saved") << QStringList{"削除:3", "undo", "save"} << QList<int>{1, 2, 3, 4, 5}
                                            << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("mixed, last two undone") << QStringList{"前へ:2,4", "右90°:4", "削除:5", "undo", "undo", "save"}
                                            << QList<int>{2, 1, 4, 3, 5} << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("several deleted, undone, redone") << QStringList{"削除:1,3", "undo", "redo", "save"}
                                                     << QList<int>{2, 4, 5} << QList<int>{0, 0, 0};
    // The first save puts 90° into the file, so the second one has to turn the page back to reach
    // 0.
    QTest::newRow("turn saved, undone, saved") << QStringList{"右90°:2", "save", "undo", "save"}
                                               << QList<int>{1, 2, 3, 4, 5} << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("move saved, undone, saved") << QStringList{"後へ:1", "前へ:4", "save", "undo", "undo", "save"}
                                               << QList<int>{1, 2, 3, 4, 5} << QList<int>{0, 0, 0, 0, 0};
    // Only the move is undone. The page returns to third place and keeps its saved 270°.
    QTest::newRow("moved turned page saved, undone") << QStringList{"左90°:3", "後へ:3", "save", "undo", "save"}
                                                     << QList<int>{1, 2, 3, 4, 5} << QList<int>{0, 0, 270, 0, 0};
    QTest::newRow("undone, saved, redone, saved") << QStringList{"右90°:2", "undo", "save", "redo", "save"}
                                                  << QList<int>{1, 2, 3, 4, 5} << QList<int>{0, 90, 0, 0, 0};
    // Page 2 is gone from the file after the first save, so the second writes the same four pages.
    QTest::newRow("deleted and saved, then undone") << QStringList{"削除:2", "save", "undo", "save"}
                                                    << QList<int>{1, 3, 4, 5} << QList<int>{0, 0, 0, 0};
}

void TestPageHistory::save_after_undo_writes_the_undone_state()
{
    if (!need_readers()) {
        QSKIP("qpdf, pdftotext or pdfinfo is missing");
    }
    QFETCH(QStringList, actions);
    QFETCH(QList<int>, pages);
    QFETCH(QList<int>, rotations);
    RecordingMessageBoxes boxes;
    const QString file = five();
    PageOrganizerDialog dialog(file);
    for (const QString& action : actions) {
        act(dialog, boxes, action);
    }
    QVERIFY(qpdf_check(file));
    QCOMPARE(page_texts(file).value(), labels_of(pages));
    QCOMPARE(page_rotations(file).value(), rotations);
    // Every row ends with a save, so no row may leave the mark on.
    QVERIFY(!dialog.modified());
}

void TestPageHistory::history_holds_at_least_a_hundred_steps()
{
    RecordingMessageBoxes boxes;
    PageOrganizerDialog dialog(five());
    for (int i = 0; i < 150; ++i) {
        // Page 1 steps to second place and back in turn, so every press really moves it and none
        // is lost at the edge of the list.
        act(dialog, boxes, i % 2 ? "前へ:1" : "後へ:1");
    }
    int undone = 0;
    while (dialog.undo_action->isEnabled()) {
        dialog.undo_action->trigger();
        ++undone;
    }
    // The history may have a limit, as long as 100 steps can be undone.
    QVERIFY2(undone >= 100, qPrintable(QString::number(undone)));
    QCOMPARE(order_numbers(dialog), (QList<int>{1, 2, 3, 4, 5}));
}

QTEST_MAIN(TestPageHistory)
#include "test_page_history.moc"
