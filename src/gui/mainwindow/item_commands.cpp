/*
 * Carries out the user's commands on desk items: adding files, stacking and unstacking, moving,
 * opening, relinking, deleting and flagging. A command typically checks the selection or the
 * catalogue row, changes the database, often inside a step of the level's history, and then
 * reloads the level. The reload destroys the desk items on show, so ids and fetched rows are
 * carried across it, not item pointers. Selecting an item and showing its properties come after
 * the reload, which empties the property panel.
 */
#include "gui/mainwindow/item_commands.h"

#include "core/config.h"
#include "core/fulltext_indexer.h"
#include "core/version_store.h"
#include "gui/desk/items.h"
#include "gui/desk/stack_dialog.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/viewer/pdf_viewer.h"
#include "gui/widgets/busy_cursor.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/message_boxes.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// The values of a row's item_type that the commands tell apart.
const QString TYPE_DOCUMENT = QStringLiteral("document");
const QString TYPE_FOLDER = QStringLiteral("folder");
const QString TYPE_STACK = QStringLiteral("stack");

// Five places to a row, 220 apart, with rows 300 apart. The integer division is what picks the
// row: i = 7 is column 2 of row 1, so (480, 340).
QPointF folder_grid(int i)
{
    return {40.0 + (i % 5) * 220, 40.0 + (i / 5) * 300};
}

} // namespace

// Links and ".." are resolved, so one file reached in different ways gets one path.
// canonicalFilePath() is empty for a file that does not exist; the absolute path then stands in.
QString resolved_document_path(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

ItemCommands::ItemCommands(Database& db, DeskLevel& level, NavigationPanel& navigation, QMainWindow* window)
    : QObject(window)
    , m_db(db)
    , m_level(level)
    , m_navigation(navigation)
    , m_window(window)
{
    // The viewer shows the first hit with the find bar filled, once it runs.
    show_text_place = [](PdfViewer& viewer, const TextPlace& place) {
        // A zero timer fires only when an event loop runs, which is the viewer's own once it is
        // executed. The viewer is also the timer's context, so the call is dropped if the viewer
        // goes first and the captured reference is not used after that. `place` is copied because
        // the caller passes a temporary.
        QTimer::singleShot(0, &viewer, [&viewer, place] { viewer.open_find(place.query, true); });
    };
}

// Hands the viewer a page's text from the full-text index, but only text that came from OCR and
// was read from the file as it is now. In any other case, a database error included, the answer is
// nothing, so the viewer opens all the same.
std::optional<PdfPageText> ItemCommands::_recognised_text(const QString& path, int page) const
{
    try {
        const std::optional<FulltextPage> stored = m_db.fulltext_page(path, page);
        // There must be as many boxes as UTF-16 units in the text; otherwise text and boxes could
        // not be matched by index, and the page is treated as having no recognised text.
        if (!stored || stored->source != QLatin1String("ocr") || stored->boxes.size() != size_t(stored->text.size())) {
            return std::nullopt;
        }
        const std::optional<FulltextFile> file = m_db.fulltext_file(path);
        if (!file || !fulltext::is_current(*file)) {
            return std::nullopt; // read from the file as it was before
        }
        PdfPageText text;
        text.text = stored->text;
        text.boxes = stored->boxes;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ItemCommands::_status(const QString& message, int timeout)
{
    m_window->statusBar()->showMessage(message, timeout);
}

// Does nothing when the item is not on the level shown, for example because the search or a filter
// hides it. Call it after load_items(): a load clears the property panel and replaces the items
// that can be selected.
void ItemCommands::_select_and_show(qint64 item_id)
{
    if (m_level.select_item(item_id)) {
        emit properties_wanted(item_id);
    }
}

// ---- adding files to folders and stacks ---------------------------------------

void ItemCommands::add_files_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& position)
{
    Q_UNUSED(position); // files go to the folder's grid, wherever they were dropped
    // The row is read now, as the target may have gone or may not be a folder.
    const std::optional<ItemRow> folder = m_db.get_item(folder_item_id);
    if (!folder || folder->item_type != TYPE_FOLDER) {
        return;
    }
    // The documents get the folder's own desk and id, not those of the level shown, and the grid
    // gives each its place by its index.
    const QList<qint64> added = _add_documents(paths, folder->desk_id, folder->id, folder_grid);
    if (added.isEmpty()) {
        return;
    }
    m_level.load_items();
    _status(QStringLiteral("%1件をフォルダーへ格納しました").arg(added.size()), 3500);
}

// Works in two stages: the files first become documents of the level shown, all at the drop
// position, and their ids are then put into the stack. It therefore needs a current desk as well
// as an existing stack.
void ItemCommands::add_files_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& position)
{
    const std::optional<ItemRow> stack = m_db.get_item(stack_item_id);
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!stack || stack->item_type != TYPE_STACK || !desk_id) {
        return;
    }
    const QList<qint64> ids
        = _add_documents(paths, *desk_id, m_level.current_folder_id(), [&](int) { return position; });
    if (ids.isEmpty()) {
        return;
    }
    // The message reports the count the database returns, which need not equal the number of files
    // dropped.
    const int added = m_db.add_items_to_stack(stack->id, ids);
    m_level.load_items();
    _select_and_show(stack->id);
    _status(QStringLiteral("%1件を束へ追加しました").arg(added), 3500);
}

