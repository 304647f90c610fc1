#pragma once

// What the desk's search finds in the documents' text: the index's hits for a
// query that still describe their files, and a short note of where each hit
// stands, for the property panel.

#include "core/database.h"

#include <QHash>
#include <QString>
#include <QStringList>

struct TextHits {
    QString query;         // as typed, trimmed
    QString folded_query;  // fold_query(query)
    QHash<QString, FulltextHit> current; // by file path: read from the file as it is now
    QStringList stale;     // files that changed since they were read: to be read again
};

// The index's hits for `query`; nothing for an empty query.
TextHits find_text_hits(const Database& db, const QString& query);

// "本文 3ページ: …業務委託契約書の…": the hit's page (from 0) and the words of
// its text around the first place that holds the query (the page's start when
// none is found).
QString text_hit_note(int page, const QString& page_text, const QString& folded_query);

// Characters kept on each side of the hit in a note.
inline constexpr int TEXT_NOTE_CONTEXT = 14;
