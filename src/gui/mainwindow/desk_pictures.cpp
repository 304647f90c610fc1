/*
 * Gives a desk card its picture's size and page count at once, and the pixels only when a function
 * handed out with them is called. A question stamps the file, renews the entry kept for the path
 * if the stamp or the screen ratio differs, and fills in only what the entry still lacks. Decoded
 * pictures sit in the process-wide QPixmapCache under their cache file's name, or in the entry
 * itself when there is no such file.
 */
#include "gui/mainwindow/desk_pictures.h"

#include "core/config.h"
#include "core/platform.h"
#include "core/thumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>

#include <algorithm>
#include <stdexcept>


namespace {

// No count and a count of 0 both give 1.
int counted_pages(const std::optional<int>& count)
{
    return std::max(1, count.value_or(1));
}

// The size a picture of `pixels` shows at on a screen of `ratio`.
QSize shown_size(QSize pixels, qreal ratio)
{
    return QSizeF(QSizeF(pixels) / ratio).toSize();
}

} // namespace

DeskPictures::DeskPictures()
{
    // The limit is shared by the whole application, so it is only ever raised here.
    QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), PICTURE_MEMORY_KB));
}

DeskPictures::Stamp DeskPictures::_stamp(const QString& path)
{
    // A file without a stamp keeps the defaults, so its entry stays valid until the file appears.
    Stamp stamp;
    if (const std::optional<platform::FileStamp> status = platform::file_stamp(path)) {
        stamp.exists = true;
        stamp.mtime_ns = status->modified_ns;
        stamp.size = status->size;
    }
    return stamp;
}

qreal DeskPictures::_ratio()
{
    return std::max<qreal>(1.0, qGuiApp->devicePixelRatio());
}

// Leaves the entry with one source for its pixels: a cache file, or else `resident`. _lazy_picture
// relies on this.
void DeskPictures::_learn_picture(const QString& path, Entry& entry)
{
    try {
        entry.cache_file = thumbnails::_cache_path(path, entry.ratio);
    } catch (const std::runtime_error&) {
        entry.cache_file.clear();
    }
    // A cached picture is known by its header alone.
    if (!entry.cache_file.isEmpty()) {
        QImageReader reader(entry.cache_file, "PNG");
        const QSize size = reader.canRead() ? reader.size() : QSize();
        if (!size.isEmpty()) {
            entry.picture_size = shown_size(size, entry.ratio);
            return;
        }
    }
    // Not cached (or unreadable): made now, and kept decoded for the first paint.
    const QPixmap made = thumbnails::create_thumbnail(path, thumbnails::DEFAULT_WIDTH, entry.ratio);
    entry.picture_size = made.deviceIndependentSize().toSize();
    // Tested after the picture is made, since only then is it clear whether a cache file came of
    // it.
    if (!entry.cache_file.isEmpty() && QFileInfo::exists(entry.cache_file)) {
        QPixmapCache::insert(entry.cache_file, made);
    } else {
        entry.cache_file.clear();
        entry.resident = made;
    }
}

DeskPicture DeskPictures::_lazy_picture(const QString& path, const Entry& entry)
{
    if (!entry.resident.isNull()) {
        const QPixmap resident = entry.resident;
        return {entry.picture_size, [resident] { return resident; }};
    }
    const QString cache_file = entry.cache_file;
    const qreal ratio = entry.ratio;
    // Path, file name and ratio are captured by value, because the entry may be replaced before
    // the card is painted.
    return {entry.picture_size, [path, cache_file, ratio] {
                QPixmap picture;
                if (QPixmapCache::find(cache_file, &picture)) {
                    return picture;
                }
                QImage image(cache_file, "PNG");
                // With the ratio set, 400 pixels at ratio 2 are drawn 200 wide, matching
                // picture_size.
                image.setDevicePixelRatio(ratio);
                // An entry that cannot be read any more is made anew, as the cache itself does.
                picture = image.isNull() ? thumbnails::create_thumbnail(path, thumbnails::DEFAULT_WIDTH, ratio)
                                         : QPixmap::fromImage(image);
                QPixmapCache::insert(cache_file, picture);
                return picture;
            }};
}

DeskPictures::Facts DeskPictures::document_facts(const QString& path)
{
    const bool pdf = config::file_extension(path) == QLatin1String(".pdf");
    const qreal ratio = _ratio();
    if (!m_remembering) {
        const QPixmap picture = thumbnails::create_thumbnail(path, thumbnails::DEFAULT_WIDTH, ratio);
        Facts facts;
        facts.picture = {picture.deviceIndependentSize().toSize(), [picture] { return picture; }};
        facts.page_count = pdf ? counted_pages(thumbnails::pdf_page_count(path)) : 1;
        return facts;
    }

    const Stamp stamp = _stamp(path);
    auto it = m_entries.find(path);
    // A changed ratio also drops the page count, as the whole entry is replaced.
    if (it == m_entries.end() || it->stamp != stamp || it->ratio != ratio) {
        Entry fresh;
        fresh.stamp = stamp;
        fresh.ratio = ratio;
        it = m_entries.insert(path, fresh);
    }
    Entry& entry = *it;
    if (entry.picture_size.isEmpty()) {
        _learn_picture(path, entry);
    }
    Facts facts;
    facts.picture = _lazy_picture(path, entry);
    if (pdf) {
        // The flag is separate because an unreadable PDF has no count; without it such a file
        // would be opened for every question.
        if (!entry.page_count_known) {
            entry.page_count = thumbnails::pdf_page_count(path);
            entry.page_count_known = true;
        }
        facts.page_count = counted_pages(entry.page_count);
    }
    return facts;
}
