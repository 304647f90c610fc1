// The viewer's column of pages: layout at a zoom and turn, the pictures of the
// pages near the view, drawn between events and dropped when far.

#include "gui/viewer/page_column.h"

#include "core/pdf_engine.h"
#include "gui/viewer/kept_groove_style.h"
#include "gui/viewer/page_picture.h"
#include "gui/viewer/page_render_thread.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>

#include <algorithm>
#include <cmath>

// Lays the pages out from top to bottom and keeps a sparse map of labels holding their pictures. A
// change of view, zoom or turn starts a zero-interval timer whose _sync() drops far pictures, then
// asks the render thread for the wanted pages or starts the timer that draws one page per
// event-loop turn. Both routes end in _show(). The generation ties a threaded result to the
// pictures it was asked for, so it must grow whenever sizes, zoom or turn change. After
// _relayout(), m_tops and m_bottoms are ascending and as long as m_sizes, which the binary
// searches rely on.
PageColumn::PageColumn(QScrollArea* area)
    : QWidget(nullptr)
    , m_area(area)
{
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    // The column covers the whole view and paints its own background: the
    // view is not painted beneath it, and a scroll moves what is on screen
    // and paints only what comes into view.
    setAttribute(Qt::WA_OpaquePaintEvent);
    area->setWidgetResizable(false);
    area->setWidget(this);
    auto* groove_style = new KeptGrooveStyle;
    groove_style->setParent(this);
    area->verticalScrollBar()->setStyle(groove_style);
    area->viewport()->installEventFilter(this);

    m_sync_timer.setSingleShot(true);
    m_sync_timer.setInterval(0);
    connect(&m_sync_timer, &QTimer::timeout, this, &PageColumn::_sync);
    m_render_timer.setSingleShot(true);
    m_render_timer.setInterval(0);
    connect(&m_render_timer, &QTimer::timeout, this, &PageColumn::_render_next);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Set before _request(), which reads the direction through _wanted(true) to choose the
        // pages ahead.
        m_upwards = value < m_scrolled_to;
        m_scrolled_to = value;
        // The thread starts on the pages coming into view at once, while
        // this thread paints; far pictures are dropped between events.
        if (_on_thread()) {
            _request();
        }
        _schedule();
    });
    _relayout();
}

PageColumn::~PageColumn()
{
    if (m_area && m_area->viewport()) {
        m_area->viewport()->removeEventFilter(this);
    }
}

void PageColumn::set_pages(std::vector<QSizeF> sizes, Renderer renderer)
{
    // Raises the generation, so that renderings of the former pages still on their way are turned
    // down by _take().
    _forget_pictures();
    m_sizes = std::move(sizes);
    m_renderer = std::move(renderer);
    m_message->clear();
    m_message->hide();
    _relayout();
    _schedule();
}

void PageColumn::set_render_thread(PageRenderThread* thread)
{
    if (m_thread) {
        disconnect(m_thread, nullptr, this, nullptr);
    }
    m_thread = thread;
    if (thread) {
        connect(thread, &PageRenderThread::rendered, this, &PageColumn::_take);
        // What was asked of the thread is drawn here instead.
        connect(thread, &PageRenderThread::unavailable, this, &PageColumn::_schedule);
    }
    _schedule();
}

void PageColumn::show_message(const QString& text)
{
    _forget_pictures();
    // Without sizes page_count() is 0, and _sync(), _render_next() and the page part of
    // paintEvent() return early.
    m_sizes.clear();
    m_renderer = nullptr;
    m_message->setText(text);
    m_message->show();
    _relayout();
}

void PageColumn::set_zoom(double zoom)
{
    if (zoom == m_zoom) {
        return;
    }
    m_zoom = zoom;
    _clear_pictures();
    _relayout();
    _schedule();
}

