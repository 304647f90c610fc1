/*
 * Drives the annotation editor with mouse, keyboard and direct calls, then checks its records, its
 * scene items and the PDF it writes. Every test starts from a freshly written document in its own
 * temporary home, and message boxes and dialogs are answered from queues that must be filled
 * before the step that asks. The editor holds the records of all pages while the scene shows those
 * of the current page, so many checks look at both. Scene coordinates are PDF points times 1.35,
 * and the tests that compare with the file convert by that factor.
 */
#include "annotation_fixture.h"

#include "core/annotation_pdf.h"
#include "core/pdf_engine.h"
#include "support/device_pixel_ratio.h"
#include "support/pdf_fixtures.h"
#include "support/recording_dialogs.h"
#include "support/recording_message_boxes.h"
#include "support/root_user.h"
#include "support/temp_home.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>


using namespace annotation_test;
using namespace annotation_model;

namespace {

// The title carries the file name without its folder, so it also fits documents in subfolders.
// Unsaved changes append " *".
const QString BASE_TITLE = QStringLiteral("注釈編集 - doc.pdf");

QString write_document(const QString& path)
{
    return write_editor_document(path);
}

// Finds toolbar actions that have no member to reach them by; the first match wins and null means
// none.
QAction* action_named(QWidget& editor, const QString& text)
{
    for (QAction* action : editor.findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Opens the file anew, so the result shows what is on disk and not what an editor still holds in
// memory.
std::vector<AnnotationModel> records_in(const QString& path)
{
    const PdfDocument document = PdfDocument::open(path);
    return load_models_from_pdf(document);
}

} // namespace

// Slots ending in _data feed their rows to the slot of the same name, which then runs once per row
// with init() and cleanup() around each run.
class TestAnnotationEditor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opens_with_records_of_the_first_page();
    void unopenable_pdf_leaves_an_empty_dialog();
    void modified_mark_once_and_gone_after_saving();
    void paging_keeps_records_and_asks_nothing();
    void pages_show_from_their_top_data();
    void pages_show_from_their_top();
    void close_guard_data();
    void close_guard();
    void opacity_entry_for_a_record_data();
    void opacity_entry_for_a_record();
    void selection_label_and_controls();
    void style_applies_only_on_apply_data();
    void style_applies_only_on_apply();
    void date_stamp_keeps_size_when_styled();
    void apply_and_edit_need_a_selection();
    void delete_asks_once_for_all_selected();
    void gesture_thresholds_data();
    void gesture_thresholds();
    void click_tools_data();
    void click_tools();
    void edit_contents_data();
    void edit_contents();
    void date_stamp_placing_editing_and_managing();
    void uneven_date_stamp_becomes_an_ellipse_in_the_pdf();
    void records_on_other_pages_written_by_the_next_save();
    void failing_save_keeps_everything_data();
    void failing_save_keeps_everything();
    void failing_reread_after_the_save_still_reports_it();
    void page_picture_at_device_pixel_ratio_data();
    void page_picture_at_device_pixel_ratio();

private:
    std::unique_ptr<TestEditor> open_editor();
    // `nth` counts from 0 among the shown items of that kind, so 1 asks for a second one.
    EditableAnnotationItem* item_of_kind(TestEditor& editor, const QString& kind, int nth = 0);

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    // Path the next open_editor() uses. A test may write another document and change this first.
    QString m_pdf;
};

void TestAnnotationEditor::init()
{
    // The home comes first because the document is written into it.
    m_home = std::make_unique<TempHome>();
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_pdf = write_document(m_home->file("doc.pdf"));
}

void TestAnnotationEditor::cleanup()
{
    // Torn down in the reverse order of init(). Editors are locals of the test functions, so they
    // are gone before the recorders and the folder.
    m_dialogs.reset();
    m_boxes.reset();
    m_home.reset();
}

std::unique_ptr<TestEditor> TestAnnotationEditor::open_editor()
{
    return open_shown_editor(m_pdf);
}

EditableAnnotationItem* TestAnnotationEditor::item_of_kind(TestEditor& editor, const QString& kind, int nth)
{
    // The qualification is needed: this member hides the free function of the same name, and an
    // unqualified call would recurse without end.
    return annotation_test::item_of_kind(editor, kind, nth);
}

void TestAnnotationEditor::opens_with_records_of_the_first_page()
{
    auto editor = open_editor();
    QCOMPARE(editor->windowTitle(), BASE_TITLE);
    // Records of all pages are loaded at once: a rectangle and a text on the first page and a
    // rectangle on the second. The third page has none.
    QCOMPARE(editor->models().size(), size_t(3));
    QCOMPARE(editor->page_label->text(), QStringLiteral(" 1 / 3 "));
    QCOMPARE(editor->tool(), QStringLiteral("select"));
    QVERIFY(editor->tool_actions.value("select")->isChecked());
    QCOMPARE(editor->view()->dragMode(), QGraphicsView::RubberBandDrag);
    QVERIFY(item_of_kind(*editor, "rect"));
    QVERIFY(item_of_kind(*editor, "text"));
    // The page at 1.35, as the library rounds its picture.
    QVERIFY(std::abs(editor->scene()->sceneRect().width() - 595 * 1.35) < 1.0);
    // 842 × 1.35 is 1136.7, which a picture can only meet in whole pixels, so the check allows a
    // difference below one.
    QVERIFY(std::abs(editor->scene()->sceneRect().height() - 842 * 1.35) < 1.0);
    QCOMPARE(editor->opacity_combo->currentText(), QStringLiteral("30%"));
    QVERIFY(!editor->is_modified());

    editor->set_tool("rect");
    // Only the select tool may use the rubber band; with a drawing tool the same drag has to draw.
    QCOMPARE(editor->view()->dragMode(), QGraphicsView::NoDrag);
    QVERIFY(!editor->tool_actions.value("select")->isChecked());
    QVERIFY(m_boxes->shown.isEmpty());
}

void TestAnnotationEditor::unopenable_pdf_leaves_an_empty_dialog()
{
    // Replaces the valid document from init() before the editor is constructed, since the
    // constructor is what opens it.
    pdf_fixtures::write_not_pdf(m_pdf);
    TestEditor editor(m_pdf);
    QCOMPARE(m_boxes->shown.size(), 1);
    QCOMPARE(m_boxes->shown.front().title, QStringLiteral("PDFを開けません"));
    QVERIFY(!m_boxes->shown.front().text.isEmpty());
    // Neither commands nor scene exist after a failed open, so code that runs on such a dialog has
    // to cope with null here.
    QVERIFY(!editor.command_bar);
    QVERIFY(!editor.scene());
    editor.show();
    // Closing must succeed without the question about unsaved changes, which is why the box count
    // stays at 1.
    QVERIFY(editor.close());
    QCOMPARE(m_boxes->shown.size(), 1);
}

void TestAnnotationEditor::modified_mark_once_and_gone_after_saving()
{
    auto editor = open_editor();
    EditableAnnotationItem* rect = item_of_kind(*editor, "rect");
    // A point inside the body, clear of the resize handle in the bottom right corner, so the drag
    // moves the rectangle.
    const QPointF body = rect->mapToScene(QPointF(30, 30));
    drag(editor->view(), body, body + QPointF(20, 10));
    QCOMPARE(editor->windowTitle(), BASE_TITLE + " *");
    // The item followed the first drag, so the second starts where the body point is now. Together
    // they move it by 40 both ways.
    drag(editor->view(), body + QPointF(20, 10), body + QPointF(40, 40));
    editor->mark_modified();
    QCOMPARE(editor->windowTitle(), BASE_TITLE + " *");

    QSignalSpy saved(editor.get(), &AnnotationEditorDialog::saved);
    // One answer is enough: the question takes it, and the box after it only reports that the save
    // is done.
    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.front().front().toString(), m_pdf);
    QCOMPARE(editor->windowTitle(), BASE_TITLE);
    QVERIFY(!editor->is_modified());
    QCOMPARE(m_boxes->shown.size(), 2);
    QCOMPARE(m_boxes->shown.at(0).title, QStringLiteral("元PDFへ上書き保存"));
    QCOMPARE(m_boxes->shown.at(0).default_button, QMessageBox::No);
    QCOMPARE(m_boxes->shown.at(1).title, QStringLiteral("保存完了"));
    const std::vector<AnnotationModel> written = records_in(m_pdf);
    QCOMPARE(written.size(), size_t(3));
    // The rectangle began at 100 points, which is 135 in the scene, and was moved by 40, so 175 is
    // expected. The tolerance covers rounding on the way through the file.
    QVERIFY(std::abs(written.front().rect.x() - (100 * 1.35 + 40)) < 1.01);
    // The save goes through a temporary file beside the document, and a finished save must leave
    // none behind.
    QVERIFY(!QFileInfo::exists(temporary_save_path(m_pdf)));
    // The question answered with No saves nothing.
    m_boxes->answers = {QMessageBox::No};
    editor->save_overwrite();
    QCOMPARE(saved.size(), 1);
}

