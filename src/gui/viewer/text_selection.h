#pragma once

// The text a reader drags over in the viewer: from one character to another,
// across pages, in the reading order of each page's structured text.

#include "core/pdf_engine.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <compare>
#include <functional>
#include <map>
#include <vector>

class TextSelection {
public:
    // A page's text; an empty one for a page that cannot be read. Must not throw.
    using Reader = std::function<PdfPageText(int page)>;

    explicit TextSelection(Reader reader);

    // Forgets the pages read and the selection (the document was reopened).
    void reset();
    void clear();

    // Starts a selection at the character at `point` (points in the page's
    // space as displayed) of `page`, or the nearest one. False on a page
    // without text, which leaves nothing selected.
    bool start(int page, const QPointF& point);
    // Moves the selection's loose end to the character nearest `point`; a
    // page without text keeps the end where it was.
    void extend(int page, const QPointF& point);

    bool empty() const;
    // The characters from the first end to the last, both included, in
    // reading order; lines end with '\n', and an empty line follows each
    // page but the last.
    QString text();
    // The selected characters of `page` as rectangles in its space, one a run
    // on a line; none when the page has none selected.
    std::vector<QRectF> rects(int page);
    // The selected pages, first and last; (0, -1) when nothing is selected.
    std::pair<int, int> pages() const;

private:
    struct End {
        int page = -1;
        int index = -1;
        auto operator<=>(const End&) const = default;
    };

    const PdfPageText& _text_of(int page);
    // The part [from, to) of `page`'s text that is selected.
    std::pair<int, int> _range(int page);

    Reader m_reader;
    std::map<int, PdfPageText> m_texts;
    End m_anchor;
    End m_head;
};
