// Main window: the ribbon toolbar and its tabs.
#include "gui/mainwindow/main_window.h"

#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/placement.h"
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

// One entry of a ribbon group: a button for a command, or a control.
struct MainWindow::RibbonEntry {
    // Tab and group are compared with those of the previous entry only, so the entries of one tab,
    // and of one group within it, must stand next to each other. A stray entry further down would
    // open a second tab or group with the same title.
    const char* tab;
    const char* group;
    const char* text; // button text, or the control's caption ("" for none)
    // Decides how the rest of the entry is read: with an icon, action, name and run must be set;
    // without one, only text and control are used and control must be set.
    const char* icon; // nullptr: a control
    // Wins over keys unless it is NO_KEY.
    QKeySequence::StandardKey standard_key;
    const char* keys; // a shortcut in text form, when not a standard key
    const char* tool_tip;
    // A pointer to a member, not to an action: the table is static, and the window being built
    // stores its own QAction through it.
    QAction* MainWindow::*action;
    const char* name; // the action's object name
    // A plain function pointer, so a lambda in the table can capture nothing and gets the window
    // as its argument.
    void (*run)(MainWindow&);
    QWidget* (*control)(MainWindow&);
};

namespace {

constexpr auto NO_KEY = QKeySequence::UnknownKey;

} // namespace

// The ribbon, tab by tab and group by group, in the order shown.
const std::vector<MainWindow::RibbonEntry>& MainWindow::_ribbon_entries()
{
    using W = MainWindow;
    // Built once, on the first call. The lambdas read the window's members only when called:
    // control while the ribbon is built, run when the action is triggered. So m_breadcrumb,
    // m_level and its input widgets must exist before _build_ribbon_tabs, while m_item_commands
    // and m_navigation are first needed on a trigger.
    static const std::vector<RibbonEntry> entries = {
        {"ホーム", "ファイル", "PDF・画像を追加", "add", QKeySequence::Open, nullptr, "PDF・画像をデスクへ追加",
         &W::m_import_action, "import_action", [](W& w) { w.m_item_commands->choose_files(); }, nullptr},
        {"ホーム", "ファイル", "開く", "open", NO_KEY, nullptr, nullptr, &W::m_open_action, "open_action",
         [](W& w) { w.m_item_commands->open_selected(); }, nullptr},
        {"ホーム", "ファイル", "新規フォルダー", "folder", NO_KEY, "Ctrl+Shift+N", nullptr, &W::m_new_folder_action,
         "new_folder_action", [](W& w) { w.m_item_commands->create_folder(); }, nullptr},
        {"ホーム", "整理", "束ねる", "stack", NO_KEY, "Ctrl+G", nullptr, &W::m_stack_action, "stack_action",
         [](W& w) { w.m_item_commands->create_stack(); }, nullptr},
        {"ホーム", "整理", "上の階層", "up", NO_KEY, "Alt+Up", nullptr, &W::m_go_up_action, "go_up_action",
         [](W& w) { w.m_navigation->go_up(); }, nullptr},
        {"ホーム", "整理", "削除", "delete", QKeySequence::Delete, nullptr, nullptr, &W::m_delete_action,
         "delete_action", [](W& w) { w.m_item_commands->delete_selected(); }, nullptr},
        {"ホーム", "現在位置", "", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr, nullptr,
         [](W& w) -> QWidget* { return w.m_breadcrumb; }},
        {"表示", "配置", "等間隔に整列", "arrange", NO_KEY, nullptr, nullptr, &W::m_arrange_action, "arrange_action",
         [](W& w) { w.m_level->arrange_by(QStringLiteral("id")); }, nullptr},
        {"表示", "配置", "縮小", "zoom_out", QKeySequence::ZoomOut, nullptr, nullptr, &W::m_zoom_out_action,
         "zoom_out_action", [](W& w) { w.m_level->zoom_out(); }, nullptr},
        {"表示", "配置", "拡大", "zoom_in", QKeySequence::ZoomIn, nullptr, nullptr, &W::m_zoom_in_action,
         "zoom_in_action", [](W& w) { w.m_level->zoom_in(); }, nullptr},
        {"表示", "配置", "表示倍率", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr, nullptr,
         [](W& w) -> QWidget* { return w.m_level->zoom_combo; }},
        {"表示", "配置", "全体を表示", "fit_all", NO_KEY, nullptr, "この階層の項目をすべて表示", &W::m_fit_all_action,
         "fit_all_action", [](W& w) { placement::show_whole_level(*w.m_level); }, nullptr},
        {"表示", "ペイン", "初期配置", "layout", NO_KEY, nullptr, "ペインを初期配置へ戻す", &W::m_reset_layout_action,
         "reset_layout_action", [](W& w) { w._reset_dock_layout(); }, nullptr},
        {"検索・絞り込み", "文書検索", "検索語", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr, nullptr,
         [](W& w) -> QWidget* { return w.m_level->search_edit; }},
        {"検索・絞り込み", "文書検索", "検索範囲", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr, nullptr,
         [](W& w) -> QWidget* { return w.m_level->search_scope_combo; }},
        {"検索・絞り込み", "文書検索", "絞り込み", nullptr, NO_KEY, nullptr, nullptr, nullptr, nullptr, nullptr,
         [](W& w) -> QWidget* { return w.m_level->filter_combo; }},
    };
    return entries;
}

