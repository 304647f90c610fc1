#pragma once

#include "core/database.h"
#include "core/pdf/pdf_text.h"
#include "gui/mainwindow/placement.h"

#include <QObject>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <optional>

class DeskLevel;
class NavigationPanel;
class PdfViewer;
class QMainWindow;

// Adding files (dialog, paste, drops onto the desk, a folder or a stack),
// folders and stacks, storing items in folders and stacks, opening items,
// deleting and flagging the selection.
class ItemCommands : public QObject {
    Q_OBJECT
public:
    ItemCommands(Database& db, DeskLevel& level, NavigationPanel& navigation, QMainWindow* window);

    void choose_files();
    void add_files(const QStringList& paths, const QPointF& position);
    // Files that come without a position (handed in from outside): the level's
    // next placement slots, after the items already there.
    void add_files_to_free_slots(const QStringList& paths);
    void paste_files_at_center();
    // The desk context menu's paste: nothing at all without supported files.
    void paste_files_at(const QPointF& position);
    void create_folder(const std::optional<QPointF>& position = std::nullopt);
    void create_stack();
    void unstack_selected_items();
    void handle_item_drop_to_folder(qint64 source_item_id, qint64 folder_item_id);
    void handle_item_drop_to_stack(qint64 source_item_id, qint64 stack_item_id);
    void add_files_to_folder(const QStringList& paths, qint64 folder_item_id, const QPointF& position);
    void add_files_to_stack(const QStringList& paths, qint64 stack_item_id, const QPointF& position);
    void open_item(qint64 item_id);
    void open_selected();
    void delete_selected();
    void toggle_selected_flag(const QString& field_name);

    // New items of the level shown: each keeps its place where that is free,
    // else takes the next free cell of its grid; then the view shows them.
    void settle_new_items(const QList<placement::NewItem>& new_items);

    // Where a PDF opened from the desk was found by its text: the viewer is
    // to show that page with the find bar holding the query.
    struct TextPlace {
        int page = 0; // 0-based
        QString query;
    };
    // Called with the viewer before it runs, for a document the level's text
    // search found; the viewer's side of it is set here.
    std::function<void(PdfViewer&, const TextPlace&)> show_text_place;
    // Text recognised on a scanned page of `path`, as the index holds it for
    // the file as it is now.
    std::optional<PdfPageText> _recognised_text(const QString& path, int page) const;

    // More files than this at once are added under a progress dialog that
    // can be cancelled.
    static constexpr int PROGRESS_THRESHOLD = 50;

signals:
    // The item is to be shown in the property panel.
    void properties_wanted(qint64 item_id);
    // The viewer opened on the item reports its file as written.
    void pdf_changed(qint64 item_id, const QString& path);
    // The viewer opened on the item wrote a new file from it.
    void pdf_written(qint64 item_id, const QString& path);
    // Files were catalogued (their paths as stored, each once).
    void files_added(const QStringList& paths);

private:
    // Adds the supported paths to one container; `position(i)` places the
    // i-th path of the list (skipped ones keep their place). Returns the ids
    // added, in order. Under a progress dialog a cancel leaves the rest out.
    QList<qint64> _add_documents(const QStringList& paths, qint64 desk_id, std::optional<qint64> folder_id,
                                 const std::function<QPointF(int)>& position);
    // Supported local files on the clipboard; `found` tells whether it held
    // any file reference at all.
    QStringList _clipboard_files(bool* found) const;
    // Opening a document whose file is gone: choose its new place (the row
    // stays, with its tags and memo) or take it off the desk.
    void _handle_missing_file(const ItemRow& row);
    void _select_and_show(qint64 item_id);
    void _status(const QString& message, int timeout);

    Database& m_db;
    DeskLevel& m_level;
    NavigationPanel& m_navigation;
    QMainWindow* m_window;
};

// The path a document is catalogued with: absolute, symbolic links resolved.
QString resolved_document_path(const QString& path);
