// Main window: the ribbon toolbar and its tabs.
#include "gui/mainwindow/main_window.h"

#include "gui/widgets/ribbon_ui.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {

// One entry of a ribbon group: a button for a command, or a control.
struct RibbonEntry {
    const char* tab;
    const char* group;
    const char* text; // button text, or the control's caption ("" for none)
    const char* icon; // nullptr: a control
    QKeySequence::StandardKey standard_key;
    const char* keys; // a shortcut in text form, when not a standard key
    const char* tool_tip;
    QAction* MainWindow::*action;
    void (*run)(MainWindow&);
    QWidget* (*control)(MainWindow&);
};

constexpr auto NO_KEY = QKeySequence::UnknownKey;

// The ribbon, tab by tab and group by group, in the order shown.
const RibbonEntry RIBBON_ENTRIES[] = {
    {"ホーム", "ファイル", "PDF・画像を追加", "add", QKeySequence::Open, nullptr, "PDF・画像をデスクへ追加",
     &MainWindow::import_action, [](MainWindow& w) { w.choose_files(); }, nullptr},
    {"ホーム", "ファイル", "開く", "open", NO_KEY, nullptr, nullptr, &MainWindow::open_action,
     [](MainWindow& w) { w.open_selected(); }, nullptr},
    {"ホーム", "ファイル", "新規フォルダー", "folder", NO_KEY, "Ctrl+Shift+N", nullptr, &MainWindow::new_folder_action,
     [](MainWindow& w) { w.create_folder(); }, nullptr},
    {"ホーム", "整理", "束ねる", "stack", NO_KEY, "Ctrl+G", nullptr, &MainWindow::stack_action,
     [](MainWindow& w) { w.create_stack(); }, nullptr},
    {"ホーム", "整理", "上の階層", "up", NO_KEY, "Alt+Up", nullptr, &MainWindow::go_up_action,
     [](MainWindow& w) { w.go_up(); }, nullptr},
    {"ホーム", "整理", "削除", "delete", QKeySequence::Delete, nullptr, nullptr, &MainWindow::delete_action,
     [](MainWindow& w) { w.delete_selected(); }, nullptr},
    {"ホーム", "現在位置", "", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr,
     [](MainWindow& w) -> QWidget* { return w.breadcrumb; }},
    {"表示", "配置", "等間隔に整列", "arrange", NO_KEY, nullptr, nullptr, &MainWindow::arrange_action,
     [](MainWindow& w) { w.arrange(); }, nullptr},
    {"表示", "配置", "縮小", "zoom_out", NO_KEY, nullptr, nullptr, &MainWindow::shrink_action,
     [](MainWindow& w) { w.resize_selected(1.0 / 1.15); }, nullptr},
    {"表示", "配置", "拡大", "zoom_in", NO_KEY, nullptr, nullptr, &MainWindow::grow_action,
     [](MainWindow& w) { w.resize_selected(1.15); }, nullptr},
    {"表示", "配置", "表示倍率", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr,
     [](MainWindow& w) -> QWidget* { return w.zoom_combo; }},
    {"表示", "ペイン", "初期配置", "layout", NO_KEY, nullptr, "ペインを初期配置へ戻す", &MainWindow::reset_layout_action,
     [](MainWindow& w) { w.reset_dock_layout(); }, nullptr},
    {"検索・絞り込み", "文書検索", "検索語", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr,
     [](MainWindow& w) -> QWidget* { return w.search_edit; }},
    {"検索・絞り込み", "文書検索", "絞り込み", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr,
     [](MainWindow& w) -> QWidget* { return w.filter_combo; }},
};

} // namespace

void MainWindow::_build_ribbon_tabs()
{
    QString tab_title;
    QString group_title;
    RibbonTab* tab = nullptr;
    RibbonGroup* group = nullptr;
    for (const RibbonEntry& entry : RIBBON_ENTRIES) {
        if (!tab || tab_title != QString::fromUtf8(entry.tab)) {
            tab_title = QString::fromUtf8(entry.tab);
            tab = ribbon->add_tab(tab_title);
            group = nullptr;
        }
        if (!group || group_title != QString::fromUtf8(entry.group)) {
            group_title = QString::fromUtf8(entry.group);
            group = tab->add_group(group_title);
            if (group_title == QStringLiteral("ペイン")) {
                panel_ribbon_group = group;
            }
        }
        if (!entry.icon) {
            group->add_widget(entry.control(*this), QString::fromUtf8(entry.text));
            continue;
        }
        const QKeySequence shortcut = entry.standard_key != NO_KEY ? QKeySequence(entry.standard_key)
            : entry.keys ? QKeySequence(QString::fromLatin1(entry.keys))
                         : QKeySequence();
        const auto run = entry.run;
        this->*entry.action = group->add_action(
            QString::fromUtf8(entry.text), QString::fromLatin1(entry.icon), this, [this, run] { run(*this); }, false,
            shortcut, entry.tool_tip ? QString::fromUtf8(entry.tool_tip) : QString());
    }
}

void MainWindow::_make_toolbar()
{
    _make_menu_bar();

    ribbon_toolbar = new QToolBar(QStringLiteral("リボンUI"), this);
    ribbon_toolbar->setObjectName(QStringLiteral("MainRibbonToolbar"));
    ribbon_toolbar->setMovable(false);
    ribbon_toolbar->setFloatable(false);
    ribbon_toolbar->setAllowedAreas(Qt::TopToolBarArea);
    ribbon_toolbar->setContentsMargins(0, 0, 0, 0);
    ribbon = new RibbonBar(ribbon_toolbar);
    ribbon->setMinimumWidth(800);
    ribbon_toolbar->addWidget(ribbon);
    addToolBar(Qt::TopToolBarArea, ribbon_toolbar);

    breadcrumb = new QLabel(QStringLiteral("  /  "), this);
    breadcrumb->setMinimumWidth(260);
    _build_ribbon_tabs();
    ribbon->set_current_tab(0);

    _save_action = new QAction(QStringLiteral("文書情報を保存"), this);
    _save_action->setShortcut(QKeySequence::Save);
    addAction(_save_action);
}

void MainWindow::set_ribbon_visible(bool visible)
{
    ribbon_toolbar->setVisible(visible);
}

void MainWindow::set_status_bar_visible(bool visible)
{
    statusBar()->setVisible(visible);
}
