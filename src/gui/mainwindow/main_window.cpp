// Main window: construction, docks, left panel, data folder and about box.
#include "gui/mainwindow/main_window.h"

#include "core/config.h"
#include "gui/desk/desk_view.h"
#include "gui/desk/items.h" // desk_view.h holds a QPointer<DeskItem>
#include "gui/mainwindow/context_menus.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/navigation_panel.h"
#include "gui/mainwindow/pdf_commands.h"
#include "gui/mainwindow/property_panel.h"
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

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , db(config::DB_PATH())
    , settings(QStringLiteral("QuillFern"), QStringLiteral("QuillFernCore"))
{
    setWindowTitle(QStringLiteral("%1 %2").arg(QString::fromUtf8(config::APP_NAME),
                                               QString::fromUtf8(config::APP_VERSION)));
    resize(1500, 900);

    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks
                   | QMainWindow::GroupedDragging);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    scene = new QGraphicsScene(this);
    view = new DeskView(scene, this);
    view->setObjectName(QStringLiteral("desk_view"));
    setCentralWidget(view);
    m_level = new DeskLevel(db, scene, view, this);
    search_edit = m_level->search_edit;
    filter_combo = m_level->filter_combo;
    zoom_combo = m_level->zoom_combo;

    _make_toolbar();
    _build_left_panel();
    _build_property_dock();
    _wire_concerns();
    _make_desktop_menu_bar();
    _bind_dock_ribbon_actions();
    statusBar();
    _restore_window_layout();

    connect(view, &DeskView::files_dropped, this, &MainWindow::add_files);
    connect(view, &DeskView::files_dropped_to_stack, this, &MainWindow::add_files_to_stack);
    connect(view, &DeskView::files_dropped_to_folder, this, &MainWindow::add_files_to_folder);
    connect(view, &DeskView::empty_context_requested, this, &MainWindow::show_desktop_menu);
    connect(scene, &QGraphicsScene::selectionChanged, this, &MainWindow::selection_changed);
    // The first level's counts would hide the note that the layout was reset.
    const QString layout_message = statusBar()->currentMessage();
    load_desks();
    if (!layout_message.isEmpty()) {
        statusBar()->showMessage(layout_message, 3000);
    }
    // A message with a time-out leaves the bar empty when it ends: the counts come back.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty()) {
            _show_counts();
        }
    });
}

void MainWindow::_wire_concerns()
{
    m_level->set_tag_list(tag_list);
    m_navigation = new NavigationPanel(db, *m_level, view, desk_list, background_combo, breadcrumb, this);
    m_item_commands = new ItemCommands(db, *m_level, *m_navigation, this);
    m_pdf_commands = new PdfCommands(db, *m_level, *m_item_commands, this);
    m_transfers = new TransferCommands(db, *m_level, *m_navigation, this);
    m_context_menus = new ContextMenus(db, *m_level, *m_item_commands, *m_transfers, this);

    connect(m_level, &DeskLevel::loaded, this, &MainWindow::update_breadcrumb);
    connect(m_level, &DeskLevel::cleared, this, &MainWindow::_clear_properties);
    connect(m_level, &DeskLevel::tag_suggestions_changed, property_panel, &PropertyPanel::set_tag_suggestions);
    // Gestures of desk items arrive from the event loop, after their handlers.
    connect(m_level, &DeskLevel::item_opened, this, &MainWindow::open_item);
    connect(m_level, &DeskLevel::item_context_requested, this, &MainWindow::show_item_menu);
    connect(m_level, &DeskLevel::item_dropped_on_folder, this, &MainWindow::handle_item_drop_to_folder);
    connect(m_level, &DeskLevel::item_dropped_on_stack, this, &MainWindow::handle_item_drop_to_stack);
    connect(m_level, &DeskLevel::item_dropped_on_document, this, &MainWindow::handle_pdf_drop_merge);
    connect(m_item_commands, &ItemCommands::properties_wanted, this, &MainWindow::show_properties);
    connect(m_item_commands, &ItemCommands::pdf_changed, this, &MainWindow::refresh_updated_pdf);
    connect(m_pdf_commands, &PdfCommands::properties_wanted, this, &MainWindow::show_properties);
    connect(m_context_menus, &ContextMenus::properties_wanted, this, &MainWindow::_show_properties_in_dock);
}

bool MainWindow::_guarded(const std::function<void()>& work)
{
    return run_guarded(this, QStringLiteral("エラー"), work);
}

MainWindow::~MainWindow()
{
    // The scene goes with the window's children and would report its items'
    // selection going away to a window half taken down.
    scene->blockSignals(true);
    statusBar()->blockSignals(true);
}