void TestAnnotationEditor::paging_keeps_records_and_asks_nothing()
{
    auto editor = open_editor();
    // Paging before the first page is ignored, as is the third call of next_page() below, which
    // would go past the last one.
    editor->previous_page();
    QCOMPARE(editor->page_index(), 0);
    editor->next_page();
    QCOMPARE(editor->page_label->text(), QStringLiteral(" 2 / 3 "));
    QVERIFY(item_of_kind(*editor, "rect"));
    QVERIFY(!item_of_kind(*editor, "text"));
    editor->next_page();
    editor->next_page();
    QCOMPARE(editor->page_index(), 2);
    editor->previous_page();
    editor->previous_page();
    // Leaving a page drops its items from the scene but not its records, and paging alone does not
    // count as a change.
    QCOMPARE(editor->models().size(), size_t(3));
    QCOMPARE(editor->windowTitle(), BASE_TITLE);
    QVERIFY(editor->close());
    QVERIFY(m_boxes->shown.isEmpty());
    // Closing releases the document, although the dialog object still exists.
    QVERIFY(!editor->has_document());
}

void TestAnnotationEditor::pages_show_from_their_top_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<bool>("wider_than_view");
    QTest::newRow("A4 portrait: centred") << pdf_fixtures::A4 << false;
    // 1600 × 1200 points become 2160 × 1620 in the scene, wide enough that the page cannot be
    // centred and has to start at its left edge.
    QTest::newRow("wide and tall page: left edge") << QSizeF(1600, 1200) << true;
}

void TestAnnotationEditor::pages_show_from_their_top()
{
    QFETCH(QSizeF, size);
    QFETCH(bool, wider_than_view);
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{size, 0, "one"}, {size, 0, "two"}, {size, 0, "three"}};
    pdf_fixtures::write_pdf(m_pdf, fixture);
    TestEditor editor(m_pdf);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QGraphicsView* view = editor.view();
    const QRectF page = editor.scene()->sceneRect();
    // Maps the viewport back into scene coordinates, so it tells which part of the page is visible
    // at the moment of the call.
    const auto shown = [view] { return view->mapToScene(view->viewport()->rect()).boundingRect(); };
    const auto at_top = [&] {
        const QRectF visible = shown();
        const bool top = std::abs(visible.top() - page.top()) <= 1.0;
        // A page that fits across is centred, so its middle is compared; a wider one must show its
        // left edge.
        const bool across = wider_than_view ? std::abs(visible.left() - page.left()) <= 1.0
                                            : std::abs(visible.center().x() - page.center().x()) <= 1.0;
        return top && across;
    };
    // Without a page taller than the view there would be nothing to scroll, and the checks for the
    // top would pass whatever the editor did.
    QVERIFY(page.height() > shown().height());
    QCOMPARE(page.width() > shown().width(), wider_than_view);
    QVERIFY2(at_top(), qPrintable(QStringLiteral("visible from %1, %2").arg(shown().left()).arg(shown().top())));

    const QPointF lower(page.width() * 0.75, page.height() * 0.75);
    // Scrolls away from the top first, so the next check can only hold if paging itself moves the
    // view back.
    view->centerOn(lower);
    editor.next_page();
    QVERIFY(at_top());
    view->centerOn(lower);
    editor.previous_page();
    QVERIFY(at_top());

    // A change on the same page keeps the place the user scrolled to.
    view->centerOn(lower);
    const QRectF scrolled = shown();
    // Adding a record to the shown page updates the scene but must not be treated like a page
    // change.
    editor.add_model(*record("rect", QRectF(lower, QSizeF(40, 40))));
    QCOMPARE(shown(), scrolled);
}

void TestAnnotationEditor::close_guard_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("stays_open");
    QTest::newRow("close, No") << "close" << QMessageBox::No << true;
    QTest::newRow("close, Yes") << "close" << QMessageBox::Yes << false;
    QTest::newRow("Escape, No") << "escape" << QMessageBox::No << true;
    QTest::newRow("Escape, Yes") << "escape" << QMessageBox::Yes << false;
}

