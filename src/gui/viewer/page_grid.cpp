// The page grid's entries and their lazy thumbnails.

#include "gui/viewer/page_grid.h"

#include "gui/viewer/page_entry_delegate.h"

#include <QBuffer>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Entries this many screens above and below the view keep a decoded icon, so
// scrolling a little shows pictures at once.
constexpr int WINDOW_MARGIN_SCREENS = 1;

// A picture as JPEG bytes; empty when it cannot be written so.
QByteArray compressed(const QImage& picture)
{
    QByteArray jpeg;
    if (picture.isNull()) {
        return jpeg;
    }
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of a file in the buffer. It is cleared because callers read an
    // empty result as "no JPEG" and keep the image itself instead.
    if (!picture.save(&buffer, "JPG", 90)) {
        jpeg.clear();
    }
    return jpeg;
}

// Turns clockwise by `turn` degrees; a quarter turn swaps width and height. Without a turn the
// picture is returned as it is, which spares the smooth resampling.
QImage turned(const QImage& picture, int turn)
{
    if (turn == 0) {
        return picture;
    }
    return picture.transformed(QTransform().rotate(turn), Qt::SmoothTransformation);
}

} // namespace

PageGrid::PageGrid(QWidget* parent)
    : QListWidget(parent)
{
    setViewMode(QListView::ListMode);
    // List mode would by default run top to bottom without wrapping; flow and wrapping together
    // make it a grid that still moves whole rows on a drop.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // The same 150 x 205 that THUMBNAIL_PIXEL_BUDGET multiplies out, so the two belong together: a
    // larger icon alone would be filled with too few pixels.
    setIconSize(QSize(150, 205));
    setGridSize(QSize(190, 255));
    setSpacing(6);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    // A drop goes between entries; overwriting would replace the entry under the pointer and lose
    // its page.
    setDragDropOverwriteMode(false);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setItemDelegate(new PageEntryDelegate(this));

    // An interval of 0 fires once the waiting events are handled. Single shot, because
    // _render_slice starts it again itself as long as there is a page to draw.
    m_render_timer.setSingleShot(true);
    m_render_timer.setInterval(0);
    connect(&m_render_timer, &QTimer::timeout, this, &PageGrid::_render_slice);
    // Gathers a burst of changes, such as the many row signals of one arrange(), into a single
    // _sync_icons pass.
    m_sync_timer.setSingleShot(true);
    m_sync_timer.setInterval(0);
    connect(&m_sync_timer, &QTimer::timeout, this, &PageGrid::_sync_icons);
    // Pictures follow the view: scrolling, resizing and reordering.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _schedule_sync(); });
    connect(model(), &QAbstractItemModel::rowsMoved, this, [this] { _schedule_sync(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { _schedule_sync(); });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { _schedule_sync(); });
    connect(model(), &QAbstractItemModel::layoutChanged, this, [this] { _schedule_sync(); });
}

// The worker posts to this object, and destroying a std::thread that is still joinable ends the
// program, so it is joined before any member goes.
PageGrid::~PageGrid() { _stop_worker(); }

void PageGrid::dropEvent(QDropEvent* event)
{
    // The base class moves the rows inside its dropEvent, so a receiver sees the old order in the
    // first signal and the new one in the second.
    emit pages_dropping();
    QListWidget::dropEvent(event);
    emit pages_dropped();
}

void PageGrid::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    // While hidden, _window_rows is empty and no entry gets a decoded icon; the first pass that
    // can find a window follows the show.
    _schedule_sync();
}

int PageGrid::source_of(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toInt();
}

int PageGrid::turn(int source) const
{
    const auto it = m_turns.find(source);
    return it == m_turns.end() ? 0 : it->second;
}

void PageGrid::set_turn(int source, int degrees)
{
    // Kept by source page rather than by entry, so the turn is remembered while the page has no
    // entry in the grid.
    m_turns[source] = degrees;
    if (source >= 0 && size_t(source) < m_items_by_source.size()) {
        if (QListWidgetItem* item = m_items_by_source[size_t(source)]) {
            m_shown.erase(source); // the icon is made again, turned
            _apply_icon(item);
        }
    }
}

