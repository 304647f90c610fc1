/*
 * Makes a page grid into an editor for one PDF. An edit takes _arrangement, changes the grid,
 * refreshes the labels and calls _record, which pushes the difference as an undo step; undo and
 * redo come back through show_arrangement. Steps count by the pages first loaded, and m_file links
 * that numbering to the file on disk, so that steps can outlive a save that renumbers the pages.
 * The writing methods pass the grid's own source indexes instead, which fit the current file.
 */
#include "gui/viewer/page_organizer.h"

#include "core/pdf_tools.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/ribbon_ui.h"
#include "gui/widgets/undo_actions.h"
#include "gui/widgets/window_utils.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <set>

namespace {

const QString PDF_FILTER = QStringLiteral("PDF (*.pdf)");

// Expects a turn within 0 to 359, as rotate_selected stores it. 270 is shown as a quarter turn to
// the left; 0 and other values give no mark.
QString turn_mark(int turn)
{
    switch (turn) {
    case 90:
        return QStringLiteral("\n↷ 90°");
    case 180:
        return QStringLiteral("\n↻ 180°");
    case 270:
        return QStringLiteral("\n↶ 90°");
    default:
        return {};
    }
}

} // namespace

// ------------------------------------------------------------ PageOrganizerDialog

PageOrganizerDialog::PageOrganizerDialog(const QString& pdf_path, QWidget* parent)
    : QDialog(parent)
    , m_pdf_path(pdf_path)
{
    m_history = new QUndoStack(this);
    // QUndoStack takes a limit only while it is empty, so this comes before a step can be pushed.
    m_history->setUndoLimit(UNDO_LIMIT);
    configure_resizable_dialog(this, QSize(760, 520));
    setWindowTitle(_base_title());
    resize(1100, 780);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ribbon = new RibbonBar(this);
    layout->addWidget(ribbon);
    _build_ribbon();
    page_list = new PageGrid(this);
    page_list->setObjectName(QStringLiteral("page_list"));
    layout->addWidget(page_list);

    // The start state has to be kept here, because _record compares it with what the grid shows
    // after the drop.
    connect(page_list, &PageGrid::pages_dropping, this, [this] { m_drop_before = _arrangement(); });
    connect(page_list, &PageGrid::pages_dropped, this, [this] {
        refresh_page_labels();
        if (m_drop_before) {
            _record(PageStepKind::Move, *m_drop_before);
            m_drop_before.reset();
        }
    });
    load_pages();
    // Until the first save the file is its own arrangement: three pages give the order 0, 1, 2 and
    // no turns. The count is known only after load_pages, and _arrangement looks up each shown
    // page in this order.
    m_file.order.resize(size_t(page_list->count()));
    std::iota(m_file.order.begin(), m_file.order.end(), 0);
    follow_undo_stack(m_history, undo_action, redo_action);
    // Undoing back to the saved state, or away from it, updates the title through this signal.
    connect(m_history, &QUndoStack::cleanChanged, this, [this] { _show_modified_mark(); });
}

PageOrganizerDialog::~PageOrganizerDialog() = default;

// Runs before page_list exists, which works because the handlers reach it through the dialog when
// they are triggered. It has to run before follow_undo_stack, which takes the undo and redo
// actions made here.
void PageOrganizerDialog::_build_ribbon()
{
    RibbonTab* pages = ribbon->add_tab(QStringLiteral("ページ"));
    RibbonGroup* history = pages->add_group(QStringLiteral("元に戻す"));
    undo_action = history->add_action(QStringLiteral("元に戻す"), QStringLiteral("undo"), this,
                                      [this] { m_history->undo(); });
    redo_action = history->add_action(QStringLiteral("やり直し"), QStringLiteral("redo"), this,
                                      [this] { m_history->redo(); });
    set_undo_shortcuts(undo_action, redo_action);
    addAction(undo_action);
    addAction(redo_action);
    RibbonGroup* order = pages->add_group(QStringLiteral("並べ替え"));
    order->add_action(QStringLiteral("前へ"), QStringLiteral("move_left"), this, [this] { move_selected_left(); });
    order->add_action(QStringLiteral("後へ"), QStringLiteral("move_right"), this, [this] { move_selected_right(); });
    RibbonGroup* turn = pages->add_group(QStringLiteral("回転"));
    turn->add_action(QStringLiteral("左90°"), QStringLiteral("rotate_left"), this, [this] { rotate_selected(-90); });
    turn->add_action(QStringLiteral("右90°"), QStringLiteral("rotate_right"), this, [this] { rotate_selected(90); });
    RibbonGroup* edit = pages->add_group(QStringLiteral("編集"));
    edit->add_action(QStringLiteral("ページ削除"), QStringLiteral("delete"), this, [this] { delete_selected(); });

    RibbonTab* output = ribbon->add_tab(QStringLiteral("挿入・出力"));
    RibbonGroup* files = output->add_group(QStringLiteral("ページ出力"));
    files->add_action(QStringLiteral("ページ抽出"), QStringLiteral("extract"), this, [this] { extract_selected(); });
    files->add_action(QStringLiteral("PDF挿入"), QStringLiteral("insert"), this, [this] { insert_pdf(); });
    save_overwrite_action = files->add_action(
        QStringLiteral("上書き保存"), QStringLiteral("save"), this, [this] { save_overwrite(); }, false,
        QKeySequence(QKeySequence::Save), QStringLiteral("現在のページ順・回転・削除結果を元PDFへ上書き"));
    addAction(save_overwrite_action); // the shortcut works wherever the focus is
    files->add_action(QStringLiteral("別名保存"), QStringLiteral("save"), this, [this] { save_as(); });
    files->add_action(QStringLiteral("閉じる"), QStringLiteral("close"), this, [this] { reject(); });
}

