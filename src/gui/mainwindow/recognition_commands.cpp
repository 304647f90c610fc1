// Text recognition from the desk: the commands, the worker, progress and cancel, and saving searchable PDFs.
#include "gui/mainwindow/recognition_commands.h"

#include "core/config.h"
#include "core/explanations.h"
#include "core/fulltext_indexer.h"
#include "core/platform.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/pdf_commands.h"
#include "gui/widgets/message_boxes.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>

#include <set>

namespace {

const QString TITLE = QString::fromUtf8(RecognitionCommands::COMMAND_TEXT);

bool is_pdf(const QString& path)
{
    return config::file_extension(path) == QLatin1String(".pdf");
}

// One recogniser per worker thread, made there on its first job and kept
// with the thread (loading the language data takes a moment).
ocr::Recogniser& worker_recogniser()
{
    thread_local std::unique_ptr<ocr::Recogniser> recogniser;
    if (!recogniser) {
        // If this throws, the pointer stays empty: run_job reports the failure and the next job
        // tries again.
        recogniser = std::make_unique<ocr::Recogniser>();
    }
    return *recogniser;
}

// The whole job, on the worker: never throws.
text_recognition::FileResult run_job(const QString& path, bool picture, const std::atomic_bool& cancel,
                                     const text_recognition::Progress& progress)
{
    // An exception must not leave a pool task, as that would end the program. It becomes a result
    // with a failure text, which travels the same way as a success and is reported by _conclude.
    try {
        ocr::Recogniser& recogniser = worker_recogniser();
        return picture ? text_recognition::recognise_picture(path, recogniser, cancel)
                       : text_recognition::recognise_pdf(path, recogniser, cancel, progress);
    } catch (const std::exception& error) {
        text_recognition::FileResult result;
        result.file.path = path;
        result.file.failure = failure_text(error);
        return result;
    }
}

} // namespace

// Has no QObject parent, so its creator must also destroy it. The window has to exist already,
// because the progress panel goes into its status bar here.
RecognitionCommands::RecognitionCommands(Database& db, DeskLevel& level, PdfCommands& pdfs, QSettings& settings,
                                         QMainWindow* window)
    : QObject(nullptr)
    , m_db(db)
    , m_level(level)
    , m_pdfs(pdfs)
    , m_settings(settings)
    , m_window(window)
{
    // One thread means one job at a time, in the order started. _show_progress relies on this when
    // it takes the first path of m_order as the one being worked on.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1); // the thread keeps its recogniser

    m_panel = new QWidget(window->statusBar());
    m_panel->setObjectName(QStringLiteral("recognition_panel"));
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(m_panel);
    m_label->setObjectName(QStringLiteral("recognition_progress"));
    m_cancel_button = new QPushButton(QStringLiteral("中止"), m_panel);
    m_cancel_button->setObjectName(QStringLiteral("recognition_cancel"));
    m_cancel_button->setToolTip(QStringLiteral("文字認識を中止します。認識済みのページは残ります"));
    row->addWidget(m_label);
    row->addWidget(m_cancel_button);
    connect(m_cancel_button, &QPushButton::clicked, this, &RecognitionCommands::cancel_all);
    window->statusBar()->addPermanentWidget(m_panel);
    m_panel->hide();
}

// The order matters. The flags ask the running job to stop early, clear drops the jobs not yet
// started, and the wait keeps this object alive while a task may still use it. Results posted by
// then are not handled, since Qt discards events pending for a destroyed object.
RecognitionCommands::~RecognitionCommands()
{
    for (const Job& job : std::as_const(m_jobs)) {
        *job.cancel = true;
    }
    m_pool.clear();
    m_pool.waitForDone();
}

bool RecognitionCommands::is_recognisable(const ItemRow& row)
{
    return row.item_type == QLatin1String("document") && config::is_supported_file(row.file_path);
}

QString RecognitionCommands::unavailable_reason()
{
    // Looked up once: the language data does not come and go while the program runs.
    static const QString reason = [] {
        QString why;
        if (ocr::available(&why)) {
            return QString();
        }
        // An empty string tells the callers that recognition is available, so a failure without a
        // text of its own must be given one.
        return why.isEmpty() ? QStringLiteral("文字認識の部品が見つかりません") : why;
    }();
    return reason;
}

bool RecognitionCommands::auto_recognise() const
{
    return m_settings.value(QLatin1String(AUTO_KEY), false).toBool();
}

void RecognitionCommands::set_auto_recognise(bool on)
{
    m_settings.setValue(QLatin1String(AUTO_KEY), on);
}