// ---- folders and stacks ---------------------------------------------------------

void ItemCommands::create_folder(const std::optional<QPointF>& position)
{
    // A folder needs a desk to belong to; without one the user is not even asked for a name.
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!desk_id) {
        return;
    }
    const QPointF at = position ? *position : m_level.visible_center();
    const std::optional<QString> name = dialog::get_text(m_window, QStringLiteral("新規フォルダー"),
                                                         QStringLiteral("フォルダー名"),
                                                         QStringLiteral("新しいフォルダー"));
    // Cancelling and entering only spaces both end here, before anything is written.
    if (!name || name->trimmed().isEmpty()) {
        return;
    }
    const qint64 id = m_db.add_folder(*desk_id, m_level.current_folder_id(), name->trimmed(),
                                      QStringLiteral("#efd89a"), at.x(), at.y());
    m_navigation.load_desks(desk_id, m_level.current_folder_id());
    settle_new_items({{id, placement::slot_grid(at, m_level.current_folder_id().has_value()), 0}});
    _status(QStringLiteral("フォルダーを追加しました"), 3000);
}

void ItemCommands::create_stack()
{
    // Rows in selection order, which is the member order of the stack.
    QList<ItemRow> stacks;
    // Folders in the selection go into neither list, so they neither take part nor block the
    // command.
    QList<ItemRow> documents;
    for (const ItemRow& row : m_level.selected_rows()) {
        if (row.item_type == TYPE_STACK) {
            stacks << row;
        } else if (row.item_type == TYPE_DOCUMENT) {
            documents << row;
        }
    }
    QList<qint64> document_ids;
    for (const ItemRow& row : std::as_const(documents)) {
        document_ids << row.id;
    }
    // One stack with documents means adding to that stack, and no stack with two or more documents
    // means a new one. Two stacks leave the target open, so the command stops, even if documents
    // are selected too.
    if (stacks.size() > 1) {
        message_box::information(m_window, QStringLiteral("束ねる"),
                                 QStringLiteral("追加先の束は1つだけ選択してください。"));
        return;
    }
    if (stacks.size() == 1 && !documents.isEmpty()) {
        const qint64 stack_id = stacks.first().id;
        int added = 0;
        // The step covers the stack as well as the documents joining it. The change has run by the
        // time record() returns, since the count set inside it is read right after.
        m_level.history().record(QStringLiteral("束へ追加"), {document_ids + QList<qint64>{stack_id}, {}},
                                 [&] { added = m_db.add_items_to_stack(stack_id, document_ids); });
        if (added == 0) {
            message_box::information(m_window, QStringLiteral("束へ追加"),
                                     QStringLiteral("追加できるPDFまたは画像がありません。"));
            return;
        }
        m_level.load_items();
        _select_and_show(stack_id);
        _status(QStringLiteral("%1件を束へ追加しました").arg(added), 3500);
        return;
    }
    // A single stack selected without documents also ends up here, as the branch above wants at
    // least one document.
    if (documents.size() < 2) {
        message_box::information(m_window, QStringLiteral("束ねる"),
                                 QStringLiteral("2件以上の文書、または束1件＋文書1件以上を選択してください。"));
        return;
    }
    const std::optional<QString> name = dialog::get_text(m_window, QStringLiteral("書類を束ねる"),
                                                         QStringLiteral("束の名前"),
                                                         QStringLiteral("新しい書類の束"));
    if (!name || name->trimmed().isEmpty()) {
        return;
    }
    // The new stack is placed at the mean of its documents' positions: (40, 40) and (260, 340)
    // give (150, 190). The check above guarantees at least two documents, so the division is never
    // by zero.
    double x = 0;
    double y = 0;
    for (const ItemRow& row : std::as_const(documents)) {
        x += row.x;
        y += row.y;
    }
    x /= documents.size();
    y /= documents.size();
    // The step holds the stack where it settles.
    m_level.history().record_creating(QStringLiteral("束の作成"), {document_ids, {}}, [&] {
        // The stack's id exists only once it is created, so it is returned to the history instead
        // of being named in the scope beforehand. Loading comes before settling because the new
        // item must be on the level first.
        const qint64 stack_id = m_db.create_stack(*m_level.current_desk_id(), m_level.current_folder_id(),
                                                  document_ids, name->trimmed(), x, y);
        m_level.load_items();
        settle_new_items({{stack_id, placement::slot_grid({x, y}, m_level.current_folder_id().has_value()), 0}});
        return QList<qint64>{stack_id};
    });
    _status(QStringLiteral("新しい束を作成しました"), 3000);
}

