// Main window: the menu bar, its seven menus, and the rules that enable,
// tick and relabel commands and rebuild submenus when a menu opens.
#include "gui/mainwindow/main_window.h"

#include "core/config.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/transfer_commands.h"
#include "gui/widgets/error_boundary.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QUndoStack>

namespace {

// Builds the menu bar from a table and keeps its entries in step with the desk. _make_menu_bar()
// creates the bar, and _make_desktop_menu_bar() walks _menu_specs(), creating actions or reusing
// existing ones and storing them in the window's members. Afterwards the aboutToShow signals lead
// to the update methods, which set states and labels from the selection and refill the desk
// submenus. Those that enable writing commands end that step with _hold_read_only(), so a
// read-only catalogue keeps the last word.
const char* const MENU_BAR_STYLE_SHEET =
    "QMenuBar { background: #f3f3f3; border-bottom: 1px solid #aeb5bc; padding: 1px 4px; }\n"
    "QMenuBar::item { background: transparent; padding: 4px 10px; }\n"
    "QMenuBar::item:selected { background: #dbeaf7; border: 1px solid #91b9db; }\n"
    "QMenu { background: #f8f8f8; border: 1px solid #9ea6ad; padding: 3px; }\n"
    "QMenu::item { padding: 5px 30px 5px 24px; }\n"
    "QMenu::item:selected { background: #dbeaf7; }\n"
    "QMenu::separator { background: #c9cdd1; height: 1px; margin: 4px 8px; }\n";

// One line of a menu.
struct MenuEntry {
    // Action makes a new QAction, Shared shows one that a member already holds, and DockActions
    // stands for the toggles of the four docks.
    enum Kind { Action, Shared, Separator, Submenu, DockActions };
    Kind kind;
    const char* text = nullptr;            // Action and Submenu
    const char* keys = nullptr;            // Action: shortcut in text form
    // A pointer to member rather than a QAction*, because the table is built while many of these
    // members are still unset; the address is looked up when the entry is handled.
    QAction* MainWindow::*action = nullptr; // Action: member to create; Shared: the ribbon's action
    const char* name = nullptr;            // Action and Submenu: the object name
    // A plain function pointer takes lambdas without captures only, which is why the window comes
    // in as an argument.
    void (*run)(MainWindow&) = nullptr;    // Action
    bool checkable = false;                // Action: checkable, ticked at start
    QMenu* MainWindow::*submenu = nullptr; // Submenu
};

// Null keys mean no shortcut. A checkable entry also starts ticked, as the builder passes the same
// flag for both.
MenuEntry action(const char* text, const char* keys, QAction* MainWindow::*member, const char* name,
                 void (*run)(MainWindow&), bool checkable = false)
{
    return {MenuEntry::Action, text, keys, member, name, run, checkable, nullptr};
}
// The member must be set by the time this entry is reached, either by the code that made the
// ribbon or by an Action entry earlier in the table.
MenuEntry shared(QAction* MainWindow::*member)
{
    return {MenuEntry::Shared, nullptr, nullptr, member, nullptr, nullptr, false, nullptr};
}
MenuEntry separator()
{
    return {MenuEntry::Separator};
}
MenuEntry submenu(const char* text, QMenu* MainWindow::*member, const char* name)
{
    return {MenuEntry::Submenu, text, nullptr, nullptr, name, nullptr, false, member};
}

} // namespace

// The menu is created by the builder, which writes it to the member named here; later code such as
// the aboutToShow connections relies on that.
struct MainWindow::MenuSpec {
    const char* title;
    QMenu* MainWindow::*menu;
    const char* name; // the menu's object name
    std::vector<MenuEntry> entries;
};