void TestAnnotationEditor::close_guard()
{
    QFETCH(QString, how);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, stays_open);
    auto editor = open_editor();
    // Moving an item in code marks the editor modified just as a drag does, which is what makes
    // closing ask.
    item_of_kind(*editor, "rect")->setPos(10, 10);
    m_boxes->answers = {answer};
    if (how == "close") {
        editor->close();
    } else {
        // QDialog turns Escape into reject() instead of close(), so the guard has to cover this
        // second way out as well.
        QTest::keyClick(editor.get(), Qt::Key_Escape);
    }
    QCOMPARE(m_boxes->shown.size(), 1);
    QCOMPARE(m_boxes->shown.front().title, QStringLiteral("未保存の変更"));
    QCOMPARE(m_boxes->shown.front().text, QStringLiteral("保存していない注釈変更があります。\n閉じてもよろしいですか？"));
    QCOMPARE(m_boxes->shown.front().default_button, QMessageBox::No);
    QCOMPARE(editor->isVisible(), stays_open);
    // The document is released only when the dialog really closes. Answering No has to leave it
    // usable.
    QCOMPARE(editor->has_document(), stays_open);
}

void TestAnnotationEditor::opacity_entry_for_a_record_data()
{
    QTest::addColumn<int>("opacity");
    QTest::addColumn<QString>("entry");
    // Both entries are 5 away from 25; a tie goes to the lower one.
    QTest::newRow("25: 20 and 30 equally near, the first wins") << 25 << "20%";
    // 100 is 10 away and 75 is 15 away.
    QTest::newRow("90: nearest is 100") << 90 << "100%";
    // 75 is 12 away and 50 is 13 away.
    QTest::newRow("63: nearest is 75") << 63 << "75%";
    QTest::newRow("0: the smallest") << 0 << "10%";
    QTest::newRow("exact") << 50 << "50%";
}

void TestAnnotationEditor::opacity_entry_for_a_record()
{
    QFETCH(int, opacity);
    QFETCH(QString, entry);
    auto editor = open_editor();
    EditableAnnotationItem* rect = item_of_kind(*editor, "rect");
    // Set before selecting, because the selection is what copies the record's style into the
    // controls.
    rect->model().opacity = opacity;
    rect->setSelected(true);
    QCOMPARE(editor->opacity_combo->currentText(), entry);
    // The list shows the nearest entry, but showing it must not write the rounded value back: a
    // record with 25 keeps 25 although the control says 20%.
    QCOMPARE(rect->model().opacity, opacity);
}

void TestAnnotationEditor::selection_label_and_controls()
{
    auto editor = open_editor();
    QCOMPARE(editor->selection_label->text(), QStringLiteral("選択: なし"));
    EditableAnnotationItem* rect = item_of_kind(*editor, "rect");
    rect->setSelected(true);
    QCOMPARE(editor->selection_label->text(), QStringLiteral("選択: 四角　ドラッグ=移動 / 右下=サイズ変更"));
    // Selecting one record loads its style into the controls, and current_style() reads it back
    // from there.
    QCOMPARE(editor->current_style().line_color.name(), QStringLiteral("#ff0000"));
    QCOMPARE(editor->current_style().line_style, QStringLiteral("dash"));
    QCOMPARE(editor->current_style().opacity, 20);
    item_of_kind(*editor, "text")->setSelected(true);
    // With more than one item selected the label gives the count instead of the kind and its
    // gestures.
    QCOMPARE(editor->selection_label->text(), QStringLiteral("選択: 2件"));
    editor->scene()->clearSelection();
    QCOMPARE(editor->selection_label->text(), QStringLiteral("選択: なし"));

    editor->set_tool("arrow");
    drag(editor->view(), QPointF(400, 400), QPointF(500, 450));
    // Drawing ends with the select tool active and the new arrow selected, so the label describes
    // the arrow. Its text adds the two end points, which other kinds do not have.
    QCOMPARE(editor->tool(), QStringLiteral("select"));
    QCOMPARE(editor->selection_label->text(),
             QStringLiteral("選択: 矢印　ドラッグ=移動 / 緑・橙の端点=向き変更 / 右下=サイズ変更"));
    QVERIFY(editor->is_modified());
}

void TestAnnotationEditor::style_applies_only_on_apply_data()
{
    QTest::addColumn<QString>("kind");
    // The two kinds take different parts of the style: a rectangle takes its colour from the line,
    // a text from the text colour.
    QTest::newRow("rect") << "rect";
    QTest::newRow("text") << "text";
}

void TestAnnotationEditor::style_applies_only_on_apply()
{
    QFETCH(QString, kind);
    auto editor = open_editor();
    EditableAnnotationItem* item = item_of_kind(*editor, kind);
    // Has to precede the control changes, since selecting overwrites the controls with the
    // record's own style.
    item->setSelected(true);
    // A copy, not a reference, so it still holds the old values after the style is applied.
    const AnnotationModel before = item->model();
    editor->line_width_spin->setValue(7.5);
    editor->line_color_button->set_color(QStringLiteral("#123456"));
    editor->text_color_button->set_color(QStringLiteral("#654321"));
    editor->font_size_spin->setValue(30);
    editor->highlight_width_spin->setValue(33);
    editor->fill_enabled_check->setChecked(true);
    // Changing controls while an item is selected only prepares a style; the record and the
    // modified mark stay as they were.
    QCOMPARE(item->model().line_width, before.line_width);
    QCOMPARE(item->model().color, before.color);
    QVERIFY(!editor->is_modified());

    QAction* apply = action_named(*editor, QStringLiteral("選択へ適用"));
    QVERIFY(apply);
    apply->trigger();
    QVERIFY(editor->is_modified());
    const AnnotationModel& after = item->model();
    QCOMPARE(after.line_width, std::optional<double>(7.5));
    QCOMPARE(after.line_color, std::optional<QString>("#123456"));
    QCOMPARE(after.fill_enabled, std::optional<bool>(true));
    if (kind == "rect") {
        // The general colour of a rectangle follows the line colour, and the text settings leave
        // its font size and highlight width untouched.
        QCOMPARE(after.color, std::optional<QString>("#123456"));
        QCOMPARE(after.font_size, before.font_size);
        QCOMPARE(after.highlight_width, before.highlight_width);
    } else {
        // For a text the general colour comes from the text colour button, while the line colour
        // above is stored separately.
        QCOMPARE(after.color, std::optional<QString>("#654321"));
        QCOMPARE(after.font_size, std::optional<int>(30));
        QCOMPARE(after.highlight_width, std::optional<double>(33));
    }
}

