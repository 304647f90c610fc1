// What the desk's search field, tag list and filter let through: the criteria
// of one reload and the match of each row against them.
#include "gui/mainwindow/desk_filter.h"

#include "core/config.h"
#include "core/text_fold.h"

namespace desk_filter {

// Folds the query and tag once per reload, so that matches can compare folded text with folded
// text for each row. Blank input is trimmed to an empty query, which means no search and skips the
// text lookup; the lookup itself receives the text as typed.
Criteria criteria(const Database& db, const QString& typed, bool search_text, const QString& tag,
                  const QString& filter, const QDateTime& local_now)
{
    Criteria criteria;
    criteria.query = fold_case(typed.trimmed());
    criteria.tag = fold_case(tag);
    criteria.filter = filter;
    if (search_text && !criteria.query.isEmpty()) {
        criteria.text = find_text_hits(db, typed);
    }
    // The catalogue's times are UTC texts: the local day and month become
    // ranges of such texts, compared as they stand.
    const QDate today = local_now.date();
    const QDate first_of_month(today.year(), today.month(), 1);
    // With a clock nine hours ahead of UTC, local 10 May starts at "05-09 15:00:00" after the
    // year. The fixed width, largest unit first, makes text order equal time order.
    const auto utc_text_at = [&](QDate date) {
        QDateTime midnight = local_now; // the clock's own zone, local time or a named one
        midnight.setDate(date);
        midnight.setTime(QTime(0, 0));
        return midnight.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The next midnight is converted separately instead of adding 24 hours, so a day on which the
    // clocks change keeps its true length.
    criteria.today = {utc_text_at(today), utc_text_at(today.addDays(1))};
    criteria.month = {utc_text_at(first_of_month), utc_text_at(first_of_month.addMonths(1))};
    return criteria;
}

bool active(const Criteria& criteria)
{
    return !criteria.query.isEmpty() || !criteria.tag.isEmpty() || criteria.filter != QString::fromUtf8(FILTERS[0]);
}

// Query, tag and filter must all let the row through; an empty query or tag is skipped.
bool matches(const ItemRow& row, const Criteria& criteria)
{
    if (!criteria.query.isEmpty()) {
        // The query is sought as one piece, not word by word, anywhere in the joined fields.
        const QString haystack = fold_case(row.display_name + QLatin1Char(' ') + row.file_path + QLatin1Char(' ')
                                           + row.tags + QLatin1Char(' ') + row.memo);
        const bool found_by_text = row.item_type == QLatin1String("document") && criteria.text.current.contains(row.file_path);
        if (!haystack.contains(criteria.query) && !found_by_text) {
            return false;
        }
    }
    if (!criteria.tag.isEmpty()) {
        bool found = false;
        for (const QString& value : Database::split_tags(row.tags)) {
            // A tag must match whole, unlike the query: "tax" does not find "taxes".
            if (fold_case(value) == criteria.tag) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }

    const QString& filter = criteria.filter;
    const bool document = row.item_type == QLatin1String("document");
    const bool pdf = config::file_extension(row.file_path) == QLatin1String(".pdf");
    if (filter == QStringLiteral("PDFのみ")) {
        return document && pdf;
    }
    if (filter == QStringLiteral("画像のみ")) {
        // Every document without the .pdf extension counts as a picture; folders and stacks pass
        // neither of these two filters.
        return document && !pdf;
    }
    if (filter == QStringLiteral("お気に入り")) {
        return row.favorite != 0;
    }
    if (filter == QStringLiteral("重要")) {
        return row.important != 0;
    }
    if (filter == QStringLiteral("未読")) {
        return row.unread != 0;
    }
    if (filter == QStringLiteral("今日追加")) {
        return criteria.today.holds(row.created_at);
    }
    if (filter == QStringLiteral("今月追加")) {
        return criteria.month.holds(row.created_at);
    }
    // Reached by the first filter entry and by any text not handled above.
    return true;
}

} // namespace desk_filter
