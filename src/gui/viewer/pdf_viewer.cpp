// The viewer dialog: its ribbon, continuous page column, paging, zoom and
// fits, thumbnails sidebar, and the procedure that runs the editors.

#include "gui/viewer/pdf_viewer.h"

#include "gui/annotation/annotation_editor.h"
#include "gui/viewer/heading_page_number_dialog.h"
#include "gui/viewer/find_bar.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/page_grid.h"
#include "gui/viewer/page_render_thread.h"
#include "gui/viewer/page_organizer.h"
#include "gui/viewer/password_dialog.h"
#include "gui/viewer/printing.h"
#include "gui/widgets/error_boundary.h"
#include "gui/widgets/ribbon_ui.h"
#include "gui/widgets/window_utils.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows one PDF in a window and keeps page number, zoom, turn and sidebar in step. open_document()
// fills the page column from m_doc and starts the render thread on the same file; close_document()
// releases both, and run_editor() puts an editor between the two. go_to_page() sets m_page,
// render_page() draws it and _scroll_to_current() brings it into view, while _follow_scroll() sets
// it from the scroll bar. m_moving and m_marking are raised around the viewer's own scrolling and
// sidebar changes, so that the signals these cause are not taken for the reader's.
constexpr int SIDEBAR_WIDTH = 210;

} // namespace

PdfViewer::PdfViewer(const QString& path, QWidget* parent)
    : QDialog(parent)
    , m_path(path)
    , m_selection([this](int page) {
        // Nothing to select on a page that cannot be read.
        try {
            // m_doc is looked at on each call, so this one callback serves every reopened document
            // and gives empty text while the file is closed.
            return m_doc.is_open() ? m_doc.page(page).text() : PdfPageText();
        } catch (const std::exception&) {
            return PdfPageText();
        }
    })
{
    configure_resizable_dialog(this, QSize(760, 520));
    setWindowTitle(QFileInfo(path).fileName());
    resize(1150, 820);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ribbon = new RibbonBar(this);
    layout->addWidget(ribbon);
    _build_ribbon();
    _build_find();
    layout->addWidget(find_bar);
    // Wide enough for every ribbon label to show whole, as far as the screen allows.
    if (const QScreen* shown_on = parent ? parent->screen() : screen()) {
        // A ribbon that wants 1400 pixels on a screen 1280 wide gets 1280; one that wants 900
        // leaves the wider window as it is.
        const int wanted = std::min(ribbon->sizeHint().width(), shown_on->availableGeometry().width());
        resize(std::max(width(), wanted), height());
    }

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    thumbnails = new PageGrid(splitter);
    thumbnails->setObjectName(QStringLiteral("thumbnails"));
    // One column of pages to click, not the organizer's grid to rearrange.
    thumbnails->setFlow(QListView::TopToBottom);
    thumbnails->setWrapping(false);
    thumbnails->setDragEnabled(false);
    thumbnails->setAcceptDrops(false);
    thumbnails->setDragDropMode(QAbstractItemView::NoDragDrop);
    thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    thumbnails->setGridSize(QSize(SIDEBAR_WIDTH - 30, 240));
    thumbnails->setMinimumWidth(120);
    thumbnails->hide();
    // Row changes made by the viewer come with m_marking raised and are ignored. Row -1 is what
    // the list reports when it has no current entry, as after being emptied.
    connect(thumbnails, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_marking && row >= 0) {
            go_to_page(row);
        }
    });
    // Clicking the entry that is already current changes no row, so this connection is what brings
    // its page back to the top.
    connect(thumbnails, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { go_to_page(PageGrid::source_of(item)); });

    scroll_area = new QScrollArea(splitter);
    scroll_area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Always there, so that fitting the width does not make it come and go.
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->setBackgroundRole(QPalette::Dark);
    pages = new PageColumn(scroll_area);
    m_render_thread = std::make_unique<PageRenderThread>();
    pages->set_render_thread(m_render_thread.get());
    label = pages->message_label();
    pages->setCursor(Qt::IBeamCursor);
    pages->installEventFilter(this);
    pages->set_highlighter([this](int page) {
        if (m_selecting && !m_dragged) {
            return std::vector<QRectF>(); // a click so far
        }
        const auto [first, last] = m_selection.pages();
        return page >= first && page <= last ? m_selection.rects(page) : std::vector<QRectF>();
    });
    pages->set_marker([this](int page) { return _hit_rects(page); });
    scroll_area->viewport()->installEventFilter(this);
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _follow_scroll(); });
    splitter->addWidget(thumbnails);
    splitter->addWidget(scroll_area);
    // Only the pages have a stretch factor, so a wider window gives its extra room to them and not
    // to the sidebar.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({SIDEBAR_WIDTH, 1150 - SIDEBAR_WIDTH});
    layout->addWidget(splitter);
    _build_shortcuts();

    // Comes last because opening writes to the ribbon's labels, the sidebar and the column, all of
    // which must exist by then.
    open_document();
}

