/*
 * Drives the annotation editor through its own mouse, action and dialog paths and checks that the
 * undo history, the records, the title mark and the saved PDF stay in agreement. Tests compare
 * value copies of the record list taken before and after named actions, either with ids or,
 * against a file read back, by content only. Message boxes and input dialogs are answered from
 * lists that have to be filled before the call that asks. The last test leaves the editor out and
 * checks carry_ids on hand-made record lists.
 */
#include "annotation_fixture.h"

#include "core/annotation_pdf.h"
#include "core/pdf_engine.h"
#include "gui/annotation/annotation_history.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/temp_home.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QUndoStack>

using namespace annotation_test;
using namespace annotation_model;

namespace {

// Title without the " *" that marks unsaved changes. The name in it has to match the file that
// init() writes.
const QString BASE_TITLE = QStringLiteral("注釈編集 - doc.pdf");

std::vector<AnnotationModel> snapshot(const AnnotationEditorDialog& editor)
{
    // Copies the records and not the shared pointers, so a later edit in the editor leaves the
    // snapshot as it was.
    std::vector<AnnotationModel> records;
    for (const std::shared_ptr<AnnotationModel>& model : editor.models()) {
        records.push_back(*model);
    }
    return records;
}

// Same records in the same order, ids included.
QString difference(const std::vector<AnnotationModel>& a, const std::vector<AnnotationModel>& b)
{
    // Checked first because the loop indexes both lists by the size of a.
    if (a.size() != b.size()) {
        return QStringLiteral("%1 records, expected %2").arg(a.size()).arg(b.size());
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || !same_record(a[i], b[i])) {
            return QStringLiteral("record %1 (%2) differs").arg(i).arg(b[i].kind);
        }
    }
    // An empty string means equal. Callers compare it with QString(), so a failing test prints
    // which record differs.
    return {};
}

// Content only: what a file read back says, ids and object numbers aside.
QString content_difference(std::vector<AnnotationModel> a, std::vector<AnnotationModel> b)
{
    // Works on the by-value parameters of content_difference, so the caller's snapshots keep their
    // ids and can be compared again.
    const auto plain = [](std::vector<AnnotationModel>& records) {
        for (AnnotationModel& record : records) {
            record.id.clear();
            record.source_xref.reset();
        }
        // Stable, so two records of the same kind on one page stay in list order and are still
        // compared pairwise.
        std::stable_sort(records.begin(), records.end(), [](const AnnotationModel& x, const AnnotationModel& y) {
            return std::tie(x.page, x.kind) < std::tie(y.page, y.kind);
        });
    };
    plain(a);
    plain(b);
    // Stops at the shorter list. A differing count is left for difference() to report.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // The file keeps positions to its own precision.
        if ((a[i].rect.topLeft() - b[i].rect.topLeft()).manhattanLength() < 1.5) {
            // The distance is |dx| + |dy|: corners off by 0.5 and 0.75 give 1.25 and count as
            // equal, while 25 and 15 give 40 and still show up as a difference.
            a[i].rect = b[i].rect;
        }
    }
    return difference(a, b);
}

std::vector<AnnotationModel> records_in(const QString& path)
{
    // Opened anew on every call, so the result is what is on disk and not what the editor holds.
    const PdfDocument document = PdfDocument::open(path);
    return load_models_from_pdf(document);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and again for each row of its _data
// function, so no row sees the file, the answers or the questions of another.
class TestAnnotationHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void undo_all_and_redo_all_data();
    void undo_all_and_redo_all();
    void step_names_data();
    void step_names();
    void keys_data();
    void keys();
    void modified_mark_and_close_question_follow_the_history_data();
    void modified_mark_and_close_question_follow_the_history();
    void save_after_undo_writes_the_undone_state();
    void step_on_a_record_no_longer_there_is_dropped();
    void carry_ids_only_when_the_lists_match_data();
    void carry_ids_only_when_the_lists_match();

private:
    // The caller owns the editor. Held in a local variable, it is destroyed before cleanup() takes
    // the recorders and the home directory away.
    std::unique_ptr<TestEditor> open_editor();
    // Runs one user action through the editor's own paths.
    void act(TestEditor& editor, const QString& action);

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    // Saving overwrites this file, which is why it is written again for every row.
    QString m_pdf;
};

void TestAnnotationHistory::init()
{
    m_home = std::make_unique<TempHome>();
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    // Needs m_home, so it comes after it.
    m_pdf = write_editor_document(m_home->file("doc.pdf"));
}