// ---- starting ------------------------------------------------------------------------

void RecognitionCommands::recognise(qint64 item_id, bool ask)
{
    // An item that is gone or of the wrong kind is ignored silently. The refusals below are shown
    // in a box whatever `ask` says.
    const std::optional<ItemRow> row = m_db.get_item(item_id);
    if (!row || !is_recognisable(*row)) {
        return;
    }
    if (const QString why = unavailable_reason(); !why.isEmpty()) {
        message_box::warning(m_window, TITLE, why);
        return;
    }
    // Jobs are kept by path, not by item, so a second item with the same file is refused as well.
    if (running(row->file_path)) {
        message_box::information(m_window, TITLE,
                                 QStringLiteral("「%1」はいま文字認識しています。終わるまでお待ちください。")
                                     .arg(row->display_name));
        return;
    }
    if (!QFileInfo(row->file_path).isFile()) {
        message_box::warning(m_window, TITLE,
                             QStringLiteral("ファイルが見つかりません。\n\n%1")
                                 .arg(QDir::toNativeSeparators(row->file_path)));
        return;
    }
    Job job;
    job.item_id = item_id;
    // Decides in _conclude whether the outcome is shown in boxes and followed by the offer to
    // save, or only noted in the status bar.
    job.ask = ask;
    job.picture = !is_pdf(row->file_path);
    _start(row->file_path, job);
}

std::optional<ItemRow> RecognitionCommands::_selected_recognisable() const
{
    // Exactly one selected row counts; two recognisable ones give nothing, just as an empty
    // selection does.
    const QList<ItemRow> rows = m_level.selected_rows();
    if (rows.size() == 1 && is_recognisable(rows.first())) {
        return rows.first();
    }
    return std::nullopt;
}

void RecognitionCommands::recognise_selected()
{
    if (const std::optional<ItemRow> row = _selected_recognisable()) {
        recognise(row->id);
        return;
    }
    message_box::information(m_window, TITLE, QStringLiteral("文字認識するPDFまたは画像を1件選択してください。"));
}

void RecognitionCommands::files_added(const QStringList& paths)
{
    // Nobody asked for this run, so missing recognition parts are passed over without a message.
    if (!auto_recognise() || !unavailable_reason().isEmpty()) {
        return;
    }
    for (const QString& path : paths) {
        if (!config::is_supported_file(path) || running(path)) {
            continue;
        }
        // A PDF whose pages all have text is only read; the worker tells.
        Job job;
        job.picture = !is_pdf(path);
        _start(path, job);
    }
}

void RecognitionCommands::_start(const QString& path, const Job& started)
{
    // The counters and the cancel flag are made anew even for a job that _finished starts again;
    // otherwise it would begin with the old run's progress.
    Job job = started;
    job.done = 0;
    // A picture is one page from the start and shows 0 / 1. For a PDF, 0 stands for a count not
    // yet known, and the panel says "準備中".
    job.count = job.picture ? 1 : 0;
    // Shared between the entry in m_jobs and the worker, so the flag stays valid for the task
    // whatever happens to the entry.
    job.cancel = std::make_shared<std::atomic_bool>(false);
    m_jobs.insert(path, job);
    if (!m_order.contains(path)) {
        m_order << path;
    }
    _show_progress();
    // The task captures copies and never reads m_jobs, which belongs to this object's thread.
    const std::shared_ptr<std::atomic_bool> cancel = job.cancel;
    const bool picture = job.picture;
    m_pool.start([this, path, picture, cancel] {
        // Called on the worker; the queued call moves the update to this object's thread, where
        // m_jobs and the label may be touched.
        const auto progress = [this, path](int done, int count) {
            QMetaObject::invokeMethod(this, [this, path, done, count] { _progress(path, done, count); },
                                      Qt::QueuedConnection);
        };
        text_recognition::FileResult result = run_job(path, picture, *cancel, progress);
        // A cancel that comes after the job's last look at the flag still counts, so the result is
        // handled as cancelled even if its pages are complete.
        result.cancelled = result.cancelled || *cancel;
        // Delivered to this object's thread; the destructor waits for it.
        QMetaObject::invokeMethod(
            this, [this, path, result = std::move(result)] { _finished(path, result); }, Qt::QueuedConnection);
    });
}

// ---- progress and cancel -----------------------------------------------------------------

void RecognitionCommands::_progress(const QString& path, int done, int count)
{
    // A report for a path without a job is dropped rather than making an entry for it.
    const auto it = m_jobs.find(path);
    if (it == m_jobs.end()) {
        return;
    }
    it->done = done;
    it->count = count;
    _show_progress();
}