PdfViewer::~PdfViewer()
{
    // The thread ends before the widgets that show its pictures.
    close_document();
    m_render_thread.reset();
}

void PdfViewer::_build_ribbon()
{
    RibbonTab* view = ribbon->add_tab(QStringLiteral("表示"));
    RibbonGroup* paging = view->add_group(QStringLiteral("ページ移動"));
    paging->add_action(QStringLiteral("前"), QStringLiteral("previous"), this, [this] { previous_page(); });
    paging->add_action(QStringLiteral("次"), QStringLiteral("next"), this, [this] { next_page(); });
    page_field = new QLineEdit;
    page_field->setFixedWidth(56);
    page_field->setAlignment(Qt::AlignRight);
    connect(page_field, &QLineEdit::returnPressed, this, [this] { go_to_typed_page(); });
    paging->add_widget(page_field, QStringLiteral("ページ番号"));
    page_info = new QLabel;
    page_info->setMinimumWidth(80);
    paging->add_widget(page_info, QStringLiteral("ページ"));

    RibbonGroup* zooming = view->add_group(QStringLiteral("倍率"));
    // The reciprocal undoes one step in: 1.2 goes to 1.44 and back to 1.2, unless a zoom limit cut
    // the step short.
    zooming->add_action(QStringLiteral("縮小"), QStringLiteral("zoom_out"), this,
                        [this] { change_zoom(1.0 / ZOOM_STEP); });
    zooming->add_action(QStringLiteral("拡大"), QStringLiteral("zoom_in"), this, [this] { change_zoom(ZOOM_STEP); });
    zoom_info = new QLabel;
    zoom_info->setMinimumWidth(56);
    zoom_info->setAlignment(Qt::AlignCenter);
    zooming->add_widget(zoom_info, QStringLiteral("表示倍率"));
    fit_width_action = zooming->add_action(QStringLiteral("幅に合わせる"), QStringLiteral("fit_width"), this,
                                           [this] { fit_width(); }, true);
    fit_page_action = zooming->add_action(QStringLiteral("ページに合わせる"), QStringLiteral("fit_all"), this,
                                          [this] { fit_page(); }, true);

    RibbonGroup* turning = view->add_group(QStringLiteral("回転（表示のみ）"));
    turning->add_action(QStringLiteral("左に回転"), QStringLiteral("rotate_left"), this, [this] { rotate_view(-90); });
    turning->add_action(QStringLiteral("右に回転"), QStringLiteral("rotate_right"), this, [this] { rotate_view(90); });

    RibbonGroup* finding = view->add_group(QStringLiteral("検索"));
    finding->add_action(QStringLiteral("検索"), QStringLiteral("search"), this, [this] { open_find(); });

    RibbonGroup* panels = view->add_group(QStringLiteral("パネル"));
    thumbnails_action = panels->add_action(QStringLiteral("サムネイル"), QStringLiteral("thumbnails"), this,
                                           [this](bool shown) { set_thumbnails_shown(shown); }, true);

    RibbonGroup* printing = view->add_group(QStringLiteral("印刷"));
    printing->add_action(QStringLiteral("印刷…"), QStringLiteral("print"), this, [this] { print(); });
    printing->add_action(QStringLiteral("印刷プレビュー"), QStringLiteral("print_preview"), this, [this] { print_preview(); });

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

// Serves the first opening, a reload and the return from an editor alike. m_page, m_zoom and m_fit
// are left standing by the close, which is how the view comes back as it was.
void PdfViewer::open_document()
{
    close_document();
    std::vector<QSizeF> sizes;
    QString password;
    const bool opened = run_guarded(this, QStringLiteral("PDFを開けません"), [&] {
        // A protected file asks for its password; cancelling opens nothing.
        std::optional<UnlockedPdf> unlocked = open_asking_password(this, m_path);
        if (!unlocked) {
            return;
        }
        // On a reload the password normally comes from m_grant itself, so the two are equal and
        // the grant is kept. A new one is made only for a password that is not yet granted for
        // this path.
        if (!unlocked->password.isEmpty() && PdfPasswordGrant::password_for(m_path) != unlocked->password) {
            m_grant = std::make_unique<PdfPasswordGrant>(m_path, unlocked->password);
        }
        m_doc = std::move(unlocked->document);
        password = unlocked->password;
        sizes = m_doc.page_sizes();
    });
    // A cancelled password leaves the lambda without an error, so it shows only in is_open(). The
    // close here also drops a document that did open but whose page sizes could not be read.
    if (!opened || !m_doc.is_open()) {
        m_doc.close();
        return;
    }
    // Set before the page count is looked at, so that a PDF without pages still gets its window,
    // with a message in it.
    m_opened = true;
    m_thumbnails_stale = true;
    m_selection.reset();
    _reset_find();
    const int count = m_doc.page_count();
    if (count == 0) {
        pages->show_message(QStringLiteral("空のPDFです。"));
        label = pages->message_label();
        return;
    }
    // The file may have become shorter: m_page 9 with 6 pages left becomes 5. The return above
    // guarantees a count of at least 1, without which the clamp's bounds would be reversed.
    m_page = std::clamp(m_page, 0, count - 1);
    // The thread opens the file for itself and so needs the password as well.
    m_render_thread->open(m_path, password);
    // The counter is as wide as its widest text: a fixed size, so that a new
    // page number does not lay the ribbon out (and paint it) again.
    const QFontMetrics metrics(page_info->font());
    int digit = 0;
    for (const QChar c : QStringLiteral("0123456789")) {
        digit = std::max(digit, metrics.horizontalAdvance(c));
    }
    const int digits = int(QString::number(count).size());
    // The digit width is the widest of the ten, since a font may give them different widths. With
    // 1200 pages, digits 9 pixels wide and a separator of 14, the sum is 2 * 4 * 9 + 14 + 8 = 94;
    // short documents stay at 80.
    page_info->setFixedSize(std::max(80, 2 * digits * digit + metrics.horizontalAdvance(QStringLiteral(" / ")) + 8),
                            page_info->sizeHint().height());
    // Replacing the pages can move the scroll bar, and _follow_scroll() would then overwrite
    // m_page. The earlier value is put back afterwards, not false, so that a nested use, such as
    // render_page() inside _set_zoom(), does not lower the flag too early.
    const bool moving = std::exchange(m_moving, true);
    pages->set_zoom(m_zoom);
    pages->set_pages(std::move(sizes), [this](int index, double scale) {
        // Nothing while an editor has the file.
        return m_doc.is_open() ? m_doc.render_page(index, scale, true) : QImage();
    });
    m_moving = moving;
    // A sidebar that is not on view stays stale, and set_thumbnails_shown() loads it when it is
    // wanted.
    if (thumbnails->isVisible()) {
        _load_thumbnails();
    }
    render_page();
    _scroll_to_current();
}

// Sidebar, thread and m_doc all let go of the file here, so that an editor can then write to it.
// open_document(), done(), closeEvent() and the destructor may call this with nothing open, so
// each step has to bear being repeated.
void PdfViewer::close_document()
{
    thumbnails->stop_rendering();
    // Returns once the thread no longer holds the file.
    m_render_thread->close();
    m_doc.close();
}

void PdfViewer::render_page()
{
    if (!_has_pages()) {
        return;
    }
    _show_texts();
    // Laying the pages out at another zoom moves the view; the page being
    // read stays the current one.
    const bool moving = std::exchange(m_moving, true);
    pages->set_zoom(m_zoom);
    m_moving = moving;
    QLabel* drawn = nullptr;
    // Held to the engine's pixel budget: a giant page comes back smaller than
    // asked and is drawn at the size asked for.
    const bool rendered =
        run_guarded(this, QStringLiteral("PDF表示エラー"), [&] { drawn = pages->draw_now(m_page); });
    // When drawing threw, `drawn` is still null and the column is asked for the page's label
    // instead.
    label = rendered ? drawn : pages->current_label(m_page);
    _mark_thumbnail();
}

void PdfViewer::_show_texts()
{
    const int count = page_count();
    page_info->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(count));
    // A number being typed is not overwritten while the reader scrolls or zooms.
    if (!page_field->hasFocus()) {
        page_field->setText(QString::number(m_page + 1));
    }
    zoom_info->setText(QStringLiteral("%1%").arg(qRound(m_zoom * 100)));
}