// The menus, left to right, with their entries top to bottom.
std::vector<MainWindow::MenuSpec> MainWindow::_menu_specs()
{
    using W = MainWindow;
    // The order is also the order of creation. 編集 makes m_rename_action and m_properties_action,
    // which 文書 shares, and 表示 makes m_refresh_action, which ツール shares; moving a sharing menu
    // ahead of the making one would read a member not yet set. The two resize factors are
    // reciprocals, so one step smaller and one larger multiply to 1.
    return {
        {"ファイル(&F)", &W::m_file_menu, "file_menu",
         {shared(&W::m_import_action), shared(&W::m_open_action), shared(&W::m_new_folder_action), separator(),
          action("QuillFernを終了(&X)", "Alt+F4", &W::m_exit_action, "exit_action", [](W& w) { w.close(); })}},
        {"編集(&E)", &W::m_edit_menu, "edit_menu",
         // A step dropped from the history changes the stack without a signal.
         {action("元に戻す", "Ctrl+Z", &W::m_undo_action, "undo_action",
                 [](W& w) {
                     w.m_history->undo();
                     w._update_history_actions();
                 }),
          action("やり直し", "Ctrl+Y", &W::m_redo_action, "redo_action",
                 [](W& w) {
                     w.m_history->redo();
                     w._update_history_actions();
                 }),
          separator(),
          action("すべて選択(&A)", "Ctrl+A", &W::m_select_all_action, "select_all_action",
                 [](W& w) { w.m_level->select_all_items(); }),
          action("選択を解除", "Esc", &W::m_clear_selection_action, "clear_selection_action",
                 [](W& w) { w.m_level->clear_item_selection(); }),
          separator(),
          action("貼り付け(&P)", "Ctrl+V", &W::m_paste_action, "paste_action",
                 [](W& w) { w.m_item_commands->paste_files_at_center(); }),
          shared(&W::m_delete_action), separator(),
          action("名前の変更(&M)", "F2", &W::m_rename_action, "rename_action", [](W& w) { w._rename_selected_item(); }),
          action("プロパティ(&R)", "Ctrl+I", &W::m_properties_action, "properties_action",
                 [](W& w) { w._show_selected_properties(); }),
          separator(), shared(&W::m_stack_action),
          action("束をばらす", "Ctrl+Shift+G", &W::m_unstack_action, "unstack_action",
                 [](W& w) { w.m_item_commands->unstack_selected_items(); }),
          separator(),
          action("選択項目を小さく", nullptr, &W::m_shrink_action, "shrink_action",
                 [](W& w) { w.m_level->resize_selected(1.0 / 1.15); }),
          action("選択項目を大きく", nullptr, &W::m_grow_action, "grow_action",
                 [](W& w) { w.m_level->resize_selected(1.15); })}},
        {"表示(&V)", &W::m_view_menu, "view_menu",
         {action("リボンUI", nullptr, &W::m_ribbon_visible_action, "ribbon_visible_action",
                 [](W& w) { w.m_ribbon_toolbar->setVisible(w.m_ribbon_visible_action->isChecked()); }, true),
          action("ステータスバー", nullptr, &W::m_status_bar_action, "status_bar_action",
                 [](W& w) { w.statusBar()->setVisible(w.m_status_bar_action->isChecked()); }, true),
          separator(), {MenuEntry::DockActions}, separator(), shared(&W::m_zoom_in_action),
          shared(&W::m_zoom_out_action), submenu("表示倍率", &W::m_zoom_menu, "zoom_menu"),
          shared(&W::m_fit_all_action),
          submenu("並べ替え・整列", &W::m_arrange_menu, "arrange_menu"), separator(),
          action("表示を更新", "F5", &W::m_refresh_action, "refresh_action", [](W& w) { w.m_level->load_items(); }),
          action("ペインを初期配置へ戻す", nullptr, &W::m_reset_layout_menu_action, "reset_layout_menu_action",
                 [](W& w) { w._reset_dock_layout(); })}},
        {"文書(&D)", &W::m_document_menu, "document_menu",
         {shared(&W::m_open_action), shared(&W::m_rename_action), shared(&W::m_properties_action),
          shared(&W::m_save_action), separator(),
          action("お気に入りに追加", nullptr, &W::m_favorite_action, "favorite_action",
                 [](W& w) { w.m_item_commands->toggle_selected_flag(QStringLiteral("favorite")); }),
          action("重要に設定", nullptr, &W::m_important_action, "important_action",
                 [](W& w) { w.m_item_commands->toggle_selected_flag(QStringLiteral("important")); }),
          action("未読にする", nullptr, &W::m_unread_action, "unread_action",
                 [](W& w) { w.m_item_commands->toggle_selected_flag(QStringLiteral("unread")); }),
          separator(), submenu("別のデスクへ移動", &W::m_move_to_desk_menu, "move_to_desk_menu"),
          submenu("別のデスクへコピー", &W::m_copy_to_desk_menu, "copy_to_desk_menu"), separator(),
          shared(&W::m_delete_action)}},
        {"デスク(&K)", &W::m_desk_menu, "desk_menu",
         {action("新しいデスク", nullptr, &W::m_new_desk_action, "new_desk_action", [](W& w) { w.m_navigation->add_desk(); }),
          action("デスク名を変更", nullptr, &W::m_rename_desk_action, "rename_desk_action",
                 [](W& w) { w.m_navigation->rename_desk(); }),
          action("現在のデスクを削除", nullptr, &W::m_delete_desk_action, "delete_desk_action",
                 [](W& w) { w.m_navigation->delete_desk(); }), separator(),
          shared(&W::m_new_folder_action), shared(&W::m_go_up_action), separator(),
          submenu("デスクを切り替え", &W::m_switch_desk_menu, "switch_desk_menu"),
          submenu("デスク背景", &W::m_background_menu, "background_menu")}},
        {"ツール(&T)", &W::m_tools_menu, "tools_menu",
         {action("検索欄へ移動", "Ctrl+F", &W::m_focus_search_action, "focus_search_action",
                 [](W& w) { w.m_level->focus_search_box(); }),
          action("検索・絞り込みを解除", nullptr, &W::m_clear_search_action, "clear_search_action",
                 [](W& w) { w.m_level->clear_search_and_filters(); }),
          shared(&W::m_refresh_action)}},
        {"ヘルプ(&H)", &W::m_help_menu, "help_menu",
         {action("管理データフォルダーを開く", nullptr, &W::m_data_folder_action, "data_folder_action",
                 [](W& w) { w._open_data_folder(); }),
          separator(), action("QuillFernについて", nullptr, &W::m_about_action, "about_action",
                              [](W& w) { w._show_about_dialog(); })}},
    };
}

