/*
 * Shows one PDF at a time, page by page, with its annotations as editable scene items over the
 * page image. The records in m_models are the state that counts: items share them, so an edit
 * through an item changes the list, and render_page() rebuilds the scene from it. Each command
 * here changes the records first and then pushes a step holding the before and after values, which
 * undo and redo apply. A save closes the document, writes all records, replaces the list with
 * those read back and only then opens the file again. Several members stay null when the PDF
 * cannot be opened, hence the null checks.
 */
#include "gui/annotation/annotation_editor.h"

#include "core/annotation_pdf.h"
#include "gui/annotation/annotation_view.h"
#include "gui/stamps/date_stamp_dialogs.h"
#include "gui/widgets/busy_cursor.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/undo_actions.h"
#include "gui/widgets/window_utils.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace annotation_model;

const QString& AnnotationEditorDialog::editor_title()
{
    static const QString title = QStringLiteral("注釈編集");
    return title;
}

namespace {

// The choices offered when a stamp is placed; the chosen text is handed on as the record's entered
// text.
const QStringList STAMP_TEXTS = {QStringLiteral("承認"), QStringLiteral("確認"), QStringLiteral("重要"),
                                 QStringLiteral("済"),   QStringLiteral("要対応"), QStringLiteral("✓")};

// Unlike value_or(), this takes an empty string as missing too: both no value and "" give the
// fallback.
QString valid_or(const std::optional<QString>& value, const QString& fallback)
{
    return value && !value->isEmpty() ? *value : fallback;
}

} // namespace

AnnotationEditorDialog::AnnotationEditorDialog(const QString& pdf_path, QWidget* parent)
    : QDialog(parent)
    , m_pdf_path(pdf_path)
{
    // Made before the PDF is opened: is_modified() reads the history without a null check, and
    // closing the dialog asks it even after a failed open.
    m_history = new QUndoStack(this);
    // Qt accepts an undo limit only while the stack is empty, so it is set before any step can be
    // pushed.
    m_history->setUndoLimit(UNDO_LIMIT);
    configure_resizable_dialog(this, QSize(880, 620));
    setWindowTitle(_base_title());
    resize(1400, 930);
    // A failure here is not fatal: the store stays null, and the date stamp commands then do
    // nothing while the rest of the editor works.
    run_guarded(this, editor_title(), [this] { m_date_stamp_store = std::make_unique<DateStampTemplateStore>(); });

    // On failure the constructor ends early, without toolbar, scene or view. Code that can run on
    // such a dialog must allow for these being null.
    try {
        m_document = PdfDocument::open(m_pdf_path);
    } catch (const std::exception& error) {
        message_box::critical(this, QStringLiteral("PDFを開けません"), failure_text(error));
        return;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The toolbar comes before the first render, which writes to page_label without checking it.
    _build_toolbar();
    layout->addWidget(command_bar);

    m_scene = new QGraphicsScene(this);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, [this] { annotation_selection_changed(); });
    m_view = new AnnotationView(*this, m_scene, this);
    m_view->setObjectName(QStringLiteral("annotation_view"));
    layout->addWidget(m_view, 1);

    // Loading comes before rendering, since render_page() makes its items from m_models. A failure
    // in either is shown and leaves the dialog open.
    run_guarded(this, editor_title(), [this] {
        BusyCursor busy;
        load_models_from_pdf();
        render_page();
    });
}

AnnotationEditorDialog::~AnnotationEditorDialog()
{
    // The scene is null after a failed open. Otherwise view and scene are deleted here, the view
    // first, and not left to the base class: by then m_models and the other members would be gone
    // while items still refer to this dialog.
    if (m_scene) {
        // Items leave with the scene; nothing may reach this half-destroyed dialog.
        m_scene->disconnect(this);
        delete m_view;
        delete m_scene;
    }
}

QString AnnotationEditorDialog::_base_title() const
{
    return editor_title() + QStringLiteral(" - ") + QFileInfo(m_pdf_path).fileName();
}

// ---- state ------------------------------------------------------------------

int AnnotationEditorDialog::page_count() const
{
    // Zero stands for a closed document as well as an empty one, so callers need one test for
    // both.
    return m_document.is_open() ? m_document.page_count() : 0;
}

