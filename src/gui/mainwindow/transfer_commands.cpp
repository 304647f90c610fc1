/*
 * Works out which selected or clicked items a command applies to, offers desks and folders as
 * destinations, and carries out the move or copy through the catalogue. Selection comes from the
 * desk level and rows from the database; the resulting ids pass from the selection helpers through
 * a menu or a drag to the methods that change the catalogue. Moves ask for confirmation first,
 * while copies start at once. Changes run inside a step of the desk level's history, so that they
 * can be undone, and the status bar then reports how many items were affected.
 */
#include "gui/mainwindow/transfer_commands.h"

#include "gui/desk/items.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/navigation_panel.h"
#include "core/text_fold.h"
#include "gui/widgets/busy_cursor.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/message_boxes.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSet>
#include <QStatusBar>

#include <algorithm>

namespace {

bool is_document(const ItemRow& row)
{
    return row.item_type == QLatin1String("document");
}

// Goes by the file name's ending in either case, so "a.PDF" counts; the file itself is not opened.
bool is_pdf_document(const ItemRow& row)
{
    return is_document(row) && row.file_path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

} // namespace

// The window is the QObject parent and deletes this object; the catalogue, desk level and
// navigation panel are only referenced and must outlive its use.
TransferCommands::TransferCommands(Database& db, DeskLevel& level, NavigationPanel& navigation, QMainWindow* window)
    : QObject(window)
    , m_db(db)
    , m_level(level)
    , m_navigation(navigation)
    , m_window(window)
{
}

// Shared by the document and PDF variants, which differ only in the test a row must pass. A click
// inside the selection stands for the whole selection; a click outside it stands for that item
// alone.
QList<qint64> TransferCommands::_selected_ids_for_action(qint64 clicked_item_id, bool pdf_only) const
{
    const auto qualifies = [pdf_only](const ItemRow& row) { return pdf_only ? is_pdf_document(row) : is_document(row); };
    const QList<ItemRow> rows = m_level.selected_rows();
    const bool clicked_selected
        = std::any_of(rows.cbegin(), rows.cend(), [&](const ItemRow& row) { return row.id == clicked_item_id; });
    QList<qint64> ids;
    if (clicked_selected) {
        // Rows that fail the test are left out, even the clicked one: with PDFs 5 and 9 and a note
        // 6 selected, a click on 6 with pdf_only gives 5 and 9. The list can therefore be empty.
        for (const ItemRow& row : rows) {
            if (qualifies(row)) {
                ids << row.id;
            }
        }
        return ids;
    }
    // An unselected item is read from the catalogue, as it is not among the selected rows; an id
    // without a row gives an empty list.
    const std::optional<ItemRow> clicked = m_db.get_item(clicked_item_id);
    if (clicked && qualifies(*clicked)) {
        ids << clicked->id;
    }
    return ids;
}

QList<qint64> TransferCommands::selected_document_ids_for_action(qint64 clicked_item_id) const
{
    return _selected_ids_for_action(clicked_item_id, false);
}

QList<qint64> TransferCommands::selected_pdf_ids_for_desk_action(qint64 clicked_item_id) const
{
    return _selected_ids_for_action(clicked_item_id, true);
}

QList<qint64> TransferCommands::selected_pdf_ids() const
{
    QList<qint64> ids;
    for (const ItemRow& row : m_level.selected_rows()) {
        if (is_pdf_document(row)) {
            ids << row.id;
        }
    }
    return ids;
}

QList<DeskRow> TransferCommands::_other_desks() const
{
    QList<DeskRow> desks = m_db.list_desks();
    const std::optional<qint64> current = m_level.current_desk_id();
    // An empty optional equals no id, so every desk stays in the list while no desk is open.
    desks.removeIf([&](const DeskRow& desk) { return desk.id == current; });
    return desks;
}

QList<QPair<qint64, QString>> TransferCommands::folder_destination_paths(qint64 desk_id) const
{
    const QList<ItemRow> folders = m_db.list_folders(desk_id);
    // The map points into `folders`, which must stay alive and unchanged while paths are built.
    QHash<qint64, const ItemRow*> by_id;
    for (const ItemRow& folder : folders) {
        by_id.insert(folder.id, &folder);
    }
    struct Entry {
        qint64 id;
        QString path;
        QString folded;
    };
    QList<Entry> entries;
    for (const ItemRow& folder : folders) {
        // Up through folders of this desk, stopping at one seen before.
        QStringList names;
        QSet<qint64> visited;
        const ItemRow* at = &folder;
        // Names are put in front while climbing, so 見積 inside 案件 gives "案件 / 見積". A parent that is
        // not among this desk's folders ends the climb, and the visited set keeps a cycle of
        // parents from looping forever.
        while (at && !visited.contains(at->id)) {
            visited.insert(at->id);
            names.prepend(at->display_name);
            at = at->parent_folder_id ? by_id.value(*at->parent_folder_id) : nullptr;
        }
        const QString path = names.join(QStringLiteral(" / "));
        // The folded key is computed once per folder here instead of at each comparison of the
        // sort.
        entries.append({folder.id, path, fold_case(path)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.folded < b.folded; });
    QList<QPair<qint64, QString>> result;
    for (const Entry& entry : std::as_const(entries)) {
        result.append({entry.id, entry.path});
    }
    return result;
}

void TransferCommands::move_dragged_documents(qint64 source_item_id, qint64 target_desk_id,
                                              std::optional<qint64> target_folder_id)
{
    // The dragged card follows the same selection rule as a clicked one. With no documents to
    // move, or the desk gone, the drop ends without a question.
    const QList<qint64> ids = selected_document_ids_for_action(source_item_id);
    const std::optional<DeskRow> desk = m_db.get_desk(target_desk_id);
    if (ids.isEmpty() || !desk) {
        return;
    }
    QString label = QStringLiteral("%1 / デスク直下").arg(desk->name);
    if (target_folder_id) {
        // The folder's path is looked up only for the text shown in the question and the report;
        // the move itself uses the ids.
        for (const auto& [folder_id, path] : folder_destination_paths(target_desk_id)) {
            if (folder_id == *target_folder_id) {
                label = QStringLiteral("%1 / %2").arg(desk->name, path);
            }
        }
    }
    move_documents_to_location(ids, target_desk_id, target_folder_id, label);
}

// Adds one submenu per desk, the desk's top level first and its folders below. Nothing is
// connected here: the caller looks up the chosen action in the returned map to get its
// destination.
QHash<QAction*, MoveDestination> TransferCommands::populate_move_destination_menu(QMenu* menu,
                                                                                  const QList<qint64>& item_ids)
{
    Q_UNUSED(item_ids); // every place is offered, the items' own included
    QHash<QAction*, MoveDestination> destinations;
    for (const DeskRow& desk : m_db.list_desks()) {
        QMenu* desk_menu = menu->addMenu(desk.name);
        const QString top_label = QStringLiteral("%1 / デスク直下").arg(desk.name);
        destinations.insert(desk_menu->addAction(QStringLiteral("デスク直下")), {desk.id, std::nullopt, top_label});
        const QList<QPair<qint64, QString>> folders = folder_destination_paths(desk.id);
        if (!folders.isEmpty()) {
            desk_menu->addSeparator();
        }
        for (const auto& [folder_id, path] : folders) {
            QAction* entry = desk_menu->addAction(QStringLiteral("📁 %1").arg(path));
            // Both names are filled in by one call, so a "%2" in a desk's name stays as it is.
            destinations.insert(entry, {desk.id, folder_id, QStringLiteral("%1 / %2").arg(desk.name, path)});
        }
    }
    // The map is empty only when there are no desks, since each desk adds at least its top level.
    if (destinations.isEmpty()) {
        menu->addAction(QStringLiteral("移動先がありません"))->setEnabled(false);
    }
    return destinations;
}

int TransferCommands::move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                                 std::optional<qint64> target_folder_id,
                                                 const QString& destination_label)
{
    // Ids whose row is gone or is not a document are dropped first, so the question states the
    // number that will really be asked for.
    QList<qint64> documents;
    for (const qint64 id : item_ids) {
        const std::optional<ItemRow> row = m_db.get_item(id);
        if (row && is_document(*row)) {
            documents << id;
        }
    }
    if (documents.isEmpty()) {
        return 0;
    }
    QString label = destination_label;
    // The fallback text names the desk's top level, so a caller that gives a folder passes its own
    // label.
    if (label.isEmpty()) {
        const std::optional<DeskRow> desk = m_db.get_desk(target_desk_id);
        label = (desk ? desk->name : QStringLiteral("移動先")) + QStringLiteral(" / デスク直下");
    }
    if (message_box::question(m_window, QStringLiteral("文書を移動"),
                              QStringLiteral("%1件の文書を\n「%2」へ移動しますか？\n\n"
                                             "束に入っている文書は束から取り出されます。")
                                  .arg(documents.size())
                                  .arg(label))
        != QMessageBox::Yes) {
        return 0;
    }
    // Stays 0 when the desk has vanished, and the report then says so.
    int moved = 0;
    {
        // The busy cursor starts after the question is answered and ends with this block, before
        // the report.
        const BusyCursor busy;
        // A desk deleted since the destination was offered takes nothing: the
        // catalogue would place the documents on a desk that is not there.
        if (m_db.get_desk(target_desk_id)) {
            // The scope is gathered before the move, while the documents are still in the stacks
            // they will be taken out of.
            const DeskHistory::Scope scope{DeskHistory::with_own_stacks(m_db, documents), {}};
            m_level.history().record(QStringLiteral("文書の移動"), scope, [&] {
                moved = m_db.move_documents_to_location(documents, target_desk_id, target_folder_id);
            });
        }
        // Reloading happens even if nothing moved, so a desk deleted meanwhile also leaves the
        // navigation panel.
        m_level.load_items();
        m_navigation.load_desks(m_level.current_desk_id(), m_level.current_folder_id());
    }
    m_window->statusBar()->showMessage(QStringLiteral("%1件を「%2」へ移動しました").arg(moved).arg(label), 4500);
    return moved;
}

// Takes the ids as given, without the filtering by row that move_documents_to_location does; the
// desk is looked up first because the question needs its name.
void TransferCommands::move_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id)
{
    const std::optional<DeskRow> desk = m_db.get_desk(target_desk_id);
    if (!desk || item_ids.isEmpty()) {
        return;
    }
    if (message_box::question(m_window, QStringLiteral("PDFを別デスクへ移動"),
                              QStringLiteral("%1件のPDFを「%2」へ移動しますか？\n\n"
                                             "元のPDFファイル自体は移動しません。QuillFern上の配置先だけを変更します。")
                                  .arg(item_ids.size())
                                  .arg(desk->name))
        != QMessageBox::Yes) {
        return;
    }
    int moved = 0;
    // A stack left empty goes: the step holds it.
    const DeskHistory::Scope scope{DeskHistory::with_own_stacks(m_db, item_ids), {}};
    m_level.history().record(QStringLiteral("別のデスクへ移動"), scope,
                             [&] { moved = m_db.move_documents_to_desk(item_ids, desk->id); });
    m_level.load_items();
    m_window->statusBar()->showMessage(QStringLiteral("%1件を「%2」へ移動しました").arg(moved).arg(desk->name), 4000);
}

