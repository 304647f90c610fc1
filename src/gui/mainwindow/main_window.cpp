// Main window: construction, docks, left panel, data folder and about box.
#include "gui/mainwindow/main_window.h"

#include "core/config.h"
#include "core/fulltext_indexer.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h" // desk_view.h holds a QPointer<DeskItem>
#include "gui/mainwindow/context_menus.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/pdf_commands.h"
#include "gui/mainwindow/property_panel.h"
#include "gui/mainwindow/recognition_commands.h"
#include "gui/mainwindow/transfer_commands.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/message_boxes.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A dock's content: minimum width 165, margins 6 on every side.
QWidget* dock_container(QWidget* parent, QVBoxLayout** layout)
{
    // The parent owns the container, and the container owns the layout handed back through the
    // pointer, so the caller frees neither.
    auto* container = new QWidget(parent);
    container->setMinimumWidth(165);
    *layout = new QVBoxLayout(container);
    (*layout)->setContentsMargins(6, 6, 6, 6);
    return container;
}

QPushButton* narrow_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(0);
    return button;
}

} // namespace

// The order of the steps matters. The scene, view, history and level come first, then the toolbar
// and docks create the widgets, and _wire_concerns hands those widgets to the command classes. The
// desks are loaded only after the signals are connected, so that the first load already reaches
// the breadcrumb and the menus.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_db(config::DB_PATH(), Database::WhenUnwritable::OpenReadOnly)
    , m_settings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore"))
{
    // The two-argument arg() fills both places in one pass, so a percent sign inside the name is
    // not taken for a place marker.
    setWindowTitle(QStringLiteral("%1 %2").arg(QString::fromUtf8(config::APP_NAME),
                                               QString::fromUtf8(config::APP_VERSION)));
    // A starting size only: _restore_window_layout runs further down and can replace it.
    resize(1500, 900);

    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks
                   | QMainWindow::GroupedDragging);
    // Gives all four corners to the side areas, so the left and right docks run the full height
    // and a dock at the top or bottom fits between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    m_scene = new QGraphicsScene(this);
    m_view = new DeskView(m_scene, this);
    m_view->setObjectName(QStringLiteral("desk_view"));
    setCentralWidget(m_view);
    // The history belongs to the window: every desk step of this window goes there.
    m_history = new DeskHistory(m_db, this);
    // Takes the history by reference, so the history has to be created first.
    m_level = new DeskLevel(m_db, *m_history, m_scene, m_view, this);

    // Comes before the docks because _build_property_dock rewires m_save_action, which must exist
    // by then.
    _make_toolbar();
    _build_left_panel();
    _build_property_dock();
    // Needs the widgets of the two dock builders above: the desk tree, the tag list, the
    // background chooser and the property panel.
    _wire_concerns();
    _make_desktop_menu_bar();
    _bind_dock_ribbon_actions();
    // QMainWindow creates its status bar on the first call. Made here, it is in place when the
    // layout is restored, and a message shown then can be read back below.
    statusBar();
    // Runs after the docks are built and named, since Qt restores a saved dock state by matching
    // object names of docks that exist.
    _restore_window_layout();

    connect(m_view, &DeskView::files_dropped, this, [this](const QStringList& paths, const QPointF& position) {
        _guarded([&] { m_item_commands->add_files(paths, position); });
    });
    connect(m_view, &DeskView::files_dropped_to_stack, this,
            [this](const QStringList& paths, qint64 stack_item_id, const QPointF& position) {
                _guarded([&] { m_item_commands->add_files_to_stack(paths, stack_item_id, position); });
            });
    connect(m_view, &DeskView::files_dropped_to_folder, this,
            [this](const QStringList& paths, qint64 folder_item_id, const QPointF& position) {
                _guarded([&] { m_item_commands->add_files_to_folder(paths, folder_item_id, position); });
            });
    connect(m_view, &DeskView::empty_context_requested, this,
            [this](const QPoint& global_pos, const QPointF& scene_pos) {
                _guarded([&] { m_context_menus->show_desktop_menu(global_pos, scene_pos); });
            });
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &MainWindow::_selection_changed);
    // The first level's counts would hide the note that the layout was reset.
    const QString layout_message = statusBar()->currentMessage();
    _enter_read_only();
    _guarded([&] { m_navigation->load_desks(); });
    // Both also run as slots of the level's signals. Calling them here sets a correct starting
    // state even when loading the desks failed, because _guarded returns in that case instead of
    // throwing.
    _update_menu_states();
    _update_zoom_actions();
    if (!layout_message.isEmpty()) {
        statusBar()->showMessage(layout_message, 3000);
    }
    // A message with a time-out leaves the bar empty when it ends: the counts come back.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        // The counts are themselves a message, so showing them emits this signal again. That text
        // is not empty, and the test ends the round there.
        if (message.isEmpty()) {
            _show_counts();
        }
    });
    _start_fulltext();
}