void AnnotationEditorDialog::set_tool(const QString& tool_name)
{
    m_tool = tool_name;
    // A name without an action gives null and is merely stored as the tool; an action already
    // checked is left alone.
    if (QAction* action = tool_actions.value(tool_name); action && !action->isChecked()) {
        action->setChecked(true);
    }
    // A drag on the page draws a selection box only with the select tool; with the others it must
    // not select.
    if (m_view) {
        m_view->setDragMode(tool_name == QLatin1String("select") ? QGraphicsView::RubberBandDrag
                                                                 : QGraphicsView::NoDrag);
    }
}

void AnnotationEditorDialog::load_models_from_pdf()
{
    // The list is emptied first, so it stays empty if reading throws.
    m_models.clear();
    // The namespace must be written out: inside the class the plain name means this method, which
    // takes no document.
    std::vector<AnnotationModel> records = annotation_model::load_models_from_pdf(m_document);
    m_models.reserve(records.size());
    for (AnnotationModel& record : records) {
        // Each record gets a shared pointer so that the list and the page's item hold the same
        // object.
        m_models.push_back(std::make_shared<AnnotationModel>(std::move(record)));
    }
}

// Rebuilds the whole scene for the current page. All items are deleted and made anew, so pointers
// to items and the selection do not outlive a call; callers that want a selection set it
// afterwards.
void AnnotationEditorDialog::render_page()
{
    if (!m_document.is_open() || !m_scene) {
        return;
    }
    const int pages = m_document.page_count();
    if (pages == 0) {
        return;
    }
    m_view->discard_preview();
    // The map is emptied before clear() deletes the items it points to.
    m_item_by_id.clear();
    {
        // Signals are held back so that the selection handler does not run while the items are
        // being deleted; the call at the end of the method makes up for it.
        const QSignalBlocker quiet(m_scene);
        m_scene->clear();
    }

    // As many pixels as the screen shows (the scene stays in points × SCALE).
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    // With a ratio of 1.5 the image has 1.5 times the pixels per side; setting the same ratio on
    // it brings its size in the scene back to points × SCALE.
    QImage image = m_document.render_page(m_page_index, SCALE * ratio, false);
    image.setDevicePixelRatio(ratio);
    const QSizeF wanted = m_document.page_rect(m_page_index).size() * SCALE;
    auto* page = m_scene->addPixmap(QPixmap::fromImage(image));
    // Puts the page image behind the annotations, so that it does not cover them.
    page->setZValue(-1000.0);
    QSizeF shown = image.deviceIndependentSize();
    // The margin of 1.0 lets rounding to whole pixels pass without scaling. For example, 1200
    // wanted and 800 shown give a factor of 1.5, and a height of 1000 becomes 1500. The null test
    // keeps the division from a zero width.
    if (!image.isNull() && wanted.width() > shown.width() + 1.0) {
        // A page beyond the render budget comes back smaller: show it at full size.
        const double factor = wanted.width() / shown.width();
        page->setTransformationMode(Qt::SmoothTransformation);
        page->setScale(factor);
        shown *= factor;
    }
    // A fixed rectangle keeps the scroll range at the page, even when an annotation reaches past
    // its edge.
    m_scene->setSceneRect(QRectF(QPointF(0.0, 0.0), shown));

    for (const std::shared_ptr<AnnotationModel>& model : m_models) {
        // Records of other pages stay in the list without an item, which is why item lookups by id
        // can give null.
        if (model->page != m_page_index) {
            continue;
        }
        auto* item = new EditableAnnotationItem(*this, model);
        m_scene->addItem(item);
        m_item_by_id.insert(model->id, item);
    }
    // The index counts from 0 and the label from 1: index 0 of 5 pages shows as 1 / 5.
    page_label->setText(QStringLiteral(" %1 / %2 ").arg(m_page_index + 1).arg(pages));
    annotation_selection_changed();
}

QList<EditableAnnotationItem*> AnnotationEditorDialog::selected_annotation_items() const
{
    QList<EditableAnnotationItem*> items;
    if (!m_scene) {
        return items;
    }
    // The scene may select other kinds of item; the cast gives null for those and they are left
    // out.
    for (QGraphicsItem* item : m_scene->selectedItems()) {
        if (auto* annotation = qgraphicsitem_cast<EditableAnnotationItem*>(item)) {
            items << annotation;
        }
    }
    return items;
}