void PageGrid::load(const QString& pdf_path, const std::function<QString(int source)>& tooltip)
{
    // Comes first: joining the worker stores its last pictures, which needs the old vectors and
    // the old generation still in place.
    stop_rendering();
    clear();
    m_pdf_path = pdf_path;
    m_tooltip = tooltip;
    m_turns.clear();
    m_base_pixmaps.clear();
    m_items_by_source.clear();
    m_page_sizes.clear();
    m_shown.clear();
    m_placeholders.clear();
    m_pending = 0;
    m_scan_row = 0;
    // Events the previous worker posted may still be queued. They carry the old number, and
    // _take_arrivals and _worker_done ignore them.
    ++m_generation;
    // Fixed for the whole load: pictures, placeholders and the card delegate must all divide by
    // the same ratio, even if the window later moves to another screen.
    m_ratio = std::max<qreal>(1.0, devicePixelRatioF());

    try {
        m_render_doc = PdfDocument::open(m_pdf_path);
        m_page_sizes = m_render_doc.page_sizes();
    } catch (...) {
        // The sizes may fail after the file was opened. Closing lets go of it, and the caller gets
        // the exception with the grid already emptied.
        m_render_doc.close();
        throw;
    }
    const int count = int(m_page_sizes.size());
    m_base_pixmaps.resize(size_t(count));
    m_items_by_source.resize(size_t(count), nullptr);
    // A new object for each load, since a vector of atomics cannot be resized. It is shared
    // because the worker holds its own reference.
    m_claims = std::make_shared<Claims>(size_t(count));
    setUpdatesEnabled(false);
    for (int i = 0; i < count; ++i) {
        addItem(_new_item(i));
    }
    setUpdatesEnabled(true);
    m_pending = count;
    resume_rendering();
}

// Makes the entry and records it by source; the caller must insert it into the list, which then
// owns it. The index has to be within the page count.
QListWidgetItem* PageGrid::_new_item(int source)
{
    auto* item = new QListWidgetItem(_placeholder(_thumbnail_size(source)), QString());
    item->setData(Qt::UserRole, source);
    if (m_tooltip) {
        item->setToolTip(m_tooltip(source));
    }
    m_items_by_source[size_t(source)] = item;
    return item;
}

// Works in three passes: remove, place, turn. With rows 0, 1, 2 and order {2, 0}, page 1 is
// deleted, page 2 is taken from row 1 to row 0, and page 0 then already stands at row 1.
void PageGrid::arrange(const std::vector<int>& order, const std::map<int, int>& turns)
{
    const std::unordered_set<int> wanted(order.begin(), order.end());
    setUpdatesEnabled(false);
    // Backwards, so that a removal does not shift the rows still to be checked.
    for (int row = count() - 1; row >= 0; --row) {
        if (!wanted.count(source_of(item(row)))) {
            remove_row(row);
        }
    }
    // The rows before `row` are final, so an entry out of place lies further down, and taking it
    // out leaves the insert position valid.
    for (int row = 0; row < int(order.size()); ++row) {
        const int source = order[size_t(row)];
        QListWidgetItem* entry = m_items_by_source[size_t(source)];
        // No entry means the page was removed earlier. If its picture had been made by then it is
        // still stored, and the next sync only has to decode it.
        if (!entry) {
            insertItem(row, _new_item(source));
            CompactPicture& picture = m_base_pixmaps[size_t(source)];
            if (picture.dropped) {
                // Its picture was given up with the entry: wanted again.
                picture.skipped = picture.dropped = false;
                // The page may be claimed from before its removal, and a claimed page is passed
                // over by both threads. Should both end up drawing it, _store_picture keeps the
                // first result.
                m_claims->taken[size_t(source)] = false;
                ++m_pending;
            }
        } else if (this->row(entry) != row) {
            insertItem(row, takeItem(this->row(entry)));
        }
    }
    for (int source : order) {
        const auto wanted_turn = turns.find(source);
        const int turn = wanted_turn == turns.end() ? 0 : wanted_turn->second;
        if (this->turn(source) != turn) {
            // Only for a real change, as set_turn makes the icon again.
            set_turn(source, turn);
        }
    }
    setUpdatesEnabled(true);
    // Pages that came back may have raised m_pending after the document was closed, so it may need
    // opening again.
    resume_rendering();
    _schedule_sync();
}

void PageGrid::remove_row(int row)
{
    // takeItem hands the item over to the caller, hence the delete. _forget_item reads the source
    // from the item and so must run before it.
    QListWidgetItem* item = takeItem(row);
    _forget_item(item);
    delete item;
}

