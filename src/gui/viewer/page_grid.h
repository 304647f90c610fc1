#pragma once

// The page grid: one entry per page of a PDF, reordered by dragging, with
// thumbnails made lazily on the GUI thread.

#include "core/pdf_engine.h"

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

class QDropEvent;

// Entries carry their source page index in Qt::UserRole. Every entry starts
// with a placeholder of its page's proportions, and the pages render in short
// slices between events, the entries in view first; once those show, on a
// machine of more than one core, a worker thread renders from the last page
// backwards beside the slices, each page claimed by whichever comes first. Pictures are made at the
// screen's device pixel ratio and kept JPEG-compressed; only entries in or
// near the view hold a decoded icon. The document stays open only while
// pictures are still being made.
class PageGrid : public QListWidget {
    Q_OBJECT
public:
    // Pixels per point of a picture and the most pixels it may hold, at a
    // device pixel ratio of 1; a ratio r multiplies the scale by r and the
    // pixels by r², so the entries keep their size and show every pixel.
    static constexpr double THUMBNAIL_SCALE = 0.24;
    // No thumbnail needs more pixels than the icon can show.
    static constexpr qint64 THUMBNAIL_PIXEL_BUDGET = 150 * 205;
    static constexpr int SLICE_MS = 12;
    // Pages rendered between two trims of the engine's render cache.
    static constexpr int TRIM_EVERY_PAGES = 32;
    // Pages still to be taken for which a worker thread is worth starting.
    static constexpr int WORKER_MIN_PAGES = 24;

    explicit PageGrid(QWidget* parent = nullptr);
    ~PageGrid() override;

    // Replaces the entries with one per page of `pdf_path`, each with the
    // `tooltip` of its source index, and starts making pictures; every page
    // is unturned. Throws when the file cannot be read, leaving the grid empty.
    void load(const QString& pdf_path, const std::function<QString(int source)>& tooltip = {});

    static int source_of(const QListWidgetItem* item);
    // Clockwise turn of a source page in degrees (0, 90, 180, 270).
    int turn(int source) const;
    const std::map<int, int>& turns() const { return m_turns; }
    // Shows the source page turned clockwise by `degrees`.
    void set_turn(int source, int degrees);
    // Takes the entry at `row` out of the grid and deletes it.
    void remove_row(int row);
    // Shows the source pages of `order` in that order with these turns (a page
    // absent from `turns` unturned): entries not in `order` are removed, and
    // removed pages come back. Every index is below the page count.
    void arrange(const std::vector<int>& order, const std::map<int, int>& turns);

    // Closes the document (the file is about to be replaced) or opens it again
    // for the pictures still missing.
    void stop_rendering();
    void resume_rendering();

    // Pages still waiting for their picture.
    int pending_thumbnails() const { return m_pending; }
    // Every entry in view shows its picture.
    bool visible_thumbnails_ready() const;
    // The picture of a source page as rendered from the file, unturned, with
    // the device pixel ratio it was made for; null while it is not made yet.
    QImage base_pixmap(int source_index) const;
    // The device pixel ratio of the pictures, taken when the file is loaded.
    qreal picture_ratio() const { return m_ratio; }

signals:
    // Before a drop moves entries, and after.
    void pages_dropping();
    void pages_dropped();

protected:
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A rendered page kept small: JPEG bytes (or the image itself when JPEG
    // cannot be written).
    struct CompactPicture {
        QByteArray jpeg;
        QImage raw;
        bool skipped = false; // could not be drawn, or no longer needed
        bool dropped = false; // skipped because its entry was removed
        bool has_picture() const { return !jpeg.isEmpty() || !raw.isNull(); }
        bool ready() const { return skipped || has_picture(); }
    };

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
    void _forget_item(QListWidgetItem* item);
    QListWidgetItem* _new_item(int source);
    // The worker: started for the pictures still missing, stopped (and
    // joined, its document closed) before the file may be replaced.
    void _start_worker();
    void _stop_worker();
    void _worker_done(quint64 generation);
    // Stores the pictures the worker made for the document of `generation`.
    void _take_arrivals(quint64 generation);
    // Makes the picture of `source` ready from what was rendered (null: the
    // page cannot be drawn) and shows it when its entry is near the view.
    void _store_picture(int source, const QByteArray& jpeg, const QImage& picture,
                        const std::pair<int, int>& window);

    // Which pages the GUI thread or the worker has taken to render, and the
    // worker's pictures on their way to the GUI thread.
    struct Claims {
        explicit Claims(size_t count)
            : taken(count)
        {
        }
        struct Arrival {
            int source = 0;
            QByteArray jpeg;
            QImage picture;
        };
        std::vector<std::atomic<bool>> taken;
        std::atomic<bool> cancel { false };
        std::mutex arrived_lock;
        std::vector<Arrival> arrived;
    };

    QString m_pdf_path;
    std::function<QString(int source)> m_tooltip;
    std::map<int, int> m_turns;
    qreal m_ratio = 1.0;
    PdfDocument m_render_doc;
    std::vector<QSizeF> m_page_sizes;
    std::vector<CompactPicture> m_base_pixmaps;      // by source index
    std::vector<QListWidgetItem*> m_items_by_source; // nullptr once removed
    std::unordered_set<int> m_shown;                 // sources whose item holds a decoded icon
    QHash<quint64, QIcon> m_placeholders;
    int m_pending = 0;
    int m_scan_row = 0;
    int m_rendered_since_trim = 0;
    std::shared_ptr<Claims> m_claims;
    std::thread m_worker;
    quint64 m_generation = 0; // of the document loaded; the worker's results carry it
    QTimer m_render_timer;
    QTimer m_sync_timer;
};
