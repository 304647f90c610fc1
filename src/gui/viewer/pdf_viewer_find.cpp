// The viewer's find: the find bar, hits searched page by page between events,
// highlighted on the pages (all lightly, the one shown strongly).
#include "gui/viewer/find_bar.h"
#include "gui/viewer/page_column.h"
#include "gui/viewer/pdf_viewer.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QShortcut>

namespace {

// Pages searched in one turn of the event loop while the count completes.
constexpr int PAGES_PER_TURN = 8;

} // namespace

// Runs the viewer's text search and keeps the bar, the scroll position and the highlights in step
// with it. A changed query goes to the search object, which reads a few pages at once and the rest
// on a zero-interval timer, so input is still handled between turns. The current hit is an index
// into the search's list of hits, with -1 for none, so it is reset whenever the query or the
// search object changes. Showing a hit sets that index first, then scrolls and repaints, and the
// pages' highlights are worked out anew from the same list.
void PdfViewer::_build_find()
{
    find_bar = new FindBar(this);
    find_bar->hide();
    connect(find_bar, &FindBar::query_changed, this, &PdfViewer::_find_changed);
    connect(find_bar, &FindBar::next_requested, this, &PdfViewer::find_next);
    connect(find_bar, &FindBar::previous_requested, this, &PdfViewer::find_previous);
    connect(find_bar, &FindBar::closed, this, &PdfViewer::close_find);
    m_find_timer.setInterval(0);
    connect(&m_find_timer, &QTimer::timeout, this, &PdfViewer::_search_on);
    auto* open = new QShortcut(QKeySequence::Find, this);
    connect(open, &QShortcut::activated, this, [this] { open_find(); });
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, &PdfViewer::find_next);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, &PdfViewer::find_previous);
}

PdfPageText PdfViewer::_find_text(int page)
{
    PdfPageText text;
    try {
        if (m_doc.is_open()) {
            text = m_doc.page(page).text();
        }
    } catch (const std::exception&) {
        // A page that cannot be read has nothing to find.
    }
    // Reached both for a page without text and for one that failed to read, as text is still empty
    // after the catch. Recognised text therefore never replaces text the page has itself.
    if (text.empty() && m_recognised_text) {
        if (std::optional<PdfPageText> recognised = m_recognised_text(page)) {
            return *recognised;
        }
    }
    return text;
}

// Drops all hits by replacing the search object. The search restarts only if the bar is visible
// with a query; the timer's turns then find and show the first hit.
void PdfViewer::_reset_find()
{
    m_find_timer.stop();
    m_current_hit = -1;
    m_find = std::make_unique<DocumentFind>(page_count(), [this](int page) { return _find_text(page); });
    if (find_bar && find_bar->isVisible() && !find_bar->query().isEmpty()) {
        m_find->set_query(find_bar->query());
        m_find_timer.start();
    }
}

void PdfViewer::open_find(const QString& query, bool from_start)
{
    find_bar->open();
    if (!query.isEmpty()) {
        // The field's signals are held back while the text is set, leaving the call at the end to
        // start the search.
        const QSignalBlocker quiet(find_bar->field);
        find_bar->set_query(query);
    }
    if (!m_find) {
        _reset_find();
    }
    // _show_first_hit looks from m_page onwards, so this makes the search begin at the first page.
    if (from_start) {
        m_page = 0;
    }
    _find_changed(find_bar->query());
}

void PdfViewer::close_find()
{
    m_find_timer.stop();
    m_current_hit = -1;
    if (m_find) {
        // With an empty query, F3 and Shift+F3 do nothing until a new search is made.
        m_find->set_query(QString());
    }
    find_bar->hide();
    pages->refresh_highlights();
}

void PdfViewer::_find_changed(const QString& query)
{
    if (!m_find) {
        _reset_find();
    }
    m_find->set_query(query);
    m_current_hit = -1;
    if (!query.isEmpty()) {
        // The first hit from the page being read on is shown once the
        // pages are searched that far: a few now, the rest between events,
        // so that typing never waits for a long document.
        m_find->search_more(PAGES_PER_TURN);
        _show_first_hit();
        m_find_timer.start();
    }
    _show_find_count();
    pages->refresh_highlights();
}