void TestAnnotationEditor::date_stamp_keeps_size_when_styled()
{
    auto editor = open_editor();
    // Queued answer for the date stamp picker; the click below takes it.
    editor->picked = {stamp_instance()};
    editor->set_tool("date_stamp");
    // Press and release at the same point make a click, which places the stamp and selects it.
    press(editor->view(), QPointF(300, 500));
    release(editor->view(), QPointF(300, 500));
    EditableAnnotationItem* stamp = item_of_kind(*editor, "date_stamp");
    QVERIFY(stamp);
    QVERIFY(stamp->isSelected());
    // Copied before styling, to show that neither a new font size nor a new line width changes the
    // stamp's extent.
    const QRectF rect = stamp->model().rect;
    editor->text_color_button->set_color(QStringLiteral("#00aa00"));
    editor->font_size_spin->setValue(16);
    editor->line_width_spin->setValue(9.0);
    editor->apply_style_to_selected();
    const AnnotationModel& m = stamp->model();
    QCOMPARE(m.rect, rect);
    QCOMPARE(stamp->width(), rect.width());
    QCOMPARE(m.color, std::optional<QString>("#00aa00"));
    QCOMPARE(m.font_size, std::optional<int>(16));
    // The 9.0 from the control is not taken over: a date stamp keeps its own line width of 1.3.
    QCOMPARE(m.line_width, std::optional<double>(1.3));
    // Colour and font size are held twice, in the record and in the stamp's JSON data. Both have
    // to change together, while the diameter and line width in the JSON stay.
    QCOMPARE(QString::fromStdString((*m.date_stamp)["color"].get<std::string>()), QStringLiteral("#00aa00"));
    QCOMPARE((*m.date_stamp)["font_size"].get<int>(), 16);
    QCOMPARE((*m.date_stamp)["diameter_mm"].get<double>(), 21.0);
    QCOMPARE((*m.date_stamp)["line_width"].get<double>(), 1.3);
}

void TestAnnotationEditor::apply_and_edit_need_a_selection()
{
    auto editor = open_editor();
    // Three refused calls follow, each with one box: applying with nothing selected, editing with
    // nothing selected, and editing with two items selected.
    editor->apply_style_to_selected();
    editor->edit_selected_text();
    item_of_kind(*editor, "rect")->setSelected(true);
    item_of_kind(*editor, "text")->setSelected(true);
    editor->edit_selected_text();
    QCOMPARE(m_boxes->shown.size(), 3);
    QCOMPARE(m_boxes->shown.at(0).title, QStringLiteral("書式変更"));
    QCOMPARE(m_boxes->shown.at(0).text, QStringLiteral("変更する注釈を選択してください。"));
    QCOMPARE(m_boxes->shown.at(1).title, QStringLiteral("内容変更"));
    QCOMPARE(m_boxes->shown.at(1).text, QStringLiteral("文字・付箋・スタンプを1件選択してください。"));
    // Editing needs exactly one item, so none and two lead to the same message.
    QCOMPARE(m_boxes->shown.at(2).text, m_boxes->shown.at(1).text);
    QVERIFY(!editor->is_modified());
    // The refusal comes before any input dialog is opened.
    QVERIFY(m_dialogs->asked.isEmpty());
}

void TestAnnotationEditor::delete_asks_once_for_all_selected()
{
    auto editor = open_editor();
    editor->delete_action->trigger(); // nothing selected: nothing asked
    QVERIFY(m_boxes->shown.isEmpty());

    item_of_kind(*editor, "rect")->setSelected(true);
    item_of_kind(*editor, "text")->setSelected(true);
    m_boxes->answers = {QMessageBox::No};
    // Goes through the shortcut instead of the action, so the key binding is tested as well.
    QTest::keySequence(editor.get(), QKeySequence::Delete);
    QCOMPARE(m_boxes->shown.size(), 1);
    QCOMPARE(editor->models().size(), size_t(3));
    QVERIFY(!editor->is_modified());

    m_boxes->answers = {QMessageBox::Yes};
    QTest::keySequence(editor.get(), QKeySequence::Delete);
    QCOMPARE(m_boxes->shown.size(), 2);
    QCOMPARE(m_boxes->shown.back().title, QStringLiteral("注釈削除"));
    QCOMPARE(m_boxes->shown.back().text, QStringLiteral("選択した2件の注釈を削除しますか？"));
    QCOMPARE(m_boxes->shown.back().default_button, QMessageBox::No);
    QCOMPARE(editor->models().size(), size_t(1));
    // Only the rectangle on the second page, index 1, is left: the selection reaches no further
    // than the shown page.
    QCOMPARE(editor->models().front()->page, 1);
    QVERIFY(!item_of_kind(*editor, "rect"));
    QVERIFY(editor->is_modified());
}

void TestAnnotationEditor::gesture_thresholds_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QPointF>("to"); // from (100, 100)
    QTest::addColumn<bool>("moves");
    // `record` is the rectangle stored in the record and `item` the size shown in the scene. They
    // differ where a small shape is enlarged to stay easy to grab.
    QTest::addColumn<QRectF>("record"); // empty: nothing created
    QTest::addColumn<QSizeF>("item");
    QTest::newRow("rect 3 wide: nothing") << "rect" << QPointF(103, 160) << true << QRectF() << QSizeF();
    QTest::newRow("rect 3 high: nothing") << "rect" << QPointF(160, 103) << true << QRectF() << QSizeF();
    // A drag of 4 is the smallest that creates something. The record keeps 4 × 4, and only the
    // item is raised to the minimum of 24.
    QTest::newRow("rect 4 x 4: as dragged, shown 24 x 24")
        << "rect" << QPointF(104, 104) << true << QRectF(100, 100, 4, 4) << QSizeF(24, 24);
    // Dragged up and left from (100, 100), so the end point becomes the top left corner and the
    // size stays positive: 100 - 60 = 40 wide and 100 - 50 = 50 high.
    QTest::newRow("ellipse upwards: normalised")
        << "ellipse" << QPointF(60, 50) << true << QRectF(60, 50, 40, 50) << QSizeF(40, 50);
    QTest::newRow("arrow 3 long: nothing") << "arrow" << QPointF(100, 103) << true << QRectF() << QSizeF();
    // The line runs from x 100 to 104 at y 100. Growing by 12 on each side gives x 88 to 116,
    // which is 28 wide, and a height of 24.
    QTest::newRow("arrow 4 long: grown by 12, at least 24")
        << "arrow" << QPointF(104, 100) << true << QRectF(88, 88, 28, 24) << QSizeF(28, 24);
    QTest::newRow("freehand click: nothing") << "freehand" << QPointF(100, 100) << false << QRectF() << QSizeF();
    QTest::newRow("freehand stroke: bounding box")
        << "freehand" << QPointF(180, 150) << true << QRectF(100, 100, 80, 50) << QSizeF(80, 50);
    // Half the highlighter's width in scene units: 14 × 1.35 / 2 = 9.45.
    const double half = 14 * 1.35 / 2;
    QTest::newRow("highlight click: a 24 x 24 dot")
        << "highlight" << QPointF(100, 100) << false << QRectF(100 - half, 100 - half, 24, 24) << QSizeF(24, 24);
    // The stroke is 100 long, so its box is 118.9 wide. Its height would be 18.9 and is raised to
    // 24, but the top edge stays at 100 - 9.45.
    QTest::newRow("highlight stroke: grown by half the width")
        << "highlight" << QPointF(200, 100) << true << QRectF(100 - half, 100 - half, 100 + 2 * half, 24)
        << QSizeF(100 + 2 * half, 24);
}