void ItemCommands::unstack_selected_items()
{
    // Only stacks count; other selected items are passed over, and without a stack there is no
    // question.
    QList<qint64> stack_ids;
    for (const ItemRow& row : m_level.selected_rows()) {
        if (row.item_type == TYPE_STACK) {
            stack_ids << row.id;
        }
    }
    if (stack_ids.isEmpty()) {
        return;
    }
    if (message_box::question(m_window, QStringLiteral("束をばらす"),
                              QStringLiteral("%1件の束をばらしますか？").arg(stack_ids.size()))
        != QMessageBox::Yes) {
        return;
    }
    // The members are looked up before the change, while they still belong to their stacks.
    const DeskHistory::Scope scope{DeskHistory::with_stack_members(m_db, stack_ids), {}};
    m_level.history().record(QStringLiteral("束の解除"), scope, [&] {
        for (const qint64 id : std::as_const(stack_ids)) {
            m_db.unstack(id);
        }
    });
    m_level.load_items();
}

// ---- drops of desk items ---------------------------------------------------------

void ItemCommands::handle_item_drop_to_folder(qint64 source_item_id, qint64 folder_item_id)
{
    // Dragging an item of the selection takes the selected stacks and documents along; dragging
    // one outside it moves that item alone. With 3 and 5 selected, dragging 5 moves both, while
    // dragging 8 moves only 8 and leaves 3 and 5 where they are.
    QList<qint64> ids;
    bool dragged_selected = false;
    for (const DeskItem* item : m_level.selected_items()) {
        // Noted before the type is tested, so that dragging a selected folder still counts as
        // dragging the selection, although the folder itself is not added to the ids.
        dragged_selected = dragged_selected || item->item_id == source_item_id;
        if (item->item_type == TYPE_STACK || item->item_type == TYPE_DOCUMENT) {
            ids << item->item_id;
        }
    }
    if (!dragged_selected) {
        ids = {source_item_id};
    }
    int moved = 0;
    // Stacks take their members along.
    const DeskHistory::Scope scope{DeskHistory::with_stack_members(m_db, ids), {}};
    m_level.history().record(QStringLiteral("フォルダーへ移動"), scope,
                             [&] { moved = m_db.move_items_to_folder(folder_item_id, ids); });
    if (moved == 0) {
        return;
    }
    m_level.load_items();
    _status(QStringLiteral("%1件をフォルダーへ格納しました").arg(moved), 3500);
}

void ItemCommands::handle_item_drop_to_stack(qint64 source_item_id, qint64 stack_item_id)
{
    const std::optional<ItemRow> stack = m_db.get_item(stack_item_id);
    if (!stack || stack->item_type != TYPE_STACK) {
        return;
    }
    // The same rule as for a drop on a folder, except that selected stacks are left out too: only
    // documents of the selection are added.
    QList<qint64> ids;
    bool dragged_selected = false;
    for (const DeskItem* item : m_level.selected_items()) {
        dragged_selected = dragged_selected || item->item_id == source_item_id;
        if (item->item_type == TYPE_DOCUMENT) {
            ids << item->item_id;
        }
    }
    if (!dragged_selected) {
        ids = {source_item_id};
    }
    int added = 0;
    // The target stack is part of the step together with the items put into it.
    m_level.history().record(QStringLiteral("束へ追加"), {ids + QList<qint64>{stack->id}, {}},
                             [&] { added = m_db.add_items_to_stack(stack->id, ids); });
    if (added == 0) {
        return;
    }
    m_level.load_items();
    _select_and_show(stack->id);
    _status(QStringLiteral("%1件を束へ追加しました").arg(added), 3000);
}

// ---- opening --------------------------------------------------------------------