QList<QDockWidget*> MainWindow::docks() const
{
    return {navigation_dock, tags_dock, background_dock, property_dock};
}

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
    QVBoxLayout* layout = nullptr;

    navigation_dock = _configure_dock(new QDockWidget(QStringLiteral("デスク・ナビゲーション"), this),
                                      QStringLiteral("DeskNavigationDock"), 180);
    QWidget* navigation = dock_container(navigation_dock, &layout);
    desk_list = new QTreeWidget(navigation);
    desk_list->setMinimumWidth(0);
    desk_list->setHeaderHidden(true);
    desk_list->setAnimated(true);
    desk_list->setIndentation(18);
    desk_list->setUniformRowHeights(true);
    connect(desk_list, &QTreeWidget::currentItemChanged, this, &MainWindow::on_desk_changed);
    layout->addWidget(desk_list);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    QPushButton* add_button = narrow_button(QStringLiteral("追加"), navigation);
    QPushButton* rename_button = narrow_button(QStringLiteral("名前変更"), navigation);
    QPushButton* delete_button = narrow_button(QStringLiteral("削除"), navigation);
    connect(add_button, &QPushButton::clicked, this, &MainWindow::add_desk);
    connect(rename_button, &QPushButton::clicked, this, &MainWindow::rename_navigation_item);
    connect(delete_button, &QPushButton::clicked, this, &MainWindow::delete_navigation_item);
    buttons->addWidget(add_button);
    buttons->addWidget(rename_button);
    buttons->addWidget(delete_button);
    layout->addLayout(buttons);
    navigation_dock->setWidget(navigation);
    addDockWidget(Qt::LeftDockWidgetArea, navigation_dock);

    tags_dock = _configure_dock(new QDockWidget(QStringLiteral("タグ"), this), QStringLiteral("TagsDock"), 180);
    QWidget* tags = dock_container(tags_dock, &layout);
    tag_list = new QListWidget(tags);
    tag_list->setMinimumWidth(0);
    connect(tag_list, &QListWidget::itemClicked, this, &MainWindow::on_tag_clicked);
    layout->addWidget(tag_list);
    QPushButton* clear_button = narrow_button(QStringLiteral("タグ絞り込みを解除"), tags);
    connect(clear_button, &QPushButton::clicked, this, &MainWindow::clear_tag);
    layout->addWidget(clear_button);
    tags_dock->setWidget(tags);
    addDockWidget(Qt::LeftDockWidgetArea, tags_dock);

    background_dock = _configure_dock(new QDockWidget(QStringLiteral("デスク背景"), this),
                                      QStringLiteral("BackgroundDock"), 180);
    QWidget* background = dock_container(background_dock, &layout);
    layout->addWidget(new QLabel(QStringLiteral("背景デザイン"), background));
    background_combo = new QComboBox(background);
    background_combo->setMinimumWidth(0);
    for (const config::Preset& preset : config::BACKGROUND_PRESETS) {
        background_combo->addItem(QString::fromUtf8(preset.label), QString::fromUtf8(preset.value));
    }
    connect(background_combo, &QComboBox::currentIndexChanged, this, &MainWindow::change_background);
    layout->addWidget(background_combo);
    layout->addStretch(1);
    background_dock->setWidget(background);
    addDockWidget(Qt::LeftDockWidgetArea, background_dock);

    splitDockWidget(navigation_dock, tags_dock, Qt::Vertical);
    splitDockWidget(tags_dock, background_dock, Qt::Vertical);
}

void MainWindow::_build_property_dock()
{
    property_panel = new PropertyPanel(this);
    connect(property_panel, &PropertyPanel::save_requested, this, &MainWindow::save_properties);
    connect(property_panel, &PropertyPanel::revert_requested, this, &MainWindow::show_properties);
    property_dock = _configure_dock(new QDockWidget(QStringLiteral("文書情報"), this),
                                    QStringLiteral("DocumentInfoDock"), 190);
    property_dock->setWidget(property_panel);
    addDockWidget(Qt::RightDockWidgetArea, property_dock);
    // The window-wide save (Ctrl+S) saves what the panel shows.
    disconnect(_save_action, nullptr, nullptr, nullptr);
    connect(_save_action, &QAction::triggered, property_panel, &PropertyPanel::_emit_save);
}

void MainWindow::open_data_folder()
{
    const QString folder = config::DATA_DIR();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::show_about_dialog()
{
    message_box::about(this, QStringLiteral("QuillFernについて"),
                         QStringLiteral("%1 %2\n\nPDFや画像を仮想デスク上で整理・閲覧・編集する文書ワークスペースです。"
                                        "\n\nこのバージョンでは、デスクビューへクラシックなメニューバーを追加しています。")
                             .arg(QString::fromUtf8(config::APP_NAME), QString::fromUtf8(config::APP_VERSION)));
}
