// Main window: the selection shown in the status bar and the property panel
// (whose unsaved edits are stored before it shows anything else), and the
// stack dialog's moves, each run inside the error boundary.
#include "gui/mainwindow/main_window.h"

#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/property_panel.h"
#include "gui/mainwindow/transfer_commands.h"

#include <QDockWidget>
#include <QGraphicsView>
#include <QMenu>
#include <QStatusBar>

// ---- the selection ----------------------------------------------------------------

void MainWindow::_selection_changed()
{
    const QList<DeskItem*> selected = m_level->selected_items();
    if (!selected.isEmpty()) {
        _show_properties(selected.last()->item_id);
        // Not while the panel keeps edits it could not store.
        if (m_property_panel->item_id == selected.last()->item_id) {
            m_property_panel->set_selection_count(int(selected.size()));
        }
    } else {
        _clear_properties();
    }
    _show_counts();
    _update_menu_states();
}

void MainWindow::_show_counts()
{
    statusBar()->showMessage(QStringLiteral("表示: %1件 / 選択: %2件")
                                 .arg(m_level->items().size())
                                 .arg(m_level->selected_items().size()));
}

void MainWindow::_rename_selected_item()
{
    const QList<DeskItem*> selected = m_level->selected_items();
    if (selected.size() == 1) {
        _show_properties_in_dock(selected.first()->item_id, true);
    }
}

void MainWindow::_show_selected_properties()
{
    const QList<DeskItem*> selected = m_level->selected_items();
    if (selected.size() == 1) {
        _show_properties_in_dock(selected.first()->item_id, false);
    }
}

// ---- undo and redo -------------------------------------------------------------------

void MainWindow::_show_history_effect(const HistoryEffect& effect)
{
    const std::optional<qint64> desk = m_level->current_desk_id();
    const std::optional<qint64> folder = m_level->current_folder_id();
    const std::optional<ItemRow> folder_row = folder ? m_db.get_item(*folder) : std::nullopt;
    if (effect.restored_desk) {
        m_navigation->load_desks(effect.restored_desk, std::nullopt);
    } else if (desk && !m_db.get_desk(*desk)) {
        // The desk shown went away: the first desk is shown.
        m_navigation->load_desks();
    } else if (folder && (!folder_row || folder_row->desk_id != *desk)) {
        m_navigation->load_desks(desk, std::nullopt);
    } else if (effect.tree_changed) {
        m_navigation->load_desks(desk, folder);
    } else {
        m_level->load_items();
    }
    QList<qint64> shown;
    for (const ItemRow& row : effect.items) {
        shown << row.id;
    }
    m_level->select_items(shown);
}

// ---- the stack dialog's moves ----------------------------------------------------------

QHash<QAction*, MoveDestination> MainWindow::populate_move_destination_menu(QMenu* menu,
                                                                            const QList<qint64>& item_ids)
{
    QHash<QAction*, MoveDestination> destinations;
    if (is_read_only()) {
        QAction* refused = menu->addAction(QString::fromUtf8(READ_ONLY_LABEL));
        refused->setEnabled(false);
        refused->setToolTip(read_only_tip());
        return destinations;
    }
    _guarded([&] { destinations = m_transfers->populate_move_destination_menu(menu, item_ids); });
    return destinations;
}

int MainWindow::move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                           std::optional<qint64> target_folder_id, const QString& destination_label)
{
    int moved = 0;
    _guarded([&] {
        moved = m_transfers->move_documents_to_location(item_ids, target_desk_id, target_folder_id,
                                                        destination_label);
    });
    return moved;
}

// ---- properties ------------------------------------------------------------------------

void MainWindow::_show_properties_in_dock(qint64 item_id, bool focus_name)
{
    m_property_dock->show();
    _show_properties(item_id);
    if (focus_name) {
        m_property_panel->focus_name();
    }
}

// Unsaved panel edits are stored before the panel shows anything else.
void MainWindow::_show_properties(qint64 item_id)
{
    if (_store_panel_edits()) {
        _fill_properties(item_id);
    }
}

void MainWindow::_fill_properties(qint64 item_id)
{
    _guarded([&] {
        const std::optional<ItemRow> row = m_db.get_item(item_id);
        if (!row) {
            return;
        }
        const bool document = row->item_type == QLatin1String("document");
        const bool stack = row->item_type == QLatin1String("stack");
        ItemMetadata metadata = item_metadata(*row, stack ? m_db.stack_member_count(row->id) : 0);
        metadata.text = _text_note(*row);
        QPixmap preview;
        if (document) {
            // The desk's own picture of the file, as the thumbnail cache gives it.
            const DeskPicture picture = m_level->pictures().document_facts(row->file_path).picture;
            preview = picture.load ? picture.load() : QPixmap();
        }
        m_property_panel->set_item(*row, metadata, preview);
    });
}

std::optional<ItemRow> MainWindow::_store_properties(qint64 item_id, const ItemPropertyFields& fields)
{
    // A new name alone is a rename; anything else a change of properties.
    bool rename_only = false;
    if (const std::optional<ItemRow> stored = m_db.get_item(item_id)) {
        const ItemPropertyFields renamed{fields.display_name, stored->tags,     stored->memo,  stored->color_label,
                                         stored->favorite,    stored->important, stored->unread};
        rename_only = stored->display_name != fields.display_name && renamed == fields;
    }
    m_history->record(rename_only ? QStringLiteral("名前の変更") : QStringLiteral("プロパティの変更"),
                      {{item_id}, {}}, [&] { m_db.update_item(item_id, fields.to_variant_map()); });
    const std::optional<ItemRow> row = m_db.get_item(item_id);
    // The item takes its new name, colour and flags without a reload.
    if (DeskItem* item = m_level->items().value(item_id); item && row) {
        item->refresh_from_row(*row);
    }
    m_level->refresh_tags();
    m_view->viewport()->update();
    return row;
}

void MainWindow::_save_properties(qint64 item_id, const ItemPropertyFields& fields)
{
    _guarded([&] {
        const std::optional<ItemRow> row = _store_properties(item_id, fields);
        _fill_properties(item_id);
        if (row && row->item_type == QLatin1String("folder")) {
            m_navigation->load_desks(m_level->current_desk_id(), m_level->current_folder_id());
        }
    });
}

bool MainWindow::_store_panel_edits()
{
    if (!m_property_panel->has_unsaved_edits()) {
        return true;
    }
    const qint64 item_id = *m_property_panel->item_id;
    const ItemPropertyFields fields = m_property_panel->fields();
    return _guarded([&] {
        const std::optional<ItemRow> row = _store_properties(item_id, fields);
        // The tree shows a folder's new name; the level is left as it is, as
        // this runs while the panel changes over or the level reloads.
        if (row && row->item_type == QLatin1String("folder")) {
            m_navigation->rebuild_tree();
        }
    });
}

void MainWindow::_clear_properties()
{
    if (_store_panel_edits()) {
        m_property_panel->clear();
    }
}