// Each object takes references to ones made before it: the item commands need the navigation, the
// PDF commands need the item commands, and the context menus need the item commands and the
// transfers. Moving a line up would dereference a pointer that is still null. The connections
// follow once all five exist.
void MainWindow::_wire_concerns()
{
    m_level->set_tag_list(m_tag_list);
    m_navigation = new NavigationPanel(m_db, *m_level, m_view, m_desk_list, m_background_combo, m_breadcrumb, this);
    m_item_commands = new ItemCommands(m_db, *m_level, *m_navigation, this);
    m_pdf_commands = new PdfCommands(m_db, *m_level, *m_item_commands, this);
    m_transfers = new TransferCommands(m_db, *m_level, *m_navigation, this);
    m_context_menus = new ContextMenus(m_db, *m_level, *m_item_commands, *m_transfers, this);

    // Slots run in the order they were connected, so on each load the breadcrumb is updated before
    // the menu states.
    connect(m_level, &DeskLevel::loaded, this, _guarded_slot([this] { m_navigation->update_breadcrumb(); }));
    // A new level, search, tag or filter: the commands follow what is shown.
    connect(m_level, &DeskLevel::loaded, this, &MainWindow::_update_menu_states);
    connect(m_level, &DeskLevel::zoom_changed, this, &MainWindow::_update_zoom_actions);
    m_level->set_settings(&m_settings);
    connect(m_level, &DeskLevel::cleared, this, &MainWindow::_clear_properties);
    connect(m_level, &DeskLevel::tag_suggestions_changed, m_property_panel, &PropertyPanel::set_tag_suggestions);
    // Gestures of desk items arrive from the event loop, after their handlers.
    connect(m_level, &DeskLevel::item_opened, this, [this](qint64 item_id) {
        // The double-click's release has not reached the desk yet: a dialog
        // opened now takes it, and the card would keep holding the mouse.
        if (QGraphicsItem* grabber = m_scene->mouseGrabberItem()) {
            grabber->ungrabMouse();
        }
        _guarded([&] { m_item_commands->open_item(item_id); });
    });
    connect(m_level, &DeskLevel::item_context_requested, this, [this](qint64 item_id, const QPoint& screen_pos) {
        _guarded([&] { m_context_menus->show_item_menu(item_id, screen_pos); });
    });
    connect(m_level, &DeskLevel::item_dropped_on_folder, this, [this](qint64 source_id, qint64 folder_id) {
        _guarded([&] { m_item_commands->handle_item_drop_to_folder(source_id, folder_id); });
    });
    connect(m_level, &DeskLevel::item_dropped_on_stack, this, [this](qint64 source_id, qint64 stack_id) {
        _guarded([&] { m_item_commands->handle_item_drop_to_stack(source_id, stack_id); });
    });
    connect(m_level, &DeskLevel::item_dropped_on_document, this, [this](qint64 source_id, qint64 target_id) {
        _guarded([&] { m_pdf_commands->handle_pdf_drop_merge(source_id, target_id); });
    });
    connect(m_level, &DeskLevel::item_released_outside_view, this, [this](qint64 source_id, const QPoint& at) {
        _guarded([&] {
            // A release over a point that stands for no desk or folder gives no destination, and
            // the drag then moves nothing.
            if (const std::optional<MoveDestination> place = m_navigation->destination_at(at)) {
                m_transfers->move_dragged_documents(source_id, place->desk_id, place->folder_id);
            }
        });
    });
    connect(m_item_commands, &ItemCommands::properties_wanted, this, &MainWindow::_show_properties);
    // Two outcomes of the viewer are kept apart: a file written in place refreshes the item that
    // is there, while a new file, in the next connection, goes to catalogue_beside with the id of
    // the item it came from.
    connect(m_item_commands, &ItemCommands::pdf_changed, this, [this](qint64 item_id, const QString& path) {
        _guarded([&] { m_pdf_commands->refresh_updated_pdf(item_id, path); });
    });
    connect(m_item_commands, &ItemCommands::pdf_written, this, [this](qint64 item_id, const QString& path) {
        _guarded([&] { m_pdf_commands->catalogue_beside(item_id, path); });
    });
    connect(m_pdf_commands, &PdfCommands::properties_wanted, this, &MainWindow::_show_properties);
    // Ctrl+Z with edits in the panel undoes them: they are stored as a step first.
    connect(m_history, &DeskHistory::about_to_step, this, [this] {
        // Shown as stored, the panel has nothing left to store when the step reloads the level.
        if (m_property_panel->has_unsaved_edits() && _store_panel_edits()) {
            // Reached only when storing succeeded; after a failure the panel keeps the edits. The
            // id is read without a test, which relies on unsaved edits existing only while an item
            // is shown.
            _fill_properties(*m_property_panel->item_id);
        }
    });
    connect(m_history, &DeskHistory::applied, this, [this](const HistoryEffect& effect) {
        _guarded([&] { _show_history_effect(effect); });
    });
    // Six seconds, after which the bar falls empty and the constructor's messageChanged slot
    // brings the counts back.
    connect(m_history, &DeskHistory::dropped, this,
            [this](const QString& message) { statusBar()->showMessage(message, 6000); });
    connect(m_context_menus, &ContextMenus::properties_wanted, this, &MainWindow::_show_properties_in_dock);
    connect(m_context_menus, &ContextMenus::versions_wanted, this,
            [this](qint64 item_id) { _guarded([&] { m_pdf_commands->show_versions(item_id); }); });
    _wire_recognition();
}

