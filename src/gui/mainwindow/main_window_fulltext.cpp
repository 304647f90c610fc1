// Main window: the full-text index kept up to date in the background, its
// progress in the status bar, what the property panel says of a document's
// text, and the wiring of text recognition.
#include "gui/mainwindow/main_window.h"

#include "core/config.h"
#include "core/fulltext_indexer.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/context_menus.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/pdf_commands.h"
#include "gui/mainwindow/property_panel.h"
#include "gui/mainwindow/recognition_commands.h"
#include "gui/mainwindow/text_hits.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>

// Keeps document text searchable while the window is in use. Added or changed files flow through
// _index_files() to the indexer, and added files also go to recognition; both workers report a
// finished path to _text_indexed(), which refreshes the search or the panel's note. m_recognition
// and m_indexer may be null, before they are made or after _stop_workers(), so code that can run
// at such times checks them first.
void MainWindow::_wire_recognition()
{
    m_recognition = std::make_unique<RecognitionCommands>(m_db, *m_level, *m_pdf_commands, m_settings, this);
    m_context_menus->set_recognition(m_recognition.get());
    connect(m_recognition.get(), &RecognitionCommands::recognised, this,
            [this](const QString& path) { _guarded([&] { _text_indexed(path, true); }); });

    // Files added to a desk or written in place are read for the index;
    // new scans are recognised when the option is on.
    const auto added = [this](const QStringList& paths) {
        _index_files(paths);
        _guarded([&] {
            if (m_recognition) {
                m_recognition->files_added(paths);
            }
        });
    };
    connect(m_item_commands, &ItemCommands::files_added, this, added);
    connect(m_pdf_commands, &PdfCommands::files_added, this, added);
    // A file rewritten in place is just indexed again; it does not go through files_added() to
    // recognition.
    connect(m_pdf_commands, &PdfCommands::file_changed, this, [this](const QString& path) { _index_files({path}); });
    connect(m_level, &DeskLevel::stale_text_found, this, &MainWindow::_index_files);
}

// With a read-only catalogue or no full-text support, m_indexer stays null and _index_files()
// becomes a no-op. The progress label is then not made either, which is fine because its users are
// connected further down.
void MainWindow::_start_fulltext()
{
    if (is_read_only() || !m_db.has_fulltext()) {
        return;
    }
    m_indexer = std::make_unique<FulltextIndexer>(m_db);
    m_index_progress = new QLabel(this);
    m_index_progress->setObjectName(QStringLiteral("index_progress"));
    statusBar()->addPermanentWidget(m_index_progress);
    m_index_progress->hide();
    connect(m_indexer.get(), &FulltextIndexer::progress, this, &MainWindow::_show_index_progress);
    connect(m_indexer.get(), &FulltextIndexer::idle, m_index_progress, &QLabel::hide);
    connect(m_indexer.get(), &FulltextIndexer::indexed, this,
            [this](const QString& path) { _guarded([&] { _text_indexed(path, false); }); });
    // After the first paint: the files already on the desks.
    QTimer::singleShot(0, this, [this] {
        _guarded([&] {
            // The timer fires from the event loop, and _stop_workers() may have dropped the
            // indexer by then.
            if (m_indexer) {
                m_indexer->schedule(m_db.indexable_files());
            }
        });
    });
}

// Keeps the PDFs of a mixed list and drops the rest: pictures get their text from recognition, not
// from the indexer. A list without PDFs still reaches schedule(), as an empty one.
void MainWindow::_index_files(const QStringList& paths)
{
    if (!m_indexer) {
        return;
    }
    QStringList pdfs;
    for (const QString& path : paths) {
        if (config::file_extension(path) == QLatin1String(".pdf")) {
            pdfs << path;
        }
    }
    _guarded([&] { m_indexer->schedule(pdfs); });
}

void MainWindow::_show_index_progress(int done, int total)
{
    if (total <= 0) {
        m_index_progress->hide();
        return;
    }
    // The locale groups digits, so 1200 of 3400 reads "1,200 / 3,400".
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    m_index_progress->setText(
        QStringLiteral("全文索引: %1 / %2 件").arg(japanese.toString(done), japanese.toString(total)));
    m_index_progress->show();
}

// Recognition passes reload_search as true, the indexer passes false, so a long indexing run does
// not reload the desk for each file. With unsaved panel edits neither branch acts: the reload is
// skipped and the note below is left as it was.
void MainWindow::_text_indexed(const QString& path, bool reload_search)
{
    // A text search shows the file's card once its text is there.
    if (reload_search && m_level->searches_text() && !m_level->search_edit->text().trimmed().isEmpty()) {
        // The selection is remembered as ids, since it has to be set again on whatever items
        // load_items() puts on the desk.
        QList<qint64> selected;
        for (const DeskItem* item : m_level->selected_items()) {
            selected << item->item_id;
        }
        if (!m_property_panel->has_unsaved_edits()) {
            m_level->load_items();
            m_level->select_items(selected);
            return;
        }
    }
    if (m_property_panel->item_id && !m_property_panel->has_unsaved_edits()) {
        const std::optional<ItemRow> shown = m_db.get_item(*m_property_panel->item_id);
        // The shown row is read afresh and its path compared, so a result for another file leaves
        // the panel alone.
        if (shown && shown->file_path == path) {
            m_property_panel->text_fact->setText(_text_note(*shown));
        }
    }
}

// The first matching case wins: not a document, a hit of the current text search, no up-to-date
// index record, a recorded failure, then the first page with text. The order matters, because a
// failure or page count from an outdated record must not be shown.
QString MainWindow::_text_note(const ItemRow& row) const
{
    if (row.item_type != QLatin1String("document")) {
        return QStringLiteral("-");
    }
    if (const std::optional<FulltextHit> hit = m_level->text_hit(row.file_path)) {
        const std::optional<FulltextPage> page = m_db.fulltext_page(row.file_path, hit->page);
        return text_hit_note(hit->page, page ? page->text : QString(), m_level->folded_text_query());
    }
    const std::optional<FulltextFile> known = m_db.fulltext_file(row.file_path);
    if (!known || !fulltext::is_current(*known)) {
        // Not read yet: a picture has no text until it is recognised.
        const bool picture = config::file_extension(row.file_path) != QLatin1String(".pdf");
        return picture ? QStringLiteral("文字なし") : QStringLiteral("-");
    }
    if (!known->failure.isEmpty()) {
        return QStringLiteral("読み取れません: %1").arg(known->failure);
    }
    // Pages count from 0 and the first stored one decides for the whole document: if page 0 has no
    // record and page 1 came from "ocr", the note says あり（文字認識） whatever page 2 holds.
    for (int page = 0; page < known->page_count; ++page) {
        if (const std::optional<FulltextPage> text = m_db.fulltext_page(row.file_path, page)) {
            return text->source == QLatin1String("ocr") ? QStringLiteral("あり（文字認識）") : QStringLiteral("あり");
        }
    }
    return QStringLiteral("文字なし");
}

// The context menus hold a bare pointer to the recognition object, so it is taken from them before
// the object is destroyed. Both workers were built on m_db, so this has to happen before the
// catalogue is closed.
void MainWindow::_stop_workers()
{
    if (m_context_menus) {
        m_context_menus->set_recognition(nullptr);
    }
    m_recognition.reset();
    m_indexer.reset();
}