void ItemCommands::open_item(qint64 item_id)
{
    // Chooses by type: a folder is navigated into, a stack shows its members, a PDF opens in the
    // viewer, and other files go to the system's program. The row is fetched afresh, so an id that
    // has left the catalogue does nothing.
    const std::optional<ItemRow> row = m_db.get_item(item_id);
    if (!row) {
        return;
    }
    if (row->item_type == TYPE_FOLDER) {
        m_navigation.load_desks(row->desk_id, row->id);
        return;
    }
    if (row->item_type == TYPE_STACK) {
        StackDialog stack_dialog(*row, m_db.list_stack_members(row->id), m_window);
        if (dialog::exec(stack_dialog) == QDialog::Accepted && stack_dialog.selected_item_id) {
            // The chosen member goes through the same steps as an item opened from the desk, the
            // missing file check included. The stack dialog's object lives until that call
            // returns.
            open_item(*stack_dialog.selected_item_id);
        }
        return;
    }
    // Checked for PDFs and other files alike, before a viewer or program is started on a path that
    // leads nowhere.
    if (!QFileInfo::exists(row->file_path)) {
        _handle_missing_file(*row);
        return;
    }
    if (config::file_extension(row->file_path) == QLatin1String(".pdf")) {
        {
            // The viewer lives in its own block, so it is destroyed before the level is reloaded
            // below.
            PdfViewer viewer(row->file_path, m_window);
            const QString path = row->file_path;
            // Asked page by page while the viewer is open; the path is captured by value.
            viewer.set_recognised_text([this, path](int page) { return _recognised_text(path, page); });
            // The hit belongs to the last load's text search, so it is read before the reload
            // below replaces it. A document found by its name alone has no hit and opens without
            // the find bar being filled. This must come before exec(), which returns only when the
            // viewer is closed.
            if (const std::optional<FulltextHit> hit = m_level.text_hit(row->file_path); hit && show_text_place) {
                show_text_place(viewer, {hit->page, m_level.text_query()});
            }
            // Connected before exec() so that changes made while the viewer is open are passed on.
            // The viewer reports a path; the item's id is added here for the receivers.
            connect(&viewer, &PdfViewer::file_changed, this,
                    [this, item_id](const QString& path) { emit pdf_changed(item_id, path); });
            connect(&viewer, &PdfViewer::file_written, this,
                    [this, item_id](const QString& path) { emit pdf_written(item_id, path); });
            dialog::exec(viewer);
        }
        // The PDF may have been changed in the viewer, so the cards are built anew, with their
        // pictures and page counts.
        m_level.load_items();
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(row->file_path))) {
        message_box::warning(m_window, QStringLiteral("ファイルを開けません"),
                             QStringLiteral("このファイルを開くプログラムが見つかりません。\n\n%1")
                                 .arg(QDir::toNativeSeparators(row->file_path)));
    }
}

void ItemCommands::_handle_missing_file(const ItemRow& row)
{
    // The result is the index in the list of buttons: 0 points to the file's new place, 1 takes
    // the item off the desk, and anything else leaves all as it is.
    const int choice = message_box::choose_warning(
        m_window, QStringLiteral("元ファイルがありません"),
        QStringLiteral("ファイルが移動または削除されています。\n\n%1").arg(QDir::toNativeSeparators(row.file_path)),
        {QStringLiteral("場所を指定…"), QStringLiteral("デスクから外す"), QStringLiteral("キャンセル")});
    if (choice == 1) {
        // Only the catalogue row goes, and as a step of the history.
        m_level.history().record(QStringLiteral("項目の削除"), {{row.id}, {}}, [&] { m_db.delete_item(row.id); });
        m_level.load_items();
        _status(QStringLiteral("デスクから外しました"), 3000);
        return;
    }
    if (choice != 0) {
        return;
    }
    // The dialog starts in the nearest folder that still exists.
    QDir start = QFileInfo(row.file_path).dir();
    while (!start.exists() && start.cdUp()) {
    }
    const std::optional<QString> chosen
        = dialog::open_file_name(m_window, QStringLiteral("ファイルの場所を指定"), start.path(),
                                 QStringLiteral("対応ファイル (*.pdf *.png *.jpg *.jpeg *.bmp *.webp)"));
    // A folder, or a file that vanished while the dialog was open, is refused here.
    if (!chosen || chosen->isEmpty() || !QFileInfo(*chosen).isFile()) {
        return;
    }
    const QString path = resolved_document_path(*chosen);
    // A name that was only the file's name follows the file; one the user gave stays.
    const QString old_name = QFileInfo(row.file_path).fileName();
    // An item shown as "a.pdf" for the file a.pdf becomes "b.pdf" when linked to b.pdf; one the
    // user called "Contract" keeps that name.
    const QString name = row.display_name == old_name ? QFileInfo(path).fileName() : row.display_name;
    // The kept versions move only after the row has been relinked. If that fails, the row still
    // points to the old path and the versions must stay with it.
    if (!m_db.relink_document(row.id, path, name)) {
        return;
    }
    // The versions kept of the file follow it.
    version_store::follow_move(row.file_path, path);
    m_level.load_items();
    _select_and_show(row.id);
    _status(QStringLiteral("ファイルの場所を更新しました"), 3500);
    // `row` still holds the old path. Opening by id reads the row again and so finds the new one.
    open_item(row.id);
}

