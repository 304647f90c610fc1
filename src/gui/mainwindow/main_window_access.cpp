// Main window: files handed in from outside (the command line, a later start)
// and the read-only catalogue (its mark in the status bar and the writing
// commands it disables).
#include "gui/mainwindow/main_window.h"

#include "core/config.h"
#include "gui/desk/desk_view.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/property_panel.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

// Files from outside pass a filter for existing, supported files and go to the item commands; a
// read-only catalogue answers with its reason instead. The read-only half works through the shared
// list m_writing_actions: _writing_command() adds to it, _enter_read_only() switches off what it
// holds, and _hold_read_only() does so again after menu rules have set enabled states.
// _enter_read_only() dereferences the actions, menus and panels, so they have to exist before it
// runs.
void MainWindow::add_outside_files(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile() && config::is_supported_file(path)) {
            files << QFileInfo(path).absoluteFilePath();
        }
    }
    if (files.isEmpty()) {
        return;
    }
    if (is_read_only()) {
        statusBar()->showMessage(read_only_tip(), 5000);
        return;
    }
    _guarded([&] { m_item_commands->add_files_to_free_slots(files); });
}

void MainWindow::bring_to_front()
{
    // A maximised window comes back maximised.
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    // Showing comes before raising and activating, because a hidden window cannot take the focus.
    show();
    raise();
    activateWindow();
}

QString MainWindow::read_only_tip() const
{
    return m_db.read_only_reason();
}

void MainWindow::_writing_command(QAction* action)
{
    // The action is listed even while the catalogue is writable. A second registration is
    // harmless, as the loops over the list just disable again.
    m_writing_actions << action;
    if (is_read_only()) {
        action->setEnabled(false);
        action->setToolTip(read_only_tip());
        action->setStatusTip(read_only_tip());
    }
}

void MainWindow::_enter_read_only()
{
    if (!is_read_only()) {
        return;
    }
    const QString tip = read_only_tip();
    auto* mark = new QLabel(QString::fromUtf8(READ_ONLY_LABEL), this);
    mark->setObjectName(QStringLiteral("read_only_label"));
    mark->setToolTip(tip);
    mark->setStyleSheet(QStringLiteral("QLabel { color: #8a1c1c; font-weight: bold; padding: 0 8px; }"));
    statusBar()->addPermanentWidget(mark);

    for (QAction* action : {m_import_action, m_new_folder_action, m_stack_action, m_delete_action, m_arrange_action,
                            m_shrink_action, m_grow_action, m_save_action, m_paste_action, m_rename_action,
                            m_unstack_action, m_favorite_action, m_important_action, m_unread_action,
                            m_new_desk_action, m_rename_desk_action, m_delete_desk_action}) {
        _writing_command(action);
    }
    for (QMenu* menu : {m_move_to_desk_menu, m_copy_to_desk_menu, m_background_menu}) {
        // A disabled menuAction() greys the submenu's line in its parent menu, so the submenu
        // cannot be opened from there.
        _writing_command(menu->menuAction());
    }
    // The arrange menu's own entries were registered as they were made.
    for (QAction* action : std::as_const(m_writing_actions)) {
        // This pass also reaches actions that were appended to the list directly, without
        // _writing_command() and so without a tip.
        action->setEnabled(false);
        action->setToolTip(tip);
        action->setStatusTip(tip);
    }
    QList<QWidget*> controls = m_navigation_buttons;
    controls << m_background_combo;
    for (QWidget* control : std::as_const(controls)) {
        control->setEnabled(false);
        control->setToolTip(tip);
    }
    m_property_panel->set_read_only(tip);
    // Nothing can be dropped in from outside.
    m_view->setAcceptDrops(false);
}

// Call this after any code that enables commands by selection: one selected item would otherwise
// switch deleting back on. The tips from _enter_read_only() stay in place, so the enabled state is
// enough.
void MainWindow::_hold_read_only()
{
    if (!is_read_only()) {
        return;
    }
    for (QAction* action : std::as_const(m_writing_actions)) {
        action->setEnabled(false);
    }
}
