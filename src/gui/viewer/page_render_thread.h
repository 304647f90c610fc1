#pragma once

// Page pictures rendered on a thread of their own, from a document of that
// thread's own opened on the same file, so that rendering the pages ahead of
// the view overlaps painting on the GUI thread.

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QThread;

class PageRenderThread : public QObject {
    Q_OBJECT
public:
    // Pages rendered between two trims of the thread's render cache. A trim
    // drops fonts that the next pages load and draw glyph by glyph again,
    // and the cache holds at most 256 MB whatever the interval.
    static constexpr int TRIM_EVERY_PAGES = 128;
    // The format pictures come in: the one raster pixmaps keep opaque
    // pictures in, so that making the pixmap copies nothing more.
    static constexpr QImage::Format FORMAT = QImage::Format_RGB32;

    explicit PageRenderThread(QObject* parent = nullptr);
    // Closes the document and ends the thread.
    ~PageRenderThread() override;
    PageRenderThread(const PageRenderThread&) = delete;
    PageRenderThread& operator=(const PageRenderThread&) = delete;

    // Opens `path` on the thread, with `password` when the file needs one,
    // in place of what was open. Returns at once; a file the thread cannot
    // open is reported by unavailable().
    void open(const QString& path, const QString& password);
    // Closes the thread's document, dropping every request, and returns once
    // the file is no longer held open (a page being rendered is finished
    // first).
    void close();
    // Whether requests are served: a document is open on the thread, or
    // being opened, and has not failed.
    bool available() const { return m_available; }

    // The pages wanted, most wanted first, in place of those asked for
    // before. Pages of `generation` being rendered or rendered and not yet
    // delivered are not rendered again.
    void request(quint64 generation, double scale, const std::vector<int>& pages);

signals:
    // A page of `generation` at `scale` (device pixels a point), in FORMAT;
    // a null image when it could not be rendered. Delivered on the GUI thread.
    void rendered(quint64 generation, int index, double scale, const QImage& image);
    // The file did not open on the thread; nothing more is rendered until
    // the next open().
    void unavailable();

private:
    struct Source {
        QString path;
        QString password;
    };
    using Job = std::pair<quint64, int>; // generation, page

    void _run();
    void _deliver(quint64 generation, int index, double scale, QImage image);
    void _report_failed_open(quint64 opening);

    QThread* m_thread = nullptr;
    bool m_available = false; // GUI thread's view
    quint64 m_opening = 0;    // counts open() calls; tags a failed open's report

    // Shared with the thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;   // work for the thread
    std::condition_variable m_closed; // close() done
    bool m_stop = false;
    bool m_close = false;
    std::optional<Source> m_open;
    quint64 m_open_id = 0;
    quint64 m_generation = 0;
    double m_scale = 1.0;
    std::vector<int> m_queue;
    std::optional<Job> m_busy;
    std::vector<Job> m_undelivered;
};