void TransferCommands::copy_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id)
{
    const std::optional<DeskRow> desk = m_db.get_desk(target_desk_id);
    if (!desk || item_ids.isEmpty()) {
        return;
    }
    // Only catalogue rows are made (the copies name the same files): the
    // step's undo takes those rows away again.
    QList<qint64> copies;
    // The new ids are returned to the history, which needs them to know the created rows, and are
    // also kept outside for the count in the report.
    m_level.history().record_creating(QStringLiteral("別のデスクへコピー"), {}, [&] {
        copies = m_db.copy_documents_to_desk(item_ids, desk->id);
        return copies;
    });
    // The copies lie on another desk: nothing here changes.
    m_window->statusBar()->showMessage(
        QStringLiteral("%1件を「%2」へコピーしました").arg(copies.size()).arg(desk->name), 4000);
}

// Clearing first lets the same menu be filled again whenever the selection or the desks change.
void TransferCommands::populate_transfer_menu(QMenu* menu, const QList<qint64>& pdf_ids, bool copy_mode)
{
    menu->clear();
    if (pdf_ids.isEmpty()) {
        menu->addAction(QStringLiteral("PDFを選択してください"))->setEnabled(false);
        return;
    }
    const QList<DeskRow> desks = _other_desks();
    if (desks.isEmpty()) {
        menu->addAction(copy_mode ? QStringLiteral("コピー先のデスクがありません")
                                  : QStringLiteral("移動先のデスクがありません"))
            ->setEnabled(false);
        return;
    }
    for (const DeskRow& desk : desks) {
        QAction* entry = menu->addAction(desk.name);
        // The id is copied because `desk` refers into a local list that is gone by the time the
        // entry is triggered.
        const qint64 desk_id = desk.id;
        // The ids as they were when the menu was built.
        connect(entry, &QAction::triggered, this, [this, pdf_ids, desk_id, copy_mode] {
            run_guarded(m_window, QStringLiteral("エラー"), [&] {
                if (copy_mode) {
                    copy_pdfs_to_desk(pdf_ids, desk_id);
                } else {
                    move_pdfs_to_desk(pdf_ids, desk_id);
                }
            });
        });
    }
}
