#pragma once

#include "gui/viewer/page_grid.h"
#include "gui/viewer/page_history.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QAction;
class QUndoStack;
class RibbonBar;

// Reorders, turns and removes the pages of one PDF, and writes the result over
// the file or to new files. The page grid's document is closed while the
// file is being replaced. Every move, turn and deletion is a step of the
// window's undo history; the modified mark follows it.
class PageOrganizerDialog : public QDialog, public PageArrangementTarget {
    Q_OBJECT
public:
    static constexpr qint64 THUMBNAIL_PIXEL_BUDGET = PageGrid::THUMBNAIL_PIXEL_BUDGET;
    static constexpr int UNDO_LIMIT = 200;

    explicit PageOrganizerDialog(const QString& pdf_path, QWidget* parent = nullptr);
    ~PageOrganizerDialog() override;

    void load_pages();
    void refresh_page_labels();
    // `delta` is -90 or +90.
    void rotate_selected(int delta);
    void move_selected_left();
    void move_selected_right();
    void restore_selection(const std::vector<int>& source_indexes);
    void delete_selected();
    std::vector<int> current_order() const;
    void extract_selected();
    void insert_pdf();
    void save_overwrite();
    void save_as();
    void mark_modified();
    void clear_modified();

    const QString& pdf_path() const { return m_pdf_path; }
    // Source index to clockwise turn in degrees (0, 90, 180, 270).
    const std::map<int, int>& rotations() const { return page_list->turns(); }
    // Changes not in the file: the history away from the saved state, or a
    // change marked outside it.
    bool modified() const;
    QUndoStack* history() const { return m_history; }
    // Shows `state` (told over the pages first loaded), selection included.
    bool show_arrangement(const PageArrangement& state) override;

    // Pages still waiting for their picture.
    int pending_thumbnails() const;
    // Every entry in view shows its picture.
    bool visible_thumbnails_ready() const;
    // The picture of a source page as rendered from the file, unturned; null
    // while it is not made yet.
    QImage base_pixmap(int source_index) const;

    RibbonBar* ribbon = nullptr;
    PageGrid* page_list = nullptr;
    QAction* save_overwrite_action = nullptr;
    QAction* undo_action = nullptr;
    QAction* redo_action = nullptr;

signals:
    void saved(const QString& path);
    // A new file was written from this PDF (extracted pages, an insertion, a
    // copy under another name); the organizer keeps working on its own PDF.
    void written(const QString& path);

public slots:
    // "閉じる", Escape and the window's close button: with unsaved changes the
    // user is asked first.
    void reject() override;

protected:
    void done(int result) override;

private:
    void _build_ribbon();
    QString _stem() const;
    std::optional<QString> _ask_new_file(const QString& title, const QString& name_suffix, const QString& error_title);
    // Reports a new file by its path and emits `written`.
    void _report_written(const QString& done_text, const QString& path);
    void _move_selected(int step);
    QString _base_title() const;
    void _show_modified_mark();
    // The pages as shown, told over the pages first loaded.
    PageArrangement _arrangement() const;
    // Pushes the change since `before` as one step, when there is one.
    void _record(PageStepKind kind, const PageArrangement& before);
    // After an in-place save: the history goes on when every step can be shown
    // with the saved file's pages, else it starts anew.
    void _carry_history();

    QString m_pdf_path;
    QUndoStack* m_history = nullptr;
    // The file's pages as an arrangement of the pages first loaded.
    PageArrangement m_file;
    std::optional<PageArrangement> m_drop_before;
    bool m_untracked_change = false;
    bool m_loaded = false;
};