void PdfViewer::_scroll_to_current()
{
    const bool moving = std::exchange(m_moving, true);
    pages->scroll_to_page(m_page);
    m_moving = moving;
}

// The page counter, the picture kept and the sidebar follow the page a
// reader scrolls to.
void PdfViewer::_follow_scroll()
{
    if (m_moving || !_has_pages()) {
        return;
    }
    const int in_view = pages->page_in_view();
    // Scrolling within one page ends here, so the labels and the sidebar are touched only when the
    // page changes.
    if (in_view < 0 || in_view == m_page) {
        return;
    }
    // Set directly and not through go_to_page(), which would pull the view to the top of the page
    // while the reader is scrolling.
    m_page = in_view;
    label = pages->current_label(m_page);
    _show_texts();
    _mark_thumbnail();
}

void PdfViewer::go_to_page(int index)
{
    if (!_has_pages()) {
        return;
    }
    m_page = std::clamp(index, 0, page_count() - 1);
    // Drawing comes before scrolling because render_page() may lay the pages out at a new zoom,
    // which moves the page's top.
    render_page();
    _scroll_to_current();
}

void PdfViewer::previous_page()
{
    if (_has_pages() && m_page > 0) {
        go_to_page(m_page - 1);
    }
}

void PdfViewer::next_page()
{
    if (_has_pages() && m_page < m_doc.page_count() - 1) {
        go_to_page(m_page + 1);
    }
}

