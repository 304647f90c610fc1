#pragma once

#include "core/database.h"
#include "gui/desk/stack_dialog.h" // MoveDestination

#include <QObject>
#include <QString>

#include <limits>
#include <optional>

class DeskLevel;
class DeskView;
class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Data of a navigation entry (column 0).
inline constexpr int NAV_KIND_ROLE = Qt::UserRole;          // "desk" or "folder"
inline constexpr int NAV_DESK_ID_ROLE = Qt::UserRole + 1;   // the desk's id
inline constexpr int NAV_FOLDER_ID_ROLE = Qt::UserRole + 2; // the folder's id; none for a desk
// For load_desks: keep the current folder if the desk stays the same. No
// item id takes this value.
inline constexpr qint64 NAV_PRESERVE_FOLDER = std::numeric_limits<qint64>::min();

// The tree of desks and their folders, the background chooser and the
// breadcrumb. Choosing an entry makes that desk or folder the current level.
class NavigationPanel : public QObject {
    Q_OBJECT
public:
    NavigationPanel(Database& db, DeskLevel& level, DeskView* view, QTreeWidget* tree, QComboBox* background_combo,
                    QLabel* breadcrumb, QWidget* window);

    // Rebuilds the tree and makes the chosen desk (and folder: an id, none for
    // the top level, or NAV_PRESERVE_FOLDER) current, which loads that level.
    void load_desks(std::optional<qint64> select_id = std::nullopt,
                    std::optional<qint64> select_folder_id = NAV_PRESERVE_FOLDER);
    // Rebuilds the tree from the catalogue (new folder names) and keeps the
    // current entry, without showing the level again.
    void rebuild_tree();
    void on_desk_changed(QTreeWidgetItem* current);
    void add_desk();
    void rename_desk();
    void rename_navigation_item();
    void delete_navigation_item();
    void delete_desk();
    void change_background();
    void switch_to_desk(qint64 desk_id);
    void set_background_value(const QString& value);
    void go_up();
    void update_breadcrumb();
    // The desk or folder entry of the tree under a screen point, if any (its
    // label is left empty).
    std::optional<MoveDestination> destination_at(const QPoint& screen_pos) const;

private:
    QTreeWidgetItem* _fill_tree(const QList<DeskRow>& desks, qint64 target_desk, std::optional<qint64> target_folder);
    // Every item the desk holds at any depth: documents (stack members too),
    // folders and stacks.
    int _desk_item_count(qint64 desk_id) const;

    Database& m_db;
    DeskLevel& m_level;
    DeskView* m_view;
    QTreeWidget* m_tree;
    QComboBox* m_background_combo;
    QLabel* m_breadcrumb;
    QWidget* m_window;
};