namespace {

// Each text goes unchanged to zoom_combo->setCurrentText(), so it has to be written the way the
// combo box writes it.
const char* const ZOOM_ENTRIES[] = {"25%", "50%", "75%", "100%", "125%", "150%", "200%"};

// The text is what the user reads; the order is the key handed to DeskLevel::arrange_by() and must
// be one it knows.
struct ArrangeEntry {
    const char* text;
    const char* order;
};
const ArrangeEntry ARRANGE_ENTRIES[] = {{"名前順", "name"}, {"日付の古い順", "oldest"}, {"日付の新しい順", "newest"}};

} // namespace

// The slot is copied into the connection and runs later inside _guarded(), so callers must capture
// their local values by copy. The window is the parent at first; an entry that is rebuilt often
// needs another one, as in _update_desk_menu().
QAction* MainWindow::_menu_action(const QString& text, const std::function<void()>& slot, const QString& shortcut,
                                  bool checkable, bool checked)
{
    auto* created = new QAction(text, this);
    created->setCheckable(checkable);
    created->setChecked(checked);
    if (!shortcut.isEmpty()) {
        created->setShortcut(QKeySequence(shortcut));
    }
    connect(created, &QAction::triggered, this, [this, slot] { _guarded(slot); });
    return created;
}

// Turning the native bar off keeps it inside the window, where the style sheet applies. It stays
// empty until _make_desktop_menu_bar() fills it.
void MainWindow::_make_menu_bar()
{
    m_menu_bar = new QMenuBar(this);
    m_menu_bar->setNativeMenuBar(false);
    m_menu_bar->setStyleSheet(QString::fromLatin1(MENU_BAR_STYLE_SHEET));
    setMenuBar(m_menu_bar);
}

