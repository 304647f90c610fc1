#pragma once

// Finding a text in an open document, page by page on demand: each page's
// text is read and folded once and kept while the document is shown.

#include "core/pdf/pdf_text.h"
#include "core/text_fold.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One occurrence: its page and where on that page's text it lies.
struct FindHit {
    int page = 0;
    int from = 0; // [from, to) in the page text's units
    int to = 0;
    bool operator==(const FindHit&) const = default;
};

class DocumentFind {
public:
    // `page_text` reads one page's text (called at most once per page).
    DocumentFind(int page_count, std::function<PdfPageText(int page)> page_text);

    // Starts a new search; the hits are gathered as pages are searched.
    void set_query(const QString& query);
    const QString& query() const { return m_query; }
    // Searches up to `pages` more pages in order; false once every page is.
    bool search_more(int pages);
    bool complete() const { return m_searched == m_page_count; }
    // Hits found so far, in page order.
    const std::vector<FindHit>& hits() const { return m_hits; }

    // The first hit at or after (`page`, `offset`) going forwards, or before
    // it going backwards, wrapping around the document; searches further
    // pages as needed. Nothing when the document holds no hit.
    std::optional<int> next_hit(int page, int offset, bool forwards);

    // The first hit at or after (`page`, `offset`) among those found so far,
    // the first of all once every page is searched; searches nothing.
    std::optional<int> found_hit(int page, int offset) const;

    // The page's text as read (null boxes where it has none).
    const PdfPageText& page_text(int page);

private:
    struct Page {
        bool read = false;
        PdfPageText text;
        SearchText folded;
        bool searched = false;
    };
    Page& _page(int page);
    void _search_page(int page);

    int m_page_count = 0;
    std::function<PdfPageText(int)> m_read;
    std::vector<Page> m_pages;
    QString m_query;
    QString m_folded_query;
    std::vector<FindHit> m_hits;
    int m_searched = 0; // pages searched for the present query, in order from 0
};
