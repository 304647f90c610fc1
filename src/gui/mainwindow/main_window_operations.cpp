// Main window: the operations of its concerns under the window's own names,
// each run inside the error boundary.
#include "gui/mainwindow/main_window.h"

#include "gui/desk/desk_view.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/context_menus.h"
#include "gui/mainwindow/pdf_commands.h"
#include "gui/mainwindow/property_panel.h"
#include "gui/mainwindow/transfer_commands.h"

#include <QDockWidget>
#include <QGraphicsView>
#include <QStatusBar>

// ---- state --------------------------------------------------------------------

std::optional<qint64> MainWindow::current_desk_id() const
{
    return m_level->current_desk_id();
}

std::optional<qint64> MainWindow::current_folder_id() const
{
    return m_level->current_folder_id();
}

QString MainWindow::active_tag() const
{
    return m_level->active_tag();
}

const QHash<qint64, DeskItem*>& MainWindow::items() const
{
    return m_level->items();
}

// ---- navigation -----------------------------------------------------------------

void MainWindow::load_desks(std::optional<qint64> select_id, std::optional<qint64> select_folder_id)
{
    _guarded([&] { m_navigation->load_desks(select_id, select_folder_id); });
}

void MainWindow::on_desk_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous);
    _guarded([&] { m_navigation->on_desk_changed(current); });
}

void MainWindow::add_desk()
{
    _guarded([&] { m_navigation->add_desk(); });
}

void MainWindow::rename_desk()
{
    _guarded([&] { m_navigation->rename_desk(); });
}

void MainWindow::rename_navigation_item()
{
    _guarded([&] { m_navigation->rename_navigation_item(); });
}

void MainWindow::delete_navigation_item()
{
    _guarded([&] { m_navigation->delete_navigation_item(); });
}

void MainWindow::delete_desk()
{
    _guarded([&] { m_navigation->delete_desk(); });
}

void MainWindow::change_background(int index)
{
    Q_UNUSED(index); // the chooser's current entry is read
    _guarded([&] { m_navigation->change_background(); });
}

void MainWindow::switch_to_desk(qint64 desk_id)
{
    _guarded([&] { m_navigation->switch_to_desk(desk_id); });
}

void MainWindow::set_background_value(const QString& value)
{
    _guarded([&] { m_navigation->set_background_value(value); });
}

void MainWindow::go_up()
{
    _guarded([&] { m_navigation->go_up(); });
}

void MainWindow::update_breadcrumb()
{
    _guarded([&] { m_navigation->update_breadcrumb(); });
}

// ---- the level ------------------------------------------------------------------

void MainWindow::load_items()
{
    _guarded([&] { m_level->load_items(); });
}

bool MainWindow::matches(const ItemRow& row) const
{
    return m_level->matches(row);
}

void MainWindow::refresh_tags()
{
    _guarded([&] { m_level->refresh_tags(); });
}

void MainWindow::on_tag_clicked(QListWidgetItem* item)
{
    _guarded([&] { m_level->on_tag_clicked(item); });
}

void MainWindow::clear_tag()
{
    _guarded([&] { m_level->clear_tag(); });
}

void MainWindow::clear_search_and_filters()
{
    _guarded([&] { m_level->clear_search_and_filters(); });
}

void MainWindow::focus_search_box()
{
    m_level->focus_search_box();
}

QList<DeskItem*> MainWindow::selected_items() const
{
    return m_level->selected_items();
}

void MainWindow::select_all_items()
{
    m_level->select_all_items();
}

void MainWindow::clear_item_selection()
{
    m_level->clear_item_selection();
}

void MainWindow::selection_changed()
{
    const QList<DeskItem*> selected = m_level->selected_items();
    if (!selected.isEmpty()) {
        show_properties(selected.last()->item_id);
    } else {
        _clear_properties();
    }
    _show_counts();
}

void MainWindow::_show_counts()
{
    statusBar()->showMessage(QStringLiteral("表示: %1件 / 選択: %2件")
                                 .arg(m_level->items().size())
                                 .arg(m_level->selected_items().size()));
}

void MainWindow::resize_selected(double factor)
{
    _guarded([&] { m_level->resize_selected(factor); });
}

void MainWindow::arrange()
{
    arrange_by(QStringLiteral("id"));
}

void MainWindow::arrange_by(const QString& order_name)
{
    _guarded([&] { m_level->arrange_by(order_name); });
}

void MainWindow::set_zoom(const QString& text)
{
    m_level->set_zoom(text);
}

void MainWindow::delete_selected()
{
    _guarded([&] { m_item_commands->delete_selected(); });
}

void MainWindow::toggle_selected_flag(const QString& field_name)
{
    _guarded([&] { m_item_commands->toggle_selected_flag(field_name); });
}

void MainWindow::rename_selected_item()
{
    const QList<DeskItem*> selected = m_level->selected_items();
    if (selected.size() == 1) {
        _show_properties_in_dock(selected.first()->item_id, true);
    }
}

void MainWindow::show_selected_properties()
{
    const QList<DeskItem*> selected = m_level->selected_items();
    if (selected.size() == 1) {
        _show_properties_in_dock(selected.first()->item_id, false);
    }
}

// ---- adding and opening ------------------------------------------------------------

void MainWindow::choose_files()
{
    _guarded([&] { m_item_commands->choose_files(); });
}

void MainWindow::add_files(const QStringList& paths, const QPointF& position)
{
    _guarded([&] { m_item_commands->add_files(paths, position); });
}