void PageGrid::_forget_item(QListWidgetItem* item)
{
    const int source = source_of(item);
    m_shown.erase(source);
    if (source >= 0 && size_t(source) < m_items_by_source.size()) {
        m_items_by_source[size_t(source)] = nullptr;
        // A removed page no longer needs a picture.
        if (!m_base_pixmaps[size_t(source)].ready() && m_pending > 0) {
            // The page leaves the count here. Marked skipped, it counts as ready, so a picture the
            // worker still delivers is ignored and not counted down a second time.
            --m_pending;
            m_base_pixmaps[size_t(source)].skipped = true;
            m_base_pixmaps[size_t(source)].dropped = true;
        }
    }
}

QSize PageGrid::_thumbnail_size(int source) const
{
    const QSizeF page = m_page_sizes[size_t(source)];
    const double scale = budget_scale(page, THUMBNAIL_SCALE, THUMBNAIL_PIXEL_BUDGET);
    // In logical pixels, rounded up and at least 1 so that a tiny page still gets a valid pixmap.
    // At a scale of 0.24 a page of 595 x 842 points gives 143 x 203.
    return QSize(std::max(1, int(std::ceil(page.width() * scale))), std::max(1, int(std::ceil(page.height() * scale))));
}

QIcon PageGrid::_placeholder(QSize size)
{
    // Width in the upper 32 bits, height in the lower: 143 x 203 and 203 x 143 get different keys,
    // and all pages of one size share one icon.
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    const auto found = m_placeholders.constFind(key);
    if (found != m_placeholders.constEnd()) {
        return *found;
    }
    // Allocated in device pixels, but with the ratio set the painter below works in logical ones,
    // so `size` serves as it is for the border.
    QPixmap pixmap(size * m_ratio);
    pixmap.setDevicePixelRatio(m_ratio);
    pixmap.fill(QColor(0xf2, 0xf4, 0xf6));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xc4, 0xcc, 0xd4));
    // A one-pixel pen draws the right and bottom edges just outside the rectangle; without the -1
    // they would fall off the pixmap.
    painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    painter.end();
    const QIcon icon(pixmap);
    m_placeholders.insert(key, icon);
    return icon;
}

QIcon PageGrid::_icon_for(int source, const QImage& picture)
{
    // The stored picture stays unturned and only this copy is rotated, so a new turn costs a
    // decode and not another rendering of the page.
    QPixmap pixmap = QPixmap::fromImage(turned(picture, turn(source)));
    pixmap.setDevicePixelRatio(m_ratio);
    return QIcon(pixmap);
}

// Decodes the JPEG on every call, so repeated use is not free. An index out of range gives a null
// image.
QImage PageGrid::base_pixmap(int source_index) const
{
    if (source_index < 0 || size_t(source_index) >= m_base_pixmaps.size()) {
        return {};
    }
    const CompactPicture& picture = m_base_pixmaps[size_t(source_index)];
    if (!picture.jpeg.isEmpty()) {
        QImage image;
        image.loadFromData(picture.jpeg, "JPG");
        image = image.convertToFormat(QImage::Format_RGB888);
        // The ratio is not kept in the JPEG bytes and must be set again, or the picture would
        // appear larger by that factor.
        image.setDevicePixelRatio(m_ratio);
        return image;
    }
    return picture.raw;
}

// The decoded picture when the entry is near the view and its picture is made,
// else the placeholder of its (turned) proportions.
void PageGrid::_apply_icon(QListWidgetItem* item)
{
    const int source = source_of(item);
    const bool ready = m_base_pixmaps[size_t(source)].has_picture();
    if (ready && _in_window(this->row(item), _window_rows())) {
        item->setIcon(_icon_for(source, base_pixmap(source)));
        m_shown.insert(source);
        return;
    }
    QSize size = _thumbnail_size(source);
    // A quarter turn lays the page on its side: 143 x 203 becomes 203 x 143, while 180 degrees
    // keeps the size.
    if (turn(source) % 180 != 0) {
        size.transpose();
    }
    item->setIcon(_placeholder(size));
    m_shown.erase(source);
}

