// Main window: slots the frame connects whose behaviour is not built yet.
// Each moves to its own concern file when that behaviour lands.
#include "gui/mainwindow/main_window.h"

void MainWindow::add_files(const QStringList& paths, const QPointF& scene_pos)
{
    // Q_UNUSED silences the unused-parameter warning and has no effect at run time, so the names
    // can stay in the signature.
    Q_UNUSED(paths);
    Q_UNUSED(scene_pos);
}

void MainWindow::add_files_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& scene_pos)
{
    Q_UNUSED(paths);
    Q_UNUSED(stack_item_id);
    Q_UNUSED(scene_pos);
}

void MainWindow::add_files_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& scene_pos)
{
    Q_UNUSED(paths);
    Q_UNUSED(folder_item_id);
    Q_UNUSED(scene_pos);
}

void MainWindow::show_desktop_menu(const QPoint& global_pos, const QPointF& scene_pos)
{
    Q_UNUSED(global_pos);
    Q_UNUSED(scene_pos);
}

// Not to be confused with NavigationPanel::load_desks, which _show_history_effect and
// _save_properties call through m_navigation to fill the tree.
void MainWindow::load_desks() {}

void MainWindow::on_desk_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(current);
    Q_UNUSED(previous);
}

void MainWindow::add_desk() {}

void MainWindow::rename_navigation_item() {}

void MainWindow::delete_navigation_item() {}

void MainWindow::change_background(int index)
{
    Q_UNUSED(index);
}

void MainWindow::on_tag_clicked(QListWidgetItem* item)
{
    Q_UNUSED(item);
}

void MainWindow::clear_tag() {}

// Differs by its missing underscore from _selection_changed, which updates the property panel, the
// counts in the status bar and the menu states.
void MainWindow::selection_changed() {}
