// Finding a text in an open document, page by page.
#include "core/document_find.h"

#include <algorithm>

// m_pages takes its size from m_page_count, so that member must stay declared before it. A
// negative count becomes 0.
DocumentFind::DocumentFind(int page_count, std::function<PdfPageText(int)> page_text)
    : m_page_count(std::max(0, page_count))
    , m_read(std::move(page_text))
    , m_pages(size_t(m_page_count))
{
}

// Reads and folds a page on first use. The flag is set last, so a page whose reading throws is
// tried again next time. The caller must pass a page within range.
DocumentFind::Page& DocumentFind::_page(int page)
{
    Page& p = m_pages[size_t(page)];
    if (!p.read) {
        p.text = m_read(page);
        p.folded = fold_for_search(p.text.text);
        p.read = true;
    }
    return p;
}

const PdfPageText& DocumentFind::page_text(int page) { return _page(page).text; }

void DocumentFind::set_query(const QString& query)
{
    m_query = query;
    m_folded_query = fold_query(query);
    m_hits.clear();
    // An empty folded query counts as fully searched, so no page is read for it. Pages already
    // read are kept for the next query.
    m_searched = m_folded_query.isEmpty() ? m_page_count : 0;
}

void DocumentFind::_search_page(int page)
{
    Page& p = _page(page);
    for (const auto& [from, to] : p.folded.find_all(m_folded_query)) {
        m_hits.push_back({ page, from, to });
    }
}

bool DocumentFind::search_more(int pages)
{
    for (int n = 0; n < pages && m_searched < m_page_count; ++n) {
        _search_page(m_searched++);
    }
    return !complete();
}

std::optional<int> DocumentFind::found_hit(int page, int offset) const
{
    // Hits are stored in page order, so the first match is also the nearest.
    const auto it = std::find_if(m_hits.begin(), m_hits.end(),
                                 [&](const FindHit& h) { return h.page > page || (h.page == page && h.from >= offset); });
    if (it != m_hits.end()) {
        return int(it - m_hits.begin());
    }
    // Wrapping waits until all pages are searched, as a later page could still hold a nearer hit.
    if (complete() && !m_hits.empty()) {
        return 0;
    }
    return std::nullopt;
}

std::optional<int> DocumentFind::next_hit(int page, int offset, bool forwards)
{
    if (m_folded_query.isEmpty() || m_page_count == 0) {
        return std::nullopt;
    }
    const auto at_or_after = [&](const FindHit& h) { return h.page > page || (h.page == page && h.from >= offset); };
    if (forwards) {
        // Pages are searched in order, so a hit after the point is known once
        // the pages up to it are searched.
        for (;;) {
            const auto it = std::find_if(m_hits.begin(), m_hits.end(), at_or_after);
            if (it != m_hits.end()) {
                return int(it - m_hits.begin());
            }
            if (complete()) {
                break;
            }
            search_more(1);
        }
        return m_hits.empty() ? std::nullopt : std::optional<int>(0);
    }
    // Every hit before the point must be known first: with 2 pages searched and page 4 asked for,
    // this searches 3 more, pages 2 to 4.
    search_more(std::max(0, page + 1 - m_searched));
    for (int i = int(m_hits.size()) - 1; i >= 0; --i) {
        if (!at_or_after(m_hits[size_t(i)])) {
            return i;
        }
    }
    // Wrapping around: the last hit of the document.
    search_more(m_page_count);
    return m_hits.empty() ? std::nullopt : std::optional<int>(int(m_hits.size()) - 1);
}