void AnnotationEditorDialog::annotation_selection_changed()
{
    // There is no label when the PDF could not be opened.
    if (!selection_label) {
        return;
    }
    const QList<EditableAnnotationItem*> items = selected_annotation_items();
    if (items.isEmpty()) {
        selection_label->setText(QStringLiteral("選択: なし"));
        return;
    }
    // Several records may differ in style, so the style controls keep what they hold.
    if (items.size() > 1) {
        selection_label->setText(QStringLiteral("選択: %1件").arg(items.size()));
        return;
    }
    const AnnotationModel& model = items.front()->model();
    const QString hint = annotation_kind(model.kind) == AnnotationKind::Arrow
        ? QStringLiteral("　ドラッグ=移動 / 緑・橙の端点=向き変更 / 右下=サイズ変更")
        : QStringLiteral("　ドラッグ=移動 / 右下=サイズ変更");
    selection_label->setText(QStringLiteral("選択: ") + annotation_kind_label(model.kind) + hint);
    // A single selection loads its style into the controls. Since current_style() reads those, the
    // next new annotation takes this style too.
    _show_record_style(model);
}

void AnnotationEditorDialog::_show_record_style(const AnnotationModel& model)
{
    const QString fallback = QString::fromLatin1(DEFAULT_COLOR);
    text_color_button->set_color(model.color.value_or(fallback));
    // The line colour falls back in two stages: the record's own line colour, then its general
    // colour, then the default. The highlight colour below does the same with its own default.
    line_color_button->set_color(model.line_color.value_or(model.color.value_or(fallback)));
    fill_color_button->set_color(valid_or(model.fill_color, DEFAULT_FILL_COLOR));
    highlight_color_button->set_color(model.highlight_color.value_or(model.color.value_or(DEFAULT_HIGHLIGHT_COLOR)));
    font_size_spin->setValue(model.font_size.value_or(12));
    line_width_spin->setValue(_float_value(model.line_width, 2.0));
    const double highlight_width = _float_value(model.highlight_width, 14.0);
    // The clamp comes before the rounding because a huge value would not fit the integer types.
    // Halves round away from zero: 14.5 becomes 15.
    highlight_width_spin->setValue(static_cast<int>(std::lround(std::clamp(highlight_width, -1e6, 1e6))));
    fill_enabled_check->setChecked(model.fill_enabled.value_or(false));
    // A style the combo box does not list gives -1; the box then keeps its entry, where setting -1
    // would leave it blank.
    if (const int index = line_style_combo->findData(model.line_style.value_or(QStringLiteral("solid"))); index >= 0) {
        line_style_combo->setCurrentIndex(index);
    }
    if (const int index = arrow_style_combo->findData(model.arrow_style.value_or(QStringLiteral("end"))); index >= 0) {
        arrow_style_combo->setCurrentIndex(index);
    }
    _select_opacity(_clamp_percent(model.opacity, 100));
}

