#pragma once

#include "core/database.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;

// Where a move of documents goes: a desk's top level or one of its folders.
struct MoveDestination {
    qint64 desk_id = 0;
    std::optional<qint64> folder_id;
    QString label;
};

// What the stack dialog asks of its parent window to move documents out of
// the stack. A parent that does not implement it offers no destinations.
class StackDialogHost {
public:
    virtual ~StackDialogHost() = default;
    // Fills `menu` with destination entries; returns each added entry's destination.
    virtual QHash<QAction*, MoveDestination> populate_move_destination_menu(QMenu* menu,
                                                                            const QList<qint64>& item_ids)
        = 0;
    // Asks, moves and reloads; returns the number moved, 0 when the user declines.
    virtual int move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                           std::optional<qint64> target_folder_id,
                                           const QString& destination_label)
        = 0;
};

// Lists the members of one stack; opens one or moves some elsewhere.
class StackDialog : public QDialog {
    Q_OBJECT
public:
    StackDialog(const ItemRow& stack_row, const QList<ItemRow>& member_rows, QWidget* parent = nullptr);

    QList<qint64> selected_member_ids() const;
    void update_count_label();
    void accept_selected();
    void show_context_menu(const QPoint& position);

    ItemRow stack_row;
    std::optional<qint64> selected_item_id;
    QLabel* count_label = nullptr;
    QListWidget* list_widget = nullptr;

    // Runs a pop-up menu at a screen position and returns the chosen entry
    // (nullptr when none). Tests replace it to answer the menu.
    std::function<QAction*(QMenu* menu, const QPoint& global_pos)> menu_runner;
};