void TestAnnotationHistory::cleanup()
{
    // Reverse order of init(). Without the resets the next init() would build each new object
    // while the old one still existed, since assignment destroys the old one last.
    m_dialogs.reset();
    m_boxes.reset();
    m_home.reset();
}

std::unique_ptr<TestEditor> TestAnnotationHistory::open_editor()
{
    return open_shown_editor(m_pdf);
}

// The action strings are shared with the data tables. Positions are worked out from the items at
// the time of the call, so actions can follow one another after a record has moved or changed
// size.
void TestAnnotationHistory::act(TestEditor& editor, const QString& action)
{
    QGraphicsView* view = editor.view();
    // Clears first, so that a selection left by an earlier action does not join the next one.
    const auto select_only = [&](const QStringList& kinds) {
        editor.scene()->clearSelection();
        for (const QString& kind : kinds) {
            item_of_kind(editor, kind)->setSelected(true);
        }
    };
    if (action == "add") {
        editor.set_tool("ellipse");
        drag(view, QPointF(500, 300), QPointF(580, 360));
    } else if (action == "move") {
        EditableAnnotationItem* rect = item_of_kind(editor, "rect");
        // A point inside the item, mapped to the scene because drag() is given scene positions
        // here.
        const QPointF body = rect->mapToScene(QPointF(30, 30));
        drag(view, body, body + QPointF(25, 15));
    } else if (action == "move several") {
        select_only({"rect", "text"});
        // The drag starts on one of the two selected items; the tables expect both to move as a
        // single step.
        const QPointF body = item_of_kind(editor, "text")->mapToScene(QPointF(20, 20));
        drag(view, body, body + QPointF(-10, 40));
    } else if (action == "resize") {
        EditableAnnotationItem* rect = item_of_kind(editor, "rect");
        select_only({"rect"});
        const QPointF handle = rect->mapToScene(rect->resize_handle_rect().center());
        drag(view, handle, handle + QPointF(40, 20));
    } else if (action == "restyle") {
        select_only({"rect", "text"});
        // The values go into the controls first, then one call applies them to both selected
        // records, which is expected to make one step.
        editor.line_width_spin->setValue(6.5);
        editor.text_color_button->set_color(QStringLiteral("#123456"));
        editor.apply_style_to_selected();
    } else if (action == "text") {
        select_only({"text"});
        // Queued before the call, because the dialog is answered while edit_selected_text() is
        // still running.
        m_dialogs->answers = {QStringLiteral("changed")};
        editor.edit_selected_text();
    } else if (action == "delete one") {
        select_only({"rect"});
        m_boxes->answers = {QMessageBox::Yes};
        editor.delete_selected();
    } else if (action == "delete several") {
        select_only({"rect", "text"});
        // A single Yes for two records: the deletion is expected to ask once, not once per record.
        m_boxes->answers = {QMessageBox::Yes};
        editor.delete_selected();
    } else if (action == "next page") {
        editor.next_page();
    } else {
        // An unknown name fails the test, so a misspelt table entry cannot pass as an action that
        // did nothing.
        QFAIL(qPrintable("unknown action " + action));
    }
}

void TestAnnotationHistory::undo_all_and_redo_all_data()
{
    QTest::addColumn<QStringList>("actions");
    // Expected number of history steps, which can be lower than the number of actions.
    QTest::addColumn<int>("steps");
    QTest::newRow("add") << QStringList{"add"} << 1;
    QTest::newRow("move") << QStringList{"move"} << 1;
    QTest::newRow("drag of two selected: one step") << QStringList{"move several"} << 1;
    QTest::newRow("resize") << QStringList{"resize"} << 1;
    QTest::newRow("restyle two: one step") << QStringList{"restyle"} << 1;
    QTest::newRow("text") << QStringList{"text"} << 1;
    QTest::newRow("delete one") << QStringList{"delete one"} << 1;
    QTest::newRow("delete several: one step") << QStringList{"delete several"} << 1;
    // The deletion comes last because the other actions need the rect and the text to be there.
    QTest::newRow("everything in turn")
        << QStringList{"add", "move", "resize", "restyle", "text", "move several", "delete several"} << 7;
    // Four actions but three steps, as paging is not a step. The later undos also reach back to
    // records changed before the page was turned, without the test turning it back.
    QTest::newRow("delete, then add, then paging")
        << QStringList{"delete one", "add", "next page", "move"} << 3;
}