// Picks the entry nearest to the given percentage. With entries 50 and 75, an opacity of 60 is 10
// and 15 away, so 50 is chosen; on a tie the earlier entry stays. An empty box is left as it is.
void AnnotationEditorDialog::_select_opacity(int opacity)
{
    int best = -1;
    int best_distance = 0;
    for (int i = 0; i < opacity_combo->count(); ++i) {
        const int distance = std::abs(opacity_combo->itemData(i).toInt() - opacity);
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    if (best >= 0) {
        opacity_combo->setCurrentIndex(best);
    }
}

// ---- creating records -------------------------------------------------------

void AnnotationEditorDialog::add_model(const AnnotationModel& model)
{
    auto record = std::make_shared<AnnotationModel>(model);
    m_models.push_back(record);
    // The index is taken after the append: with three records already there, the new one is at 3.
    // No before value marks an addition, so undo removes the record.
    _push_step(StepKind::Add, {RecordChange{record->id, static_cast<int>(m_models.size()) - 1, std::nullopt, *record}});
    render_page();
    // The item is looked up after rendering, which made it; a record for another page has none and
    // is not selected.
    if (EditableAnnotationItem* item = m_item_by_id.value(record->id, nullptr)) {
        m_scene->clearSelection();
        item->setSelected(true);
    }
    // Back to the select tool, so that the next drag does not create another annotation.
    set_tool(QStringLiteral("select"));
}

void AnnotationEditorDialog::_add_new_record(AnnotationModel model)
{
    // The id ties the record to its item and its history steps, so it is set before the record is
    // added.
    model.id = new_model_id();
    add_model(model);
}

void AnnotationEditorDialog::add_click_annotation(const QString& kind, const QPointF& position)
{
    run_guarded(this, editor_title(), [&] {
        if (page_count() == 0) {
            return;
        }
        // Date stamps carry their own look from the picker, so the current style is not passed on.
        if (annotation_kind(kind) == AnnotationKind::DateStamp) {
            if (const std::optional<DateStampInstance> instance = _pick_date_stamp()) {
                _add_new_record(record_for_date_stamp(*instance, position, m_page_index));
            }
            return;
        }
        // A kind without a click size cannot be placed by a click, and no dialog is opened for it.
        if (!click_size(kind)) {
            return;
        }
        std::optional<QString> entered;
        if (annotation_kind(kind) == AnnotationKind::Stamp) {
            entered = dialog::get_item(this, QStringLiteral("スタンプ"), QStringLiteral("スタンプを選択"), STAMP_TEXTS, 0);
        } else {
            entered = dialog::get_multi_line_text(this, QStringLiteral("注釈"), QStringLiteral("文字を入力"));
        }
        // No value means the dialog was cancelled, which differs from an empty text; the latter
        // goes on to record_for_click().
        if (!entered) {
            return;
        }
        if (std::optional<AnnotationModel> model =
                record_for_click(kind, position, *entered, current_style(), m_page_index)) {
            _add_new_record(std::move(*model));
        }
    });
}

void AnnotationEditorDialog::commit_drag_annotation(const QString& kind, const QPointF& start, const QPointF& end,
                                                   const QList<QPointF>& free_points)
{
    run_guarded(this, editor_title(), [&] {
        if (page_count() == 0) {
            return;
        }
        // A drag may give no record, and then neither the list nor the history changes.
        if (std::optional<AnnotationModel> model =
                record_for_drag(kind, start, end, free_points, current_style(), m_page_index)) {
            _add_new_record(std::move(*model));
        }
    });
}

// ---- changing records -------------------------------------------------------

void AnnotationEditorDialog::apply_style_to_selected()
{
    const QList<EditableAnnotationItem*> items = selected_annotation_items();
    if (items.isEmpty()) {
        message_box::information(this, QStringLiteral("書式変更"), QStringLiteral("変更する注釈を選択してください。"));
        return;
    }
    const AnnotationStyle style = current_style();
    std::vector<RecordChange> changes;
    for (EditableAnnotationItem* item : items) {
        // A copy, not a reference: restyle() changes the shared record in place, and undo needs
        // the old values.
        const AnnotationModel before = item->model();
        restyle(item->model(), style);
        item->apply_model_style();
        // Records the style leaves as they were are not listed. The rest form one step, so a
        // single undo takes back the whole command; with none changed, no step is pushed.
        if (!same_record(before, item->model())) {
            changes.push_back(RecordChange{before.id, _index_of(before.id), before, item->model()});
        }
    }
    _push_step(StepKind::Restyle, std::move(changes));
}

void AnnotationEditorDialog::edit_selected_text()
{
    run_guarded(this, editor_title(), [this] {
        const QList<EditableAnnotationItem*> items = selected_annotation_items();
        if (items.size() != 1) {
            message_box::information(this, QStringLiteral("内容変更"),
                                     QStringLiteral("文字・付箋・スタンプを1件選択してください。"));
            return;
        }
        // The item may go with the scene while a dialog runs; hold the record.
        QPointer<EditableAnnotationItem> item = items.front();
        const QString id = item->model().id;
        AnnotationModel& model = item->model();
        if (annotation_kind(model.kind) == AnnotationKind::DateStamp) {
            // A missing stamp, or one that is not a JSON object, is edited as an empty object.
            const DateStampInstance current =
                model.date_stamp && model.date_stamp->is_object() ? *model.date_stamp : DateStampInstance::object();
            const std::optional<DateStampInstance> result = _edit_date_stamp(current);
            // The item is tested before `model` is used again, because that reference was obtained
            // through it.
            if (!result || !item) {
                return;
            }
            const AnnotationModel before = model;
            take_date_stamp(model, *result);
            // The new stamp may have changed the record's rectangle, so the item takes its size
            // before it is restyled.
            item->set_size(model.rect.width(), model.rect.height());
            item->apply_model_style();
            if (!same_record(before, model)) {
                _push_step(StepKind::EditText, {RecordChange{id, _index_of(id), before, model}});
            }
            return;
        }
        if (!annotation_kind_has_contents(model.kind)) {
            message_box::information(this, QStringLiteral("内容変更"), QStringLiteral("この注釈には文字内容がありません。"));
            return;
        }
        const std::optional<QString> text = dialog::get_multi_line_text(
            this, QStringLiteral("内容変更"), QStringLiteral("文字を修正"), model.text.value_or(QString()));
        if (!text || !item) {
            return;
        }
        const AnnotationModel before = model;
        model.text = *text;
        item->apply_model_style();
        // Confirming the dialog with the same text leaves no step and no modified mark.
        if (!same_record(before, model)) {
            _push_step(StepKind::EditText, {RecordChange{id, _index_of(id), before, model}});
        }
    });
}

void AnnotationEditorDialog::delete_selected()
{
    const QList<EditableAnnotationItem*> items = selected_annotation_items();
    if (items.isEmpty()) {
        return;
    }
    // The ids are copied before the question is asked: the message box runs its own event loop,
    // and the item pointers are not used after it.
    QStringList ids;
    for (const EditableAnnotationItem* item : items) {
        ids << item->model().id;
    }
    const QMessageBox::StandardButton answer = message_box::question(
        this, QStringLiteral("注釈削除"), QStringLiteral("選択した%1件の注釈を削除しますか？").arg(ids.size()));
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Indexes are taken from the list before anything is erased. Deleting B and D from A, B, C, D
    // records 1 and 3; undo inserts B at 1, then D at 3, and the old order is back.
    std::vector<RecordChange> changes;
    for (int i = 0; i < static_cast<int>(m_models.size()); ++i) {
        if (ids.contains(m_models[i]->id)) {
            changes.push_back(RecordChange{m_models[i]->id, i, *m_models[i], std::nullopt});
        }
    }
    std::erase_if(m_models, [&ids](const std::shared_ptr<AnnotationModel>& model) { return ids.contains(model->id); });
    _push_step(StepKind::Delete, std::move(changes));
    render_page();
}

void AnnotationEditorDialog::previous_page()
{
    if (m_document.is_open() && m_page_index > 0) {
        --m_page_index;
        render_page();
        _show_page_top();
    }
}

void AnnotationEditorDialog::next_page()
{
    // An empty document makes the limit -1, so the page never moves. Turning a page changes no
    // record and is not a step.
    if (m_document.is_open() && m_page_index < m_document.page_count() - 1) {
        ++m_page_index;
        render_page();
        _show_page_top();
    }
}

// A page wider than the view shows its left edge; a narrower one stays
// centred by the view's alignment.
void AnnotationEditorDialog::_show_page_top()
{
    if (!m_view) {
        return;
    }
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->minimum());
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->minimum());
}