// The rows in view, widened by a margin; {0, -1} while nothing is laid out.
std::pair<int, int> PageGrid::_window_rows() const
{
    const int count = this->count();
    if (count == 0 || !isVisible()) {
        // An empty range: loops over it do not run, and _in_window is false for every row.
        return {0, -1};
    }
    const int height = viewport()->height();
    const int margin = height * WINDOW_MARGIN_SCREENS;
    const auto rect_of = [this](int row) { return visualRect(model()->index(row, 0)); };
    // Before the first layout the rectangles are invalid and the searches below would compare
    // meaningless positions.
    if (!rect_of(0).isValid()) {
        return {0, -1};
    }
    // Rows run top to bottom in order: find the first row reaching below the
    // top edge and the last one starting above the bottom edge.
    int low = 0;
    // Two binary searches, so a long document needs few visualRect calls. With a view 800 high the
    // window reaches from -800 to 1600: a row whose top is at 1600 still belongs, one at 1601 does
    // not.
    int high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (rect_of(mid).bottom() < -margin) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    const int first = low;
    low = first;
    high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (rect_of(mid).top() <= height + margin) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // `low` is the first row past the window, or the row count if there is none, hence the -1.
    return {first, low - 1};
}

bool PageGrid::_in_window(int row, const std::pair<int, int>& window) const
{
    return row >= window.first && row <= window.second;
}

bool PageGrid::visible_thumbnails_ready() const
{
    const int count = this->count();
    const int height = viewport()->height();
    for (int row = 0; row < count; ++row) {
        const QRect rect = visualRect(model()->index(row, 0));
        // Rows are in order from top to bottom, so nothing after this one can be in view.
        if (rect.top() > height) {
            break;
        }
        if (rect.bottom() < 0) {
            continue;
        }
        const int source = source_of(this->item(row));
        const CompactPicture& picture = m_base_pixmaps[size_t(source)];
        // A skipped page counts as ready although it has no picture, since waiting for it would
        // never end. A made picture counts only once its entry holds the icon.
        if (!picture.ready() || (picture.has_picture() && !m_shown.count(source))) {
            return false;
        }
    }
    return true;
}

void PageGrid::_schedule_sync()
{
    if (!m_sync_timer.isActive()) {
        m_sync_timer.start();
    }
}

void PageGrid::_sync_icons()
{
    const std::pair<int, int> window = _window_rows();
    // Entries that left the window give their decoded icons back.
    std::vector<int> leaving;
    for (int source : m_shown) {
        QListWidgetItem* item = m_items_by_source[size_t(source)];
        if (!item || !_in_window(this->row(item), window)) {
            leaving.push_back(source);
        }
    }
    for (int source : leaving) {
        m_shown.erase(source);
        if (QListWidgetItem* item = m_items_by_source[size_t(source)]) {
            _apply_icon(item);
        }
    }
    // Pictures made while their entry was outside the window were only stored; they are decoded
    // here when the entry comes near.
    for (int row = window.first; row <= window.second; ++row) {
        QListWidgetItem* item = this->item(row);
        const int source = source_of(item);
        if (!m_shown.count(source) && m_base_pixmaps[size_t(source)].has_picture()) {
            _apply_icon(item);
        }
    }
    // Slices may have paused with pages outstanding; this sets them going again, and the next one
    // looks at the new window first.
    if (m_pending > 0 && !m_render_timer.isActive() && m_render_doc.is_open()) {
        m_render_timer.start();
    }
}