void PageColumn::set_rotation(int degrees)
{
    // Brings any angle into 0 to 359: -90 becomes 270 and 450 becomes 90. The extra 360 is needed
    // because % keeps the sign of a negative number.
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees == m_rotation) {
        return;
    }
    m_rotation = degrees;
    _clear_pictures();
    _relayout();
    _schedule();
}

QSizeF PageColumn::page_size(int index) const
{
    const QSizeF size = m_sizes.at(size_t(index));
    // A quarter turn swaps the sides: 595x842 at 90 degrees is shown as 842x595.
    return m_rotation % 180 == 0 ? size : size.transposed();
}

QSize PageColumn::_page_pixels(int index) const
{
    // Rounded up as the engine rounds a rendered page.
    const QSizeF size = page_size(index) * m_zoom;
    // The 1e-3 keeps floating-point noise from adding a pixel: 600.0004 gives 600, while 600.3
    // gives 601. The minimum of 1 keeps a tiny page from having an empty rectangle.
    return QSize(std::max(1, int(std::ceil(size.width() - 1e-3))), std::max(1, int(std::ceil(size.height() - 1e-3))));
}

QRect PageColumn::page_rect(int index) const
{
    const QSize size = _page_pixels(index);
    const int x = std::max(GAP, (width() - size.width()) / 2);
    return QRect(QPoint(x, m_tops.at(size_t(index))), size);
}

QTransform PageColumn::page_transform(int index) const
{
    const QRect rect = page_rect(index);
    // The unturned size, unlike page_size(): the shifts below are in the page's own measures. Each
    // call is applied to a point before the earlier ones, so a point is turned, shifted back,
    // scaled and then moved to the page.
    const QSizeF size = m_sizes.at(size_t(index));
    QTransform transform;
    transform.translate(rect.left(), rect.top());
    transform.scale(m_zoom, m_zoom);
    // Turned clockwise about the top-left corner, then moved back onto the page.
    if (m_rotation == 90) {
        // The turn takes (x, y) to (-y, x), and this shift makes it (height - y, x): the top-left
        // corner of a 595x842 page lands at x = 842, the top right of the turned page.
        transform.translate(size.height(), 0);
    } else if (m_rotation == 180) {
        transform.translate(size.width(), size.height());
    } else if (m_rotation == 270) {
        transform.translate(0, size.width());
    }
    transform.rotate(m_rotation);
    return transform;
}

int PageColumn::page_near(const QPoint& point) const
{
    const int count = page_count();
    if (count == 0) {
        return -1;
    }
    // Taking GAP off gives the gap below a page to that page. With a page ending at 812, y = 823
    // searches for 811 and finds it, while y = 824 searches for 812 and finds the next. Below the
    // last page the search returns the count, which the cap turns into the last index.
    const auto it = std::upper_bound(m_bottoms.begin(), m_bottoms.end(), point.y() - GAP);
    return std::min(int(it - m_bottoms.begin()), count - 1);
}

std::vector<QRectF> PageColumn::highlights(int index) const
{
    return m_highlighter ? m_highlighter(index) : std::vector<QRectF>();
}

std::vector<std::pair<QRectF, bool>> PageColumn::marks(int index) const
{
    return m_marker ? m_marker(index) : std::vector<std::pair<QRectF, bool>>();
}

void PageColumn::refresh_highlights()
{
    // Only labels are repainted; the blank sheets of paintEvent() show no highlights.
    for (const auto& [index, picture] : m_pictures) {
        picture.label->update();
    }
}

int PageColumn::_view_top() const
{
    // The scroll area moves this widget up as it scrolls, so a y of -500 means the view starts at
    // 500.
    return -pos().y();
}

int PageColumn::_view_height() const
{
    return m_area->viewport()->height();
}