// Of several selected items only the one selected first is opened.
void ItemCommands::open_selected()
{
    const QList<DeskItem*> selected = m_level.selected_items();
    if (!selected.isEmpty()) {
        open_item(selected.first()->item_id);
    }
}

// ---- deleting and flags -----------------------------------------------------------

void ItemCommands::delete_selected()
{
    // The ids are gathered before the question and the change, as the item pointers do not survive
    // the reload.
    QList<qint64> ids;
    for (const DeskItem* item : m_level.selected_items()) {
        ids << item->item_id;
    }
    if (ids.isEmpty()) {
        return;
    }
    if (message_box::question(m_window, QStringLiteral("削除"),
                              QStringLiteral("選択項目をデスクから削除します。元ファイルは削除されません。"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes) {
        return;
    }
    bool kept_folder = false;
    {
        // The busy cursor lasts as long as this block, so it is gone before the message about kept
        // folders appears.
        const BusyCursor busy;
        // Deleted stacks release their members: the step holds them too.
        const DeskHistory::Scope scope{DeskHistory::with_stack_members(m_db, ids), {}};
        m_level.history().record(QStringLiteral("項目の削除"), scope, [&] {
            for (const qint64 id : std::as_const(ids)) {
                // Each row is read when its turn comes; one that no longer exists is skipped and
                // the rest go on.
                const std::optional<ItemRow> row = m_db.get_item(id);
                if (!row) {
                    continue;
                }
                if (row->item_type == TYPE_FOLDER) {
                    // The call must stand before the `||`. The other way round, the first folder
                    // that is kept would short-circuit the expression, and later empty folders
                    // would not be deleted.
                    kept_folder = !m_db.delete_empty_folder(id) || kept_folder;
                } else if (row->item_type == TYPE_STACK) {
                    // The members return to the level; they are not deleted.
                    m_db.unstack(id);
                } else {
                    m_db.delete_item(id);
                }
            }
        });
        m_level.load_items();
        m_navigation.load_desks(m_level.current_desk_id(), m_level.current_folder_id());
    }
    if (kept_folder) {
        message_box::information(m_window, QStringLiteral("削除しなかったフォルダー"),
                                 QStringLiteral("中身があるフォルダーは削除していません。"));
    }
}

// Sets or clears one flag on the whole selection as a single step. The name is passed on to the
// database as the field to update, so anything but these three is turned away first.
void ItemCommands::toggle_selected_flag(const QString& field_name)
{
    if (field_name != QLatin1String("favorite") && field_name != QLatin1String("important")
        && field_name != QLatin1String("unread")) {
        return;
    }
    const QList<ItemRow> rows = m_level.selected_rows();
    if (rows.isEmpty()) {
        return;
    }
    const auto flag = [&](const ItemRow& row) {
        if (field_name == QLatin1String("favorite")) {
            return row.favorite;
        }
        if (field_name == QLatin1String("important")) {
            return row.important;
        }
        // Only "unread" can get here, given the check at the top.
        return row.unread;
    };
    // The flag is cleared only when every row has it; a mixed selection is brought into line by
    // setting it. Flags 1, 0, 1 give the value 1 for all three rows, and 1, 1, 1 give 0. all_of is
    // also true for an empty list, but that case has returned above.
    const bool all_set = std::all_of(rows.cbegin(), rows.cend(), [&](const ItemRow& row) { return flag(row) != 0; });
    const int value = all_set ? 0 : 1;
    QList<qint64> ids;
    for (const ItemRow& row : rows) {
        ids << row.id;
    }
    // The value is fixed before the step starts, so all rows receive the same one rather than each
    // being flipped on its own.
    m_level.history().record(DeskHistory::flag_step_name(field_name), {ids, {}}, [&] {
        for (const qint64 id : std::as_const(ids)) {
            m_db.update_item(id, {{field_name, value}});
        }
    });
    m_level.load_items();
}