void PdfViewer::first_page()
{
    go_to_page(0);
}

void PdfViewer::last_page()
{
    // Without pages this passes -1, which go_to_page() drops before it reaches its clamp.
    go_to_page(page_count() - 1);
}

bool PdfViewer::go_to_typed_page()
{
    // Full-width digits, as a Japanese input method types them, count too.
    const QString typed = page_field->text().normalized(QString::NormalizationForm_KC).trimmed();
    bool number = false;
    // Empty text and a number too large for an int leave `number` false as well. In a document of
    // 12 pages, 0 goes to page 1 and 999 to page 12.
    const int wanted = typed.toInt(&number);
    const bool going = number && _has_pages();
    if (going) {
        go_to_page(std::clamp(wanted, 1, page_count()) - 1);
    }
    // The field usually still has the focus after Enter, so _show_texts() has passed it over; it
    // is written here, after a refusal and a move alike.
    page_field->setText(_has_pages() ? QString::number(m_page + 1) : QString());
    page_field->selectAll();
    return going;
}

void PdfViewer::change_zoom(double factor)
{
    if (!_has_pages()) {
        return;
    }
    // A fit left on would replace the chosen zoom the next time it is applied.
    _set_fit(Fit::None);
    // One step in from 3.6 asks for 4.32 and gets 4.0.
    _set_zoom(std::clamp(m_zoom * factor, MIN_ZOOM, MAX_ZOOM));
}