void TestAnnotationHistory::undo_all_and_redo_all()
{
    QFETCH(QStringList, actions);
    QFETCH(int, steps);
    auto editor = open_editor();
    const std::vector<AnnotationModel> start = snapshot(*editor);
    QVERIFY(!editor->undo_action->isEnabled());
    for (const QString& action : actions) {
        act(*editor, action);
    }
    const std::vector<AnnotationModel> end = snapshot(*editor);
    // Makes sure the actions changed something; otherwise the comparison after undoing would hold
    // for no reason.
    QVERIFY(!difference(end, start).isEmpty());
    QCOMPARE(editor->history()->count(), steps);
    QVERIFY(editor->is_modified());

    for (int i = 0; i < steps; ++i) {
        // Checked before each trigger because triggering a disabled action does nothing. Together
        // with the check after the loop it shows that exactly the expected number of steps can be
        // undone.
        QVERIFY(editor->undo_action->isEnabled());
        editor->undo_action->trigger();
    }
    QVERIFY(!editor->undo_action->isEnabled());
    // Ids are compared too, so undoing a deletion has to bring the record back under its old id.
    QCOMPARE(difference(snapshot(*editor), start), QString());
    QVERIFY(!editor->is_modified());
    QCOMPARE(editor->windowTitle(), BASE_TITLE);

    for (int i = 0; i < steps; ++i) {
        QVERIFY(editor->redo_action->isEnabled());
        editor->redo_action->trigger();
    }
    QVERIFY(!editor->redo_action->isEnabled());
    QCOMPARE(difference(snapshot(*editor), end), QString());
    QVERIFY(editor->is_modified());
    // The items shown are the records: each stands where its record says.
    for (QGraphicsItem* item : editor->scene()->items()) {
        // The cast gives null for scene items of other types, which are skipped.
        if (auto* annotation = qgraphicsitem_cast<EditableAnnotationItem*>(item)) {
            QCOMPARE(annotation->pos(), annotation->model().rect.topLeft());
            // Looking up the id has to lead to this very item, so a second item left for the same
            // record would fail here.
            QCOMPARE(editor->item_for(annotation->model().id), annotation);
        }
    }
    // At most one question per delete action: undo and redo must not ask again.
    QVERIFY(m_boxes->shown.size() <= actions.count("delete one") + actions.count("delete several"));
}

void TestAnnotationHistory::step_names_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("step");
    QTest::newRow("add") << "add" << "丸の追加";
    QTest::newRow("move") << "move" << "四角の移動";
    // A step on one record is named after its kind, a step on several after their number.
    QTest::newRow("move several") << "move several" << "注釈2件の移動";
    QTest::newRow("resize") << "resize" << "四角のサイズ変更";
    QTest::newRow("restyle") << "restyle" << "注釈2件の書式変更";
    QTest::newRow("text") << "text" << "文字の内容変更";
    QTest::newRow("delete one") << "delete one" << "四角の削除";
    QTest::newRow("delete several") << "delete several" << "注釈2件の削除";
}

void TestAnnotationHistory::step_names()
{
    QFETCH(QString, action);
    QFETCH(QString, step);
    auto editor = open_editor();
    QCOMPARE(editor->undo_action->toolTip(), QStringLiteral("元に戻す"));
    QCOMPARE(editor->redo_action->toolTip(), QStringLiteral("やり直し"));
    act(*editor, action);
    // The tooltip is the bare label when there is nothing to undo, and gains a colon and the
    // step's name otherwise.
    QCOMPARE(editor->undo_action->toolTip(), QStringLiteral("元に戻す: ") + step);
    editor->undo_action->trigger();
    QCOMPARE(editor->undo_action->toolTip(), QStringLiteral("元に戻す"));
    // After the only step is undone, its name moves from the undo tooltip to the redo tooltip.
    QCOMPARE(editor->redo_action->toolTip(), QStringLiteral("やり直し: ") + step);
}

void TestAnnotationHistory::keys_data()
{
    QTest::addColumn<QKeySequence>("redo_key");
    QTest::newRow("Ctrl+Y") << QKeySequence(Qt::CTRL | Qt::Key_Y);
    QTest::newRow("Ctrl+Shift+Z") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
}

