#pragma once

// The pages of a document one under another in a scroll area, drawn lazily:
// only the pages in view and a few around them are rendered, and pictures far
// from the view are dropped, so a file of thousands of pages costs what a few
// pages do.

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;
class PageRenderThread;

class PageColumn : public QWidget {
    Q_OBJECT
public:
    // Space between pages and around them, in pixels.
    static constexpr int GAP = 12;
    // Pages beyond those in view that are rendered ahead of scrolling.
    static constexpr int RENDER_AROUND = 2;
    // Pages beyond those in view whose pictures are kept; farther ones go.
    static constexpr int KEEP_AROUND = 4;
    // Pages beyond those in view that the render thread draws ahead in the
    // direction of scrolling once the nearer ones are drawn, so that a
    // scroll finds them ready.
    static constexpr int THREAD_AHEAD = KEEP_AROUND;
    // Pages rendered between two trims of the engine's render cache.
    static constexpr int TRIM_EVERY_PAGES = 32;

    // Renders page `index` at `scale` pixels per point (device pixels),
    // within the render budget. May throw.
    using Renderer = std::function<QImage(int index, double scale)>;

    // Becomes the widget of `area`, which it follows: scrolling and resizing
    // the area decide which pages are drawn.
    explicit PageColumn(QScrollArea* area);
    ~PageColumn() override;

    // Shows pages of these displayed sizes (points), drawn by `renderer`.
    void set_pages(std::vector<QSizeF> sizes, Renderer renderer);
    // Pages are drawn on `thread` while it is available (it has the same
    // file open), and by the renderer on this thread otherwise; draw_now()
    // always uses the renderer.
    void set_render_thread(PageRenderThread* thread);
    // Shows `text` instead of pages.
    void show_message(const QString& text);
    QLabel* message_label() const { return m_message; }

    int page_count() const { return int(m_sizes.size()); }
    double zoom() const { return m_zoom; }
    // Clockwise turn of every page in view, 0, 90, 180 or 270.
    int rotation() const { return m_rotation; }
    void set_zoom(double zoom);
    void set_rotation(int degrees);
    // A page's size in points as shown (turned).
    QSizeF page_size(int index) const;
    // Where a page is drawn, in this widget's coordinates.
    QRect page_rect(int index) const;
    // From a page's space (points as the file displays it) to this widget,
    // zoomed and turned.
    QTransform page_transform(int index) const;
    // The page at `point` of this widget, or the one above the gap it is
    // in; the last page below them all. -1 without pages.
    int page_near(const QPoint& point) const;

    // Rectangles (page space) drawn over a page as selected.
    using Highlighter = std::function<std::vector<QRectF>(int index)>;
    void set_highlighter(Highlighter highlighter) { m_highlighter = std::move(highlighter); }
    std::vector<QRectF> highlights(int index) const;
    // Rectangles (page space) of found text drawn under the selection; those
    // marked true are the hit being shown.
    using Marker = std::function<std::vector<std::pair<QRectF, bool>>(int index)>;
    void set_marker(Marker marker) { m_marker = std::move(marker); }
    std::vector<std::pair<QRectF, bool>> marks(int index) const;
    // Paints the highlights again.
    void refresh_highlights();

    // The page a reader is on: the first one reaching below the top quarter
    // of the view, or the last page once the view is scrolled to the end and
    // shows it whole. -1 without pages.
    int page_in_view() const;
    // Scrolls so that the page's top is at the top of the view, the page
    // centred across.
    void scroll_to_page(int index);
    // Scrolls sideways so that the page is in the middle, where a wider page
    // makes the column wider than the view.
    void centre_across(int index);
    // Pages (first, last) that the view shows at least partly.
    std::pair<int, int> visible_pages() const;

    // The label of a page, made and kept (never dropped) while it is the
    // current one; its picture is drawn lazily unless draw_now() is called.
    QLabel* current_label(int index);
    // Draws a page now and makes it the current one. Throws what the
    // renderer throws.
    QLabel* draw_now(int index);

    // Pages holding a picture, in order.
    std::vector<int> drawn_pages() const;
    // The page whose label that is, or -1.
    int page_of(const QLabel* label) const;
    bool rendering_pending() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Picture {
        QLabel* label = nullptr;
        bool drawn = false;
        bool failed = false;
    };

    QSize _page_pixels(int index) const;
    int _view_top() const;
    int _view_height() const;
    void _relayout();
    void _fit_width_to_view();
    void _place(int index, QLabel* label) const;
    void _forget_pictures();
    void _clear_pictures();
    Picture& _picture(int index);
    void _render(int index, Picture& picture);
    void _show(int index, Picture& picture, QImage image);
    void _schedule();
    void _sync();
    // The pages near the view that have no picture yet, those in view first,
    // then the ones after them, then the ones before; with `ahead`, then
    // those up to THREAD_AHEAD pages away in the direction of scrolling.
    std::vector<int> _wanted(bool ahead) const;
    void _render_next();
    bool _on_thread() const;
    // Tells the thread the pages wanted now.
    void _request();
    void _take(quint64 generation, int index, double scale, const QImage& image);

    QScrollArea* m_area = nullptr;
    QLabel* m_message = nullptr;
    std::vector<QSizeF> m_sizes;
    std::vector<int> m_tops;    // y of each page's top
    std::vector<int> m_bottoms; // y just below each page
    int m_content_width = 0;
    double m_zoom = 1.0;
    int m_rotation = 0;
    Renderer m_renderer;
    QPointer<PageRenderThread> m_thread;
    // Changes whenever the pictures drawn so far no longer fit (another
    // document, zoom or turn): what the thread rendered before is not used.
    quint64 m_generation = 0;
    Highlighter m_highlighter;
    Marker m_marker;
    std::map<int, Picture> m_pictures;
    int m_current = -1;
    int m_rendered_since_trim = 0;
    int m_scrolled_to = 0;   // the vertical scroll bar's last value
    bool m_upwards = false; // the last scroll went up
    QTimer m_sync_timer;
    QTimer m_render_timer;
};
