// Main window: dock arrangement, window-layout memory, bringing the window on
// screen, and the close sequence.
#include "gui/mainwindow/main_window.h"

#include "gui/mainwindow/desk_level.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/ribbon_ui.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

// Restores the window's geometry and dock arrangement at start, keeps both usable while it is
// resized, and stores them on closing. An environment variable set to 1 bypasses the stored values
// and builds the default arrangement, which also serves when no state can be restored. Closing
// runs in a fixed order: panel edits, layout, workers, catalogue, so a refusal at the first step
// leaves the rest untouched.
bool MainWindow::safe_mode_requested()
{
    return qEnvironmentVariable(SAFE_MODE_VARIABLE).trimmed() == QLatin1String("1");
}

void MainWindow::_reset_dock_layout()
{
    for (QDockWidget* dock : _docks()) {
        // Docked before it leaves the layout: a removed dock ignores setFloating(false).
        dock->setFloating(false);
        removeDockWidget(dock);
        dock->show();
    }
    addDockWidget(Qt::LeftDockWidgetArea, m_navigation_dock);
    addDockWidget(Qt::LeftDockWidgetArea, m_tags_dock);
    // Each split needs its first dock already placed: tags goes below navigation, then background
    // below tags, giving one left column of three.
    splitDockWidget(m_navigation_dock, m_tags_dock, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, m_background_dock);
    splitDockWidget(m_tags_dock, m_background_dock, Qt::Vertical);
    addDockWidget(Qt::RightDockWidgetArea, m_property_dock);

    // These sizes are wishes that Qt fits to the room there is, so 360, 310 and 125 act as
    // proportions when the column is not 795 high.
    resizeDocks({m_navigation_dock, m_tags_dock, m_background_dock}, {360, 310, 125}, Qt::Vertical);
    resizeDocks({m_navigation_dock, m_property_dock}, {230, 245}, Qt::Horizontal);
    statusBar()->showMessage(QStringLiteral("ペインを初期配置へ戻しました"), 3000);
}

void MainWindow::_restore_window_layout()
{
    if (safe_mode_requested()) {
        // The stored layout is neither read nor erased here, but closeEvent() later writes the
        // current one over it as usual.
        _reset_dock_layout();
        resize(1400, 850);
        _ensure_window_on_screen();
        return;
    }

    const QByteArray geometry = m_settings.value(QLatin1String(GEOMETRY_KEY)).toByteArray();
    const QByteArray state = m_settings.value(QLatin1String(DOCK_STATE_KEY)).toByteArray();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
    bool restored = false;
    if (!state.isEmpty()) {
        // restoreState() also returns false when the stored version differs, so raising
        // DOCK_STATE_VERSION sends users with an older arrangement to the default one.
        restored = restoreState(state, DOCK_STATE_VERSION);
    }
    if (!restored) {
        _reset_dock_layout();
    }
    for (QDockWidget* dock : _docks()) {
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    }
    QTimer::singleShot(0, this, &MainWindow::_ensure_window_on_screen);
}

void MainWindow::_ensure_window_on_screen()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return;
    }
    const QRect frame = frameGeometry();
    for (const QScreen* screen : screens) {
        // Any overlap with one screen's usable area counts as on screen, so a window hanging
        // partly over an edge is not moved.
        if (screen->availableGeometry().intersects(frame)) {
            return;
        }
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return;
    }
    const QRect area = primary->availableGeometry();
    // The lower bound is applied first and the screen last, so the screen wins: on a 1366 wide
    // area, 900 becomes 1100 and 3000 becomes 1366, while a 1024 wide area gives 1024.
    const int new_width = std::min(std::max(width(), 1100), area.width());
    const int new_height = std::min(std::max(height(), 720), area.height());
    resize(new_width, new_height);
    move(area.center().x() - new_width / 2, area.center().y() - new_height / 2);
}

void MainWindow::_bind_dock_ribbon_actions()
{
    struct Binding {
        QDockWidget* dock;
        const char* text;
        const char* icon;
    };
    const Binding bindings[] = {
        {m_navigation_dock, "ナビ", "navigation"},
        {m_tags_dock, "タグ", "tags"},
        {m_background_dock, "背景", "background"},
        {m_property_dock, "文書情報", "info"},
    };
    for (const Binding& binding : bindings) {
        // This is the dock's own toggle, the same action the view menu shows, so ribbon and menu
        // cannot disagree about the tick.
        QAction* action = binding.dock->toggleViewAction();
        action->setToolTip(QStringLiteral("「%1」ペインの表示・非表示").arg(binding.dock->windowTitle()));
        m_panel_ribbon_group->add_existing_action(action, QString::fromUtf8(binding.text),
                                                QString::fromUtf8(binding.icon));
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again whenever a hidden window reappears; the flag keeps those from
    // throwing away the user's scroll position.
    if (!m_shown_before) {
        m_shown_before = true;
        m_level->show_top_left();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _fit_docks_to_window();
}

void MainWindow::_fit_docks_to_window()
{
    // The docks of each side area, by the first docked one shown there.
    QList<QDockWidget*> sides;
    for (const Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        for (QDockWidget* dock : _docks()) {
            if (dock->isVisible() && !dock->isFloating() && dockWidgetArea(dock) == area) {
                sides << dock;
                // One dock per side is enough, because docks stacked in a column share its width.
                break;
            }
        }
    }
    // The excess is what the central widget lacks of its share of the window width. Zero or less
    // means the desk has its share, and the docks are never widened here.
    const int excess = int(width() * DESK_SHARE) - centralWidget()->width();
    if (sides.isEmpty() || excess <= 0) {
        return;
    }
    // Each side gives up room in proportion to what it has above its minimum.
    QList<int> spare;
    int total_spare = 0;
    for (const QDockWidget* dock : std::as_const(sides)) {
        spare << std::max(0, dock->width() - dock->minimumSizeHint().width());
        total_spare += spare.last();
    }
    // Every side is at its minimum; going on would divide by zero.
    if (total_spare == 0) {
        return;
    }
    QList<int> widths;
    for (int i = 0; i < sides.size(); ++i) {
        // With an excess of 100 and spare widths of 150 and 50, the sides give 76 and 26. The
        // added 1 makes up for integer division rounding down, and the minimum with spare keeps a
        // side from going below its smallest width.
        const int given = std::min(spare[i], excess * spare[i] / total_spare + 1);
        widths << sides[i]->width() - given;
    }
    resizeDocks(sides, widths, Qt::Horizontal);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Panel edits that cannot be stored are given up only when the user says so.
    if (m_db.is_open() && !_store_panel_edits()
        && message_box::question(this, QStringLiteral("文書情報の変更"),
                                 QStringLiteral("文書情報の変更を保存できませんでした。\n"
                                                "保存せずに終了すると、この変更は失われます。終了しますか？"))
            != QMessageBox::Yes) {
        // Ignoring the event keeps the window open, with its layout unsaved and the workers still
        // running.
        event->ignore();
        return;
    }
    m_settings.setValue(QLatin1String(GEOMETRY_KEY), saveGeometry());
    m_settings.setValue(QLatin1String(DOCK_STATE_KEY), saveState(DOCK_STATE_VERSION));
    m_settings.sync();
    // The workers use m_db, so they go before it is closed.
    _stop_workers();
    m_db.close();
    QMainWindow::closeEvent(event);
}