// Goes through the table once, remembering the tab and group opened last. The first entry opens
// both ホーム and ファイル, the fourth (束ねる) only the group 整理, and the eighth (等間隔に整列) the tab 表示 with
// its group 配置.
void MainWindow::_build_ribbon_tabs()
{
    QString tab_title;
    QString group_title;
    RibbonTab* tab = nullptr;
    RibbonGroup* group = nullptr;
    for (const RibbonEntry& entry : _ribbon_entries()) {
        if (!tab || tab_title != QString::fromUtf8(entry.tab)) {
            tab_title = QString::fromUtf8(entry.tab);
            tab = m_ribbon->add_tab(tab_title);
            // Without this, a new tab whose first group has the same title as the last group of
            // the old tab would put its entries into the old tab.
            group = nullptr;
        }
        if (!group || group_title != QString::fromUtf8(entry.group)) {
            group_title = QString::fromUtf8(entry.group);
            group = tab->add_group(group_title);
            // Found by its title, so renaming the group in the table without changing this text
            // would leave m_panel_ribbon_group unset.
            if (group_title == QStringLiteral("ペイン")) {
                m_panel_ribbon_group = group;
            }
        }
        // A control goes in as a finished widget: it gets no QAction, shortcut or object name
        // here, and the loop moves on before the action fields, which are null for it.
        if (!entry.icon) {
            group->add_widget(entry.control(*this), QString::fromUtf8(entry.text));
            continue;
        }
        // Standard key first, then the text form, else no shortcut: PDF・画像を追加 gets the platform's
        // Open key, 束ねる gets Ctrl+G and 開く gets an empty sequence.
        const QKeySequence shortcut = entry.standard_key != NO_KEY ? QKeySequence(entry.standard_key)
            : entry.keys ? QKeySequence(QString::fromLatin1(entry.keys))
                         : QKeySequence();
        // Copied so that the slot, which outlives the loop, captures the function pointer itself
        // and not the loop's reference.
        const auto run = entry.run;
        QAction* created = group->add_action(QString::fromUtf8(entry.text), QString::fromLatin1(entry.icon), this,
                                             _guarded_slot([this, run] { run(*this); }), false, shortcut,
                                             entry.tool_tip ? QString::fromUtf8(entry.tool_tip) : QString());
        created->setObjectName(QString::fromLatin1(entry.name));
        // Fills the member the entry names, such as m_open_action. Those members are not set by
        // this function before this point, and m_zoom_in_action is used right after the loop, so
        // its entry must stay in the table.
        this->*entry.action = created;
    }
    // Ctrl+= as well: the key that carries "+" without Shift on many layouts.
    m_zoom_in_action->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(QStringLiteral("Ctrl+="))});
}

void MainWindow::_make_toolbar()
{
    _make_menu_bar();

    m_ribbon_toolbar = new QToolBar(QStringLiteral("リボンUI"), this);
    // QMainWindow::saveState and restoreState identify a toolbar by its object name; a state saved
    // under another name would not apply to it.
    m_ribbon_toolbar->setObjectName(QStringLiteral("MainRibbonToolbar"));
    m_ribbon_toolbar->setMovable(false);
    m_ribbon_toolbar->setFloatable(false);
    m_ribbon_toolbar->setAllowedAreas(Qt::TopToolBarArea);
    m_ribbon_toolbar->setContentsMargins(0, 0, 0, 0);
    m_ribbon = new RibbonBar(m_ribbon_toolbar);
    m_ribbon->setMinimumWidth(800);
    m_ribbon_toolbar->addWidget(m_ribbon);
    addToolBar(Qt::TopToolBarArea, m_ribbon_toolbar);

    // Must be made before _build_ribbon_tabs, whose 現在位置 entry hands this label to the ribbon.
    m_breadcrumb = new QLabel(QStringLiteral("  /  "), this);
    m_breadcrumb->setObjectName(QStringLiteral("breadcrumb"));
    m_breadcrumb->setMinimumWidth(260);
    _build_ribbon_tabs();
    m_ribbon->set_current_tab(0);

    m_save_action = new QAction(QStringLiteral("文書情報を保存"), this);
    m_save_action->setObjectName(QStringLiteral("save_action"));
    m_save_action->setShortcut(QKeySequence::Save);
    // A shortcut works only while its action belongs to a widget. This action has no ribbon entry,
    // so it is added to the window itself.
    addAction(m_save_action);
}
