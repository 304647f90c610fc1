#pragma once

#include "core/database.h"

#include <QObject>
#include <QString>

class DeskLevel;
class ItemCommands;
class QMainWindow;

// New PDFs made from the desk's PDFs: merging by dropping one PDF on another
// into the merge output folder, merging the selected PDFs into a chosen file
// and splitting one into pages; and the refresh of the desk after a PDF was
// edited in the viewer.
class PdfCommands : public QObject {
    Q_OBJECT
public:
    PdfCommands(Database& db, DeskLevel& level, ItemCommands& items, QMainWindow* window);

    // "QuillFern" in the user's documents folder, created when missing.
    static QString _quillfern_documents_folder();
    // A path in the merge output folder that does not exist yet, from a name
    // the user typed: never outside that folder, always ending in ".pdf".
    static QString _unique_merge_path(const QString& requested_name);
    // The same in another folder.
    static QString _unique_merge_path(const QString& requested_name, const QString& folder);
    // Where a merge by drop writes: beside the target PDF, or the merge
    // output folder when that folder cannot be written.
    static QString _merge_folder_for(const QString& target_path);

    void handle_pdf_drop_merge(qint64 source_item_id, qint64 target_item_id);
    void refresh_updated_pdf(qint64 item_id, const QString& changed_path);
    // "以前の版…": the kept versions of the item's PDF, one of which can be
    // written back.
    void show_versions(qint64 item_id);
    // A file written from the item's PDF (by the page organizer): catalogued
    // on the item's level next to it (beside its stack for a member).
    void catalogue_beside(qint64 source_item_id, const QString& path);

    // The selected PDF documents in selection order (the merge order).
    QList<ItemRow> selected_pdf_rows() const;
    void add_output_to_desk(const QString& path);
    void merge_selected_pdfs();
    void split_selected_pdf();

signals:
    void properties_wanted(qint64 item_id);
    // New files were catalogued (a merge by drop, a file written beside an item).
    void files_added(const QStringList& paths);
    // A document's file was written in place (an editor, a version brought back).
    void file_changed(const QString& path);

private:
    void _select_and_show(qint64 item_id);

    Database& m_db;
    DeskLevel& m_level;
    ItemCommands& m_items;
    QMainWindow* m_window;
};