void TestAnnotationEditor::gesture_thresholds()
{
    QFETCH(QString, tool);
    QFETCH(QPointF, to);
    QFETCH(bool, moves);
    QFETCH(QRectF, record);
    QFETCH(QSizeF, item);
    auto editor = open_editor();
    // The third page is empty, so the press cannot land on an existing item and start moving it.
    // The records of the other pages still count, which is why the totals below start at 3.
    editor->next_page();
    editor->next_page(); // a page without records
    editor->set_tool(tool);
    const QPointF from(100, 100);
    if (moves) {
        drag(editor->view(), from, to);
    } else {
        press(editor->view(), from);
        release(editor->view(), to);
    }
    // A row without a record holds a null rectangle. After such a gesture the tool stays active
    // and nothing is marked as changed, so the user can simply try again.
    if (record.isEmpty() && record.isNull()) {
        QCOMPARE(editor->models().size(), size_t(3));
        QCOMPARE(editor->tool(), tool);
        QVERIFY(!editor->is_modified());
        return;
    }
    QCOMPARE(editor->models().size(), size_t(4));
    // New records are appended, so the last one is the shape just drawn.
    const AnnotationModel& m = *editor->models().back();
    QCOMPARE(m.kind, tool);
    QCOMPARE(m.page, 2);
    QVERIFY2(std::abs(m.rect.x() - record.x()) < 1e-9 && std::abs(m.rect.y() - record.y()) < 1e-9
                 && std::abs(m.rect.width() - record.width()) < 1e-9
                 && std::abs(m.rect.height() - record.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(m.rect.x()).arg(m.rect.y()).arg(m.rect.width()).arg(m.rect.height())));
    // Finds the scene item by the record's id, the link between the two.
    EditableAnnotationItem* shown = editor->item_for(m.id);
    QVERIFY(shown);
    QVERIFY(shown->isSelected());
    QCOMPARE(QSizeF(shown->width(), shown->height()), item);
    QCOMPARE(editor->tool(), QStringLiteral("select"));
    QVERIFY(editor->is_modified());
    // The shape drawn while dragging is temporary and must be gone once the real item exists, or
    // both would show.
    QVERIFY(!editor->view()->preview_item());
    // Style from the controls at their start values.
    QCOMPARE(m.opacity, std::optional<int>(30));
    QCOMPARE(m.line_width, std::optional<double>(2.0));
    if (tool == "highlight") {
        QCOMPARE(m.color, std::optional<QString>("#fff200"));
        // A highlight is a straight line of two points, even though the drag sends several moves;
        // a mere click also stores two.
        QCOMPARE(m.strokes->size(), 1);
        QCOMPARE(m.strokes->front().size(), 2);
        // Points are stored as fractions of the record's rectangle. The start lies 9.45 inside the
        // left edge: 9.45 / 24 for the dot and 9.45 / 118.9 for the stroke.
        QVERIFY(std::abs(m.strokes->front().front().x() - (14 * 1.35 / 2) / record.width()) < 1e-9);
    } else if (tool == "arrow") {
        QCOMPARE(m.line_points->size(), 2);
        // The rectangle starts at x 88, so the ends at 100 and 104 lie 12 and 16 into its width of
        // 28.
        QVERIFY(std::abs(m.line_points->at(0).x() - 12.0 / 28) < 1e-9);
        QVERIFY(std::abs(m.line_points->at(1).x() - 16.0 / 28) < 1e-9);
    } else if (tool == "freehand") {
        // This stroke runs down and to the right, so its first point is the top left corner of the
        // bounding box, which is (0, 0) as a fraction.
        QCOMPARE(m.strokes->front().front(), QPointF(0, 0));
        QCOMPARE(m.strokes->front().size(), 5); // the press and four moves
    }
}

void TestAnnotationEditor::click_tools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QVariant>("answer"); // invalid: cancel
    QTest::addColumn<QString>("text");    // empty: nothing created
    QTest::addColumn<QSizeF>("size");
    // Spaces around the entered text are cut when a text is placed; the line break inside it
    // stays.
    QTest::newRow("text") << "text" << QVariant(QStringLiteral("  日本語の注釈\n二行目  ")) << "日本語の注釈\n二行目"
                          << QSizeF(220, 80);
    QTest::newRow("note") << "note" << QVariant(QStringLiteral("付箋")) << "付箋" << QSizeF(180, 110);
    QTest::newRow("stamp") << "stamp" << QVariant(QStringLiteral("要対応")) << "要対応" << QSizeF(150, 60);
    // The last character is a full-width space, which counts as blank too. Text that is empty
    // after trimming creates nothing, just like a cancelled dialog.
    QTest::newRow("text of spaces only") << "text" << QVariant(QStringLiteral(" \n\t　")) << "" << QSizeF();
    QTest::newRow("note cancelled") << "note" << QVariant() << "" << QSizeF();
    QTest::newRow("stamp cancelled") << "stamp" << QVariant() << "" << QSizeF();
}

