// Main window: the menu bar, its seven menus, and the rules that enable,
// tick and relabel commands and rebuild submenus when a menu opens.
#include "gui/mainwindow/main_window.h"

#include "core/config.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/transfer_commands.h"
#include "gui/widgets/error_boundary.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {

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
    enum Kind { Action, Shared, Separator, Submenu, DockActions };
    Kind kind;
    const char* text = nullptr;            // Action and Submenu
    const char* keys = nullptr;            // Action: shortcut in text form
    QAction* MainWindow::*action = nullptr; // Action: member to create; Shared: the ribbon's action
    void (*run)(MainWindow&) = nullptr;    // Action
    bool checkable = false;                // Action: checkable, ticked at start
    QMenu* MainWindow::*submenu = nullptr; // Submenu
};

struct MenuSpec {
    const char* title;
    QMenu* MainWindow::*menu;
    std::vector<MenuEntry> entries;
};

MenuEntry action(const char* text, const char* keys, QAction* MainWindow::*member, void (*run)(MainWindow&),
                 bool checkable = false)
{
    return {MenuEntry::Action, text, keys, member, run, checkable, nullptr};
}
MenuEntry shared(QAction* MainWindow::*member)
{
    return {MenuEntry::Shared, nullptr, nullptr, member, nullptr, false, nullptr};
}
MenuEntry separator()
{
    return {MenuEntry::Separator};
}
MenuEntry submenu(const char* text, QMenu* MainWindow::*member)
{
    return {MenuEntry::Submenu, text, nullptr, nullptr, nullptr, false, member};
}

// The menus, left to right, with their entries top to bottom.
std::vector<MenuSpec> menu_specs()
{
    using W = MainWindow;
    return {
        {"ファイル(&F)", &W::file_menu,
         {shared(&W::import_action), shared(&W::open_action), shared(&W::new_folder_action), separator(),
          action("QuillFernを終了(&X)", "Alt+F4", &W::exit_action, [](W& w) { w.close(); })}},
        {"編集(&E)", &W::edit_menu,
         {action("すべて選択(&A)", "Ctrl+A", &W::select_all_action, [](W& w) { w.select_all_items(); }),
          action("選択を解除", "Esc", &W::clear_selection_action, [](W& w) { w.clear_item_selection(); }),
          separator(),
          action("貼り付け(&P)", "Ctrl+V", &W::paste_action, [](W& w) { w.paste_files_at_center(); }),
          shared(&W::delete_action), separator(),
          action("名前の変更(&M)", "F2", &W::rename_action, [](W& w) { w.rename_selected_item(); }),
          action("プロパティ(&R)", "Ctrl+I", &W::properties_action, [](W& w) { w.show_selected_properties(); }),
          separator(), shared(&W::stack_action),
          action("束をばらす", "Ctrl+Shift+G", &W::unstack_action, [](W& w) { w.unstack_selected_items(); })}},
        {"表示(&V)", &W::view_menu,
         {action("リボンUI", nullptr, &W::ribbon_visible_action,
                 [](W& w) { w.set_ribbon_visible(w.ribbon_visible_action->isChecked()); }, true),
          action("ステータスバー", nullptr, &W::status_bar_action,
                 [](W& w) { w.set_status_bar_visible(w.status_bar_action->isChecked()); }, true),
          separator(), {MenuEntry::DockActions}, separator(), submenu("表示倍率", &W::zoom_menu),
          submenu("並べ替え・整列", &W::arrange_menu), separator(),
          action("表示を更新", "F5", &W::refresh_action, [](W& w) { w.load_items(); }),
          action("ペインを初期配置へ戻す", nullptr, &W::reset_layout_menu_action,
                 [](W& w) { w.reset_dock_layout(); })}},
        {"文書(&D)", &W::document_menu,
         {shared(&W::open_action), shared(&W::rename_action), shared(&W::properties_action), shared(&W::_save_action),
          separator(),
          action("お気に入りに追加", nullptr, &W::favorite_action,
                 [](W& w) { w.toggle_selected_flag(QStringLiteral("favorite")); }),
          action("重要に設定", nullptr, &W::important_action,
                 [](W& w) { w.toggle_selected_flag(QStringLiteral("important")); }),
          action("未読にする", nullptr, &W::unread_action,
                 [](W& w) { w.toggle_selected_flag(QStringLiteral("unread")); }),
          separator(), submenu("別のデスクへ移動", &W::move_to_desk_menu),
          submenu("別のデスクへコピー", &W::copy_to_desk_menu), separator(), shared(&W::delete_action)}},
        {"デスク(&K)", &W::desk_menu,
         {action("新しいデスク", nullptr, &W::new_desk_action, [](W& w) { w.add_desk(); }),
          action("デスク名を変更", nullptr, &W::rename_desk_action, [](W& w) { w.rename_desk(); }),
          action("現在のデスクを削除", nullptr, &W::delete_desk_action, [](W& w) { w.delete_desk(); }), separator(),
          shared(&W::new_folder_action), shared(&W::go_up_action), separator(),
          submenu("デスクを切り替え", &W::switch_desk_menu), submenu("デスク背景", &W::background_menu)}},
        {"ツール(&T)", &W::tools_menu,
         {action("検索欄へ移動", "Ctrl+F", &W::focus_search_action, [](W& w) { w.focus_search_box(); }),
          action("検索・絞り込みを解除", nullptr, &W::clear_search_action,
                 [](W& w) { w.clear_search_and_filters(); }),
          shared(&W::refresh_action)}},
        {"ヘルプ(&H)", &W::help_menu,
         {action("管理データフォルダーを開く", nullptr, &W::data_folder_action, [](W& w) { w.open_data_folder(); }),
          separator(), action("QuillFernについて", nullptr, &W::about_action, [](W& w) { w.show_about_dialog(); })}},
    };
}