void RecognitionCommands::_show_progress()
{
    if (m_jobs.isEmpty()) {
        m_panel->hide();
        return;
    }
    // With three jobs and the first at page 4 of 12, the label reads "文字認識: 4 / 12 ページ（ほか2件）".
    const Job& job = m_jobs.value(m_order.value(0));
    // The page count comes with the first page done.
    QString text = job.count > 0 ? QStringLiteral("文字認識: %1 / %2 ページ").arg(job.done).arg(job.count)
                                 : QStringLiteral("文字認識: 準備中");
    if (m_jobs.size() > 1) {
        text += QStringLiteral("（ほか%1件）").arg(m_jobs.size() - 1);
    }
    m_label->setText(text);
    m_label->setToolTip(QDir::toNativeSeparators(m_order.value(0)));
    m_panel->show();
}

// Only raises the flags. Each entry leaves m_jobs through _finished, so the panel stays until the
// worker has reported, and jobs still waiting run with their flag already raised.
void RecognitionCommands::cancel_all()
{
    for (const Job& job : std::as_const(m_jobs)) {
        *job.cancel = true;
    }
}

// ---- results -----------------------------------------------------------------------------

void RecognitionCommands::_finished(const QString& path, const text_recognition::FileResult& result)
{
    // Taken out first, so that _start can enter the same path again below.
    const Job job = m_jobs.take(path);
    m_order.removeAll(path);
    // Changed while it was read: what was read belongs to the old file.
    if (result.file.failure.isEmpty() && !result.cancelled && !fulltext::is_current(result.file)
        && QFileInfo(path).isFile()) {
        // The job keeps its item and `ask`, so the user gets the one report, for the new contents.
        // Neither signal is sent for the outdated run.
        _start(path, job);
        return;
    }
    // Updated before _conclude, which may open a box and wait; the panel would otherwise show the
    // finished job all that time.
    _show_progress();
    _conclude(path, job, result);
    emit finished(path);
}

// Reports a failure, or stores the pages and then tells what came of them. `recognised` is sent
// only after storing succeeded, whereas _finished sends `finished` whatever the outcome here.
void RecognitionCommands::_conclude(const QString& path, const Job& job,
                                    const text_recognition::FileResult& result)
{
    const QString name = QFileInfo(path).fileName();
    if (!result.file.failure.isEmpty()) {
        if (job.ask) {
            message_box::warning(m_window, TITLE,
                                 QStringLiteral("文字認識できませんでした。\n\n%1").arg(result.file.failure));
        } else {
            m_window->statusBar()->showMessage(QStringLiteral("文字認識できませんでした: %1").arg(name), 6000);
        }
        return;
    }
    if (!fulltext::is_current(result.file)) {
        return; // gone, or changed after a cancel
    }
    try {
        _store(result);
    } catch (const std::exception& error) {
        message_box::critical(m_window, TITLE, failure_text(error));
        return;
    }
    // Kept for save_searchable, and only when pages were recognised. A cancelled run with some
    // pages is kept too, so those can still be saved.
    if (!result.recognised.empty()) {
        m_results.insert(path, result);
    }
    emit recognised(path);
    if (result.cancelled) {
        m_window->statusBar()->showMessage(
            QStringLiteral("文字認識を中止しました: %1（%2ページ認識済み）").arg(name).arg(result.recognised.size()),
            6000);
        return;
    }
    // The pages were read and stored, but none needed recognition.
    if (result.recognised.empty()) {
        if (job.ask) {
            message_box::information(m_window, TITLE,
                                     QStringLiteral("「%1」には文字認識の必要なページがありません。").arg(name));
        }
        return;
    }
    m_window->statusBar()->showMessage(
        QStringLiteral("文字認識が終わりました: %1（%2ページ）").arg(name).arg(result.recognised.size()), 6000);
    if (job.ask && job.item_id) {
        _offer_save(job.item_id, path, job.picture);
    }
}

