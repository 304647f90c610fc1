#pragma once

#include "core/document_find.h"
#include "core/pdf_engine.h"
#include "gui/viewer/text_selection.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QScrollArea;
class FindBar;
class PageColumn;
class PageGrid;
class PageRenderThread;
class RibbonBar;

// Shows one PDF as a column of pages scrolled through continuously, pages,
// zooms and turns the view, and runs the editors that change the file in
// place. The document is open only while the viewer shows it: it is closed
// while an editor runs and when the window closes.
class PdfViewer : public QDialog {
    Q_OBJECT
public:
    static constexpr double INITIAL_ZOOM = 1.2;
    static constexpr double MIN_ZOOM = 0.3;
    static constexpr double MAX_ZOOM = 4.0;
    static constexpr double ZOOM_STEP = 1.2;

    // How the zoom follows the window: not at all, or the current page's
    // width or whole page fitting the view.
    enum class Fit { None, Width, Page };

    explicit PdfViewer(const QString& path, QWidget* parent = nullptr);
    ~PdfViewer() override;

    // (Re)opens the file and shows the current page, clamped to the new page
    // count. A failure is shown as "PDFを開けません" and leaves no document.
    void open_document();
    void reload_document() { open_document(); }
    void close_document();

    // Draws the current page now (the others in view follow between
    // events) and updates the page counter.
    void render_page();
    // Each shows the page from its top; nothing at either end.
    void previous_page();
    void next_page();
    void first_page();
    void last_page();
    // Shows page `index` (0-based, held to the document) from its top.
    void go_to_page(int index);
    // Goes to the page number typed in the page field, held to the
    // document; text that is no number is refused and the field shows the
    // current page again. Returns whether it went to a page.
    bool go_to_typed_page();
    // Multiplies the zoom by `factor`, held to MIN_ZOOM … MAX_ZOOM; ends a fit.
    void change_zoom(double factor);
    // Zooms so that the current page's width, or the whole page, fits the
    // view, and keeps doing so when the window is resized.
    void fit_width();
    void fit_page();
    Fit fit() const { return m_fit; }
    // Turns every page of the view clockwise by `degrees`; the file is never
    // changed.
    void rotate_view(int degrees);
    int view_rotation() const;
    void set_thumbnails_shown(bool shown);
    // The text dragged over, in reading order; empty when none.
    QString selected_text();
    // Puts the selected text on the clipboard (Ctrl+C); nothing when none.
    void copy_selection();

    // Shows the find bar, filled with `query` when one is given, and the
    // first hit from the current page on (from the document's start with
    // `from_start`).
    void open_find(const QString& query = {}, bool from_start = false);
    void find_next();
    void find_previous();
    void close_find();
    // The hits found so far, the one shown (-1 for none), and whether every
    // page has been searched.
    const std::vector<FindHit>& find_hits() const;
    int current_hit() const { return m_current_hit; }
    bool find_complete() const;
    // Text recognised on scanned pages, which the file itself does not hold
    // (from the full-text index): found and highlighted on such pages.
    using RecognisedText = std::function<std::optional<PdfPageText>(int page)>;
    void set_recognised_text(RecognisedText source) { m_recognised_text = std::move(source); }

    // "印刷…" (Ctrl+P) and "印刷プレビュー": the file as it is now, with the
    // password the viewer was given.
    void print();
    void print_preview();

    // Nothing is shown when the file could not be opened when the viewer was
    // made (a failure already reported, or the password asked for and not
    // given): the result is then Rejected.
    int exec() override;

    void open_page_editor();
    void open_heading_page_number_editor();
    void open_annotation_editor();

    const QString& path() const { return m_path; }
    int page() const { return m_page; }
    double zoom() const { return m_zoom; }
    bool has_document() const { return m_doc.is_open(); }
    // 0 without a document.
    int page_count() const;
    PageRenderThread* render_thread() const { return m_render_thread.get(); }

    RibbonBar* ribbon = nullptr;
    QScrollArea* scroll_area = nullptr;
    QLabel* page_info = nullptr; // "{current} / {count}"
    QLabel* label = nullptr;     // the current page's picture, or the message shown instead of pages
    QLineEdit* page_field = nullptr;
    QLabel* zoom_info = nullptr; // the zoom as a percentage
    PageColumn* pages = nullptr;
    PageGrid* thumbnails = nullptr; // the sidebar, loaded when first shown
    FindBar* find_bar = nullptr;
    QAction* fit_width_action = nullptr;
    QAction* fit_page_action = nullptr;
    QAction* thumbnails_action = nullptr;

signals:
    void file_changed(const QString& path);
    // An editor wrote a new file from this PDF.
    void file_written(const QString& path);

protected:
    enum class Editor { PageOrganizer, HeadingPageNumber, Annotation };

    // Builds the editor on path() with this viewer as parent and its `saved`
    // forwarded as file_changed (make_editor does both); nothing for an editor
    // the program does not have, whose button then does nothing.
    virtual std::unique_ptr<QDialog> create_editor(Editor which);

    template <typename Dialog>
    std::unique_ptr<QDialog> make_editor()
    {
        auto editor = std::make_unique<Dialog>(m_path, this);
        // Direct: each save reaches the main window while the editor is open.
        connect(editor.get(), &Dialog::saved, this, &PdfViewer::file_changed, Qt::DirectConnection);
        if constexpr (requires { &Dialog::written; }) {
            connect(editor.get(), &Dialog::written, this, &PdfViewer::file_written, Qt::DirectConnection);
        }
        return editor;
    }

    // Closes the document, runs the editor modally, reopens on the same page.
    void run_editor(Editor which);

    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _has_pages() const;
    void _build_ribbon();
    void _build_shortcuts();
    void _show_texts();
    void _scroll_to_current();
    void _follow_scroll();
    void _set_zoom(double zoom);
    void _set_fit(Fit fit);
    void _apply_fit();
    void _load_thumbnails();
    void _mark_thumbnail();
    bool _select_with_mouse(QEvent* event);
    void _build_find();
    // A page's text for finding: the file's, or else what was recognised.
    PdfPageText _find_text(int page);
    void _reset_find();
    void _find_changed(const QString& query);
    void _search_on();
    void _show_hit(int index);
    // Shows the first hit found from the current page on, unless one is shown.
    void _show_first_hit();
    void _show_find_count();
    std::vector<std::pair<QRectF, bool>> _hit_rects(int page);

    QString m_path;
    PdfDocument m_doc;
    // Renders the pages near the view from a document of its own, open
    // exactly while m_doc is.
    std::unique_ptr<PageRenderThread> m_render_thread;
    // The password the reader gave, in memory only, for the editors' and the
    // printing's opens while the viewer lives.
    std::unique_ptr<PdfPasswordGrant> m_grant;
    bool m_opened = false; // the file has opened at least once
    int m_page = 0;
    double m_zoom = INITIAL_ZOOM;
    Fit m_fit = Fit::None;
    bool m_moving = false;           // the view is scrolled by the viewer, not the reader
    bool m_marking = false;          // the sidebar's current entry is set by the viewer
    bool m_thumbnails_stale = true;  // the sidebar does not show the open document
    int m_wheel_zoom = 0;            // Ctrl+wheel angle not yet turned into a zoom step
    TextSelection m_selection;
    bool m_selecting = false;        // the button is down over the pages
    bool m_dragged = false;          // … and has moved far enough to select
    QPoint m_press_at;
    RecognisedText m_recognised_text;
    std::unique_ptr<DocumentFind> m_find;
    int m_current_hit = -1;
    QTimer m_find_timer; // searches the remaining pages between events
};
