#include "gui/viewer/pdf_viewer.h"

#include "gui/annotation/annotation_editor.h"
#include "gui/viewer/heading_page_number_dialog.h"
#include "gui/viewer/page_organizer.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/ribbon_ui.h"
#include "gui/widgets/window_utils.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

PdfViewer::PdfViewer(const QString& path, QWidget* parent)
    : QDialog(parent)
    , m_path(path)
{
    configure_resizable_dialog(this, QSize(760, 520));
    setWindowTitle(QFileInfo(path).fileName());
    resize(1150, 820);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ribbon = new RibbonBar(this);
    layout->addWidget(ribbon);
    _build_ribbon();

    scroll_area = new QScrollArea(this);
    scroll_area->setWidgetResizable(true);
    label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    scroll_area->setWidget(label);
    layout->addWidget(scroll_area);

    open_document();
}

PdfViewer::~PdfViewer() = default;

void PdfViewer::_build_ribbon()
{
    RibbonTab* view = ribbon->add_tab(QStringLiteral("表示"));
    RibbonGroup* paging = view->add_group(QStringLiteral("ページ移動"));
    paging->add_action(QStringLiteral("前"), QStringLiteral("previous"), this, [this] { previous_page(); });
    paging->add_action(QStringLiteral("次"), QStringLiteral("next"), this, [this] { next_page(); });
    page_info = new QLabel;
    page_info->setMinimumWidth(80);
    paging->add_widget(page_info, QStringLiteral("ページ"));

    RibbonGroup* zooming = view->add_group(QStringLiteral("倍率"));
    zooming->add_action(QStringLiteral("縮小"), QStringLiteral("zoom_out"), this,
                        [this] { change_zoom(1.0 / ZOOM_STEP); });
    zooming->add_action(QStringLiteral("拡大"), QStringLiteral("zoom_in"), this, [this] { change_zoom(ZOOM_STEP); });

    RibbonTab* edit = ribbon->add_tab(QStringLiteral("編集"));
    RibbonGroup* editors = edit->add_group(QStringLiteral("PDF編集"));
    editors->add_action(QStringLiteral("ページ編集"), QStringLiteral("page_edit"), this, [this] { open_page_editor(); });
    editors->add_action(QStringLiteral("見出し・番号"), QStringLiteral("heading"), this,
                        [this] { open_heading_page_number_editor(); });
    editors->add_action(QStringLiteral("注釈編集"), QStringLiteral("annotation"), this,
                        [this] { open_annotation_editor(); });
}

int PdfViewer::page_count() const
{
    return m_doc.is_open() ? m_doc.page_count() : 0;
}

bool PdfViewer::_has_pages() const
{
    return page_count() > 0;
}

void PdfViewer::open_document()
{
    close_document();
    const bool opened = run_guarded(this, QStringLiteral("PDFを開けません"),
                                    [this] { m_doc = PdfDocument::open(m_path); });
    if (!opened) {
        return;
    }
    const int count = m_doc.page_count();
    if (count == 0) {
        label->setText(QStringLiteral("空のPDFです。"));
        return;
    }
    m_page = std::clamp(m_page, 0, count - 1);
    render_page();
}

void PdfViewer::close_document()
{
    m_doc.close();
}

void PdfViewer::render_page()
{
    if (!_has_pages()) {
        return;
    }
    const int count = m_doc.page_count();
    page_info->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(count));
    QImage image;
    QSizeF wanted;
    const bool rendered = run_guarded(this, QStringLiteral("PDF表示エラー"), [&] {
        wanted = m_doc.page_rect(m_page).size() * m_zoom;
        // Held to the engine's pixel budget: a giant page comes back smaller
        // than asked and is drawn at the size asked for.
        image = m_doc.render_page(m_page, m_zoom, true);
    });
    if (!rendered || image.isNull()) {
        label->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    if (wanted.width() >= 1.0 && pixmap.width() < wanted.width() - 1.0) {
        pixmap.setDevicePixelRatio(pixmap.width() / wanted.width());
    }
    label->setPixmap(pixmap);
}

void PdfViewer::previous_page()
{
    if (_has_pages() && m_page > 0) {
        --m_page;
        render_page();
    }
}

void PdfViewer::next_page()
{
    if (_has_pages() && m_page < m_doc.page_count() - 1) {
        ++m_page;
        render_page();
    }
}

void PdfViewer::change_zoom(double factor)
{
    if (!_has_pages()) {
        return;
    }
    m_zoom = std::clamp(m_zoom * factor, MIN_ZOOM, MAX_ZOOM);
    render_page();
}

void PdfViewer::open_page_editor()
{
    run_editor(Editor::PageOrganizer);
}

void PdfViewer::open_heading_page_number_editor()
{
    run_editor(Editor::HeadingPageNumber);
}

void PdfViewer::open_annotation_editor()
{
    run_editor(Editor::Annotation);
}

std::unique_ptr<QDialog> PdfViewer::create_editor(Editor which)
{
    switch (which) {
    case Editor::Annotation:
        return make_editor<AnnotationEditorDialog>();
    case Editor::PageOrganizer:
        return make_editor<PageOrganizerDialog>();
    case Editor::HeadingPageNumber:
        return make_editor<HeadingPageNumberDialog>();
    }
    return nullptr;
}

void PdfViewer::run_editor(Editor which)
{
    const int remembered = m_page;
    close_document();
    // Reopened whatever the editor did, also when building it failed.
    const auto reopen = qScopeGuard([&] {
        m_page = remembered;
        open_document();
    });
    run_guarded(this, QStringLiteral("PDF編集エラー"), [&] {
        std::unique_ptr<QDialog> editor = create_editor(which);
        if (editor) {
            editor->exec();
        }
    });
}

void PdfViewer::done(int result)
{
    close_document();
    QDialog::done(result);
}

void PdfViewer::closeEvent(QCloseEvent* event)
{
    close_document();
    QDialog::closeEvent(event);
}