// A cancelled result holds only the pages it reached. The rest are taken from the index first, so
// that stopping early does not lose text known before.
void RecognitionCommands::_store(const text_recognition::FileResult& result)
{
    std::vector<FulltextPage> pages = result.pages;
    if (result.cancelled) {
        const std::optional<FulltextFile> known = m_db.fulltext_file(result.file.path);
        // Pages are mixed only when the index entry is free of failure and describes the file as
        // it is now; text from older contents must not join the new pages.
        if (known && known->failure.isEmpty() && fulltext::is_current(*known)) {
            std::set<int> reached;
            for (const FulltextPage& page : pages) {
                reached.insert(page.page);
            }
            // Pages count from 0. If a file of 5 pages was stopped after pages 0 and 1, pages 2, 3
            // and 4 come from the index where it has them, and the two new ones win over their
            // older text.
            for (int i = 0; i < result.file.page_count; ++i) {
                if (reached.count(i) == 0) {
                    if (std::optional<FulltextPage> kept = m_db.fulltext_page(result.file.path, i)) {
                        pages.push_back(std::move(*kept));
                    }
                }
            }
        }
    }
    m_db.store_fulltext(result.file, pages);
}

// The wording differs because a PDF is written into itself while a picture gets a new PDF beside
// it. The question may stay open for a while, so save_searchable checks the item and the result
// again.
void RecognitionCommands::_offer_save(qint64 item_id, const QString& path, bool picture)
{
    const QString text = picture
        ? QStringLiteral("「%1」の文字を認識しました。\n\n認識した文字を持つPDFを画像の隣に作成し、デスクに追加しますか？")
        : QStringLiteral("「%1」の文字を認識しました。\n\n認識した文字を透明なテキストとしてPDFに書き込み、"
                         "ほかのソフトでも検索・コピーできるようにしますか？");
    if (message_box::question(m_window, QString::fromUtf8(SAVE_TEXT), text.arg(QFileInfo(path).fileName()))
        == QMessageBox::Yes) {
        save_searchable(item_id);
    }
}

// ---- searchable PDFs -------------------------------------------------------------------------

bool RecognitionCommands::can_save_searchable(qint64 item_id) const
{
    const std::optional<ItemRow> row = m_db.get_item(item_id);
    if (!row) {
        return false;
    }
    const auto it = m_results.constFind(row->file_path);
    // A result for a file that has changed since does not count: its words and boxes belong to the
    // old pages.
    return it != m_results.constEnd() && fulltext::is_current(it->file);
}

void RecognitionCommands::save_searchable(qint64 item_id)
{
    const std::optional<ItemRow> row = m_db.get_item(item_id);
    if (!row || !is_recognisable(*row)) {
        return;
    }
    const QString path = row->file_path;
    if (!can_save_searchable(item_id)) {
        // Covers both a missing result and an outdated one; the latter is of no more use and is
        // dropped.
        m_results.remove(path);
        message_box::information(m_window, QString::fromUtf8(SAVE_TEXT),
                                 QStringLiteral("先に「文字認識（OCR）」を実行してください。"));
        return;
    }
    // A copy, since the entry is removed from m_results below while the pages are still needed.
    const text_recognition::FileResult result = m_results.value(path);
    if (is_pdf(path)) {
        try {
            text_recognition::save_searchable_pdf(path, result);
        } catch (const std::exception& error) {
            message_box::critical(m_window, QString::fromUtf8(SAVE_TEXT), failure_text(error));
            // The result stays in m_results after a failure, so saving can be tried again without
            // another recognition.
            return;
        }
        m_results.remove(path);
        // The index keeps the recognised words, boxes and all, for the file as written.
        FulltextFile written = result.file;
        // Saving has rewritten the file, so the time and size noted at recognition no longer
        // describe it. The index entry gets the new ones.
        if (const std::optional<platform::FileStamp> stamp = platform::file_stamp(path)) {
            written.modified_ns = stamp->modified_ns;
            written.size = stamp->size;
        }
        m_db.store_fulltext(written, result.pages);
        m_pdfs.refresh_updated_pdf(item_id, path);
        m_window->statusBar()->showMessage(
            QStringLiteral("検索可能なPDFとして保存しました: %1").arg(QFileInfo(path).fileName()), 5000);
        return;
    }
    QString made;
    try {
        made = text_recognition::save_picture_as_searchable_pdf(path, result);
    } catch (const std::exception& error) {
        message_box::critical(m_window, QString::fromUtf8(SAVE_TEXT), failure_text(error));
        return;
    }
    // As with a PDF, a successful save uses the result up, and saving once more needs a new
    // recognition.
    m_results.remove(path);
    m_pdfs.catalogue_beside(item_id, made);
}

void RecognitionCommands::save_selected_searchable()
{
    if (const std::optional<ItemRow> row = _selected_recognisable()) {
        save_searchable(row->id);
        return;
    }
    message_box::information(m_window, QString::fromUtf8(SAVE_TEXT),
                             QStringLiteral("保存するPDFまたは画像を1件選択してください。"));
}