const char* const ZOOM_ENTRIES[] = {"25%", "50%", "75%", "100%", "125%", "150%", "200%"};

struct ArrangeEntry {
    const char* text;
    const char* order;
};
const ArrangeEntry ARRANGE_ENTRIES[] = {{"名前順", "name"}, {"日付の古い順", "oldest"}, {"日付の新しい順", "newest"}};

} // namespace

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

void MainWindow::_make_menu_bar()
{
    menu_bar = new QMenuBar(this);
    menu_bar->setNativeMenuBar(false);
    menu_bar->setStyleSheet(QString::fromLatin1(MENU_BAR_STYLE_SHEET));
    setMenuBar(menu_bar);
}

void MainWindow::_make_desktop_menu_bar()
{
    menu_bar->clear();
    for (const MenuSpec& layout : menu_specs()) {
        QMenu* menu = menu_bar->addMenu(QString::fromUtf8(layout.title));
        this->*layout.menu = menu;
        for (const MenuEntry& entry : layout.entries) {
            switch (entry.kind) {
            case MenuEntry::Action: {
                const auto run = entry.run;
                QAction* created = _menu_action(QString::fromUtf8(entry.text), [this, run] { run(*this); },
                                                entry.keys ? QString::fromLatin1(entry.keys) : QString(),
                                                entry.checkable, entry.checkable);
                this->*entry.action = created;
                menu->addAction(created);
                break;
            }
            case MenuEntry::Shared:
                menu->addAction(this->*entry.action);
                break;
            case MenuEntry::Separator:
                menu->addSeparator();
                break;
            case MenuEntry::Submenu:
                this->*entry.submenu = menu->addMenu(QString::fromUtf8(entry.text));
                break;
            case MenuEntry::DockActions:
                for (QDockWidget* dock : {navigation_dock, property_dock, tags_dock, background_dock}) {
                    menu->addAction(dock->toggleViewAction());
                }
                break;
            }
        }
    }
    // Shortcuts work wherever the focus is in the window, also with the ribbon hidden.
    addActions({exit_action, select_all_action, clear_selection_action, paste_action, rename_action,
                properties_action, unstack_action, refresh_action, focus_search_action});
    for (QAction* ribbon_action : {import_action, open_action, new_folder_action, stack_action, go_up_action,
                                   delete_action}) {
        addAction(ribbon_action);
    }

    for (const char* zoom : ZOOM_ENTRIES) {
        const QString text = QString::fromUtf8(zoom);
        zoom_menu->addAction(_menu_action(text, [this, text] { zoom_combo->setCurrentText(text); }));
    }
    arrange_menu->addAction(arrange_action);
    arrange_menu->addSeparator();
    for (const ArrangeEntry& entry : ARRANGE_ENTRIES) {
        const QString order = QString::fromLatin1(entry.order);
        arrange_menu->addAction(_menu_action(QString::fromUtf8(entry.text), [this, order] { arrange_by(order); }));
    }

    for (QMenu* menu : {file_menu, edit_menu, view_menu}) {
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::update_menu_states);
    }
    connect(document_menu, &QMenu::aboutToShow, this, &MainWindow::update_document_menu);
    connect(desk_menu, &QMenu::aboutToShow, this, &MainWindow::update_desk_menu);
}