// Needs the bar, the ribbon's actions, the docks, the history and the desk level in place, because
// shared entries and connections use them directly. It has to run before _enter_read_only(), which
// dereferences the actions and submenus made here.
void MainWindow::_make_desktop_menu_bar()
{
    m_menu_bar->clear();
    for (const MenuSpec& layout : _menu_specs()) {
        QMenu* menu = m_menu_bar->addMenu(QString::fromUtf8(layout.title));
        menu->setObjectName(QString::fromLatin1(layout.name));
        this->*layout.menu = menu;
        for (const MenuEntry& entry : layout.entries) {
            switch (entry.kind) {
            case MenuEntry::Action: {
                // The table is a temporary that dies after the loop, so the function pointer is
                // copied out for the lambda instead of a reference to the entry.
                const auto run = entry.run;
                QAction* created = _menu_action(QString::fromUtf8(entry.text), [this, run] { run(*this); },
                                                entry.keys ? QString::fromLatin1(entry.keys) : QString(),
                                                entry.checkable, entry.checkable);
                created->setObjectName(QString::fromLatin1(entry.name));
                this->*entry.action = created;
                menu->addAction(created);
                break;
            }
            case MenuEntry::Shared:
                // One QAction in several places: enabling or relabelling it once shows in the
                // ribbon and in each menu that holds it.
                menu->addAction(this->*entry.action);
                break;
            case MenuEntry::Separator:
                menu->addSeparator();
                break;
            case MenuEntry::Submenu:
                // The submenu is empty here. Zoom and arrange are filled further down, the others
                // each time their parent menu opens.
                this->*entry.submenu = menu->addMenu(QString::fromUtf8(entry.text));
                (this->*entry.submenu)->setObjectName(QString::fromLatin1(entry.name));
                break;
            case MenuEntry::DockActions:
                for (QDockWidget* dock : {m_navigation_dock, m_property_dock, m_tags_dock, m_background_dock}) {
                    menu->addAction(dock->toggleViewAction());
                }
                break;
            }
        }
    }
    // setShortcuts() replaces the shortcut from the table, so Ctrl+Y has to be named again beside
    // Ctrl+Shift+Z.
    m_redo_action->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    const QUndoStack* history = m_history->stack();
    // Going from step 3 to step 2 can leave both undo and redo possible, so the two can-signals
    // stay silent; the index change is what renews the step names then.
    connect(history, &QUndoStack::indexChanged, this, &MainWindow::_update_history_actions);
    connect(history, &QUndoStack::canUndoChanged, this, &MainWindow::_update_history_actions);
    connect(history, &QUndoStack::canRedoChanged, this, &MainWindow::_update_history_actions);
    _update_history_actions();
    // Shortcuts work wherever the focus is in the window, also with the ribbon hidden.
    addActions({m_undo_action, m_redo_action, m_exit_action, m_select_all_action, m_clear_selection_action,
                m_paste_action, m_rename_action, m_properties_action, m_unstack_action, m_refresh_action,
                m_focus_search_action});
    for (QAction* ribbon_action : {m_import_action, m_open_action, m_new_folder_action, m_stack_action, m_go_up_action,
                                   m_delete_action, m_zoom_out_action, m_zoom_in_action}) {
        addAction(ribbon_action);
    }

    for (const char* zoom : ZOOM_ENTRIES) {
        const QString text = QString::fromUtf8(zoom);
        m_zoom_menu->addAction(_menu_action(text, [this, text] { m_level->zoom_combo->setCurrentText(text); }));
    }
    m_arrange_menu->addAction(m_arrange_action);
    m_arrange_menu->addSeparator();
    for (const ArrangeEntry& entry : ARRANGE_ENTRIES) {
        const QString order = QString::fromLatin1(entry.order);
        QAction* arrange = _menu_action(QString::fromUtf8(entry.text), [this, order] { m_level->arrange_by(order); });
        m_arrange_menu->addAction(arrange);
        // Appended without _writing_command(), so the entry stays enabled for now;
        // _enter_read_only() goes through the whole list and gives it its tip.
        m_writing_actions << arrange;
    }

    for (QMenu* menu : {m_file_menu, m_edit_menu, m_view_menu}) {
        // aboutToShow comes before the menu is drawn, so the user sees the states already brought
        // up to date.
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::_update_menu_states);
    }
    connect(m_document_menu, &QMenu::aboutToShow, this, &MainWindow::_update_document_menu);
    connect(m_desk_menu, &QMenu::aboutToShow, this, &MainWindow::_update_desk_menu);
}

void MainWindow::_update_menu_states()
{
    // The desk items carry their rows' types: every selection change counts
    // without asking the catalogue.
    const QList<DeskItem*> selected = m_level->selected_items();
    int stacks = 0;
    int documents = 0;
    for (const DeskItem* item : selected) {
        // The comparison adds 1 or 0. Items of other types, such as folders, count in the
        // selection's size alone.
        stacks += item->item_type == QLatin1String("stack");
        documents += item->item_type == QLatin1String("document");
    }
    const int count = int(selected.size());
    // Two documents make a stack, and one stack takes in one or more documents. One stack alone,
    // or two stacks with one document, gives false; two stacks with two documents gives true
    // through the first condition.
    const bool can_stack = documents >= 2 || (stacks == 1 && documents >= 1);
    m_open_action->setEnabled(count >= 1);
    m_delete_action->setEnabled(count >= 1);
    m_rename_action->setEnabled(count == 1);
    m_properties_action->setEnabled(count == 1);
    m_save_action->setEnabled(count == 1);
    m_stack_action->setEnabled(can_stack);
    m_unstack_action->setEnabled(stacks >= 1);
    m_clear_selection_action->setEnabled(count >= 1);
    m_shrink_action->setEnabled(count >= 1);
    m_grow_action->setEnabled(count >= 1);
    // Without a current folder the desk is at its top level and there is nothing above to go to.
    m_go_up_action->setEnabled(m_level->current_folder_id().has_value());
    // isVisibleTo() asks whether the ribbon would show if the window did. isVisible() would be
    // false for as long as the window itself is hidden and would clear the tick wrongly.
    m_ribbon_visible_action->setChecked(m_ribbon_toolbar->isVisibleTo(this));
    m_status_bar_action->setChecked(statusBar()->isVisibleTo(this));
    // Has to come last: the lines above enable deleting, renaming and other writing commands by
    // selection alone.
    _hold_read_only();
}