QString PageOrganizerDialog::_base_title() const
{
    return QStringLiteral("ページ編集 - ") + QFileInfo(m_pdf_path).fileName();
}

QString PageOrganizerDialog::_stem() const
{
    return QFileInfo(m_pdf_path).completeBaseName();
}

// A new file written over the organized PDF would change it behind the dialog
// and the desk, and the entries would no longer match its pages: refused.
std::optional<QString> PageOrganizerDialog::_ask_new_file(const QString& title, const QString& name_suffix,
                                                          const QString& error_title)
{
    // Proposed beside the PDF, where the user looks for it.
    const QString proposed = QFileInfo(m_pdf_path).dir().filePath(_stem() + name_suffix);
    const std::optional<QString> target = dialog::save_file_name(this, title, proposed, PDF_FILTER);
    if (!target || target->isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo chosen(*target);
    const QFileInfo organized(m_pdf_path);
    // Canonical paths see through links, but they are empty for a file that does not exist, so two
    // missing files would look equal. The absolute paths are compared in that case.
    const bool same = chosen.exists() && organized.exists()
        ? chosen.canonicalFilePath() == organized.canonicalFilePath()
        : chosen.absoluteFilePath() == organized.absoluteFilePath();
    if (same) {
        message_box::critical(this, error_title,
                              QStringLiteral("編集中のPDFには書き出せません。別のファイル名を指定するか、「上書き保存」を使ってください。"));
        return std::nullopt;
    }
    return target;
}

// ------------------------------------------------------------ loading and labels

void PageOrganizerDialog::load_pages()
{
    // Stays false after a failed load, which keeps insert_pdf, save_overwrite and save_as from
    // writing an order that does not stand for the PDF.
    m_loaded = false;
    const bool opened = run_guarded(this, QStringLiteral("PDFを開けません"), [this] {
        page_list->load(m_pdf_path, [](int source) {
            return QStringLiteral("元の%1ページ\nドラッグして順番を変更できます。").arg(source + 1);
        });
    });
    if (!opened) {
        return;
    }
    m_loaded = true;
    refresh_page_labels();
}

// A label holds the position as well as the turn, so one move or deletion can change many of them;
// call this after a change to the order or the turns. Indexes count from 0 and the text from 1:
// source 4 in row 0 reads as 1番目, 元5ページ.
void PageOrganizerDialog::refresh_page_labels()
{
    for (int row = 0; row < page_list->count(); ++row) {
        QListWidgetItem* item = page_list->item(row);
        const int source = PageGrid::source_of(item);
        item->setText(QStringLiteral("%1番目\n元%2ページ%3").arg(row + 1).arg(source + 1).arg(turn_mark(page_list->turn(source))));
    }
}

// These are the current file's page indexes in shown order: with four pages, page 1 deleted and
// page 3 moved to the front, the result is {3, 0, 2}.
std::vector<int> PageOrganizerDialog::current_order() const
{
    std::vector<int> order;
    order.reserve(size_t(page_list->count()));
    for (int row = 0; row < page_list->count(); ++row) {
        order.push_back(PageGrid::source_of(page_list->item(row)));
    }
    return order;
}

bool PageOrganizerDialog::modified() const
{
    // Undo can bring the history back to its clean state, but a change flagged by mark_modified
    // lasts until clear_modified.
    return m_untracked_change || !m_history->isClean();
}

void PageOrganizerDialog::_show_modified_mark()
{
    setWindowTitle(modified() ? _base_title() + QStringLiteral(" *") : _base_title());
}

void PageOrganizerDialog::mark_modified()
{
    m_untracked_change = true;
    _show_modified_mark();
}

void PageOrganizerDialog::clear_modified()
{
    m_untracked_change = false;
    // The current place in the history becomes the saved state, so undoing past it after a save
    // counts as a change again.
    m_history->setClean();
    _show_modified_mark();
}

// ------------------------------------------------------------ history

PageArrangement PageOrganizerDialog::_arrangement() const
{
    // Built in the current file's numbering and translated at the end. After a save without page 0
    // of three, m_file holds {1, 2}, and the grid's page 0 is returned as 1.
    PageArrangement shown{current_order(), nonzero_turns(page_list->turns()), {}};
    for (int row = 0; row < page_list->count(); ++row) {
        if (page_list->item(row)->isSelected()) {
            shown.selected.push_back(PageGrid::source_of(page_list->item(row)));
        }
    }
    return through_file(shown, m_file);
}

void PageOrganizerDialog::_record(PageStepKind kind, const PageArrangement& before)
{
    PageArrangement after = _arrangement();
    // Pages dropped back where they were leave order and turns equal and add no step; nor does a
    // change of selection alone.
    if (before.same_pages(after)) {
        return;
    }
    // The stack owns the step from here on, and pushing it discards the steps that had been
    // undone.
    m_history->push(new PageStep(*this, kind, before, std::move(after)));
    _show_modified_mark();
}

bool PageOrganizerDialog::show_arrangement(const PageArrangement& state)
{
    // The translation comes before the grid is touched, so a refusal leaves the view as it was.
    const std::optional<PageArrangement> shown = onto_file(state, m_file);
    if (!shown) {
        // Queued: a message box inside the stack's undo would let a second undo in.
        QTimer::singleShot(0, this, [this] {
            message_box::information(this, QStringLiteral("元に戻す"),
                                     QStringLiteral("保存したPDFにないページが含まれるため、この操作は元に戻せません。"));
        });
        return false;
    }
    page_list->arrange(shown->order, shown->turns);
    // The selection is looked up row by row in the grid, so the pages of this state have to be in
    // place first.
    restore_selection(shown->selected);
    refresh_page_labels();
    return true;
}

// Needs m_file to describe the saved file already. Steps that only move or turn pages still in the
// file pass. If page 1 was deleted before the save, the before state of that step still holds it,
// onto_file returns none, and the whole history is cleared.
void PageOrganizerDialog::_carry_history()
{
    for (int i = 0; i < m_history->count(); ++i) {
        // The cast relies on the stack holding PageStep objects, as _record pushes them; a command
        // of another type would break it.
        const auto* step = static_cast<const PageStep*>(m_history->command(i));
        if (!onto_file(step->before(), m_file) || !onto_file(step->after(), m_file)) {
            m_history->clear();
            return;
        }
    }
}

// ------------------------------------------------------------ editing

void PageOrganizerDialog::rotate_selected(int delta)
{
    const QList<QListWidgetItem*> selected = page_list->selectedItems();
    if (selected.isEmpty()) {
        message_box::information(this, QStringLiteral("ページ回転"), QStringLiteral("回転するページを選択してください。"));
        return;
    }
    // Taken before the first set_turn, or _record would find no difference and add no step.
    const PageArrangement before = _arrangement();
    for (QListWidgetItem* item : selected) {
        const int source = PageGrid::source_of(item);
        // Keeps the turn within 0 to 359: a left turn from 0 gives -90 and is stored as 270, a
        // right turn from 270 gives 0.
        page_list->set_turn(source, ((page_list->turn(source) + delta) % 360 + 360) % 360);
    }
    refresh_page_labels();
    _record(PageStepKind::Turn, before);
}

void PageOrganizerDialog::restore_selection(const std::vector<int>& source_indexes)
{
    // Source indexes that are not in the grid match no row and are ignored; repeated ones fold
    // together.
    const std::set<int> wanted(source_indexes.begin(), source_indexes.end());
    QItemSelection selection;
    for (int row = 0; row < page_list->count(); ++row) {
        if (wanted.count(PageGrid::source_of(page_list->item(row)))) {
            const QModelIndex index = page_list->model()->index(row, 0);
            selection.select(index, index);
        }
    }
    // The old selection is dropped in the same call, so an empty list leaves nothing selected.
    page_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void PageOrganizerDialog::move_selected_left()
{
    _move_selected(-1);
}

void PageOrganizerDialog::move_selected_right()
{
    _move_selected(+1);
}

// Each selected entry one place towards the front (-1) or the back (+1), the
// one nearest that edge first; nothing moves when one of them is at the edge.
void PageOrganizerDialog::_move_selected(int step)
{
    std::vector<int> rows;
    for (QListWidgetItem* item : page_list->selectedItems()) {
        rows.push_back(page_list->row(item));
    }
    // Moving B and C left in A B C takes row 1 first, giving B A C and then B C A. With row 2
    // first, C would land in row 1 and be moved again in place of B.
    if (step < 0) {
        std::sort(rows.begin(), rows.end());
    } else {
        std::sort(rows.rbegin(), rows.rend());
    }
    const int edge = step < 0 ? 0 : page_list->count() - 1;
    // After sorting, the front row is the one nearest the edge, so testing it covers the others.
    if (rows.empty() || rows.front() == edge) {
        return;
    }
    const PageArrangement before = _arrangement();
    // Taking an item out of the list loses its selection, so the pages are remembered by source
    // index, which a move does not change.
    std::vector<int> sources;
    for (int row : rows) {
        sources.push_back(PageGrid::source_of(page_list->item(row)));
    }
    for (int row : rows) {
        // takeItem hands ownership to the caller and insertItem gives it back. The list is one
        // shorter in between, and row + step is the place wanted in the full list.
        QListWidgetItem* item = page_list->takeItem(row);
        page_list->insertItem(row + step, item);
    }
    restore_selection(sources);
    refresh_page_labels();
    _record(PageStepKind::Move, before);
}

void PageOrganizerDialog::delete_selected()
{
    const QList<QListWidgetItem*> selected = page_list->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // Five pages with all five selected would leave 0, so this is refused before the user is asked
    // to confirm.
    if (page_list->count() - selected.size() < 1) {
        message_box::warning(this, QStringLiteral("削除できません"), QStringLiteral("最低1ページは残してください。"));
        return;
    }
    if (message_box::question(this, QStringLiteral("ページ削除"), QStringLiteral("選択したページを編集結果から除外しますか？"))
        != QMessageBox::Yes) {
        return;
    }
    const PageArrangement before = _arrangement();
    std::vector<int> rows;
    for (QListWidgetItem* item : selected) {
        rows.push_back(page_list->row(item));
    }
    // Going from the last row up keeps the remaining row numbers valid: of rows 1 and 3, removing
    // 3 first leaves row 1 where it was.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        page_list->remove_row(row);
    }
    refresh_page_labels();
    _record(PageStepKind::Delete, before);
}

// ------------------------------------------------------------ writing files

void PageOrganizerDialog::extract_selected()
{
    std::vector<int> sources;
    for (QListWidgetItem* item : page_list->selectedItems()) {
        sources.push_back(PageGrid::source_of(item));
    }
    // Pages are extracted in the file's order, not in the shown order. The call below gets only
    // the path and these indexes, so unsaved moves and turns are not carried into the new file.
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        message_box::information(this, QStringLiteral("ページ抽出"), QStringLiteral("抽出するページを選択してください。"));
        return;
    }
    const std::optional<QString> target
        = _ask_new_file(QStringLiteral("抽出PDFを保存"), QStringLiteral("_extract.pdf"), QStringLiteral("抽出エラー"));
    if (!target) {
        return;
    }
    try {
        pdf_tools::extract_pages(m_pdf_path, sources, *target);
        _report_written(QStringLiteral("選択ページを抽出しました。"), *target);
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("抽出エラー"), failure_text(error));
    }
}

