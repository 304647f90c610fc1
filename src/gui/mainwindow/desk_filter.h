#pragma once

// What the desk's search field, tag list and filter let through: the criteria
// of one reload of a level and whether an item meets them.

#include "core/database.h"
#include "gui/mainwindow/text_hits.h"

#include <QDateTime>
#include <QString>

namespace desk_filter {

// The filter entries; the first lets everything through.
inline constexpr const char* FILTERS[] = {"すべて", "PDFのみ", "画像のみ", "今日追加", "今月追加", "お気に入り", "重要", "未読"};

// From the first UTC catalogue time of a local period up to, not including,
// the first one after it.
struct TimeRange {
    QString from;
    QString until;
    bool holds(const QString& created_at) const { return created_at >= from && created_at < until; }
};

struct Criteria {
    QString query;   // folded; empty: no search
    QString tag;     // folded; empty: no tag filter
    QString filter;  // the filter entry
    TextHits text;   // with "本文も": the documents found by their text
    TimeRange today; // the local day
    TimeRange month; // the local month
};

// The criteria for `typed` in the search field (documents found by their text
// too when `search_text`), the tag chosen and the filter entry, with the local
// day and month of `local_now`.
Criteria criteria(const Database& db, const QString& typed, bool search_text, const QString& tag,
                  const QString& filter, const QDateTime& local_now);

// Whether anything is searched or filtered.
bool active(const Criteria& criteria);

bool matches(const ItemRow& row, const Criteria& criteria);

} // namespace desk_filter
