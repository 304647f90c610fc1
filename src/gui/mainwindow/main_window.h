#pragma once

#include "core/database.h"
#include "gui/desk/stack_dialog.h"             // StackDialogHost
#include "gui/mainwindow/navigation_panel.h" // NAV_PRESERVE_FOLDER

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QSettings>
#include <QString>

#include <functional>
#include <optional>

class ContextMenus;
class DeskItem;
class DeskLevel;
class DeskView;
class ItemCommands;
class PdfCommands;
class PropertyPanel;
class TransferCommands;
struct ItemPropertyFields;
class QAction;
class QCloseEvent;
class QShowEvent;
class QComboBox;
class QDockWidget;
class QGraphicsScene;
class QLabel;
class QLineEdit;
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
//
// Each concern lives in a class of its own (the level shown, navigation, item
// commands, PDF commands); the window builds the frame, wires them together
// and offers their operations under its own names. Every operation reached
// from the UI runs inside the error boundary, so no failure leaves a slot.
class MainWindow : public QMainWindow, public StackDialogHost {
    Q_OBJECT
public:
    // Opens the catalogue on DB_PATH (throws DatabaseError when it cannot) and
    // builds the window; start-up shows it.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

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
    QSettings settings;
    QGraphicsScene* scene = nullptr;
    DeskView* view = nullptr;
    std::optional<qint64> current_desk_id() const;
    std::optional<qint64> current_folder_id() const;
    QString active_tag() const;
    // The desk items now in the scene, by catalogue id.
    const QHash<qint64, DeskItem*>& items() const;
    DeskLevel& desk_level() const { return *m_level; }

    // Ribbon toolbar and menu bar.
    QMenuBar* menu_bar = nullptr;
    QToolBar* ribbon_toolbar = nullptr;
    RibbonBar* ribbon = nullptr;
    RibbonGroup* panel_ribbon_group = nullptr;
    QAction* import_action = nullptr;
    QAction* open_action = nullptr;
    QAction* new_folder_action = nullptr;
    QAction* stack_action = nullptr;
    QAction* go_up_action = nullptr;
    QAction* delete_action = nullptr;
    QAction* arrange_action = nullptr;
    QAction* shrink_action = nullptr;
    QAction* grow_action = nullptr;
    QAction* _save_action = nullptr;
    QAction* reset_layout_action = nullptr;
    // Menu bar: its own commands (the ribbon's appear there as the same objects).
    QAction* exit_action = nullptr;
    QAction* select_all_action = nullptr;
    QAction* clear_selection_action = nullptr;
    QAction* paste_action = nullptr;
    QAction* rename_action = nullptr;
    QAction* properties_action = nullptr;
    QAction* unstack_action = nullptr;
    QAction* ribbon_visible_action = nullptr;
    QAction* status_bar_action = nullptr;
    QAction* refresh_action = nullptr;
    QAction* reset_layout_menu_action = nullptr;
    QAction* favorite_action = nullptr;
    QAction* important_action = nullptr;
    QAction* unread_action = nullptr;
    QAction* new_desk_action = nullptr;
    QAction* rename_desk_action = nullptr;
    QAction* delete_desk_action = nullptr;
    QAction* focus_search_action = nullptr;
    QAction* clear_search_action = nullptr;
    QAction* data_folder_action = nullptr;
    QAction* about_action = nullptr;
    QMenu* file_menu = nullptr;
    QMenu* edit_menu = nullptr;
    QMenu* view_menu = nullptr;
    QMenu* document_menu = nullptr;
    QMenu* desk_menu = nullptr;
    QMenu* tools_menu = nullptr;
    QMenu* help_menu = nullptr;
    QMenu* zoom_menu = nullptr;
    QMenu* arrange_menu = nullptr;
    QMenu* move_to_desk_menu = nullptr;
    QMenu* copy_to_desk_menu = nullptr;
    QMenu* switch_desk_menu = nullptr;
    QMenu* background_menu = nullptr;
    QLabel* breadcrumb = nullptr;
    QLineEdit* search_edit = nullptr;
    QComboBox* filter_combo = nullptr;
    QComboBox* zoom_combo = nullptr;

    // Docks and the left panel.
    QDockWidget* navigation_dock = nullptr;
    QDockWidget* tags_dock = nullptr;
    QDockWidget* background_dock = nullptr;
    QDockWidget* property_dock = nullptr;
    QTreeWidget* desk_list = nullptr;
    QListWidget* tag_list = nullptr;
    QComboBox* background_combo = nullptr;
    PropertyPanel* property_panel = nullptr;

    // Level shown, search, filters and tags.
    bool matches(const ItemRow& row) const;
    QList<DeskItem*> selected_items() const;

