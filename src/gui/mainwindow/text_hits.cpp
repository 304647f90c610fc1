// Documents found by their text: the index's hits for the desk search and the panel's snippet.
#include "gui/mainwindow/text_hits.h"

#include "core/fulltext_indexer.h"
#include "core/ocr.h"
#include "core/text_fold.h"

#include <algorithm>

TextHits find_text_hits(const Database& db, const QString& query)
{
    TextHits hits;
    hits.query = query.trimmed();
    hits.folded_query = fold_query(hits.query);
    if (hits.folded_query.isEmpty()) {
        // A blank query returns before the index is asked, with both result sets left empty.
        return hits;
    }
    // Each hit goes to exactly one side: current hits are keyed by path, so a later hit for the
    // same path replaces the earlier one, while stale hits leave only their path.
    for (const FulltextHit& hit : db.search_fulltext(hits.folded_query)) {
        if (fulltext::is_current(hit.file)) {
            hits.current.insert(hit.file.path, hit);
        } else {
            hits.stale << hit.file.path;
        }
    }
    return hits;
}

namespace {

// One line of text: runs of white space become one space, except line
// breaks between Japanese characters, which vanish (such text has no spaces).
QString one_line(const QString& text)
{
    // Whole code points are compared, so a character stored as a surrogate pair reaches
    // ocr::unspaced in one piece.
    const QList<uint> units = text.toUcs4();
    QString line;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (!QChar::isSpace(units[i])) {
            line += QString::fromUcs4(reinterpret_cast<const char32_t*>(&units[i]), 1);
            continue;
        }
        qsizetype end = i;
        bool breaks = false;
        while (end < units.size() && QChar::isSpace(units[end])) {
            breaks = breaks || units[end] == '\n' || units[end] == '\r';
            ++end;
        }
        // The run must contain a line break and have unspaced characters on both sides: "契約\n書"
        // becomes "契約書", but "契約 書" keeps its space.
        const bool joined = breaks && i > 0 && end < units.size() && ocr::unspaced(char32_t(units[i - 1]))
            && ocr::unspaced(char32_t(units[end]));
        // White space at the very start or end adds nothing, so the result is trimmed as well.
        if (!joined && i > 0 && end < units.size()) {
            line += QLatin1Char(' ');
        }
        // The loop's own increment then lands on the first character after the run.
        i = end - 1;
    }
    return line;
}

} // namespace

QString text_hit_note(int page, const QString& page_text, const QString& folded_query)
{
    const SearchText searched = fold_for_search(page_text);
    const std::vector<std::pair<int, int>> places = searched.find_all(folded_query);
    const int size = int(page_text.size());
    const int begin = places.empty() ? 0 : places.front().first;
    const int end = places.empty() ? 0 : places.front().second;
    // A hit at 20 to 24 in a text of 100 units gives the window 6 to 38; without a hit both ends
    // are 0 and the window is the first 14 units.
    int from = std::max(0, begin - TEXT_NOTE_CONTEXT);
    int to = std::min(size, end + TEXT_NOTE_CONTEXT);
    // Never half a surrogate pair.
    if (from > 0 && page_text.at(from).isLowSurrogate()) {
        --from;
    }
    if (to < size && to > 0 && page_text.at(to - 1).isHighSurrogate()) {
        ++to;
    }
    QString snippet = one_line(page_text.mid(from, to - from));
    if (from > 0) {
        snippet.prepend(QChar(0x2026));
    }
    if (to < size) {
        snippet.append(QChar(0x2026));
    }
    // The snippet is filled in last, so a "%1" in the document's text is not taken for a
    // placeholder.
    return QStringLiteral("本文 %1ページ: %2").arg(page + 1).arg(snippet);
}