// Zooms keeping the part of the current page at the top of the view there.
void PdfViewer::_set_zoom(double zoom)
{
    QScrollBar* bar = scroll_area->verticalScrollBar();
    // Measured before render_page() lays the pages out anew, since the old position cannot be
    // worked out afterwards.
    const QRect before = pages->page_rect(m_page);
    // Above the page (in the gap) in pixels, within it as a share of its height.
    const int above = bar->value() - before.top();
    const double into_page = before.height() > 0 ? double(above) / before.height() : 0.0;
    const bool moving = std::exchange(m_moving, true);
    m_zoom = zoom;
    render_page();
    const QRect after = pages->page_rect(m_page);
    // Take a page with its top at 1000 and a height of 800, and the bar at 1200: the view starts a
    // quarter into the page. If the page then lies at 1990 with a height of 1600, the bar goes to
    // 1990 + 400 = 2390. A view starting 6 pixels above the page still does so afterwards, as the
    // gap does not grow with the zoom.
    bar->setValue(after.top() + (above < 0 ? above : qRound(into_page * after.height())));
    m_moving = moving;
}

void PdfViewer::fit_width()
{
    _set_fit(Fit::Width);
    _apply_fit();
}

void PdfViewer::fit_page()
{
    _set_fit(Fit::Page);
    _apply_fit();
}

void PdfViewer::_set_fit(Fit fit)
{
    m_fit = fit;
    fit_width_action->setChecked(fit == Fit::Width);
    fit_page_action->setChecked(fit == Fit::Page);
}

void PdfViewer::_apply_fit()
{
    if (m_fit == Fit::None || !_has_pages()) {
        return;
    }
    const QSizeF page = pages->page_size(m_page);
    const QSize view = scroll_area->viewport()->size();
    // One pixel spare: a page rounded up to the next pixel must not make the
    // view scroll sideways.
    const double across = (view.width() - 2 * PageColumn::GAP - 1) / page.width();
    double zoom = across;
    if (m_fit == Fit::Page) {
        // The smaller zoom wins, so that both sides fit. With a GAP of 10, say, and a view of 821
        // by 621, a page of 500 by 750 gives 800 / 500 = 1.6 across and 600 / 750 = 0.8 down,
        // hence 0.8.
        zoom = std::min(across, (view.height() - 2 * PageColumn::GAP - 1) / page.height());
    }
    // The limits come before the fit: a very large page may still overflow the view, and a very
    // small one may not fill it.
    zoom = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    // A whole page is shown from its top, whereas fitting the width goes through _set_zoom() and
    // so keeps the reader's place within the page.
    if (m_fit == Fit::Page) {
        m_zoom = zoom;
        render_page();
        _scroll_to_current();
    } else {
        // The same view and page give exactly the same number, so a repeated fit skips the new
        // layout and only centres the page.
        if (zoom != m_zoom) {
            _set_zoom(zoom);
        }
        pages->centre_across(m_page);
    }
}

