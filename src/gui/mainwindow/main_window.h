#pragma once

#include "core/database.h"
#include "gui/desk/stack_dialog.h" // StackDialogHost

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ContextMenus;
class FulltextIndexer;
class RecognitionCommands;
class DeskHistory;
class DeskLevel;
struct HistoryEffect;
class DeskView;
class ItemCommands;
class NavigationPanel;
class PdfCommands;
class PropertyPanel;
class TransferCommands;
struct ItemPropertyFields;
class QAction;
class QCloseEvent;
class QResizeEvent;
class QShowEvent;
class QComboBox;
class QDockWidget;
class QGraphicsScene;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QToolBar;
class QTreeWidget;
class RibbonBar;
class RibbonGroup;

// The application's single top-level window: the catalogue store for its whole
// lifetime, the scene of the current desk or folder, the ribbon, the menu bar,
// four docks and the status bar. Its geometry and dock layout persist.
//
// Each concern lives in a class of its own (the level shown, navigation, item
// commands, PDF commands, moves, context menus); the window builds the frame
// and wires its widgets to them. Every operation reached from the UI runs
// inside the error boundary, so no failure leaves a slot.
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
    static constexpr double DESK_SHARE = 0.6;

    // True when QUILLFERN_SAFE_MODE, trimmed, is "1".
    static bool safe_mode_requested();

    // Files handed in from outside (the command line, a later start): the
    // existing files of a supported type are added to the level shown, at its
    // next placement slots.
    void add_outside_files(const QStringList& paths);
    // Shows the window (no longer minimised; maximised stays), raised and active.
    void bring_to_front();

    // The catalogue could not be written at start: it was opened read-only,
    // the status bar says "読み取り専用", and every writing command is
    // disabled with the reason as its tip.
    bool is_read_only() const { return m_db.is_read_only(); }
    // The tip of a disabled writing command; empty when the catalogue is writable.
    QString read_only_tip() const;
    static constexpr const char* READ_ONLY_LABEL = "読み取り専用";

    // The catalogue, the settings store and the concerns the window wires
    // together, for tests and benchmarks that drive one of them directly.
    // Widgets, actions and menus are found by object name.
    struct Concerns {
        Database& db;
        QSettings& settings;
        DeskLevel& level;
        NavigationPanel& navigation;
        ItemCommands& items;
        PdfCommands& pdfs;
        TransferCommands& transfers;
        ContextMenus& context_menus;
        DeskHistory& history;
        // Neither on a read-only catalogue, nor after the window closed.
        FulltextIndexer* indexer;
        RecognitionCommands* recognition;
    };
    Concerns concerns();

    // Moves a window that no screen shows any part of back onto the primary
    // screen, centred; restoring the layout runs it once the window is placed.
    void _ensure_window_on_screen();

    // The stack dialog's menu of destinations and its move.
    QHash<QAction*, MoveDestination> populate_move_destination_menu(QMenu* menu,
                                                                    const QList<qint64>& item_ids) override;
    int move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                   std::optional<qint64> target_folder_id = std::nullopt,
                                   const QString& destination_label = QString()) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first showing opens the level at its top-left corner: before it the
    // view has no size of its own to scroll by.
    void showEvent(QShowEvent* event) override;
    // A narrower window narrows the side docks first (down to their minimum
    // widths), so that the desk keeps DESK_SHARE of the width.
    void resizeEvent(QResizeEvent* event) override;

    // Runs UI-reached work inside the error boundary; false when it failed.
    bool _guarded(const std::function<void()>& work);
    // A slot that runs `work` inside the error boundary.
    std::function<void()> _guarded_slot(std::function<void()> work);

    // A command that writes the catalogue: disabled, with the reason, while it is read-only.
    void _writing_command(QAction* action);

    // The ribbon and the tools menu, which a window built on this one extends.
    RibbonBar& _ribbon() const { return *m_ribbon; }
    QMenu& _tools_menu() const { return *m_tools_menu; }

