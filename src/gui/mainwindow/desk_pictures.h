#pragma once

#include "gui/desk/items.h"

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

// What a desk card of a document needs from its file: the thumbnail and, for
// a PDF, the page count. Answers are remembered under the thumbnail cache's
// own key (path, modification time in nanoseconds, size), read afresh for
// every question, so they are exactly what the thumbnail cache and the page
// count would give and never outlive a change of the file. A picture is known
// by the size in its cache file's header and decoded only when its card is
// painted; decoded pictures live in QPixmapCache, whose limit bounds them.
// Pictures are made at the application's device pixel ratio (the highest of
// its screens), so cards keep their size and show sharp pictures.
class DeskPictures {
public:
    DeskPictures();

    struct Facts {
        DeskPicture picture;
        int page_count = 1; // of a PDF, 1 when unreadable or empty; 1 for images
    };
    Facts document_facts(const QString& path);

    // Off: every question renders or reads the picture and opens the PDF
    // again, with nothing kept (for comparison in the benchmark).
    void set_remembering(bool on) { m_remembering = on; }

    // Memory allowed for decoded pictures.
    static constexpr int PICTURE_MEMORY_KB = 192 * 1024;

private:
    struct Stamp {
        bool exists = false;
        qint64 mtime_ns = 0;
        qint64 size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        qreal ratio = 1.0;
        QSize picture_size;       // empty until known
        QString cache_file;       // the thumbnail cache entry holding the picture
        QPixmap resident;         // a picture that has no cache entry (a missing file's card)
        bool page_count_known = false;
        std::optional<int> page_count;
    };

    static Stamp _stamp(const QString& path);
    static qreal _ratio();
    void _learn_picture(const QString& path, Entry& entry);
    static DeskPicture _lazy_picture(const QString& path, const Entry& entry);

    QHash<QString, Entry> m_entries;
    bool m_remembering = true;
};
