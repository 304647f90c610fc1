#pragma once

#include "core/pdf_engine.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCloseEvent;
class QLabel;
class QScrollArea;
class RibbonBar;

// Shows one PDF a page at a time, pages and zooms, and runs the editors that
// change the file in place. The document is open only while the viewer shows
// it: it is closed while an editor runs and when the window closes.
class PdfViewer : public QDialog {
    Q_OBJECT
public:
    static constexpr double INITIAL_ZOOM = 1.2;
    static constexpr double MIN_ZOOM = 0.3;
    static constexpr double MAX_ZOOM = 4.0;
    static constexpr double ZOOM_STEP = 1.2;

    explicit PdfViewer(const QString& path, QWidget* parent = nullptr);
    ~PdfViewer() override;

    // (Re)opens the file and shows the current page, clamped to the new page
    // count. A failure is shown as "PDFを開けません" and leaves no document.
    void open_document();
    void reload_document() { open_document(); }
    void close_document();

    void render_page();
    void previous_page();
    void next_page();
    // Multiplies the zoom by `factor`, held to MIN_ZOOM … MAX_ZOOM.
    void change_zoom(double factor);

    void open_page_editor();
    void open_heading_page_number_editor();
    void open_annotation_editor();

    const QString& path() const { return m_path; }
    int page() const { return m_page; }
    double zoom() const { return m_zoom; }
    bool has_document() const { return m_doc.is_open(); }
    // 0 without a document.
    int page_count() const;

    RibbonBar* ribbon = nullptr;
    QScrollArea* scroll_area = nullptr;
    QLabel* page_info = nullptr; // "{current} / {count}"
    QLabel* label = nullptr;     // the rendered page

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

private:
    bool _has_pages() const;
    void _build_ribbon();

    QString m_path;
    PdfDocument m_doc;
    int m_page = 0;
    double m_zoom = INITIAL_ZOOM;
};