void PageColumn::_relayout()
{
    const int count = page_count();
    m_tops.resize(size_t(count));
    m_bottoms.resize(size_t(count));
    int y = GAP;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        const QSize size = _page_pixels(i);
        // A bottom is the first y below its page. Pages 800 and 600 high get tops 12 and 824,
        // bottoms 812 and 1424, and a total height of 1436.
        m_tops[size_t(i)] = y;
        y += size.height();
        m_bottoms[size_t(i)] = y;
        y += GAP;
        widest = std::max(widest, size.width());
    }
    m_content_width = widest + 2 * GAP;
    // Comes before the height is set, since the resize below passes on the current width().
    _fit_width_to_view();
    const int height = count > 0 ? y : 0;
    // At least as high as the view, because the column has to paint the background below a short
    // document itself.
    resize(width(), std::max(height, _view_height()));
    if (count == 0) {
        // Exactly the size of the view, so the message is centred in it and there is nothing to
        // scroll.
        resize(m_area->viewport()->size());
    }
}

void PageColumn::_fit_width_to_view()
{
    resize(std::max(m_content_width, m_area->viewport()->width()), height());
}

void PageColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_message->setGeometry(rect());
    // Pages are centred across, so a new width moves each of them and the labels have to follow.
    for (const auto& [index, picture] : m_pictures) {
        _place(index, picture.label);
    }
}

bool PageColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area->viewport() && event->type() == QEvent::Resize) {
        if (page_count() == 0) {
            resize(m_area->viewport()->size());
        } else {
            _fit_width_to_view();
            // Tops and bottoms do not depend on the view, so they stay; the last bottom plus GAP
            // is the height _relayout() arrived at.
            resize(width(), std::max(m_bottoms.back() + GAP, _view_height()));
        }
        _schedule();
    }
    return QWidget::eventFilter(watched, event);
}