void TestAnnotationEditor::click_tools()
{
    QFETCH(QString, tool);
    QFETCH(QVariant, answer);
    QFETCH(QString, text);
    QFETCH(QSizeF, size);
    auto editor = open_editor();
    // Uses the toolbar action, so the link from button to tool is tested too.
    editor->tool_actions.value(tool)->trigger();
    QCOMPARE(editor->tool(), tool);
    // An invalid variant stands for cancelling the dialog.
    m_dialogs->answers = {answer};
    press(editor->view(), QPointF(150, 420));
    release(editor->view(), QPointF(150, 420));
    QCOMPARE(m_dialogs->asked.size(), 1);
    const RecordingDialogs::Asked& asked = m_dialogs->asked.front();
    if (tool == "stamp") {
        // A stamp is chosen from a fixed list, while text and note ask for free text of several
        // lines.
        QCOMPARE(asked.kind, RecordingDialogs::Kind::Item);
        QCOMPARE(asked.title, QStringLiteral("スタンプ"));
        QCOMPARE(asked.label, QStringLiteral("スタンプを選択"));
        QCOMPARE(asked.items, (QStringList{"承認", "確認", "重要", "済", "要対応", "✓"}));
        QCOMPARE(asked.current, 0);
    } else {
        QCOMPARE(asked.kind, RecordingDialogs::Kind::MultiLineText);
        QCOMPARE(asked.title, QStringLiteral("注釈"));
        QCOMPARE(asked.label, QStringLiteral("文字を入力"));
    }
    if (text.isEmpty()) {
        QCOMPARE(editor->models().size(), size_t(3));
        // Without a record the tool stays active, so the next click asks again.
        QCOMPARE(editor->tool(), tool);
        return;
    }
    const AnnotationModel& m = *editor->models().back();
    QCOMPARE(m.kind, tool);
    QCOMPARE(m.text, std::optional<QString>(text));
    // The click gives the top left corner, and each kind brings its own starting size.
    QCOMPARE(m.rect, QRectF(QPointF(150, 420), size));
    QCOMPARE(m.color, std::optional<QString>("#d32f2f"));
    QCOMPARE(m.font_size, std::optional<int>(12));
    QCOMPARE(editor->tool(), QStringLiteral("select"));
}

void TestAnnotationEditor::edit_contents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("text_after");
    QTest::addColumn<QString>("message"); // information box instead of an input
    // Editing is looser than placing: empty text is accepted and the spaces in the next row are
    // kept, because the record already exists.
    QTest::newRow("text edited to empty stays a text") << "text" << QVariant(QString("")) << "" << "";
    QTest::newRow("text kept as entered") << "text" << QVariant(QString(" 新しい ")) << " 新しい " << "";
    QTest::newRow("cancelled") << "text" << QVariant() << "hello" << "";
    // A rectangle never opens the input, so its answer and text columns are not looked at.
    QTest::newRow("rect has no contents") << "rect" << QVariant() << "" << "この注釈には文字内容がありません。";
}

void TestAnnotationEditor::edit_contents()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, answer);
    QFETCH(QString, text_after);
    QFETCH(QString, message);
    auto editor = open_editor();
    EditableAnnotationItem* item = item_of_kind(*editor, kind);
    item->setSelected(true);
    m_dialogs->answers = {answer};
    // The toolbar entry for changing the contents works on the selected item.
    action_named(*editor, QStringLiteral("内容"))->trigger();
    if (!message.isEmpty()) {
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown.front().text, message);
        QVERIFY(m_dialogs->asked.isEmpty());
        return;
    }
    QCOMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(m_dialogs->asked.front().title, QStringLiteral("内容変更"));
    QCOMPARE(m_dialogs->asked.front().label, QStringLiteral("文字を修正"));
    // The input starts from the present text, so the user corrects it and does not type it again.
    QCOMPARE(m_dialogs->asked.front().value, QStringLiteral("hello"));
    QCOMPARE(item->model().text, std::optional<QString>(text_after));
    // Cancelling leaves no mark. Any confirmed entry sets one.
    QCOMPARE(editor->is_modified(), answer.isValid());
}

void TestAnnotationEditor::date_stamp_placing_editing_and_managing()
{
    auto editor = open_editor();
    editor->set_tool("date_stamp");
    // Nothing is queued in `picked` yet, which counts as cancelling.
    press(editor->view(), QPointF(200, 300)); // the picker cancelled
    release(editor->view(), QPointF(200, 300));
    QCOMPARE(editor->models().size(), size_t(3));
    QCOMPARE(editor->tool(), QStringLiteral("date_stamp"));

    // A colour and font size unlike the start values of the controls show below that the record
    // takes them from the picked stamp.
    DateStampInstance picked = stamp_instance();
    picked["color"] = "#1976d2";
    picked["font_size"] = 9;
    editor->picked = {picked};
    press(editor->view(), QPointF(200, 300));
    release(editor->view(), QPointF(200, 300));
    QCOMPARE(editor->models().size(), size_t(4));
    const AnnotationModel& m = *editor->models().back();
    // Millimetres to points to scene units: 21 × 72 / 25.4 is about 59.53 points, and times 1.35
    // about 80.36.
    const double d = 21.0 * 72 / 25.4 * 1.35;
    QCOMPARE(m.kind, QStringLiteral("date_stamp"));
    QCOMPARE(m.rect, QRectF(200, 300, d, d));
    QCOMPARE(m.color, std::optional<QString>("#1976d2"));
    QCOMPARE(m.font_size, std::optional<int>(9));
    QCOMPARE(m.line_width, std::optional<double>(1.3));
    // The opacity control starts at 30%, but a date stamp is placed fully opaque.
    QCOMPARE(m.opacity, std::optional<int>(100));
    // Comparing the dumped JSON covers every field at once, so a lost or altered one shows up.
    QCOMPARE(QString::fromStdString(m.date_stamp->dump()), QString::fromStdString(picked.dump()));
    QCOMPARE(editor->tool(), QStringLiteral("select"));

    // Editing the contents takes the new colour, size and diameter.
    EditableAnnotationItem* stamp = editor->item_for(m.id);
    DateStampInstance changed = picked;
    changed["diameter_mm"] = 30.0;
    changed["color"] = "#111111";
    changed["font_size"] = 12;
    changed["top_text"] = "受付";
    editor->edited = {changed};
    // The point lies well inside the circle of about 80 across and away from the resize handle, so
    // the double click opens the contents.
    QTest::mouseDClick(editor->view()->viewport(), Qt::LeftButton, {},
                       at(editor->view(), stamp->mapToScene(QPointF(20, 40))));
    QCOMPARE(editor->edit_requests.size(), 1);
    // The edit dialog is handed the stamp as it was picked, before any of the new values.
    QCOMPARE(QString::fromStdString(editor->edit_requests.front().dump()), QString::fromStdString(picked.dump()));
    const double d30 = 30.0 * 72 / 25.4 * 1.35;
    // The new diameter resizes the stamp to about 114.8 in the scene, while its top left corner
    // stays at (200, 300).
    QCOMPARE(stamp->model().rect, QRectF(200, 300, d30, d30));
    QCOMPARE(stamp->width(), d30);
    QCOMPARE(stamp->model().color, std::optional<QString>("#111111"));
    QCOMPARE(stamp->model().font_size, std::optional<int>(12));
    QCOMPARE(QString::fromStdString(stamp->model().date_stamp->dump()), QString::fromStdString(changed.dump()));

    editor->manage_date_stamps();
    QCOMPARE(editor->manager_runs, 1);
}

