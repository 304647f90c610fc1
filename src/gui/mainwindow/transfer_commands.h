#pragma once

#include "core/database.h"
#include "gui/desk/stack_dialog.h" // MoveDestination

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

class DeskLevel;
class NavigationPanel;
class QAction;
class QMainWindow;
class QMenu;

// Moving documents to any desk or folder and moving or copying PDFs to
// another desk: which items a command takes, the menus of destinations, the
// questions and the reports. Files on disk are never moved or copied.
class TransferCommands : public QObject {
    Q_OBJECT
public:
    TransferCommands(Database& db, DeskLevel& level, NavigationPanel& navigation, QMainWindow* window);

    // The selected documents (or PDFs) in selection order when the clicked
    // item is among them, else the clicked item alone if it qualifies.
    QList<qint64> selected_document_ids_for_action(qint64 clicked_item_id) const;
    QList<qint64> selected_pdf_ids_for_desk_action(qint64 clicked_item_id) const;
    // The selected PDFs in selection order.
    QList<qint64> selected_pdf_ids() const;

    // Every folder of the desk with its path ("案件 / 見積"), sorted by the
    // case-folded path; equal paths keep the catalogue's order.
    QList<QPair<qint64, QString>> folder_destination_paths(qint64 desk_id) const;
    QHash<QAction*, MoveDestination> populate_move_destination_menu(QMenu* menu, const QList<qint64>& item_ids);
    // Asks, moves, reloads and reports; the number moved, 0 when declined.
    int move_documents_to_location(const QList<qint64>& item_ids, qint64 target_desk_id,
                                   std::optional<qint64> target_folder_id = std::nullopt,
                                   const QString& destination_label = QString());
    // Cards dragged onto a desk or folder of the navigation tree: the dragged
    // document, or the selected documents when it is among them, moved as
    // the move command does.
    void move_dragged_documents(qint64 source_item_id, qint64 target_desk_id, std::optional<qint64> target_folder_id);
    void move_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id);
    void copy_pdfs_to_desk(const QList<qint64>& item_ids, qint64 target_desk_id);

    // Fills `menu` with one entry per other desk that moves (or copies) the
    // PDFs `item_ids`; a single disabled entry when there is nothing to offer.
    void populate_transfer_menu(QMenu* menu, const QList<qint64>& pdf_ids, bool copy_mode);

private:
    QList<qint64> _selected_ids_for_action(qint64 clicked_item_id, bool pdf_only) const;
    QList<DeskRow> _other_desks() const;

    Database& m_db;
    DeskLevel& m_level;
    NavigationPanel& m_navigation;
    QMainWindow* m_window;
};