void PdfViewer::rotate_view(int degrees)
{
    // The remainder keeps its sign in C++: turning left from 0 gives -90, and adding 360 makes it
    // 270. The second remainder brings a right turn's 90 + 360 = 450 back to 90.
    const int turned = ((pages->rotation() + degrees) % 360 + 360) % 360;
    const bool moving = std::exchange(m_moving, true);
    pages->set_rotation(turned);
    m_moving = moving;
    for (int i = 0; i < thumbnails->count(); ++i) {
        thumbnails->set_turn(PageGrid::source_of(thumbnails->item(i)), turned);
    }
    if (!_has_pages()) {
        return;
    }
    // A quarter turn swaps a page's sides, so a fit in force has to be worked out again.
    if (m_fit != Fit::None) {
        _apply_fit();
    }
    render_page();
    _scroll_to_current();
}

int PdfViewer::view_rotation() const
{
    return pages->rotation();
}

void PdfViewer::set_thumbnails_shown(bool shown)
{
    // Keeps the button in step when the call does not come from it; when it does, the state is
    // already right and nothing changes.
    thumbnails_action->setChecked(shown);
    thumbnails->setVisible(shown);
    if (shown && m_thumbnails_stale && _has_pages()) {
        _load_thumbnails();
    }
}

void PdfViewer::_load_thumbnails()
{
    // Filling the list can change its current row, which would otherwise send the view to another
    // page.
    const bool marking = std::exchange(m_marking, true);
    const bool loaded = run_guarded(this, QStringLiteral("PDF表示エラー"), [this] { thumbnails->load(m_path); });
    // After a failure the sidebar stays stale: _mark_thumbnail() leaves it alone and the next
    // showing tries the load again.
    if (loaded) {
        m_thumbnails_stale = false;
        for (int i = 0; i < thumbnails->count(); ++i) {
            thumbnails->item(i)->setText(QString::number(i + 1));
            // rotate_view() reaches only the thumbnails in the list at that moment, so an earlier
            // turn is applied to the new ones here.
            if (pages->rotation() != 0) {
                thumbnails->set_turn(i, pages->rotation());
            }
        }
    }
    m_marking = marking;
    _mark_thumbnail();
}

void PdfViewer::_mark_thumbnail()
{
    // The rows of a stale list may belong to the document as it was before, so none of them is
    // marked.
    if (m_thumbnails_stale || m_page >= thumbnails->count()) {
        return;
    }
    const bool marking = std::exchange(m_marking, true);
    thumbnails->setCurrentRow(m_page);
    m_marking = marking;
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
    // No named editor gets here. run_editor() takes null as nothing to run, and still reopens the
    // file.
    return nullptr;
}

void PdfViewer::run_editor(Editor which)
{
    // Taken before the editor runs its own event loop, so that nothing happening meanwhile changes
    // the page returned to.
    const int remembered = m_page;
    close_document();
    // Reopened whatever the editor did, also when building it failed.
    const auto reopen = qScopeGuard([&] {
        m_page = remembered;
        open_document();
    });
    run_guarded(this, QStringLiteral("PDF編集エラー"), [&] {
        // The editor belongs to the lambda and is destroyed when it ends, thus before the scope
        // guard reopens the file.
        std::unique_ptr<QDialog> editor = create_editor(which);
        if (editor) {
            editor->exec();
        }
    });
}

void PdfViewer::print()
{
    // Only the path is handed over, so m_doc stays open and goes on serving the view.
    print_pdf(this, m_path);
}

void PdfViewer::print_preview()
{
    preview_pdf(this, m_path);
}

int PdfViewer::exec()
{
    // m_opened is not set back once true, so only a viewer that has never opened its file is
    // turned away.
    return m_opened ? QDialog::exec() : int(QDialog::Rejected);
}

void PdfViewer::done(int result)
{
    // QDialog's accept() and reject() both end in done(). Closing before the base class ends the
    // modal loop means that the file has been let go by the time exec() returns.
    close_document();
    QDialog::done(result);
}

void PdfViewer::closeEvent(QCloseEvent* event)
{
    // The base class may reject the dialog and so come through done(), where the second close
    // finds nothing open.
    close_document();
    QDialog::closeEvent(event);
}