void TestAnnotationEditor::uneven_date_stamp_becomes_an_ellipse_in_the_pdf()
{
    auto editor = open_editor();
    editor->picked = {stamp_instance()};
    editor->set_tool("date_stamp");
    press(editor->view(), QPointF(200, 300));
    release(editor->view(), QPointF(200, 300));
    EditableAnnotationItem* stamp = item_of_kind(*editor, "date_stamp");
    // Four units inside the bottom right corner is within the resize handle.
    const QPointF handle = stamp->mapToScene(QPointF(stamp->width() - 4, stamp->height() - 4));
    // Dragging only sideways changes the width and leaves the height, so a circle of about 80
    // becomes roughly 160 × 80.
    drag(editor->view(), handle, handle + QPointF(80, 0));
    // Copied now because the save below reads the document back, after which the old item must not
    // be relied on.
    const QSizeF size(stamp->width(), stamp->height());
    QVERIFY(size.width() > size.height() + 70);

    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();
    const PdfDocument document = PdfDocument::open(m_pdf);
    int circles = 0;
    for (const PdfAnnotation& annotation : document.page(0).annotations()) {
        // The subject tells this outline from circles of other kinds, so one placed stamp must
        // give exactly one match.
        if (annotation.type() == PdfAnnotType::Circle && annotation.subject().contains("kind=date_stamp")) {
            ++circles;
            const QRectF bounds = annotation.bounds();
            // The file holds points, so the bounds are multiplied by 1.35 to compare them with the
            // item.
            QVERIFY(std::abs(bounds.width() * 1.35 - size.width()) < 1.0);
            QVERIFY(std::abs(bounds.height() * 1.35 - size.height()) < 1.0);
        }
    }
    QCOMPARE(circles, 1);
    // Looked up afresh after the save. Its size now comes from the file, which shows that the
    // uneven shape survives being read back.
    EditableAnnotationItem* again = item_of_kind(*editor, "date_stamp");
    QVERIFY(std::abs(again->width() - size.width()) < 1.0);
}

void TestAnnotationEditor::records_on_other_pages_written_by_the_next_save()
{
    auto editor = open_editor();
    editor->set_tool("rect");
    drag(editor->view(), QPointF(100, 100), QPointF(200, 160));
    editor->next_page();
    editor->next_page();
    editor->set_tool("ellipse");
    drag(editor->view(), QPointF(300, 300), QPointF(360, 380));
    // Saving from the second page, where nothing was added, shows that the save writes records
    // from pages that are not on screen.
    editor->previous_page();
    QCOMPARE(editor->page_index(), 1);
    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();
    // Reading the document back must not throw the user back to the first page.
    QCOMPARE(editor->page_index(), 1);
    const std::vector<AnnotationModel> written = records_in(m_pdf);
    QCOMPARE(written.size(), size_t(5));
    QStringList found;
    for (const AnnotationModel& m : written) {
        found << QStringLiteral("%1:%2").arg(m.page).arg(m.kind);
    }
    QVERIFY(found.contains("0:rect"));
    QVERIFY(found.contains("2:ellipse"));
    // One of the two was in the document from the start and the other was drawn above.
    QCOMPARE(found.count("0:rect"), 2);
    QCOMPARE(editor->models().size(), size_t(5));
}

void TestAnnotationEditor::failing_save_keeps_everything_data()
{
    QTest::addColumn<QString>("failure");
    // The rows make the save fail at different places: the first forbids new files in the folder,
    // the second blocks just the name of the temporary file.
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("temporary file name taken by a folder") << "folder";
}