// The work has finished when this returns, which is why callers may pass lambdas that capture
// their locals and arguments by reference.
bool MainWindow::_guarded(const std::function<void()>& work)
{
    return run_guarded(this, QStringLiteral("エラー"), work);
}

// Unlike _guarded, this only wraps the work for later. The function is moved into the returned
// lambda, and what callers pass may capture `this` but no local by reference, as those are gone
// when the signal fires.
std::function<void()> MainWindow::_guarded_slot(std::function<void()> work)
{
    return [this, work = std::move(work)] { _guarded(work); };
}

// The values are matched to the struct's fields by position, so a field added or moved there needs
// the same change here. The references need a fully built window; the last two are plain pointers
// and can be null.
MainWindow::Concerns MainWindow::concerns()
{
    return {m_db,          m_settings,  *m_level,          *m_navigation, *m_item_commands,
            *m_pdf_commands, *m_transfers, *m_context_menus, *m_history,    m_indexer.get(),
            m_recognition.get()};
}

// The body runs while every member is still alive. After it the members go in reverse order of
// declaration, the workers' owners before the catalogue, and the child objects last, in the base
// class.
MainWindow::~MainWindow()
{
    // The scene goes with the window's children and would report its items'
    // selection going away to a window half taken down.
    m_scene->blockSignals(true);
    // An emptied message would call _show_counts, which must not run while the window is being
    // taken down.
    statusBar()->blockSignals(true);
    // Done here, while the catalogue and the widgets that the workers report to still exist.
    _stop_workers();
}

QList<QDockWidget*> MainWindow::_docks() const
{
    return {m_navigation_dock, m_tags_dock, m_background_dock, m_property_dock};
}