void MainWindow::update_menu_states()
{
    QList<ItemRow> rows;
    _guarded([&] { rows = m_level->selected_rows(); });
    int stacks = 0;
    int documents = 0;
    for (const ItemRow& row : std::as_const(rows)) {
        stacks += row.item_type == QLatin1String("stack");
        documents += row.item_type == QLatin1String("document");
    }
    const int count = int(rows.size());
    const bool can_stack = documents >= 2 || (stacks == 1 && documents >= 1);
    open_action->setEnabled(count >= 1);
    delete_action->setEnabled(count >= 1);
    rename_action->setEnabled(count == 1);
    properties_action->setEnabled(count == 1);
    _save_action->setEnabled(count == 1);
    stack_action->setEnabled(can_stack);
    unstack_action->setEnabled(stacks >= 1);
    clear_selection_action->setEnabled(count >= 1);
    ribbon_visible_action->setChecked(ribbon_toolbar->isVisibleTo(this));
    status_bar_action->setChecked(statusBar()->isVisibleTo(this));
}

void MainWindow::update_document_menu()
{
    update_menu_states();
    QList<ItemRow> rows;
    _guarded([&] { rows = m_level->selected_rows(); });
    const auto all = [&](int ItemRow::*flag) {
        return !rows.isEmpty()
            && std::all_of(rows.cbegin(), rows.cend(), [&](const ItemRow& row) { return row.*flag != 0; });
    };
    favorite_action->setText(all(&ItemRow::favorite) ? QStringLiteral("お気に入りを解除")
                                                     : QStringLiteral("お気に入りに追加"));
    important_action->setText(all(&ItemRow::important) ? QStringLiteral("重要を解除") : QStringLiteral("重要に設定"));
    unread_action->setText(all(&ItemRow::unread) ? QStringLiteral("既読にする") : QStringLiteral("未読にする"));
    for (QAction* flag_action : {favorite_action, important_action, unread_action}) {
        flag_action->setEnabled(!rows.isEmpty());
    }
    populate_transfer_menu(move_to_desk_menu, false);
    populate_transfer_menu(copy_to_desk_menu, true);
}

void MainWindow::update_desk_menu()
{
    switch_desk_menu->clear();
    background_menu->clear();
    QList<DeskRow> desks;
    _guarded([&] { desks = db.list_desks(); });
    for (const DeskRow& desk : std::as_const(desks)) {
        const qint64 desk_id = desk.id;
        QAction* entry = _menu_action(desk.name, [this, desk_id] { switch_to_desk(desk_id); }, {}, true,
                                      current_desk_id() == desk_id);
        entry->setParent(switch_desk_menu); // goes with the next clear()
        switch_desk_menu->addAction(entry);
    }
    const QString current_background = background_combo->currentData().toString();
    for (const config::Preset& preset : config::BACKGROUND_PRESETS) {
        const QString value = QString::fromUtf8(preset.value);
        QAction* entry = _menu_action(QString::fromUtf8(preset.label), [this, value] { set_background_value(value); },
                                      {}, true, value == current_background);
        entry->setParent(background_menu);
        background_menu->addAction(entry);
    }
}

void MainWindow::populate_transfer_menu(QMenu* menu, bool copy_mode)
{
    _guarded([&] { m_transfers->populate_transfer_menu(menu, m_transfers->selected_pdf_ids(), copy_mode); });
}