void PdfViewer::_show_first_hit()
{
    // Runs after every turn, but once a hit is shown later turns must not move the view away from
    // it.
    if (m_current_hit < 0 && m_find) {
        if (const std::optional<int> hit = m_find->found_hit(m_page, 0)) {
            _show_hit(*hit);
        }
    }
}

void PdfViewer::_search_on()
{
    // The steps below also run on the last turn, so that its hits and the final count are shown.
    if (!m_find || !m_find->search_more(PAGES_PER_TURN)) {
        m_find_timer.stop();
    }
    _show_first_hit();
    _show_find_count();
    pages->refresh_highlights();
}

void PdfViewer::find_next()
{
    if (!m_find || m_find->query().isEmpty()) {
        return;
    }
    std::optional<int> hit;
    if (m_current_hit >= 0) {
        const FindHit& at = m_find->hits()[size_t(m_current_hit)];
        // One past the start of the current hit, so that it is not found again: from 12, the
        // search goes on at 13.
        hit = m_find->next_hit(at.page, at.from + 1, true);
    } else {
        hit = m_find->next_hit(m_page, 0, true);
    }
    if (hit) {
        _show_hit(*hit);
    }
    _show_find_count();
}

void PdfViewer::find_previous()
{
    if (!m_find || m_find->query().isEmpty()) {
        return;
    }
    std::optional<int> hit;
    if (m_current_hit >= 0) {
        const FindHit& at = m_find->hits()[size_t(m_current_hit)];
        hit = m_find->next_hit(at.page, at.from, false);
    } else {
        hit = m_find->next_hit(m_page, 0, false);
    }
    if (hit) {
        _show_hit(*hit);
    }
    _show_find_count();
}

const std::vector<FindHit>& PdfViewer::find_hits() const
{
    // Static because a reference is returned, which must outlive the call when there is no search
    // yet.
    static const std::vector<FindHit> none;
    return m_find ? m_find->hits() : none;
}

bool PdfViewer::find_complete() const { return !m_find || m_find->complete(); }

void PdfViewer::_show_hit(int index)
{
    m_current_hit = index;
    // A copy, so it stays usable even if the list changes during the calls below.
    const FindHit hit = m_find->hits()[size_t(index)];
    if (hit.page != m_page) {
        go_to_page(hit.page);
    }
    // The hit itself into view, wherever it stands on its page.
    QRectF area;
    // A hit can have several rectangles; their union brings all of it into view.
    for (const QRectF& rect : m_find->page_text(hit.page).rects(hit.from, hit.to)) {
        area = area.united(rect);
    }
    if (!area.isNull()) {
        const QRect shown = pages->page_transform(hit.page).mapRect(area).toAlignedRect();
        // Half the hit's size is added to the margins because the point given is its centre: a hit
        // of 100 by 20 gets margins of 90 and 90, leaving 40 pixels at its sides and 80 above and
        // below.
        scroll_area->ensureVisible(
            shown.center().x(), shown.center().y(), shown.width() / 2 + 40, shown.height() / 2 + 80);
    }
    pages->refresh_highlights();
}

void PdfViewer::_show_find_count()
{
    if (!m_find) {
        return;
    }
    find_bar->show_count(m_current_hit, int(m_find->hits().size()), m_find->complete());
}

std::vector<std::pair<QRectF, bool>> PdfViewer::_hit_rects(int page)
{
    std::vector<std::pair<QRectF, bool>> out;
    if (!m_find || m_find->query().isEmpty() || !find_bar->isVisible()) {
        return out;
    }
    const std::vector<FindHit>& hits = m_find->hits();
    // Hits are in page order: those of this page are one run.
    const auto first
        = std::lower_bound(hits.begin(), hits.end(), page, [](const FindHit& h, int p) { return h.page < p; });
    // With hits on pages 0, 2, 2 and 5, page 2 starts at index 1 and the loop ends at index 3.
    for (auto it = first; it != hits.end() && it->page == page; ++it) {
        // The index counts from the start of the whole list, as m_current_hit does, not from the
        // page's first hit.
        const bool current = int(it - hits.begin()) == m_current_hit;
        for (const QRectF& rect : m_find->page_text(page).rects(it->from, it->to)) {
            out.emplace_back(rect, current);
        }
    }
    return out;
}