// Renders pages for one short slice: those in view first, then the rest in
// list order.
void PageGrid::_render_slice()
{
    if (!m_render_doc.is_open()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const std::pair<int, int> window = _window_rows();
    // A page is open when it has no result yet and neither thread has claimed it.
    const auto open = [&](int source) {
        return !m_base_pixmaps[size_t(source)].ready() && !m_claims->taken[size_t(source)].load();
    };
    const auto next_pending = [&]() -> int {
        for (int row = window.first; row <= window.second; ++row) {
            const int source = source_of(this->item(row));
            if (open(source)) {
                return source;
            }
        }
        const int count = this->count();
        // m_scan_row is kept between calls, so pages already passed are not searched again from
        // the top. It is reduced modulo the count because removals may have shortened the list: 40
        // in a list of 10 becomes row 0.
        for (int scanned = 0; scanned < count; ++scanned, m_scan_row = (m_scan_row + 1) % count) {
            m_scan_row %= count;
            const int source = source_of(this->item(m_scan_row));
            if (open(source)) {
                return source;
            }
        }
        return -1;
    };
    // The time is checked between pages, not within one, so a single slow page can run past
    // SLICE_MS.
    while (m_pending > 0 && clock.elapsed() < SLICE_MS) {
        const int source = next_pending();
        if (source < 0) {
            // What is left, the worker has taken: its pictures arrive as events.
            if (!m_worker.joinable()) {
                m_pending = 0;
            }
            break;
        }
        // The exchange tests and claims in one step. The worker may have claimed the page since
        // next_pending looked, and only the thread that reads false draws it.
        if (m_claims->taken[size_t(source)].exchange(true)) {
            continue; // the worker took it meanwhile
        }
        _render_one(source, window);
        ++m_rendered_since_trim;
    }
    // The engine would keep every page's decoded images up to its cache
    // limit; pictures already made need none of them. Trimmed after a number
    // of pages rather than after every slice, which also dropped the fonts
    // that every next page loads again.
    if (m_rendered_since_trim >= TRIM_EVERY_PAGES) {
        shrink_render_cache(50);
        m_rendered_since_trim = 0;
    }
    // The worker joins once the view shows every picture: started earlier,
    // it takes the processor from the first screen when the machine is busy.
    if (m_pending > 0 && !m_worker.joinable() && window.first <= window.second) {
        bool view_done = true;
        for (int row = window.first; row <= window.second && view_done; ++row) {
            view_done = !open(source_of(this->item(row)));
        }
        if (view_done) {
            _start_worker();
        }
    }
    // With pages pending but all of them claimed, the timer stays off instead of spinning;
    // _worker_done starts it again if something is left.
    if (m_pending > 0 && next_pending() >= 0) {
        m_render_timer.start();
    } else if (m_pending <= 0) {
        m_render_doc.close(); // every picture made: the file is free again
    }
}

bool PageGrid::_render_one(int source, const std::pair<int, int>& window)
{
    QImage picture;
    try {
        // Scale grows with the ratio and budget with its square: at ratio 2 that is 0.48 pixels
        // per point and 30750 * 4 = 123000 pixels.
        picture = m_render_doc.render_page(source, THUMBNAIL_SCALE * m_ratio, true,
                                           qint64(double(THUMBNAIL_PIXEL_BUDGET) * m_ratio * m_ratio));
        picture.setDevicePixelRatio(m_ratio);
    } catch (const std::exception&) {
        // A page that cannot be drawn keeps its placeholder.
        picture = QImage();
    }
    // The decoded picture goes along with the bytes, so an entry near the view gets its icon
    // without decoding the JPEG just written.
    _store_picture(source, compressed(picture), picture, window);
    return !picture.isNull();
}

// Both the slices and the worker's arrivals end here, so it touches widgets and belongs on the GUI
// thread. The ready() check lets each page lower m_pending once.
void PageGrid::_store_picture(int source, const QByteArray& jpeg, const QImage& picture,
                              const std::pair<int, int>& window)
{
    CompactPicture& stored = m_base_pixmaps[size_t(source)];
    if (stored.ready()) {
        return; // made already, or no longer wanted
    }
    --m_pending;
    if (picture.isNull()) {
        // Marks the page as settled, so that it is not tried again and the document can be closed
        // at the end.
        stored.skipped = true;
        return;
    }
    stored.jpeg = jpeg;
    // The much larger raw image is kept only when there are no bytes to decode later.
    if (jpeg.isEmpty()) {
        stored.raw = picture;
    }
    QListWidgetItem* item = m_items_by_source[size_t(source)];
    if (item && _in_window(this->row(item), window)) {
        item->setIcon(_icon_for(source, picture));
        m_shown.insert(source);
    }
}

void PageGrid::_start_worker()
{
    // hardware_concurrency may return 0 when the number is unknown; then, too, the slices do the
    // work alone.
    if (m_worker.joinable() || m_pending <= 0 || !m_claims || std::thread::hardware_concurrency() < 2) {
        return;
    }
    // A few pages are made sooner here than a second document is opened.
    const auto unclaimed = std::count_if(m_claims->taken.begin(), m_claims->taken.end(),
                                         [](const std::atomic<bool>& taken) { return !taken.load(); });
    if (unclaimed < WORKER_MIN_PAGES) {
        return;
    }
    // stop_rendering followed by resume_rendering reuses the same claims, where the last stop left
    // `cancel` set.
    m_claims->cancel = false;
    // The thread gets copies of all it needs and uses `this` only as the target of events, so it
    // does not read members the GUI thread may be changing.
    const std::shared_ptr<Claims> claims = m_claims;
    const quint64 generation = m_generation;
    const QString path = m_pdf_path;
    const qreal ratio = m_ratio;
    m_worker = std::thread([this, claims, generation, path, ratio] {
        try {
            // A document of its own, so the two threads do not share m_render_doc. It goes out of
            // scope before the final event is posted.
            PdfDocument doc = PdfDocument::open(path);
            int rendered = 0;
            // Backwards, to meet the slices that work from the front. `cancel` is looked at
            // between pages, so a stop waits for the page in hand.
            for (int source = int(claims->taken.size()) - 1; source >= 0 && !claims->cancel; --source) {
                if (claims->taken[size_t(source)].exchange(true)) {
                    continue;
                }
                QImage picture;
                try {
                    picture = doc.render_page(source, THUMBNAIL_SCALE * ratio, true,
                                              qint64(double(THUMBNAIL_PIXEL_BUDGET) * ratio * ratio));
                    picture.setDevicePixelRatio(ratio);
                } catch (const std::exception&) {
                    picture = QImage();
                }
                const QByteArray jpeg = compressed(picture);
                // One event for the pictures that arrive until the GUI
                // thread takes them.
                bool first = false;
                {
                    const std::lock_guard<std::mutex> lock(claims->arrived_lock);
                    // If pages 9, 8 and 7 finish while the GUI thread is busy, only 9 finds the
                    // list empty and posts an event; that one call then takes all three.
                    first = claims->arrived.empty();
                    claims->arrived.push_back({source, jpeg, picture});
                }
                if (first) {
                    QMetaObject::invokeMethod(this, [this, generation] { _take_arrivals(generation); },
                                              Qt::QueuedConnection);
                }
                if (++rendered % TRIM_EVERY_PAGES == 0) {
                    shrink_render_cache(50);
                }
            }
        } catch (const std::exception&) {
            // The file cannot be opened here: the GUI thread's slices make the rest.
        }
        // Posted after a failed opening as well, so that the thread is joined and the slices can
        // go on.
        QMetaObject::invokeMethod(this, [this, generation] { _worker_done(generation); }, Qt::QueuedConnection);
    });
}

void PageGrid::_stop_worker()
{
    if (!m_worker.joinable()) {
        return;
    }
    // The order matters: cancel, then join, then collect. After the join nothing more can be
    // added, so the last arrivals are complete.
    m_claims->cancel = true;
    m_worker.join();
    _take_arrivals(m_generation);
    // Pages it took but did not finish are open again.
    for (size_t source = 0; source < m_base_pixmaps.size(); ++source) {
        if (!m_base_pixmaps[source].ready()) {
            m_claims->taken[source] = false;
        }
    }
}

void PageGrid::_worker_done(quint64 generation)
{
    // The thread may have been stopped and joined before this queued event ran; then there is
    // nothing left to do.
    if (generation != m_generation || !m_worker.joinable()) {
        return;
    }
    _stop_worker();
    if (m_pending > 0 && m_render_doc.is_open()) {
        m_render_timer.start(); // what it could not draw, or did not reach
    } else if (m_pending <= 0) {
        m_render_doc.close();
    }
}

void PageGrid::_take_arrivals(quint64 generation)
{
    if (generation != m_generation || !m_claims) {
        return;
    }
    std::vector<Claims::Arrival> arrived;
    {
        const std::lock_guard<std::mutex> lock(m_claims->arrived_lock);
        // The swap keeps the lock short, with decoding and icons done outside it. It also leaves
        // the list empty, so the worker's next picture posts a new event.
        arrived.swap(m_claims->arrived);
    }
    if (arrived.empty()) {
        return;
    }
    const std::pair<int, int> window = _window_rows();
    for (const Claims::Arrival& picture : arrived) {
        _store_picture(picture.source, picture.jpeg, picture.picture, window);
    }
    // With the timer running or the worker not yet joined, closing is left to _render_slice or
    // _worker_done.
    if (m_pending <= 0 && !m_render_timer.isActive() && !m_worker.joinable()) {
        m_render_doc.close(); // every picture made: the file is free again
    }
}

// m_pending and the pictures made so far are kept, so resume_rendering carries on with what is
// missing. When it returns, neither thread is rendering.
void PageGrid::stop_rendering()
{
    _stop_worker();
    m_render_timer.stop();
    m_render_doc.close();
}

// Does not open the file when nothing is missing. Page sizes and claims are still those of load(),
// so a replaced file has to hold the same pages in the same order.
void PageGrid::resume_rendering()
{
    if (m_pending <= 0) {
        return;
    }
    if (!m_render_doc.is_open()) {
        try {
            m_render_doc = PdfDocument::open(m_pdf_path);
        } catch (const std::exception&) {
            return; // the pages keep their placeholders
        }
    }
    // Only the slices start here; _render_slice brings in the worker again once the view is done.
    m_render_timer.start();
}
