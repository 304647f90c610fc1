// Main window: the ribbon toolbar and the menu bar.
#include "gui/mainwindow/main_window.h"

#include "gui/widgets/ribbon_ui.h"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {

// Builds the window's command surfaces in two steps. _make_toolbar() creates an empty menu bar and
// the ribbon with its tabs, and _make_desktop_menu_bar() then fills that bar, so it has to run
// second and needs the four docks to exist already. Menu entries are connected straight to window
// slots, and the two visibility slots take the tick of their entry as the new state.
const char* const MENU_BAR_STYLE_SHEET =
    "QMenuBar { background: #f3f3f3; border-bottom: 1px solid #aeb5bc; padding: 1px 4px; }\n"
    "QMenuBar::item { background: transparent; padding: 4px 10px; }\n"
    "QMenuBar::item:selected { background: #dbeaf7; border: 1px solid #91b9db; }\n"
    "QMenu { background: #f8f8f8; border: 1px solid #9ea6ad; padding: 3px; }\n"
    "QMenu::item { padding: 5px 30px 5px 24px; }\n"
    "QMenu::item:selected { background: #dbeaf7; }\n"
    "QMenu::separator { background: #c9cdd1; height: 1px; margin: 4px 8px; }\n";

} // namespace

void MainWindow::_make_toolbar()
{
    menu_bar = new QMenuBar(this);
    // A native menu bar is drawn by the platform outside the window and would not follow the style
    // sheet set next.
    menu_bar->setNativeMenuBar(false);
    menu_bar->setStyleSheet(QString::fromLatin1(MENU_BAR_STYLE_SHEET));
    setMenuBar(menu_bar);

    ribbon_toolbar = new QToolBar(QStringLiteral("リボンUI"), this);
    // QMainWindow finds toolbars by object name when it saves and restores its state, so changing
    // this name loses the toolbar's stored place.
    ribbon_toolbar->setObjectName(QStringLiteral("MainRibbonToolbar"));
    ribbon_toolbar->setMovable(false);
    ribbon_toolbar->setFloatable(false);
    ribbon_toolbar->setAllowedAreas(Qt::TopToolBarArea);
    ribbon_toolbar->setContentsMargins(0, 0, 0, 0);
    ribbon = new RibbonBar(ribbon_toolbar);
    ribbon->setMinimumWidth(800);
    ribbon_toolbar->addWidget(ribbon);
    addToolBar(Qt::TopToolBarArea, ribbon_toolbar);

    ribbon->add_tab(QStringLiteral("ホーム"));
    RibbonTab* view_tab = ribbon->add_tab(QStringLiteral("表示"));
    panel_ribbon_group = view_tab->add_group(QStringLiteral("ペイン"));
    reset_layout_action = panel_ribbon_group->add_action(QStringLiteral("初期配置"), QStringLiteral("layout"), this,
                                                         &MainWindow::reset_dock_layout, false, {},
                                                         QStringLiteral("ペインを初期配置へ戻す"));
    ribbon->add_tab(QStringLiteral("検索・絞り込み"));
    // Index 0 is the tab added first, ホーム.
    ribbon->set_current_tab(0);

    _save_action = new QAction(QStringLiteral("文書情報を保存"), this);
    _save_action->setShortcut(QKeySequence::Save);
    // The action is put in no menu or ribbon group here; adding it to the window is what makes its
    // shortcut work.
    addAction(_save_action);
}

void MainWindow::_make_desktop_menu_bar()
{
    // Emptying the bar first means a further call refills it instead of appending a second row of
    // menus.
    menu_bar->clear();

    file_menu = menu_bar->addMenu(QStringLiteral("ファイル(&F)"));
    exit_action = file_menu->addAction(QStringLiteral("QuillFernを終了(&X)"));
    exit_action->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    // Leaving by the menu takes the same path as the window's close button, so closeEvent() can
    // still refuse.
    connect(exit_action, &QAction::triggered, this, &QWidget::close);

    view_menu = menu_bar->addMenu(QStringLiteral("表示(&V)"));
    ribbon_visible_action = view_menu->addAction(QStringLiteral("リボンUI"));
    ribbon_visible_action->setCheckable(true);
    ribbon_visible_action->setChecked(true);
    // triggered() comes from the user's choice and not from setChecked(), and it carries the new
    // tick: unticking passes false and hides the ribbon.
    connect(ribbon_visible_action, &QAction::triggered, this, &MainWindow::set_ribbon_visible);
    status_bar_action = view_menu->addAction(QStringLiteral("ステータスバー"));
    status_bar_action->setCheckable(true);
    status_bar_action->setChecked(true);
    connect(status_bar_action, &QAction::triggered, this, &MainWindow::set_status_bar_visible);
    view_menu->addSeparator();
    for (QDockWidget* dock : {navigation_dock, property_dock, tags_dock, background_dock}) {
        // Each dock owns its toggle action and keeps the tick in step with its visibility, so no
        // slot is needed here.
        view_menu->addAction(dock->toggleViewAction());
    }
    view_menu->addSeparator();
    QAction* reset_action = view_menu->addAction(QStringLiteral("ペインを初期配置へ戻す"));
    connect(reset_action, &QAction::triggered, this, &MainWindow::reset_dock_layout);

    tools_menu = menu_bar->addMenu(QStringLiteral("ツール(&T)"));

    help_menu = menu_bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    QAction* data_folder_action = help_menu->addAction(QStringLiteral("管理データフォルダーを開く"));
    connect(data_folder_action, &QAction::triggered, this, &MainWindow::open_data_folder);
    help_menu->addSeparator();
    QAction* about_action = help_menu->addAction(QStringLiteral("QuillFernについて"));
    connect(about_action, &QAction::triggered, this, &MainWindow::show_about_dialog);
}

// The menu bar is not part of this toolbar, so the entry that brings the ribbon back stays within
// reach.
void MainWindow::set_ribbon_visible(bool visible)
{
    ribbon_toolbar->setVisible(visible);
}

void MainWindow::set_status_bar_visible(bool visible)
{
    statusBar()->setVisible(visible);
}