void PageOrganizerDialog::insert_pdf()
{
    if (!m_loaded) {
        return;
    }
    const std::optional<QString> inserted
        = dialog::open_file_name(this, QStringLiteral("挿入するPDFを選択"), QString(), PDF_FILTER);
    if (!inserted || inserted->isEmpty()) {
        return;
    }
    const int current = page_list->currentRow();
    // A row and not a source index, because the insertion is made in the temporary file, whose
    // pages are already in the shown order. With five pages and no current entry this is 4, the
    // last row.
    const int after = current >= 0 ? current : page_list->count() - 1;
    const std::optional<QString> target
        = _ask_new_file(QStringLiteral("挿入後のPDFを保存"), QStringLiteral("_inserted.pdf"), QStringLiteral("挿入エラー"));
    if (!target) {
        return;
    }
    const QFileInfo info(*target);
    const QString suffix = info.suffix();
    // The temporary file lies beside the target. For out.pdf the three letters of the suffix and
    // the dot are cut, leaving out before the new ending; a name without a suffix is kept whole.
    const QString temp = suffix.isEmpty()
        ? *target + QStringLiteral(".quillfern_temp.pdf")
        : target->left(target->size() - suffix.size() - 1) + QStringLiteral(".quillfern_temp.pdf");
    // Removes the temporary file on leaving the method, also after an exception. It is set up
    // before the writing starts, so a partly written file goes too.
    struct RemoveTemp {
        QString path;
        ~RemoveTemp() { QFile::remove(path); }
    } remove_temp{temp};
    try {
        pdf_tools::save_reordered(m_pdf_path, current_order(), page_list->turns(), temp);
        pdf_tools::insert_pdf_pages(temp, *inserted, after, *target);
        _report_written(QStringLiteral("PDFを挿入しました。"), *target);
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("挿入エラー"), failure_text(error));
    }
}