void MainWindow::paste_files_at_center()
{
    _guarded([&] { m_item_commands->paste_files_at_center(); });
}

void MainWindow::create_folder(bool checked, std::optional<QPointF> position)
{
    Q_UNUSED(checked); // the flag an action's trigger passes
    _guarded([&] { m_item_commands->create_folder(position); });
}

void MainWindow::create_stack()
{
    _guarded([&] { m_item_commands->create_stack(); });
}

void MainWindow::unstack_selected_items()
{
    _guarded([&] { m_item_commands->unstack_selected_items(); });
}

QString MainWindow::_quillfern_documents_folder()
{
    return PdfCommands::_quillfern_documents_folder();
}

QString MainWindow::_unique_merge_path(const QString& requested_name)
{
    return PdfCommands::_unique_merge_path(requested_name);
}

void MainWindow::handle_pdf_drop_merge(qint64 source_item_id, qint64 target_item_id)
{
    _guarded([&] { m_pdf_commands->handle_pdf_drop_merge(source_item_id, target_item_id); });
}

void MainWindow::handle_item_drop_to_folder(qint64 source_item_id, qint64 folder_item_id)
{
    _guarded([&] { m_item_commands->handle_item_drop_to_folder(source_item_id, folder_item_id); });
}

void MainWindow::handle_item_drop_to_stack(qint64 source_item_id, qint64 stack_item_id)
{
    _guarded([&] { m_item_commands->handle_item_drop_to_stack(source_item_id, stack_item_id); });
}

void MainWindow::add_files_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& position)
{
    _guarded([&] { m_item_commands->add_files_to_folder(paths, folder_item_id, position); });
}

void MainWindow::add_files_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& position)
{
    _guarded([&] { m_item_commands->add_files_to_stack(paths, stack_item_id, position); });
}

void MainWindow::open_item(qint64 item_id)
{
    _guarded([&] { m_item_commands->open_item(item_id); });
}

void MainWindow::refresh_updated_pdf(qint64 item_id, const QString& changed_path)
{
    _guarded([&] { m_pdf_commands->refresh_updated_pdf(item_id, changed_path); });
}

void MainWindow::open_selected()
{
    _guarded([&] { m_item_commands->open_selected(); });
}

// ---- moving and copying ------------------------------------------------------------

QList<qint64> MainWindow::selected_document_ids_for_action(qint64 clicked_item_id) const
{
    return m_transfers->selected_document_ids_for_action(clicked_item_id);
}

QList<qint64> MainWindow::selected_pdf_ids_for_desk_action(qint64 clicked_item_id) const
{
    return m_transfers->selected_pdf_ids_for_desk_action(clicked_item_id);
}

QList<QPair<qint64, QString>> MainWindow::folder_destination_paths(qint64 desk_id) const
{
    return m_transfers->folder_destination_paths(desk_id);
}

QHash<QAction*, MoveDestination> MainWindow::populate_move_destination_menu(QMenu* menu,
                                                                            const QList<qint64>& item_ids)
{
    QHash<QAction*, MoveDestination> destinations;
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

void MainWindow::move_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id)
{
    _guarded([&] { m_transfers->move_pdfs_to_desk(item_ids, target_desk_id); });
}

void MainWindow::copy_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id)
{
    _guarded([&] { m_transfers->copy_pdfs_to_desk(item_ids, target_desk_id); });
}

// ---- context menus -------------------------------------------------------------------

void MainWindow::show_desktop_menu(const QPoint& global_pos, const QPointF& scene_pos)
{
    _guarded([&] { m_context_menus->show_desktop_menu(global_pos, scene_pos); });
}

void MainWindow::show_item_menu(qint64 item_id, const QPoint& screen_pos)
{
    _guarded([&] { m_context_menus->show_item_menu(item_id, screen_pos); });
}

// ---- properties ------------------------------------------------------------------------

void MainWindow::_show_properties_in_dock(qint64 item_id, bool focus_name)
{
    property_dock->show();
    show_properties(item_id);
    if (focus_name) {
        property_panel->focus_name();
    }
}

void MainWindow::show_properties(qint64 item_id)
{
    _guarded([&] {
        const std::optional<ItemRow> row = db.get_item(item_id);
        if (!row) {
            return;
        }
        const bool document = row->item_type == QLatin1String("document");
        const bool stack = row->item_type == QLatin1String("stack");
        const ItemMetadata metadata = item_metadata(*row, stack ? db.stack_member_count(row->id) : 0);
        QPixmap preview;
        if (document) {
            // The desk's own picture of the file, as the thumbnail cache gives it.
            const DeskPicture picture = m_level->pictures().document_facts(row->file_path).picture;
            preview = picture.load ? picture.load() : QPixmap();
        }
        property_panel->set_item(*row, metadata, preview);
    });
}

void MainWindow::save_properties(qint64 item_id, const ItemPropertyFields& fields)
{
    _guarded([&] {
        db.update_item(item_id, fields.to_variant_map());
        const std::optional<ItemRow> row = db.get_item(item_id);
        // The item takes its new name, colour and flags without a reload.
        if (DeskItem* item = m_level->items().value(item_id); item && row) {
            item->refresh_from_row(*row);
        }
        show_properties(item_id);
        m_level->refresh_tags();
        view->viewport()->update();
        if (row && row->item_type == QLatin1String("folder")) {
            m_navigation->load_desks(current_desk_id(), current_folder_id());
        }
    });
}

void MainWindow::_clear_properties()
{
    property_panel->clear();
}