private:
    struct MenuSpec;
    struct RibbonEntry;
    static std::vector<MenuSpec> _menu_specs();
    static const std::vector<RibbonEntry>& _ribbon_entries();

    // The four docks in the order navigation, tags, background, document information.
    QList<QDockWidget*> _docks() const;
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
    void _wire_concerns();

    void _reset_dock_layout();
    void _fit_docks_to_window();
    void _open_data_folder();
    void _show_about_dialog();

    // Read-only catalogue: the status bar's mark and the disabled commands;
    // _hold_read_only disables again what the menus' updates enabled.
    void _enter_read_only();
    void _hold_read_only();

    // Enabling and ticking follow the selection, the level, the search and
    // the zoom as they change; menus relabel and rebuild when they open.
    void _update_menu_states();
    void _update_zoom_actions();
    void _update_document_menu();
    void _update_desk_menu();

    // Undo and redo: the Edit menu's entries name the step; the level, the
    // tree and the selection show what a step brought back.
    void _update_history_actions();
    void _show_history_effect(const HistoryEffect& effect);

    // The full-text index: the indexer is started after the first paint with
    // every PDF of the desks and given each file added or written; its
    // progress shows in the status bar. Text recognition runs beside it.
    void _start_fulltext();
    void _wire_recognition();
    void _index_files(const QStringList& paths);
    void _show_index_progress(int done, int total);
    // A file's text changed in the index: the level or the panel follows.
    void _text_indexed(const QString& path, bool reload_search);
    // The property panel's "本文": where the search found the document, why
    // its file could not be read, or "文字なし".
    QString _text_note(const ItemRow& row) const;
    // Stops the indexer and the recognition, waiting for their workers.
    void _stop_workers();

    // The selection in the status bar and the property panel.
    void _selection_changed();
    void _rename_selected_item();
    void _show_selected_properties();
    // Shows an item in the panel, after storing the edits of the one shown.
    void _show_properties(qint64 item_id);
    // Shows an item's stored values; "元に戻す" drops the edits this way.
    void _fill_properties(qint64 item_id);
    // "変更を保存": stores the fields and shows the item again.
    void _save_properties(qint64 item_id, const ItemPropertyFields& fields);
    // Stores the fields and lets the desk item, the tag lists and the view follow.
    std::optional<ItemRow> _store_properties(qint64 item_id, const ItemPropertyFields& fields);
    // Stores the panel's unsaved edits, as "変更を保存" does; false when that
    // failed: the failure has been shown and the panel keeps the edits.
    bool _store_panel_edits();
    // Empties the panel, after storing its edits.
    void _clear_properties();
    // "表示: {shown}件 / 選択: {selected}件" without a time-out.
    void _show_counts();
    void _show_properties_in_dock(qint64 item_id, bool focus_name);

    Database m_db;
    QSettings m_settings;
    // Both go before the catalogue: they wait for their workers.
    std::unique_ptr<FulltextIndexer> m_indexer;
    std::unique_ptr<RecognitionCommands> m_recognition;
    QLabel* m_index_progress = nullptr;
    QGraphicsScene* m_scene = nullptr;
    DeskView* m_view = nullptr;
    bool m_shown_before = false;
    DeskHistory* m_history = nullptr;
    DeskLevel* m_level = nullptr;
    NavigationPanel* m_navigation = nullptr;
    ItemCommands* m_item_commands = nullptr;
    PdfCommands* m_pdf_commands = nullptr;
    TransferCommands* m_transfers = nullptr;
    ContextMenus* m_context_menus = nullptr;

    // Ribbon toolbar and menu bar.
    QMenuBar* m_menu_bar = nullptr;
    QToolBar* m_ribbon_toolbar = nullptr;
    RibbonBar* m_ribbon = nullptr;
    RibbonGroup* m_panel_ribbon_group = nullptr;
    QLabel* m_breadcrumb = nullptr;
    QAction* m_import_action = nullptr;
    QAction* m_open_action = nullptr;
    QAction* m_new_folder_action = nullptr;
    QAction* m_stack_action = nullptr;
    QAction* m_go_up_action = nullptr;
    QAction* m_delete_action = nullptr;
    QAction* m_arrange_action = nullptr;
    QAction* m_zoom_out_action = nullptr;
    QAction* m_zoom_in_action = nullptr;
    QAction* m_shrink_action = nullptr; // the selected cards, smaller
    QAction* m_grow_action = nullptr;   // and larger
    QAction* m_fit_all_action = nullptr;
    QAction* m_save_action = nullptr;
    QAction* m_reset_layout_action = nullptr;
    // Menu bar: its own commands (the ribbon's appear there as the same objects).
    QAction* m_exit_action = nullptr;
    QAction* m_undo_action = nullptr;
    QAction* m_redo_action = nullptr;
    QAction* m_select_all_action = nullptr;
    QAction* m_clear_selection_action = nullptr;
    QAction* m_paste_action = nullptr;
    QAction* m_rename_action = nullptr;
    QAction* m_properties_action = nullptr;
    QAction* m_unstack_action = nullptr;
    QAction* m_ribbon_visible_action = nullptr;
    QAction* m_status_bar_action = nullptr;
    QAction* m_refresh_action = nullptr;
    QAction* m_reset_layout_menu_action = nullptr;
    QAction* m_favorite_action = nullptr;
    QAction* m_important_action = nullptr;
    QAction* m_unread_action = nullptr;
    QAction* m_new_desk_action = nullptr;
    QAction* m_rename_desk_action = nullptr;
    QAction* m_delete_desk_action = nullptr;
    QAction* m_focus_search_action = nullptr;
    QAction* m_clear_search_action = nullptr;
    QAction* m_data_folder_action = nullptr;
    QAction* m_about_action = nullptr;
    QMenu* m_file_menu = nullptr;
    QMenu* m_edit_menu = nullptr;
    QMenu* m_view_menu = nullptr;
    QMenu* m_document_menu = nullptr;
    QMenu* m_desk_menu = nullptr;
    QMenu* m_tools_menu = nullptr;
    QMenu* m_help_menu = nullptr;
    QMenu* m_zoom_menu = nullptr;
    QMenu* m_arrange_menu = nullptr;
    QMenu* m_move_to_desk_menu = nullptr;
    QMenu* m_copy_to_desk_menu = nullptr;
    QMenu* m_switch_desk_menu = nullptr;
    QMenu* m_background_menu = nullptr;

    // Docks and the left panel.
    QDockWidget* m_navigation_dock = nullptr;
    QDockWidget* m_tags_dock = nullptr;
    QDockWidget* m_background_dock = nullptr;
    QDockWidget* m_property_dock = nullptr;
    QTreeWidget* m_desk_list = nullptr;
    QListWidget* m_tag_list = nullptr;
    QComboBox* m_background_combo = nullptr;
    PropertyPanel* m_property_panel = nullptr;
    QList<QWidget*> m_navigation_buttons; // 追加, 名前変更, 削除 under the desk tree
    QList<QAction*> m_writing_actions;
};
