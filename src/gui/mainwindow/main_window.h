#pragma once

#include "core/database.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QString>

#include <optional>

class DeskItem;
class DeskView;
class QAction;
class QCloseEvent;
class QComboBox;
class QDockWidget;
class QGraphicsScene;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class RibbonBar;
class RibbonGroup;

// The application's single top-level window: the catalogue store for its whole
// lifetime, the scene of the current desk or folder, the ribbon, the menu bar,
// four docks and the status bar. Its geometry and dock layout persist.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens the catalogue on DB_PATH (throws DatabaseError when it cannot) and
    // builds the window; start-up shows it.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Byte count for display: "512 B", "1.5 KB", … "1024.0 TB".
    static QString human_size(double size);

    // Settings keys of the window layout (organisation "QuillFern", application "QuillFernCore").
    static constexpr const char* GEOMETRY_KEY = "window/geometry_v5";
    static constexpr const char* DOCK_STATE_KEY = "window/dock_state_v5";
    static constexpr int DOCK_STATE_VERSION = 5;
    static constexpr const char* SAFE_MODE_VARIABLE = "QUILLFERN_SAFE_MODE";

    // True when QUILLFERN_SAFE_MODE, trimmed, is "1".
    static bool safe_mode_requested();

    // The four docks in the order navigation, tags, background, document information.
    QList<QDockWidget*> docks() const;

    // State.
    Database db;
    std::optional<qint64> current_desk_id;
    std::optional<qint64> current_folder_id;
    QString active_tag;
    QHash<qint64, DeskItem*> items;
    QSettings settings;
    QGraphicsScene* scene = nullptr;
    DeskView* view = nullptr;

    // Ribbon toolbar and menu bar.
    QMenuBar* menu_bar = nullptr;
    QToolBar* ribbon_toolbar = nullptr;
    RibbonBar* ribbon = nullptr;
    RibbonGroup* panel_ribbon_group = nullptr;
    QAction* _save_action = nullptr;
    QAction* reset_layout_action = nullptr;
    QAction* exit_action = nullptr;
    QAction* ribbon_visible_action = nullptr;
    QAction* status_bar_action = nullptr;
    QMenu* file_menu = nullptr;
    QMenu* view_menu = nullptr;
    QMenu* tools_menu = nullptr;
    QMenu* help_menu = nullptr;

    // Docks and the left panel.
    QDockWidget* navigation_dock = nullptr;
    QDockWidget* tags_dock = nullptr;
    QDockWidget* background_dock = nullptr;
    QDockWidget* property_dock = nullptr;
    QTreeWidget* desk_list = nullptr;
    QListWidget* tag_list = nullptr;
    QComboBox* background_combo = nullptr;
    QWidget* property_panel = nullptr;

public slots:
    void reset_dock_layout();
    void _ensure_window_on_screen();
    void open_data_folder();
    void show_about_dialog();
    void set_ribbon_visible(bool visible);
    void set_status_bar_visible(bool visible);

    // Adding, navigation, tags, background and properties: not wired to the catalogue yet.
    void add_files(const QStringList& paths, const QPointF& scene_pos);
    void add_files_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& scene_pos);
    void add_files_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& scene_pos);
    void show_desktop_menu(const QPoint& global_pos, const QPointF& scene_pos);
    void load_desks();
    void on_desk_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void add_desk();
    void rename_navigation_item();
    void delete_navigation_item();
    void change_background(int index);
    void on_tag_clicked(QListWidgetItem* item);
    void clear_tag();
    void selection_changed();

protected:
    void closeEvent(QCloseEvent* event) override;

    QDockWidget* _configure_dock(QDockWidget* dock, const QString& object_name, int minimum_width = 175);
    void _make_toolbar();
    void _make_desktop_menu_bar();
    void _build_left_panel();
    void _build_property_dock();
    void _bind_dock_ribbon_actions();
    void _restore_window_layout();
};