void TestAnnotationHistory::keys()
{
    QFETCH(QKeySequence, redo_key);
    auto editor = open_editor();
    const std::vector<AnnotationModel> start = snapshot(*editor);
    act(*editor, "move");
    const std::vector<AnnotationModel> moved = snapshot(*editor);
    // Sent to the editor window itself, so the shortcuts have to work without a button being
    // involved.
    QTest::keySequence(editor.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(difference(snapshot(*editor), start), QString());
    QTest::keySequence(editor.get(), redo_key);
    QCOMPARE(difference(snapshot(*editor), moved), QString());
}

void TestAnnotationHistory::modified_mark_and_close_question_follow_the_history_data()
{
    // "undo" and "redo" trigger the buttons; "save" saves with Yes.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("modified");
    QTest::newRow("nothing done") << QStringList{} << false;
    QTest::newRow("moved") << QStringList{"move"} << true;
    QTest::newRow("moved and undone") << QStringList{"move", "undo"} << false;
    QTest::newRow("moved, undone, redone") << QStringList{"move", "undo", "redo"} << true;
    QTest::newRow("two steps, one undone") << QStringList{"move", "resize", "undo"} << true;
    QTest::newRow("saved") << QStringList{"move", "save"} << false;
    QTest::newRow("saved, then undone") << QStringList{"move", "save", "undo"} << true;
    // The save happens after step one; undo goes to zero and redo returns to one, the saved state,
    // so the mark disappears again.
    QTest::newRow("saved, undone, redone to the saved state") << QStringList{"move", "save", "undo", "redo"} << false;
    QTest::newRow("undone before the save, redone after")
        << QStringList{"move", "undo", "save", "redo"} << true;
    QTest::newRow("deleted and saved") << QStringList{"delete one", "save"} << false;
    QTest::newRow("deleted, saved, undone, redone")
        << QStringList{"delete one", "save", "undo", "redo"} << false;
}

void TestAnnotationHistory::modified_mark_and_close_question_follow_the_history()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, modified);
    auto editor = open_editor();
    for (const QString& action : actions) {
        if (action == "undo") {
            editor->undo_action->trigger();
        } else if (action == "redo") {
            editor->redo_action->trigger();
        } else if (action == "save") {
            m_boxes->answers = {QMessageBox::Yes};
            editor->save_overwrite();
            // The mark has to be gone right after the save, before any later undo or redo.
            QCOMPARE(editor->windowTitle(), BASE_TITLE);
        } else {
            act(*editor, action);
        }
    }
    QCOMPARE(editor->is_modified(), modified);
    QCOMPARE(editor->windowTitle(), modified ? BASE_TITLE + " *" : BASE_TITLE);
    // The editor's records and the file's agree exactly when nothing is marked.
    const QString against_file = content_difference(snapshot(*editor), records_in(m_pdf));
    // Ties the mark to the real file: a difference is required when modified and forbidden
    // otherwise. The message names the differing record.
    QVERIFY2(against_file.isEmpty() == !modified, qPrintable(against_file));

    // Drops the questions asked by deletions and saves, so that only those from close() are
    // counted.
    m_boxes->shown.clear();
    m_boxes->answers = {QMessageBox::No};
    const bool closed = editor->close();
    // With unsaved changes, No keeps the window open; without them it closes and nothing is asked.
    QCOMPARE(closed, !modified);
    QCOMPARE(m_boxes->shown.size(), modified ? 1 : 0);
    if (modified) {
        QCOMPARE(m_boxes->shown.front().title, QStringLiteral("未保存の変更"));
    }
}

void TestAnnotationHistory::save_after_undo_writes_the_undone_state()
{
    auto editor = open_editor();
    const std::vector<AnnotationModel> start = snapshot(*editor);
    act(*editor, "move");
    act(*editor, "text");
    act(*editor, "delete several");
    editor->undo_action->trigger(); // the deletion
    editor->undo_action->trigger(); // the text
    const std::vector<AnnotationModel> kept = snapshot(*editor);
    // The undone deletion has brought both records back, leaving only the move applied.
    QCOMPARE(kept.size(), start.size());

    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();
    QVERIFY(!editor->is_modified());
    const std::vector<AnnotationModel> written = records_in(m_pdf);
    QCOMPARE(content_difference(written, kept), QString());
    QCOMPARE(content_difference(written, start).isEmpty(), false); // the move stays
    for (const AnnotationModel& record : written) {
        if (record.kind == "text") {
            // The first text, not "changed", since that edit was undone before the save.
            QCOMPARE(record.text, std::optional<QString>("hello"));
        }
    }
    if (pdf_fixtures::have_tool("qpdf")) {
        QString output;
        QVERIFY2(pdf_fixtures::qpdf_check(m_pdf, &output), qPrintable(output));
    } else {
        // A missing tool gives a warning and not a failure, so the test also runs where qpdf is
        // not installed.
        qWarning("qpdf is not installed: the written file is not checked by it");
    }

    // The history goes on after the save: undoing the move and saving gives the first state.
    editor->undo_action->trigger();
    // The content is back at the first state, yet it counts as modified because the file now holds
    // the moved one.
    QVERIFY(editor->is_modified());
    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();
    QCOMPARE(content_difference(records_in(m_pdf), start), QString());
}

