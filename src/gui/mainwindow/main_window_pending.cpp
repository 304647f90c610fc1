// Main window: slots the frame connects whose behaviour is not built yet.
// Each moves to its own concern file when that behaviour lands.
#include "gui/mainwindow/main_window.h"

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

void MainWindow::selection_changed() {}