void PageOrganizerDialog::save_overwrite()
{
    if (!m_loaded) {
        return;
    }
    if (message_box::question(this, QStringLiteral("元PDFへ上書き保存"),
                              QStringLiteral("ページの並べ替え、回転、削除結果を元のPDFへ上書き保存します。\n\n実行しますか？"))
        != QMessageBox::Yes) {
        return;
    }
    // Read while m_file still describes the old file, and made the new m_file only once the write
    // has succeeded.
    PageArrangement written_state = _arrangement();
    // The file is not held open while it is replaced.
    page_list->stop_rendering();
    try {
        // The page numbers must be those of the current file, so the grid's order and turns are
        // passed and not written_state, which counts by the pages first loaded.
        pdf_tools::save_reordered_in_place(m_pdf_path, current_order(), page_list->turns());
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("上書き保存エラー"), failure_text(error));
        // m_file, the history and the modified mark are unchanged at this point, so the edits are
        // kept and can be saved again.
        page_list->resume_rendering();
        return;
    }
    written_state.selected.clear();
    // The order of these steps matters. m_file comes first because _carry_history translates by
    // it, and the clean mark comes last so that it is set on whatever history remains.
    m_file = std::move(written_state);
    load_pages();
    _carry_history();
    clear_modified();
    emit saved(m_pdf_path);
    message_box::information(this, QStringLiteral("保存完了"),
                             QStringLiteral("元PDFへ上書き保存しました。\nPDFビューアーとデスクのサムネイルも更新されます。"));
}