// Returns the dock it was given, so a caller can create, set up and store one in a single
// statement. The object name is the key under which Qt saves the dock's place: after a renaming, a
// stored layout no longer finds that dock.
QDockWidget* MainWindow::_configure_dock(QDockWidget* dock, const QString& object_name, int minimum_width)
{
    dock->setObjectName(object_name);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                      | QDockWidget::DockWidgetFloatable);
    dock->setMinimumWidth(minimum_width);
    return dock;
}

void MainWindow::_build_left_panel()
{
    // Shared by the three docks. Each dock_container call points it at the new container's layout,
    // so the widgets of a dock must be added before the next such call.
    QVBoxLayout* layout = nullptr;

    m_navigation_dock = _configure_dock(new QDockWidget(QStringLiteral("デスク・ナビゲーション"), this),
                                      QStringLiteral("DeskNavigationDock"), 180);
    QWidget* navigation = dock_container(m_navigation_dock, &layout);
    m_desk_list = new QTreeWidget(navigation);
    m_desk_list->setMinimumWidth(0);
    m_desk_list->setHeaderHidden(true);
    m_desk_list->setAnimated(true);
    m_desk_list->setIndentation(18);
    m_desk_list->setUniformRowHeights(true);
    m_desk_list->setObjectName(QStringLiteral("desk_list"));
    // m_navigation is still null while the panel is built. That does no harm as long as the tree
    // stays empty until load_desks, because an empty tree has no current item to change. `current`
    // itself is null when the tree loses its current item.
    connect(m_desk_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        _guarded([&] { m_navigation->on_desk_changed(current); });
    });
    layout->addWidget(m_desk_list);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    QPushButton* add_button = narrow_button(QStringLiteral("追加"), navigation);
    QPushButton* rename_button = narrow_button(QStringLiteral("名前変更"), navigation);
    QPushButton* delete_button = narrow_button(QStringLiteral("削除"), navigation);
    // The lambda looks up m_navigation when the button is clicked, not now, so it may be connected
    // before the panel object exists.
    connect(add_button, &QPushButton::clicked, this, _guarded_slot([this] { m_navigation->add_desk(); }));
    connect(rename_button, &QPushButton::clicked, this,
            _guarded_slot([this] { m_navigation->rename_navigation_item(); }));
    connect(delete_button, &QPushButton::clicked, this,
            _guarded_slot([this] { m_navigation->delete_navigation_item(); }));
    add_button->setObjectName(QStringLiteral("add_desk_button"));
    rename_button->setObjectName(QStringLiteral("rename_navigation_button"));
    delete_button->setObjectName(QStringLiteral("delete_navigation_button"));
    m_navigation_buttons = {add_button, rename_button, delete_button};
    buttons->addWidget(add_button);
    buttons->addWidget(rename_button);
    buttons->addWidget(delete_button);
    layout->addLayout(buttons);
    m_navigation_dock->setWidget(navigation);
    addDockWidget(Qt::LeftDockWidgetArea, m_navigation_dock);

    m_tags_dock = _configure_dock(new QDockWidget(QStringLiteral("タグ"), this), QStringLiteral("TagsDock"), 180);
    QWidget* tags = dock_container(m_tags_dock, &layout);
    m_tag_list = new QListWidget(tags);
    m_tag_list->setMinimumWidth(0);
    m_tag_list->setObjectName(QStringLiteral("tag_list"));
    // A click is reported even on the entry that is already current, which a signal for a changed
    // current item would miss.
    connect(m_tag_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { _guarded([&] { m_level->on_tag_clicked(item); }); });
    layout->addWidget(m_tag_list);
    QPushButton* clear_button = narrow_button(QStringLiteral("タグ絞り込みを解除"), tags);
    connect(clear_button, &QPushButton::clicked, this, _guarded_slot([this] { m_level->clear_tag(); }));
    layout->addWidget(clear_button);
    m_tags_dock->setWidget(tags);
    addDockWidget(Qt::LeftDockWidgetArea, m_tags_dock);

    m_background_dock = _configure_dock(new QDockWidget(QStringLiteral("デスク背景"), this),
                                      QStringLiteral("BackgroundDock"), 180);
    QWidget* background = dock_container(m_background_dock, &layout);
    layout->addWidget(new QLabel(QStringLiteral("背景デザイン"), background));
    m_background_combo = new QComboBox(background);
    m_background_combo->setObjectName(QStringLiteral("background_combo"));
    m_background_combo->setMinimumWidth(0);
    // Filled before the signal is connected. The first entry added to an empty chooser becomes
    // current and emits currentIndexChanged, which would call change_background through
    // m_navigation while that is still null.
    for (const config::Preset& preset : config::BACKGROUND_PRESETS) {
        // The label is what the user sees; the value travels with the entry as its data.
        m_background_combo->addItem(QString::fromUtf8(preset.label), QString::fromUtf8(preset.value));
    }
    // The chooser's current entry is read.
    connect(m_background_combo, &QComboBox::currentIndexChanged, this,
            _guarded_slot([this] { m_navigation->change_background(); }));
    layout->addWidget(m_background_combo);
    // Takes up the spare height, so that the label and the chooser stay together at the top.
    layout->addStretch(1);
    m_background_dock->setWidget(background);
    addDockWidget(Qt::LeftDockWidgetArea, m_background_dock);

    // Puts the three docks under each other: the first call places the tags below the navigation,
    // the second divides the tags' area and places the background below them.
    splitDockWidget(m_navigation_dock, m_tags_dock, Qt::Vertical);
    splitDockWidget(m_tags_dock, m_background_dock, Qt::Vertical);
}

