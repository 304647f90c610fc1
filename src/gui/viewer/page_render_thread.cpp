// The viewer's render thread: its own document of the shown file, a queue of
// wanted pages that the GUI thread replaces as the view moves, and pictures
// handed back by queued calls.

#include "gui/viewer/page_render_thread.h"

#include "core/pdf_engine.h"

#include <QThread>

#include <algorithm>

// Keeps PDF opening and page rendering off the caller's thread. open, close and request leave what
// they want under m_mutex and wake _run, which serves a stop first, then a close or open, then
// queued pages. A page's job passes from m_queue to m_busy to m_undelivered, and leaves that list
// just before rendered is emitted on this object's thread. This lets request tell which pages are
// already on their way.
PageRenderThread::PageRenderThread(QObject* parent)
    : QObject(parent)
{
    m_thread = QThread::create([this] { _run(); });
    m_thread->setObjectName(QStringLiteral("page render"));
    m_thread->start();
}

// The thread uses this object's members, so it has to end before they go. A page being rendered is
// finished first. Queued calls still pending are dropped by Qt along with their receiver.
PageRenderThread::~PageRenderThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread->wait();
    delete m_thread;
}

void PageRenderThread::open(const QString& path, const QString& password)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = Source{path, password};
        m_open_id = ++m_opening;
        m_close = false;
        m_queue.clear();
    }
    m_available = true;
    m_wake.notify_all();
}

// Blocks until the thread has let go of the file, which lets the caller replace it afterwards. A
// render or open under way is waited for.
void PageRenderThread::close()
{
    m_available = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open.reset();
    m_queue.clear();
    m_close = true;
    m_wake.notify_all();
    m_closed.wait(lock, [this] { return !m_close || m_stop; });
}

void PageRenderThread::request(quint64 generation, double scale, const std::vector<int>& pages)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_generation = generation;
        m_scale = scale;
        m_queue.clear();
        for (int index : pages) {
            // While page 7 of generation 4 is on its way, asking for 7 and 8 again queues only 8;
            // under generation 5 both are queued. The scale is not part of the job, so a new scale
            // needs a new generation.
            const Job job{generation, index};
            if (m_busy != job && std::find(m_undelivered.begin(), m_undelivered.end(), job) == m_undelivered.end()) {
                m_queue.push_back(index);
            }
        }
    }
    m_wake.notify_all();
}

void PageRenderThread::_run()
{
    PdfDocument doc;
    int rendered_since_trim = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Pages requested before the document is open stay queued until it is.
        m_wake.wait(lock, [&] { return m_stop || m_close || m_open || (doc.is_open() && !m_queue.empty()); });
        if (m_stop) {
            break;
        }
        if (m_close || m_open) {
            // Closed first, so that the file is never held twice by the thread.
            const std::optional<Source> source = std::exchange(m_open, std::nullopt);
            const quint64 opening = m_open_id;
            lock.unlock();
            doc.close();
            bool failed = false;
            if (source) {
                try {
                    doc = source->password.isEmpty() ? PdfDocument::open(source->path)
                                                     : PdfDocument::open(source->path, PdfRead::AsNeeded, source->password);
                } catch (const std::exception&) {
                    failed = true;
                }
            }
            if (failed) {
                _report_failed_open(opening);
            }
            lock.lock();
            // A close asked for while opening closes what was opened.
            if (m_close && !m_open && source) {
                lock.unlock();
                doc.close();
                lock.lock();
            }
            m_close = false;
            m_closed.notify_all();
            continue;
        }
        // Copied under the lock, because request may replace them while this page is being drawn.
        const quint64 generation = m_generation;
        const double scale = m_scale;
        const int index = m_queue.front();
        m_queue.erase(m_queue.begin());
        m_busy = Job{generation, index};
        lock.unlock();

        QImage image;
        try {
            image = doc.render_page(index, scale, true).convertToFormat(FORMAT);
        } catch (const std::exception&) {
            image = QImage(); // delivered as a page that could not be drawn
        }
        if (++rendered_since_trim >= TRIM_EVERY_PAGES) {
            shrink_render_cache(50);
            rendered_since_trim = 0;
        }

        lock.lock();
        // Both changes happen under one lock, so request cannot find the job in neither place and
        // queue it twice.
        m_busy.reset();
        m_undelivered.push_back(Job{generation, index});
        _deliver(generation, index, scale, std::move(image));
    }
    lock.unlock();
    doc.close();
}

// On the thread, with m_mutex held.
void PageRenderThread::_deliver(quint64 generation, int index, double scale, QImage image)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, index, scale, image = std::move(image)] {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                const auto found = std::find(m_undelivered.begin(), m_undelivered.end(), Job{generation, index});
                if (found != m_undelivered.end()) {
                    m_undelivered.erase(found);
                }
            }
            // Emitted with the lock released and the job struck off, so a connected slot can call
            // request, even for the same page.
            emit rendered(generation, index, scale, image);
        },
        Qt::QueuedConnection);
}

// Each open has its own number: if open 3 fails after open 4 was asked for, the report is ignored.
// After close, m_available is false and nothing is emitted.
void PageRenderThread::_report_failed_open(quint64 opening)
{
    QMetaObject::invokeMethod(
        this,
        [this, opening] {
            // Only the latest open counts: a later one may have succeeded.
            if (opening == m_opening && m_available) {
                m_available = false;
                emit unavailable();
            }
        },
        Qt::QueuedConnection);
}
