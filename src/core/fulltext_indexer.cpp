// Reading PDFs' text for the full-text index, on a worker thread.
#include "core/fulltext_indexer.h"

#include "core/explanations.h"
#include "core/pdf_engine.h"
#include "core/platform.h"
#include "core/text_fold.h"

#include <QFileInfo>

namespace fulltext {

FulltextRead read_pdf(const QString& path, const std::atomic_bool& cancel)
{
    FulltextRead out;
    out.file.path = path;
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(path);
    if (stamp) {
        out.file.modified_ns = stamp->modified_ns;
        out.file.size = stamp->size;
    }
    try {
        // Nothing of a protected file goes into the index.
        PdfDocument doc = PdfDocument::open(path, PdfRead::AsNeeded, PdfUnlock::Never);
        out.file.page_count = doc.page_count();
        for (int i = 0; i < out.file.page_count; ++i) {
            if (cancel) {
                out.cancelled = true;
                return out;
            }
            FulltextPage page;
            page.page = i;
            page.text = doc.page(i).text().text;
            page.folded = fold_for_search(page.text).text;
            if (!page.folded.isEmpty()) {
                out.pages.push_back(std::move(page));
            }
        }
    } catch (const std::exception& e) {
        out.pages.clear();
        out.file.failure = failure_text(e);
        if (out.file.failure.isEmpty()) {
            out.file.failure = QStringLiteral("読み取れませんでした");
        }
    }
    return out;
}

bool is_current(const FulltextFile& file)
{
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(file.path);
    return stamp && stamp->modified_ns == file.modified_ns && stamp->size == file.size;
}

} // namespace fulltext

FulltextIndexer::FulltextIndexer(Database& db, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_cancel(std::make_shared<std::atomic_bool>(false))
{
    m_pool.setMaxThreadCount(1);
}

FulltextIndexer::~FulltextIndexer()
{
    *m_cancel = true;
    m_pool.waitForDone();
}

void FulltextIndexer::schedule(const QStringList& paths)
{
    if (m_db.is_read_only() || !m_db.has_fulltext()) {
        return;
    }
    // What the index holds, read at once: thousands of files are checked
    // without a query each.
    const QHash<QString, FulltextFile> known = m_db.fulltext_files();
    int added = 0;
    for (const QString& path : paths) {
        if (m_queued.contains(path)) {
            continue;
        }
        const auto entry = known.constFind(path);
        if (entry != known.constEnd() && fulltext::is_current(*entry)) {
            continue;
        }
        m_queue.append(path);
        m_queued.insert(path);
        ++added;
    }
    if (added == 0) {
        return;
    }
    m_total += added;
    emit progress(m_done, m_total);
    _start_next();
}

void FulltextIndexer::cancel()
{
    m_queue.clear();
    m_queued.clear();
    *m_cancel = true;
    // The running read sees its own flag; later reads get a fresh one.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    if (!m_running) {
        m_done = m_total = 0;
        emit idle();
    }
}

void FulltextIndexer::_start_next()
{
    if (m_running) {
        return;
    }
    if (m_queue.isEmpty()) {
        m_done = m_total = 0;
        emit idle();
        return;
    }
    m_running = true;
    const QString path = m_queue.takeFirst();
    m_queued.remove(path);
    std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    m_pool.start([this, path, cancel] {
        FulltextRead read = fulltext::read_pdf(path, *cancel);
        read.cancelled = read.cancelled || *cancel;
        // Delivered to this object's thread; dropped if it is gone.
        QMetaObject::invokeMethod(
            this, [this, read = std::move(read)] { _store(read); }, Qt::QueuedConnection);
    });
}

void FulltextIndexer::_store(const FulltextRead& read)
{
    m_running = false;
    if (!read.cancelled) {
        // A file that changed while it was read is read again.
        const std::optional<platform::FileStamp> now = platform::file_stamp(read.file.path);
        const bool changed = now && (now->modified_ns != read.file.modified_ns || now->size != read.file.size);
        if (changed && !m_queued.contains(read.file.path)) {
            m_queue.append(read.file.path);
            m_queued.insert(read.file.path);
            ++m_total;
        } else if (!changed) {
            try {
                // An entry stored meanwhile for this very state (recognised
                // text, with its boxes) is kept: it holds more than a read.
                const std::optional<FulltextFile> known = m_db.fulltext_file(read.file.path);
                const bool stored_meanwhile = known && known->failure.isEmpty()
                    && known->modified_ns == read.file.modified_ns && known->size == read.file.size;
                if (!stored_meanwhile) {
                    m_db.store_fulltext(read.file, read.pages);
                }
                emit indexed(read.file.path);
            } catch (const std::exception&) {
                // The catalogue could not be written now (locked, read-only):
                // the file is read again at the next start.
            }
        }
        ++m_done;
        emit progress(m_done, m_total);
    }
    _start_next();
}