void MainWindow::_build_property_dock()
{
    m_property_panel = new PropertyPanel(this);
    m_property_panel->setObjectName(QStringLiteral("property_panel"));
    connect(m_property_panel, &PropertyPanel::save_requested, this, &MainWindow::_save_properties);
    // Goes straight to _fill_properties, which shows the stored values, and not through
    // _show_properties, which would first store the edits the user wants to drop.
    connect(m_property_panel, &PropertyPanel::revert_requested, this, &MainWindow::_fill_properties);
    connect(m_property_panel, &PropertyPanel::versions_requested, this,
            [this](qint64 item_id) { _guarded([&] { m_pdf_commands->show_versions(item_id); }); });
    m_property_dock = _configure_dock(new QDockWidget(QStringLiteral("文書情報"), this),
                                    QStringLiteral("DocumentInfoDock"), 190);
    m_property_dock->setWidget(m_property_panel);
    addDockWidget(Qt::RightDockWidgetArea, m_property_dock);
    // The window-wide save (Ctrl+S) saves what the panel shows.
    disconnect(m_save_action, nullptr, nullptr, nullptr);
    // Must follow the disconnect, which cuts everything connected to the action's signals so far.
    // For the same reason, any other listener of m_save_action has to be connected after this
    // method has run.
    connect(m_save_action, &QAction::triggered, m_property_panel, &PropertyPanel::_emit_save);
}

void MainWindow::_open_data_folder()
{
    const QString folder = config::DATA_DIR();
    // Creates the folder together with missing parents, and leaves one that exists as it is.
    QDir().mkpath(folder);
    // openUrl reports false when the desktop could not open the folder. The message then gives the
    // path in the platform's own notation, so that the user can go there by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        message_box::warning(this, QStringLiteral("データフォルダーを開けません"),
                             QStringLiteral("フォルダーを開くプログラムが見つかりません。\n\n%1")
                                 .arg(QDir::toNativeSeparators(folder)));
    }
}

void MainWindow::_show_about_dialog()
{
    message_box::about(this, QStringLiteral("QuillFernについて"),
                         QStringLiteral("%1 %2\n\nPDFや画像を仮想デスク上で整理・閲覧・編集する文書ワークスペースです。"
                                        "\n\nこのバージョンでは、デスクビューへクラシックなメニューバーを追加しています。")
                             .arg(QString::fromUtf8(config::APP_NAME), QString::fromUtf8(config::APP_VERSION)));
}