    // Adding items.
    static QString _quillfern_documents_folder();
    static QString _unique_merge_path(const QString& requested_name);

    // Moving and copying.
    QList<qint64> selected_document_ids_for_action(qint64 clicked_item_id) const;
    QList<qint64> selected_pdf_ids_for_desk_action(qint64 clicked_item_id) const;
    QList<QPair<qint64, QString>> folder_destination_paths(qint64 desk_id) const;
    QHash<QAction*, MoveDestination> populate_move_destination_menu(QMenu* menu,
                                                                    const QList<qint64>& item_ids) override;
    int move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                   std::optional<qint64> target_folder_id = std::nullopt,
                                   const QString& destination_label = QString()) override;

public slots:
    void reset_dock_layout();
    void _ensure_window_on_screen();
    void open_data_folder();
    void show_about_dialog();
    void set_ribbon_visible(bool visible);
    void set_status_bar_visible(bool visible);

    // Navigation tree and breadcrumb.
    void load_desks(std::optional<qint64> select_id = std::nullopt,
                    std::optional<qint64> select_folder_id = NAV_PRESERVE_FOLDER);
    void on_desk_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void add_desk();
    void rename_desk();
    void rename_navigation_item();
    void delete_navigation_item();
    void delete_desk();
    void change_background(int index);
    void switch_to_desk(qint64 desk_id);
    void set_background_value(const QString& value);
    void go_up();
    void update_breadcrumb();

    // The level: loading, search, filters, tags, selection, size and arrangement.
    void load_items();
    void refresh_tags();
    void on_tag_clicked(QListWidgetItem* item);
    void clear_tag();
    void clear_search_and_filters();
    void focus_search_box();
    void select_all_items();
    void clear_item_selection();
    void selection_changed();
    void resize_selected(double factor);
    void arrange();
    void arrange_by(const QString& order_name);
    void set_zoom(const QString& text);
    void delete_selected();
    void toggle_selected_flag(const QString& field_name);
    void rename_selected_item();
    void show_selected_properties();

    // Adding files, folders and stacks, drops and opening.
    void choose_files();
    void add_files(const QStringList& paths, const QPointF& position);
    void paste_files_at_center();
    void create_folder(bool checked = false, std::optional<QPointF> position = std::nullopt);
    void create_stack();
    void unstack_selected_items();
    void handle_pdf_drop_merge(qint64 source_item_id, qint64 target_item_id);
    void handle_item_drop_to_folder(qint64 source_item_id, qint64 folder_item_id);
    void handle_item_drop_to_stack(qint64 source_item_id, qint64 stack_item_id);
    void add_files_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& position);
    void add_files_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& position);
    void open_item(qint64 item_id);
    void refresh_updated_pdf(qint64 item_id, const QString& changed_path);
    void open_selected();

    // Menus.
    void update_menu_states();
    void update_document_menu();
    void update_desk_menu();
    void populate_transfer_menu(QMenu* menu, bool copy_mode = false);
    void move_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id);
    void copy_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id);

    // Properties and context menus.
    void show_properties(qint64 item_id);
    void save_properties(qint64 item_id, const ItemPropertyFields& fields);
    void show_desktop_menu(const QPoint& global_pos, const QPointF& scene_pos);
    void show_item_menu(qint64 item_id, const QPoint& screen_pos);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first showing opens the level at its top-left corner: before it the
    // view has no size of its own to scroll by.
    void showEvent(QShowEvent* event) override;

    QDockWidget* _configure_dock(QDockWidget* dock, const QString& object_name, int minimum_width = 175);
    void _make_toolbar();
    void _build_ribbon_tabs();
    void _make_menu_bar();
    QAction* _menu_action(const QString& text, const std::function<void()>& slot, const QString& shortcut = {},
                          bool checkable = false, bool checked = false);
    void _make_desktop_menu_bar();
    void _build_left_panel();
    void _build_property_dock();
    void _bind_dock_ribbon_actions();
    void _restore_window_layout();

    // Runs UI-reached work inside the error boundary; false when it failed.
    bool _guarded(const std::function<void()>& work);

private:
    void _wire_concerns();
    void _clear_properties();
    // "表示: {shown}件 / 選択: {selected}件" without a time-out.
    void _show_counts();
    void _show_properties_in_dock(qint64 item_id, bool focus_name);

    bool m_shown_before = false;
    DeskLevel* m_level = nullptr;
    NavigationPanel* m_navigation = nullptr;
    ItemCommands* m_item_commands = nullptr;
    PdfCommands* m_pdf_commands = nullptr;
    TransferCommands* m_transfers = nullptr;
    ContextMenus* m_context_menus = nullptr;

protected:
    ItemCommands& item_commands() const { return *m_item_commands; }
    PdfCommands& pdf_commands() const { return *m_pdf_commands; }
};
