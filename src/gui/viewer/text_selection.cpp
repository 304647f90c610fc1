// Selecting text across pages and what is copied of it.

#include "gui/viewer/text_selection.h"

#include <algorithm>
#include <utility>

// Keeps a text selection as two ends, each a page and a character index, and turns them into text
// and rectangles on request. `start` sets both ends and `extend` moves only `m_head`, so a drag
// may run backwards; `pages` and `_range` put the ends in order. Page texts come from the reader
// once and stay in `m_texts` until `reset`.
TextSelection::TextSelection(Reader reader)
    : m_reader(std::move(reader))
{
}

void TextSelection::reset()
{
    // Cached texts belong to the document read before, so they go along with the ends; `clear`
    // alone keeps them.
    m_texts.clear();
    clear();
}

void TextSelection::clear()
{
    m_anchor = End();
    m_head = End();
}

const PdfPageText& TextSelection::_text_of(int page)
{
    auto found = m_texts.find(page);
    if (found == m_texts.end()) {
        // References to map elements survive later insertions, so a returned text stays valid
        // until `reset`.
        found = m_texts.emplace(page, m_reader(page)).first;
    }
    return found->second;
}

bool TextSelection::start(int page, const QPointF& point)
{
    clear();
    const int index = _text_of(page).index_at(point, true);
    if (index < 0) {
        return false;
    }
    m_anchor = {page, index};
    m_head = m_anchor;
    return true;
}

void TextSelection::extend(int page, const QPointF& point)
{
    // Without a successful `start` there is no anchor to extend from.
    if (m_anchor.page < 0) {
        return;
    }
    const int index = _text_of(page).index_at(point, true);
    if (index >= 0) {
        m_head = {page, index};
    }
}

bool TextSelection::empty() const
{
    return m_anchor.page < 0;
}

std::pair<int, int> TextSelection::pages() const
{
    if (empty()) {
        // Last before first makes the loop in `text` run zero times and puts every page outside
        // the range in `_range`.
        return {0, -1};
    }
    return {std::min(m_anchor, m_head).page, std::max(m_anchor, m_head).page};
}

std::pair<int, int> TextSelection::_range(int page)
{
    const auto [first_page, last_page] = pages();
    if (page < first_page || page > last_page) {
        return {0, 0};
    }
    const QString& text = _text_of(page).text;
    const End first = std::min(m_anchor, m_head);
    const End last = std::max(m_anchor, m_head);
    int from = page == first.page ? first.index : 0;
    // The end index is included, hence the + 1; pages before the last one run to their end.
    int to = page == last.page ? last.index + 1 : int(text.size());
    // Never half of a character outside the BMP.
    if (from > 0 && from < text.size() && text[from].isLowSurrogate()) {
        --from;
    }
    // With a pair at 1 and 2, an end at index 1 gives `to` 2, which becomes 3.
    if (to > 0 && to < text.size() && text[to - 1].isHighSurrogate()) {
        ++to;
    }
    return {std::clamp(from, 0, int(text.size())), std::clamp(to, 0, int(text.size()))};
}

QString TextSelection::text()
{
    QString copied;
    const auto [first_page, last_page] = pages();
    for (int page = first_page; page <= last_page; ++page) {
        const auto [from, to] = _range(page);
        if (page > first_page) {
            copied += QLatin1Char('\n'); // a page ends a paragraph: an empty line after it
        }
        copied += _text_of(page).text.mid(from, to - from);
    }
    return copied;
}

std::vector<QRectF> TextSelection::rects(int page)
{
    const auto [from, to] = _range(page);
    if (from >= to) {
        return {};
    }
    return _text_of(page).rects(from, to);
}
