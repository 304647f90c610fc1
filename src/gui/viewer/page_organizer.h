#pragma once

#include "core/pdf_engine.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

class QAction;
class QDropEvent;
class RibbonBar;

// The page grid of the organizer: entries carry their source page index in
// Qt::UserRole and are reordered by dragging.
class ReorderablePageList : public QListWidget {
    Q_OBJECT
public:
    explicit ReorderablePageList(QWidget* parent = nullptr);

signals:
    // After a drop has moved entries.
    void pages_dropped();

protected:
    void dropEvent(QDropEvent* event) override;
};

// Reorders, turns and removes the pages of one PDF, and writes the result over
// the file or to new files.
//
// Thumbnails are made lazily on the GUI thread: every entry starts with a
// placeholder of its page's proportions, and the pages render in short slices
// between events, the entries in view first. Pictures are kept JPEG-compressed;
// only entries in or near the view hold a decoded icon. The document stays
// open only while pictures are still being made and never while the file is
// being replaced.
class PageOrganizerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double THUMBNAIL_SCALE = 0.24;
    // No thumbnail needs more pixels than the icon can show.
    static constexpr qint64 THUMBNAIL_PIXEL_BUDGET = 150 * 205;
    static constexpr int SLICE_MS = 12;
    // Pages rendered between two trims of the engine's render cache.
    static constexpr int TRIM_EVERY_PAGES = 32;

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
    const std::map<int, int>& rotations() const { return m_rotations; }
    bool modified() const { return m_modified; }

    // Pages still waiting for their picture.
    int pending_thumbnails() const { return m_pending; }
    // Every entry in view shows its picture.
    bool visible_thumbnails_ready() const;
    // The picture of a source page as rendered from the file, unturned; null
    // while it is not made yet.
    QImage base_pixmap(int source_index) const;

    RibbonBar* ribbon = nullptr;
    ReorderablePageList* page_list = nullptr;
    QAction* save_overwrite_action = nullptr;

signals:
    void saved(const QString& path);

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    // A rendered page kept small: JPEG bytes (or the image itself when JPEG
    // cannot be written).
    struct CompactPicture {
        QByteArray jpeg;
        QImage raw;
        bool skipped = false; // could not be drawn, or no longer needed
        bool has_picture() const { return !jpeg.isEmpty() || !raw.isNull(); }
        bool ready() const { return skipped || has_picture(); }
    };

    void _build_ribbon();
    QString _stem() const;
    std::optional<QString> _ask_new_file(const QString& title, const QString& name_suffix, const QString& error_title);
    void _move_selected(int step);
    int _turn(int source) const;
    QString _base_title() const;

    // Thumbnails.
    QSize _thumbnail_size(int source) const;
    QIcon _placeholder(QSize size);
    QIcon _icon_for(int source, const QImage& picture);
    void _apply_icon(QListWidgetItem* item);
    std::pair<int, int> _window_rows() const;
    bool _in_window(int row, const std::pair<int, int>& window) const;
    void _schedule_sync();
    void _sync_icons();
    void _render_slice();
    bool _render_one(int source, const std::pair<int, int>& window);
    void _stop_rendering();
    void _resume_rendering();
    void _forget_item(QListWidgetItem* item);

    QString m_pdf_path;
    std::map<int, int> m_rotations;
    bool m_modified = false;
    bool m_loaded = false;

    PdfDocument m_render_doc;
    std::vector<QSizeF> m_page_sizes;
    std::vector<CompactPicture> m_base_pixmaps;      // by source index
    std::vector<QListWidgetItem*> m_items_by_source; // nullptr once removed
    std::unordered_set<int> m_shown;                 // sources whose item holds a decoded icon
    QHash<quint64, QIcon> m_placeholders;
    int m_pending = 0;
    int m_scan_row = 0;
    int m_rendered_since_trim = 0;
    QTimer m_render_timer;
    QTimer m_sync_timer;
};
