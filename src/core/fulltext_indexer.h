#pragma once

// Reading PDFs' text into the catalogue's full-text index on a worker thread.

#include "core/database.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

// What reading a PDF's text gave: its pages, or why it could not be read.
struct FulltextRead {
    FulltextFile file;
    std::vector<FulltextPage> pages;
    bool cancelled = false;
};

namespace fulltext {

// Reads the text of every page of the PDF at `path` with the file's state
// before reading; stops between pages once `cancel` is set. Never throws: a
// file that cannot be read comes back with its reason in file.failure.
FulltextRead read_pdf(const QString& path, const std::atomic_bool& cancel);

// Whether what the index holds for a file was read from it as it is now.
bool is_current(const FulltextFile& file);

} // namespace fulltext

// Keeps the catalogue's full-text index up to date: files are read one at a
// time on a worker thread (with its own MuPDF context) and what was read is
// written into the catalogue on the thread that owns this object. A file is
// read again only when it changed; one that could not be read is not retried
// until it changes.
class FulltextIndexer : public QObject {
    Q_OBJECT
public:
    explicit FulltextIndexer(Database& db, QObject* parent = nullptr);
    // Stops after the page being read; what is unfinished is dropped.
    ~FulltextIndexer() override;

    // Queues the files among `paths` whose entry is missing or stale.
    void schedule(const QStringList& paths);
    // Drops the queue; the file being read is dropped too.
    void cancel();
    bool busy() const { return m_running || !m_queue.isEmpty(); }
    // Files done and in all in the present run (both 0 when idle).
    int done() const { return m_done; }
    int total() const { return m_total; }

signals:
    void progress(int done, int total);
    // A file's entry was written (its text, or its failure).
    void indexed(const QString& path);
    void idle();

private:
    void _start_next();
    void _store(const FulltextRead& read);

    Database& m_db;
    QThreadPool m_pool;
    QStringList m_queue;
    QSet<QString> m_queued; // the paths in m_queue
    bool m_running = false;
    int m_done = 0;
    int m_total = 0;
    std::shared_ptr<std::atomic_bool> m_cancel;
};