void PageColumn::paintEvent(QPaintEvent* event)
{
    // Only what no page picture covers reaches here: the gaps, the frames,
    // and the pages without a picture, as blank sheets.
    QPainter painter(this);
    const QWidget* view = m_area->viewport();
    painter.fillRect(event->rect(), view->palette().brush(view->backgroundRole()));
    if (m_sizes.empty()) {
        return;
    }
    painter.setPen(QColor(0xb8, 0xc0, 0xc8));
    const QRect exposed = event->rect();
    // The lower frame line is drawn at y = bottom, one pixel below the page, so a page whose
    // bottom equals the exposed top still has to be painted; lower_bound keeps it where
    // upper_bound would skip it.
    auto it = std::lower_bound(m_bottoms.begin(), m_bottoms.end(), exposed.top());
    for (int i = int(it - m_bottoms.begin()); i < page_count() && m_tops[size_t(i)] <= exposed.bottom(); ++i) {
        painter.setBrush(m_pictures.count(i) != 0 ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
        painter.drawRect(page_rect(i).adjusted(-1, -1, 0, 0));
    }
}

int PageColumn::page_in_view() const
{
    const int count = page_count();
    if (count == 0) {
        return -1;
    }
    const int top = _view_top();
    const QScrollBar* bar = m_area->verticalScrollBar();
    // At the end of the scroll range a short last page may lie wholly below the quarter line and
    // could not be reached by the rule that follows. A maximum of 0 means the whole document fits,
    // and then the line decides.
    if (bar->maximum() > 0 && bar->value() >= bar->maximum() && m_bottoms.back() <= top + _view_height()) {
        return count - 1;
    }
    // With the view at 1000 and 800 high the line is 1200: a page ending at 1200 has been passed,
    // one ending at 1201 is the answer.
    const int line = top + _view_height() / 4;
    const auto it = std::upper_bound(m_bottoms.begin(), m_bottoms.end(), line);
    return std::min(int(it - m_bottoms.begin()), count - 1);
}

void PageColumn::scroll_to_page(int index)
{
    if (index < 0 || index >= page_count()) {
        return;
    }
    // Leaves the gap visible above the page. The scroll bar limits the value to its range, so a
    // page near the end may stop lower in the view.
    m_area->verticalScrollBar()->setValue(m_tops[size_t(index)] - GAP);
    centre_across(index);
}

void PageColumn::centre_across(int index)
{
    if (index >= 0 && index < page_count()) {
        m_area->horizontalScrollBar()->setValue(page_rect(index).center().x() - m_area->viewport()->width() / 2);
    }
}

std::pair<int, int> PageColumn::visible_pages() const
{
    const int count = page_count();
    if (count == 0) {
        return {0, -1};
    }
    const int top = _view_top();
    const int bottom = top + std::max(1, _view_height());
    // Pages that only touch an edge of the view do not count. With tops 12 and 824, bottoms 812
    // and 1424 and a view from 812 to 1612, both first and last are 1.
    const int first = int(std::upper_bound(m_bottoms.begin(), m_bottoms.end(), top) - m_bottoms.begin());
    const int last = int(std::lower_bound(m_tops.begin(), m_tops.end(), bottom) - m_tops.begin()) - 1;
    // A view lying wholly inside a gap gives a last one below first; it is raised to first, so
    // with pages there is at least one in the range.
    return {std::min(first, count - 1), std::max(std::min(last, count - 1), std::min(first, count - 1))};
}

void PageColumn::_place(int index, QLabel* label) const
{
    if (index < page_count()) {
        label->setGeometry(page_rect(index));
    }
}

PageColumn::Picture& PageColumn::_picture(int index)
{
    // Makes an empty entry for a new page, recognised by its null label. References into a
    // std::map survive changes to other entries, so callers may hold this one until the page
    // itself is erased.
    Picture& picture = m_pictures[index];
    if (!picture.label) {
        picture.label = new PagePicture(this, index);
        picture.label->setAlignment(Qt::AlignCenter);
        _place(index, picture.label);
        picture.label->show();
    }
    return picture;
}

QLabel* PageColumn::current_label(int index)
{
    // Set first, so that _sync() spares this page however far it is from the view.
    m_current = index;
    QLabel* label = _picture(index).label;
    _schedule();
    return label;
}

QLabel* PageColumn::draw_now(int index)
{
    m_current = index;
    Picture& picture = _picture(index);
    if (!picture.drawn) {
        // Stays set if the renderer throws or there is none, which keeps _wanted() from listing
        // the page again; _show() clears it on success. A later draw_now() still tries again, as
        // it looks only at drawn.
        picture.failed = true; // until the renderer comes back
        _render(index, picture);
    }
    _schedule();
    return picture.label;
}

void PageColumn::_render(int index, Picture& picture)
{
    if (!m_renderer) {
        return;
    }
    // The scale is in device pixels: zoom 1.5 on a screen of ratio 2 asks for 3 pixels per point.
    QImage image = m_renderer(index, m_zoom * devicePixelRatioF());
    ++m_rendered_since_trim;
    _show(index, picture, std::move(image));
}

// Puts a page's rendering (unturned, at the zoom and this screen's pixel
// ratio) on its picture; a null image marks the page as not drawable.
void PageColumn::_show(int index, Picture& picture, QImage image)
{
    if (image.isNull()) {
        picture.failed = true;
        return;
    }
    const double ratio = devicePixelRatioF();
    if (m_rotation != 0) {
        image = image.transformed(QTransform().rotate(m_rotation));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Held to the render budget, a giant page comes back smaller than asked
    // and is drawn at the size asked for.
    const QSizeF wanted = page_size(index) * m_zoom;
    // A page wanted 1000 wide at ratio 2 should come 2000 pixels wide. If it comes 1000 wide, its
    // ratio becomes 1 and it still covers 1000 logical pixels, only coarser. One pixel of
    // difference is put down to rounding.
    if (wanted.width() >= 1.0 && pixmap.width() < wanted.width() * ratio - 1.0) {
        pixmap.setDevicePixelRatio(pixmap.width() / wanted.width());
    } else {
        pixmap.setDevicePixelRatio(ratio);
    }
    picture.label->setPixmap(pixmap);
    picture.drawn = true;
    picture.failed = false;
}

void PageColumn::_clear_pictures()
{
    ++m_generation;
    for (auto& [index, picture] : m_pictures) {
        picture.label->clear();
        picture.drawn = false;
        // Gives a page that could not be drawn another try at the new zoom or turn.
        picture.failed = false;
        _place(index, picture.label);
    }
}

void PageColumn::_forget_pictures()
{
    ++m_generation;
    for (auto& [index, picture] : m_pictures) {
        picture.label->hide();
        // The label lives on until control is back in the event loop, so a call made from one of
        // its own events does not destroy it midway; hiding takes it off the screen at once.
        picture.label->deleteLater();
    }
    m_pictures.clear();
    m_current = -1;
    m_render_timer.stop();
}

void PageColumn::_schedule()
{
    // Any number of calls before the timer fires lead to a single _sync().
    if (!m_sync_timer.isActive()) {
        m_sync_timer.start();
    }
}

// Drops pictures far from the view and starts drawing the ones near it.
void PageColumn::_sync()
{
    if (page_count() == 0) {
        return;
    }
    const auto [first, last] = visible_pages();
    std::vector<int> dropped;
    qint64 held = 0;
    for (const auto& [index, picture] : m_pictures) {
        if (index != m_current && (index < first - KEEP_AROUND || index > last + KEEP_AROUND)) {
            dropped.push_back(index);
        } else if (picture.drawn) {
            // Counts the pages in view and the current one too. They are not given up below, so
            // the total can stay above the budget.
            held += qint64(picture.label->pixmap().width()) * picture.label->pixmap().height();
        }
    }
    // Large pictures are kept around the view only within the budget of one
    // render, the farthest going first.
    std::vector<int> around;
    for (const auto& [index, picture] : m_pictures) {
        if (picture.drawn && index != m_current && (index < first || index > last)
            && (index >= first - KEEP_AROUND && index <= last + KEEP_AROUND)) {
            around.push_back(index);
        }
    }
    // With pages 10 to 12 in view, page 7 is 3 away and page 14 is 2 away, so 7 goes first.
    std::sort(around.begin(), around.end(), [&](int a, int b) {
        const auto distance = [&](int i) { return i < first ? first - i : i - last; };
        return distance(a) > distance(b);
    });
    for (int index : around) {
        if (held <= RENDER_PIXEL_BUDGET) {
            break;
        }
        const QPixmap pixmap = m_pictures[index].label->pixmap();
        held -= qint64(pixmap.width()) * pixmap.height();
        dropped.push_back(index);
    }
    // Erased only now, since erasing inside the loops over the map would invalidate their
    // iterator. No index is listed twice: the first loop takes pages beyond KEEP_AROUND, the
    // second only pages within it.
    for (int index : dropped) {
        QLabel* label = m_pictures[index].label;
        label->hide();
        label->deleteLater();
        m_pictures.erase(index);
    }
    if (_on_thread()) {
        // The thread takes over, so a pending turn of drawing here is called off.
        m_render_timer.stop();
        _request();
    } else if (!m_render_timer.isActive()) {
        m_render_timer.start();
    }
}

void PageColumn::_request()
{
    m_thread->request(m_generation, m_zoom * devicePixelRatioF(), _wanted(true));
}

bool PageColumn::_on_thread() const
{
    return m_thread && m_thread->available() && m_renderer;
}

std::vector<int> PageColumn::_wanted(bool ahead) const
{
    const int count = page_count();
    std::vector<int> wanted;
    if (count == 0) {
        return wanted;
    }
    const auto [first, last] = visible_pages();
    const auto want = [&](int index) {
        const auto found = m_pictures.find(index);
        // A failed page counts as done; otherwise _render_next() would pick it again on every turn
        // without end.
        if (found == m_pictures.end() || !(found->second.drawn || found->second.failed)) {
            wanted.push_back(index);
        }
    };
    // With pages 10 to 12 in view of a long document the order is 10, 11, 12, 13, 14, 9, 8; with
    // ahead, 15 and 16 follow, or 7 and 6 after a scroll upwards.
    for (int i = first; i <= last; ++i) {
        want(i);
    }
    for (int i = last + 1; i <= std::min(count - 1, last + RENDER_AROUND); ++i) {
        want(i);
    }
    for (int i = first - 1; i >= std::max(0, first - RENDER_AROUND); --i) {
        want(i);
    }
    if (ahead && m_upwards) {
        for (int i = first - RENDER_AROUND - 1; i >= std::max(0, first - THREAD_AHEAD); --i) {
            want(i);
        }
    } else if (ahead) {
        for (int i = last + RENDER_AROUND + 1; i <= std::min(count - 1, last + THREAD_AHEAD); ++i) {
            want(i);
        }
    }
    return wanted;
}

// A page the thread drew: shown when it is still of the pictures near the
// view and drawn as they are now.
void PageColumn::_take(quint64 generation, int index, double scale, const QImage& image)
{
    if (generation != m_generation || index >= page_count()) {
        return;
    }
    // Compared with the same expression _request() sends. A change of zoom has already raised the
    // generation, so what can still differ is the device pixel ratio.
    if (scale != m_zoom * devicePixelRatioF()) {
        _schedule(); // the screen changed meanwhile: asked for again
        return;
    }
    const auto [first, last] = visible_pages();
    // The view may have moved on since the request; a label made now would only be dropped by the
    // next _sync().
    if (index != m_current && (index < first - KEEP_AROUND || index > last + KEEP_AROUND)) {
        return;
    }
    Picture& picture = _picture(index);
    // draw_now() may have drawn the page in the meantime, and that picture is kept.
    if (!picture.drawn) {
        _show(index, picture, image);
    }
}

// Asks the thread for the pages wanted or, without it, draws the first of
// them here, one page per turn of the event loop.
void PageColumn::_render_next()
{
    if (page_count() == 0 || !m_renderer) {
        return;
    }
    if (_on_thread()) {
        _request();
        return;
    }
    // Drawing here holds up the event loop, so the pages further ahead are left to the thread.
    const std::vector<int> wanted = _wanted(false);
    if (wanted.empty()) {
        return;
    }
    const int index = wanted.front();
    Picture& picture = _picture(index);
    // Called from a timer, where no caller could handle the exception; draw_now() lets it through
    // to its caller instead.
    try {
        _render(index, picture);
    } catch (const std::exception&) {
        picture.failed = true; // the page stays a blank sheet
    }
    // The count includes pages drawn by draw_now(), but the trim itself happens only here.
    if (m_rendered_since_trim >= TRIM_EVERY_PAGES) {
        shrink_render_cache(50);
        m_rendered_since_trim = 0;
    }
    // Starts the next turn; the chain ends once _wanted() is empty or the thread takes over.
    m_render_timer.start();
}

std::vector<int> PageColumn::drawn_pages() const
{
    std::vector<int> pages;
    for (const auto& [index, picture] : m_pictures) {
        if (picture.drawn) {
            pages.push_back(index);
        }
    }
    return pages;
}

int PageColumn::page_of(const QLabel* label) const
{
    // Searches only the labels still held, so the label of a dropped page gives -1.
    for (const auto& [index, picture] : m_pictures) {
        if (picture.label == label) {
            return index;
        }
    }
    return -1;
}

bool PageColumn::rendering_pending() const
{
    if (page_count() == 0 || !m_renderer) {
        return false;
    }
    const auto [first, last] = visible_pages();
    // The same range as _wanted(false): pages the thread draws further ahead do not count as
    // pending, and neither do failed ones.
    for (int i = std::max(0, first - RENDER_AROUND); i <= std::min(page_count() - 1, last + RENDER_AROUND); ++i) {
        const auto found = m_pictures.find(i);
        if (found == m_pictures.end() || !(found->second.drawn || found->second.failed)) {
            return true;
        }
    }
    return false;
}