void TestAnnotationHistory::step_on_a_record_no_longer_there_is_dropped()
{
    auto editor = open_editor();
    act(*editor, "move");
    act(*editor, "delete one");
    QCOMPARE(editor->history()->count(), 2);
    // Read again: the same annotations, each a new record.
    editor->load_models_from_pdf();
    // Drawn again so that the scene shows the new records before the undo steps run.
    editor->render_page();
    const std::vector<AnnotationModel> reloaded = snapshot(*editor);
    m_boxes->shown.clear();

    editor->undo_action->trigger(); // would bring back a record that is there again under a new id
    QCOMPARE(difference(snapshot(*editor), reloaded), QString());
    editor->undo_action->trigger(); // the moved record is gone
    QCOMPARE(difference(snapshot(*editor), reloaded), QString());
    // Both steps have left the history altogether and do not wait as steps to redo.
    QCOMPARE(editor->history()->count(), 0);
    // Retries while events are processed, so a message shown after trigger() returns is still
    // counted. One is expected for each dropped step.
    QTRY_COMPARE(m_boxes->shown.size(), 2);
    QCOMPARE(m_boxes->shown.front().title, QStringLiteral("元に戻す"));
    QVERIFY(!editor->undo_action->isEnabled());
}

void TestAnnotationHistory::carry_ids_only_when_the_lists_match_data()
{
    // Saved records: page, kind, read from the file; read back: page, kind.
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QStringList>("read_back");
    // Ids expected after the call. An empty list means that carry_ids has to refuse.
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("same order") << QStringList{"0 rect file", "0 text file"} << QStringList{"0 rect", "0 text"}
                                << QStringList{"a", "b"};
    // The saved records get the ids a, b, c, d in turn. On page 0 the file's rect (c) comes before
    // the new ellipse (a), on page 1 the rect (b) before the arrow (d), which gives c, a, b, d.
    QTest::newRow("new records after the file's, page by page")
        << QStringList{"0 ellipse new", "1 rect file", "0 rect file", "1 arrow new"}
        << QStringList{"0 rect", "0 ellipse", "1 rect", "1 arrow"} << QStringList{"c", "a", "b", "d"};
    QTest::newRow("a record not written") << QStringList{"0 rect file", "0 freehand new"}
                                          << QStringList{"0 rect"} << QStringList{};
    // The counts agree here, so only the kind can cause the refusal.
    QTest::newRow("another kind") << QStringList{"0 rect file"} << QStringList{"0 ellipse"} << QStringList{};
    QTest::newRow("one more read") << QStringList{"0 rect file"} << QStringList{"0 rect", "0 rect"}
                                   << QStringList{};
}

void TestAnnotationHistory::carry_ids_only_when_the_lists_match()
{
    QFETCH(QStringList, saved);
    QFETCH(QStringList, read_back);
    QFETCH(QStringList, ids);
    std::vector<AnnotationModel> saved_records;
    for (const QString& entry : saved) {
        const QStringList parts = entry.split(' ');
        AnnotationModel record;
        // The id follows from the position: the first record is "a", the second "b".
        record.id = QString(QChar(char16_t(u'a' + saved_records.size())));
        record.page = parts[0].toInt();
        record.kind = parts[1];
        if (parts[2] == "file") {
            // A different number for each record. Having one is what marks a record as read from
            // the file; new ones leave it unset.
            record.source_xref = 10 + static_cast<int>(saved_records.size());
        }
        saved_records.push_back(record);
    }
    std::vector<AnnotationModel> read;
    for (const QString& entry : read_back) {
        AnnotationModel record;
        record.id = QStringLiteral("fresh");
        record.page = entry.section(' ', 0, 0).toInt();
        record.kind = entry.section(' ', 1, 1);
        read.push_back(record);
    }
    QCOMPARE(carry_ids(saved_records, read), !ids.isEmpty());
    QStringList got;
    for (const AnnotationModel& record : read) {
        got << record.id;
    }
    // On refusal every record has to keep "fresh", so a list that was partly filled in before the
    // mismatch was noticed fails too.
    QCOMPARE(got, ids.isEmpty() ? QStringList(read_back.size(), QStringLiteral("fresh")) : ids);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAnnotationHistory)
#include "test_annotation_history.moc"