void TestAnnotationEditor::failing_save_keeps_everything()
{
    QFETCH(QString, failure);
    const QString folder = m_home->file("ro");
    QVERIFY(QDir().mkpath(folder));
    // The document moves into a subfolder, so that locking it leaves the rest of the temporary
    // home writable.
    m_pdf = write_document(folder + "/doc.pdf");
    // Makes the folder writable again on every way out, including a failed check that returns
    // early; otherwise the temporary home could not be removed.
    struct Unlock {
        QString folder;
        bool immutable = false;
        ~Unlock()
        {
            // The immutable flag has to go first, because permissions cannot be changed while it
            // is set.
            if (immutable) {
                QProcess::execute("chattr", {"-i", folder});
            }
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } unlock{folder};

    auto editor = open_editor();
    editor->set_tool("rect");
    drag(editor->view(), QPointF(100, 100), QPointF(200, 160));
    // Taken after the drawing and right before the save, as the state the failed save must leave
    // on disk.
    const QByteArray before = bytes_of(m_pdf);

    if (failure == "folder") {
        QVERIFY(QDir().mkpath(temporary_save_path(m_pdf)));
        // A file inside keeps the folder from being removed as an empty one, so the name stays
        // taken.
        QFile inside(temporary_save_path(m_pdf) + "/keep.txt");
        QVERIFY(inside.open(QIODevice::WriteOnly));
    } else if (running_as_root()) {
        // Permissions do not stop root; an immutable folder does.
        unlock.immutable = QProcess::execute("chattr", {"+i", folder}) == 0;
        if (!unlock.immutable) {
            QSKIP("running as root without chattr: a read-only folder is still writable");
        }
    } else {
        // Reading and entering the folder remain allowed, so the document can still be read and
        // only creating or replacing files fails.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }

    QSignalSpy saved(editor.get(), &AnnotationEditorDialog::saved);
    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();
    QCOMPARE(saved.size(), 0);
    // The overwrite question comes first and the error second; no box reports success.
    QCOMPARE(m_boxes->shown.size(), 2);
    QCOMPARE(m_boxes->shown.back().icon, QMessageBox::Critical);
    QCOMPARE(m_boxes->shown.back().title, QStringLiteral("保存エラー"));
    QVERIFY(!m_boxes->shown.back().text.isEmpty());
    QCOMPARE(bytes_of(m_pdf), before);
    // The three loaded records and the drawn one are all still there, so the user can try again.
    QCOMPARE(editor->models().size(), size_t(4));
    QCOMPARE(editor->windowTitle(), QStringLiteral("注釈編集 - doc.pdf *"));
    QVERIFY(editor->is_modified());
    QVERIFY(editor->has_document());
    // The second rectangle on the first page is the drawn one, so the scene has kept it as well.
    QVERIFY(item_of_kind(*editor, "rect", 1));
    if (failure == "readonly") {
        // Hidden files are listed too, so a leftover temporary file would be noticed whatever its
        // name.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.pdf"});
    }
}

void TestAnnotationEditor::failing_reread_after_the_save_still_reports_it()
{
    auto editor = open_editor();
    editor->set_tool("rect");
    drag(editor->view(), QPointF(100, 100), QPointF(200, 160));
    // The spy counts the signal apart from the handler below, which does the damage.
    QSignalSpy saved(editor.get(), &AnnotationEditorDialog::saved);
    QByteArray written;
    // Something else spoils the file right after it was replaced, so opening
    // it again fails.
    connect(editor.get(), &AnnotationEditorDialog::saved, editor.get(), [&](const QString& path) {
        // The handler runs inside the emit, after the file was replaced and before the editor
        // opens it again. The bytes are kept first, since the next lines destroy them.
        written = bytes_of(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a PDF any more\n");
    });
    m_boxes->answers = {QMessageBox::Yes};
    editor->save_overwrite();

    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.front().front().toString(), m_pdf);
    QVERIFY(written.startsWith("%PDF"));
    QStringList titles;
    for (const RecordingMessageBoxes::Shown& box : m_boxes->shown) {
        titles << box.title;
    }
    // The order matters: success is reported for the save itself, and the trouble with opening the
    // file follows as a separate error.
    QCOMPARE(titles, (QStringList{"元PDFへ上書き保存", "保存完了", "PDFを開けません"}));
    QCOMPARE(m_boxes->shown.back().icon, QMessageBox::Critical);
    QVERIFY(m_boxes->shown.back().text.startsWith("注釈は保存しましたが、保存したPDFを開き直せませんでした。\n"));
    // The text must be longer than its fixed first line, which means a reason follows it.
    QVERIFY(m_boxes->shown.back().text.size() > QString("注釈は保存しましたが、保存したPDFを開き直せませんでした。\n").size());
    // The save counts: nothing is left marked unsaved, the records are the ones
    // read back, and no item is left to edit a record that is not kept.
    QVERIFY(!editor->is_modified());
    QCOMPARE(editor->windowTitle(), BASE_TITLE);
    // Three from the document and the drawn one.
    QCOMPARE(editor->models().size(), size_t(4));
    QVERIFY(!editor->has_document());
    QVERIFY(!item_of_kind(*editor, "rect"));
    QVERIFY(!QFileInfo::exists(temporary_save_path(m_pdf)));
    // Closing asks nothing.
    QVERIFY(editor->close());
    // Still the three boxes from before, so the close brought up none.
    QCOMPARE(m_boxes->shown.size(), 3);
}

void TestAnnotationEditor::page_picture_at_device_pixel_ratio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("A4 at ratio 1") << 1.0 << pdf_fixtures::A4;
    QTest::newRow("A4 at ratio 2") << 2.0 << pdf_fixtures::A4;
    QTest::newRow("giant page at ratio 2") << 2.0 << QSizeF(14400, 14400);
}

void TestAnnotationEditor::page_picture_at_device_pixel_ratio()
{
    QFETCH(qreal, ratio);
    QFETCH(QSizeF, size);
    // With a value returned, the check has been run elsewhere at that ratio and its text says what
    // failed, empty meaning success. Without one, this process carries on with the checks below.
    if (const std::optional<QString> child = run_at_device_pixel_ratio(ratio)) {
        QVERIFY2(child->isEmpty(), qPrintable(*child));
        return;
    }
    pdf_fixtures::DocSpec fixture;
    fixture.pages = {{size, 0, "one"}};
    pdf_fixtures::write_pdf(m_pdf, fixture);
    auto editor = open_editor();
    QGraphicsPixmapItem* page = nullptr;
    for (QGraphicsItem* item : editor->scene()->items()) {
        // The page picture lies behind all annotations at this depth, which is how it is told from
        // them.
        if (item->zValue() == -1000.0) {
            page = qgraphicsitem_cast<QGraphicsPixmapItem*>(item);
        }
    }
    QVERIFY(page);
    const QPixmap picture = page->pixmap();
    QCOMPARE(picture.devicePixelRatio(), ratio);
    // The scene keeps its size in points × 1.35 whatever the screen.
    const QSizeF shown = size * 1.35;
    QVERIFY(std::abs(editor->scene()->sceneRect().width() - shown.width()) < 1.0);
    QVERIFY(std::abs(editor->scene()->sceneRect().height() - shown.height()) < 1.0);
    QVERIFY(std::abs(page->sceneBoundingRect().width() - shown.width()) < 1.0);
    // Within the budget of every render, however many pixels the screen has.
    QVERIFY(qint64(picture.width()) * picture.height() <= RENDER_PIXEL_BUDGET);
    // A4 has about 501,000 square points and is compared pixel by pixel. The giant page is left
    // out, as its picture may be coarser than the screen.
    if (double(size.width()) * size.height() < 1e6) {
        // The page rendered at the screen's resolution, not a picture scaled up.
        QImage expected = PdfDocument::open(m_pdf).render_page(0, 1.35 * ratio, false);
        // Rendering at 1.35 × ratio gives the pixels, and the ratio set here makes both pictures
        // cover the same area.
        expected.setDevicePixelRatio(ratio);
        // Both sides are brought to one format, so that only differing pixels can fail the
        // comparison.
        QCOMPARE(picture.toImage().convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        // A scale of 1 confirms that the item shows the picture as rendered.
        QCOMPARE(page->scale(), 1.0);
    }
}

// Provides main() with a QApplication, which widgets need before they are created.
QTEST_MAIN(TestAnnotationEditor)
#include "test_annotation_editor.moc"