// Runs on the stack's signals and after each undo or redo from the menu, and sets state and label
// together so they cannot drift apart.
void MainWindow::_update_history_actions()
{
    const QUndoStack* history = m_history->stack();
    const auto show = [](QAction* action, const QString& label, bool can, const QString& step) {
        action->setEnabled(can);
        // A possible step named X gives "元に戻す: X". When nothing can be undone, or the step has no
        // text, the bare label returns, so no old step name is left behind.
        action->setText(can && !step.isEmpty() ? label + QStringLiteral(": ") + step : label);
    };
    show(m_undo_action, QStringLiteral("元に戻す"), history->canUndo(), history->undoText());
    show(m_redo_action, QStringLiteral("やり直し"), history->canRedo(), history->redoText());
}

// The limits are the desk level's own; asking it for both directions keeps the buttons right at
// either end of the zoom range.
void MainWindow::_update_zoom_actions()
{
    m_zoom_in_action->setEnabled(m_level->can_zoom_in());
    m_zoom_out_action->setEnabled(m_level->can_zoom_out());
}

// The shared commands come first through _update_menu_states(), then the flag entries, which need
// full rows from the catalogue rather than the types the desk items carry.
void MainWindow::_update_document_menu()
{
    _update_menu_states();
    QList<ItemRow> rows;
    // If the read does not complete, rows stays empty: the flag entries are then disabled and show
    // their "set" labels.
    _guarded([&] { rows = m_level->selected_rows(); });
    const auto all = [&](int ItemRow::*flag) {
        // std::all_of is true for an empty range, so the empty selection is ruled out first. With
        // three rows of which two are favourites the result is false, and the label offers to add.
        return !rows.isEmpty()
            && std::all_of(rows.cbegin(), rows.cend(), [&](const ItemRow& row) { return row.*flag != 0; });
    };
    m_favorite_action->setText(all(&ItemRow::favorite) ? QStringLiteral("お気に入りを解除")
                                                     : QStringLiteral("お気に入りに追加"));
    m_important_action->setText(all(&ItemRow::important) ? QStringLiteral("重要を解除") : QStringLiteral("重要に設定"));
    m_unread_action->setText(all(&ItemRow::unread) ? QStringLiteral("既読にする") : QStringLiteral("未読にする"));
    for (QAction* flag_action : {m_favorite_action, m_important_action, m_unread_action}) {
        flag_action->setEnabled(!rows.isEmpty());
    }
    // Needed a second time, because the loop above has just enabled the flag commands after
    // _update_menu_states() applied its own hold.
    _hold_read_only();
    _guarded([&] {
        // Moving and copying are filled under separate guards, so trouble with one submenu does
        // not keep the other from being filled. The last argument tells them apart: false moves,
        // true copies.
        m_transfers->populate_transfer_menu(m_move_to_desk_menu, m_transfers->selected_pdf_ids(), false);
    });
    _guarded([&] { m_transfers->populate_transfer_menu(m_copy_to_desk_menu, m_transfers->selected_pdf_ids(), true); });
}

void MainWindow::_update_desk_menu()
{
    // QMenu::clear() deletes just the actions the menu owns. That is why the entries below are
    // given to their submenu; left with the window, a full set would pile up at each opening.
    m_switch_desk_menu->clear();
    m_background_menu->clear();
    QList<DeskRow> desks;
    _guarded([&] { desks = m_db.list_desks(); });
    for (const DeskRow& desk : std::as_const(desks)) {
        // The id is copied for the lambda, since the list of desks is gone by the time the entry
        // is chosen.
        const qint64 desk_id = desk.id;
        QAction* entry = _menu_action(desk.name, [this, desk_id] { m_navigation->switch_to_desk(desk_id); }, {}, true,
                                      m_level->current_desk_id() == desk_id);
        entry->setParent(m_switch_desk_menu); // goes with the next clear()
        m_switch_desk_menu->addAction(entry);
    }
    // The tick follows the combo box, not a fresh read of the catalogue. If its value matches no
    // preset, no entry is ticked.
    const QString current_background = m_background_combo->currentData().toString();
    for (const config::Preset& preset : config::BACKGROUND_PRESETS) {
        const QString value = QString::fromUtf8(preset.value);
        QAction* entry = _menu_action(QString::fromUtf8(preset.label),
                                      [this, value] { m_navigation->set_background_value(value); }, {}, true,
                                      value == current_background);
        entry->setParent(m_background_menu);
        m_background_menu->addAction(entry);
    }
}