// ---- date stamps ------------------------------------------------------------

std::optional<DateStampInstance> AnnotationEditorDialog::_pick_date_stamp()
{
    // Without a store there is nothing to pick from; the caller treats this like a cancelled
    // dialog.
    if (!m_date_stamp_store) {
        return std::nullopt;
    }
    DateStampPickerDialog picker(*m_date_stamp_store, this);
    if (picker.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return picker.result_instance();
}

std::optional<DateStampInstance> AnnotationEditorDialog::_edit_date_stamp(const DateStampInstance& stamp)
{
    DateStampInstanceDialog editor(stamp, this);
    if (editor.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return editor.result_data();
}

void AnnotationEditorDialog::_run_date_stamp_manager()
{
    if (!m_date_stamp_store) {
        return;
    }
    DateStampManagerDialog manager(*m_date_stamp_store, this);
    manager.exec();
}

void AnnotationEditorDialog::manage_date_stamps()
{
    _run_date_stamp_manager();
}

// ---- saving and closing -----------------------------------------------------

void AnnotationEditorDialog::_open_document()
{
    // Throws when the file cannot be opened; both callers catch this and keep the dialog usable.
    m_document = PdfDocument::open(m_pdf_path);
}

void AnnotationEditorDialog::_close_document()
{
    m_document.close();
}

void AnnotationEditorDialog::save_overwrite()
{
    const QMessageBox::StandardButton answer = message_box::question(
        this, QStringLiteral("元PDFへ上書き保存"),
        QStringLiteral("現在のPDFへ注釈を上書き保存します。\n保存後もQuillFernから注釈を選択・移動・修正できます。\n\n実行しますか？"));
    if (answer != QMessageBox::Yes) {
        return;
    }
    if (!run_guarded(this, QStringLiteral("保存エラー"), [this] { _run_save(); })) {
        // The file is unchanged: the editor shows it again as it was.
        if (!m_document.is_open()) {
            // _run_save() closes the document before it writes, so a failed write leaves it
            // closed. The records still hold the unsaved changes, and the page is drawn with them.
            try {
                _open_document();
                render_page();
            } catch (...) {
                // The failure has been shown; the dialog stays without a page.
            }
        }
        return;
    }
    // A failed reopening is held back until the save has been reported, as the annotations are
    // already in the file by then.
    std::optional<QString> reopen_failure;
    try {
        // Ends with the try block, so the busy cursor is gone before the message boxes appear.
        BusyCursor busy;
        _open_document();
        // Keeps the index within the reopened file: index 4 with 3 pages becomes 2, and with no
        // pages it becomes 0.
        m_page_index = std::clamp(m_page_index, 0, std::max(0, m_document.page_count() - 1));
        render_page();
    } catch (const std::exception& error) {
        reopen_failure = failure_text(error);
        _drop_page_items();
    }
    message_box::information(this, QStringLiteral("保存完了"),
                             QStringLiteral("元PDFへ上書き保存しました。\n注釈は引き続き選択・移動・修正できます。"));
    if (reopen_failure) {
        message_box::critical(this, QStringLiteral("PDFを開けません"),
                              QStringLiteral("注釈は保存しましたが、保存したPDFを開き直せませんでした。\n")
                                  + *reopen_failure);
    }
}

// Throws only while the file is unchanged; once it has been replaced the save
// is done, the records are the ones read back from it, and `saved` is emitted.
void AnnotationEditorDialog::_run_save()
{
    BusyCursor busy;
    std::vector<AnnotationModel> records;
    records.reserve(m_models.size());
    for (const std::shared_ptr<AnnotationModel>& model : m_models) {
        // Copies, so the list stays untouched if the write fails.
        records.push_back(*model);
    }
    // The document lets go of the file before it is replaced.
    _close_document();
    // The last step that may fail with the file unchanged. Everything that marks the save as done
    // comes after it, so on a throw the records, history and save count are as before.
    std::vector<AnnotationModel> read_back = save_models_in_place(m_pdf_path, records);
    ++m_save_generation;
    // The history goes on with the saved records when they can be told apart.
    if (!carry_ids(records, read_back)) {
        // Steps find their records by id; without matching ids they would have nothing to act on,
        // so they are dropped.
        m_history->clear();
    }
    m_models.clear();
    m_models.reserve(read_back.size());
    for (AnnotationModel& record : read_back) {
        m_models.push_back(std::make_shared<AnnotationModel>(std::move(record)));
    }
    // Runs after the list is replaced and before the signal, so receivers see the saved records
    // and an unmodified editor. The document is still closed at that point; save_overwrite() opens
    // it afterwards.
    clear_modified();
    emit saved(m_pdf_path);
}

// Without a document the page's items would edit records no longer kept.
void AnnotationEditorDialog::_drop_page_items()
{
    if (!m_scene) {
        return;
    }
    m_view->discard_preview();
    m_item_by_id.clear();
    {
        const QSignalBlocker quiet(m_scene);
        m_scene->clear();
    }
    // The scene's own signal was blocked, so the label is reset to no selection here.
    annotation_selection_changed();
}

bool AnnotationEditorDialog::_may_discard_changes()
{
    if (!is_modified()) {
        return true;
    }
    // Only Yes lets the changes go; any other way out of the box keeps the dialog open.
    return message_box::question(this, QStringLiteral("未保存の変更"),
                                 QStringLiteral("保存していない注釈変更があります。\n閉じてもよろしいですか？"))
        == QMessageBox::Yes;
}

void AnnotationEditorDialog::closeEvent(QCloseEvent* event)
{
    if (!m_close_confirmed && !_may_discard_changes()) {
        // An ignored event leaves the window open, with the document and the changes in place.
        event->ignore();
        return;
    }
    // QDialog's close handling goes through reject(), which must not ask again.
    m_close_confirmed = true;
    _close_document();
    QDialog::closeEvent(event);
    // Reset so that a later close of the same dialog asks again.
    m_close_confirmed = false;
}

void AnnotationEditorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as when a minimised window is restored;
    // the user's scroll position is kept then.
    if (!event->spontaneous()) {
        _show_page_top();
    }
}

void AnnotationEditorDialog::reject()
{
    // The flag is set when closeEvent() has already asked. Escape comes here directly, so the
    // question is asked here.
    if (!m_close_confirmed && !_may_discard_changes()) {
        return;
    }
    _close_document();
    QDialog::reject();
}
