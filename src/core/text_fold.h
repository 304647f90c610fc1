#pragma once

// Folding texts for comparison: names, tags and search, and the text of documents for finding words.

#include <QString>

#include <utility>
#include <vector>

// The form in which search texts, tags and names are compared: compatibility
// decomposition and composition (NFKC) first, so that full-width and
// half-width forms meet ("Ｒｅｐｏｒｔ" → "Report", "ｶﾞ" → "ガ", "２０２４" →
// "2024"), then full Unicode case folding (CaseFolding.txt, statuses C and F:
// "Straße" and "STRASSE" fold alike). Hiragana and katakana stay apart.
QString fold_case(const QString& text);

// A text folded for finding words in documents, with where each folded
// character came from: fold_case, and further katakana as hiragana
// ("ファイル" finds "ふぁいる"); every run of white space becomes one space,
// except line breaks between Japanese or Chinese characters, which vanish
// (such text has no spaces, and a word may run across a line break).
struct SearchText {
    QString text;
    // For each unit of `text`: the part of the source it came from,
    // [begin, end) in source units.
    std::vector<std::pair<int, int>> source;

    // Where `folded_query` (fold_for_search's text of a query) occurs, as
    // parts [begin, end) of the source, in order, not overlapping.
    std::vector<std::pair<int, int>> find_all(const QString& folded_query) const;
};

SearchText fold_for_search(const QString& text);
// fold_for_search's text alone, for a query.
QString fold_query(const QString& query);