void PageOrganizerDialog::_report_written(const QString& done_text, const QString& path)
{
    // Listeners hear of the new file before the message box is opened.
    emit written(path);
    message_box::information(this, QStringLiteral("完了"),
                             QStringLiteral("%1\n\n保存先：%2").arg(done_text, QDir::toNativeSeparators(path)));
}

void PageOrganizerDialog::save_as()
{
    if (!m_loaded) {
        return;
    }
    const std::optional<QString> target
        = _ask_new_file(QStringLiteral("編集結果を保存"), QStringLiteral("_edited.pdf"), QStringLiteral("保存エラー"));
    if (!target) {
        return;
    }
    try {
        // The modified mark stays as it is afterwards: the copy holds the changes, the organized
        // PDF still does not.
        pdf_tools::save_reordered(m_pdf_path, current_order(), page_list->turns(), *target);
        _report_written(QStringLiteral("ページ編集結果を保存しました。"), *target);
    } catch (const std::exception& error) {
        show_failure(this, QStringLiteral("保存エラー"), failure_text(error));
    }
}

void PageOrganizerDialog::reject()
{
    if (modified()
        && message_box::question(this, QStringLiteral("未保存の変更"),
                                 QStringLiteral("保存していないページの並べ替え・回転・削除があります。\n"
                                                "閉じると、これらの変更は失われます。閉じてもよろしいですか？"))
            != QMessageBox::Yes) {
        return;
    }
    QDialog::reject();
}

// QDialog's accept and reject both end here, so rendering is stopped whichever of them closes the
// dialog.
void PageOrganizerDialog::done(int result)
{
    page_list->stop_rendering();
    QDialog::done(result);
}

int PageOrganizerDialog::pending_thumbnails() const
{
    return page_list->pending_thumbnails();
}

bool PageOrganizerDialog::visible_thumbnails_ready() const
{
    return page_list->visible_thumbnails_ready();
}

QImage PageOrganizerDialog::base_pixmap(int source_index) const
{
    return page_list->base_pixmap(source_index);
}
