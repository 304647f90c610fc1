// Adding files to the desk: chosen in a dialog, dropped, or pasted from the
// clipboard (files, or lines of text naming them).

#include "gui/mainwindow/item_commands.h"

#include "core/config.h"
#include "core/thumbnails.h"
#include "gui/mainwindow/desk_history.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/widgets/busy_cursor.h"
#include "gui/widgets/dialogs.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

#include <memory>

namespace {

// A line of clipboard text naming a local file: a path or a file URL, perhaps quoted.
QString path_from_text_line(QString line)
{
    // The caller splits the clipboard text on '\n' alone, so trimming also takes off the '\r' that
    // Windows line ends leave behind.
    line = line.trimmed();
    // The size test keeps a line that is one lone quote from counting as both the opening and the
    // closing one. A quoted path such as "C:\a.pdf" has 10 characters and keeps the 8 in the
    // middle.
    if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"'))) {
        line = line.mid(1, line.size() - 2);
    }
    // Tested before the absolute path check, which a URL would fail. toLocalFile also decodes
    // escapes, so a%20b.pdf becomes "a b.pdf".
    if (line.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        return QUrl(line).toLocalFile();
    }
    // A relative path gives an empty string, which _clipboard_files drops: copied text does not
    // say which folder it was relative to.
    return QDir::isAbsolutePath(line) ? QDir::cleanPath(line) : QString();
}

} // namespace

// Works in two passes: first the indices of the supported paths are collected, then each one is
// resolved and stored. The signal goes out once after the loop, also after a cancel, and names
// just the files that were stored by then.
QList<qint64> ItemCommands::_add_documents(const QStringList& paths, qint64 desk_id, std::optional<qint64> folder_id,
                                           const std::function<QPointF(int)>& position)
{
    // Indices are kept instead of paths because position() counts in the caller's list. For a.pdf,
    // b.txt, c.png this holds 0 and 2, so c.png goes to position(2) and the place of b.txt stays
    // empty.
    QList<int> supported;
    for (int i = 0; i < paths.size(); ++i) {
        if (config::is_supported_file(paths[i])) {
            supported << i;
        }
    }
    std::unique_ptr<QProgressDialog> progress;
    // Only supported files count: 50 of them are added without a dialog, 51 with one.
    if (supported.size() > PROGRESS_THRESHOLD) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("ファイルを追加しています…"),
                                                     QStringLiteral("キャンセル"), 0, int(supported.size()),
                                                     m_window);
        progress->setWindowTitle(QStringLiteral("PDF・画像を追加"));
        // setValue processes events only for a modal dialog, so the cancel button depends on this
        // line.
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        // Without these two lines the dialog would reset and hide itself on reaching its maximum.
        // It stays until the pointer goes out of scope at the return.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
    }
    const BusyCursor busy;
    QList<qint64> ids;
    QStringList added_paths;
    for (int n = 0; n < supported.size(); ++n) {
        if (progress) {
            progress->setValue(n); // lets the dialog take a cancel
            // Checked before document n is stored, so what was added earlier stays and its ids are
            // still returned.
            if (progress->wasCanceled()) {
                break;
            }
        }
        const int i = supported[n];
        const QString path = resolved_document_path(paths[i]);
        if (progress) {
            // The slow part first, so a cancel never leaves an item without its picture.
            thumbnails::create_thumbnail(path);
        }
        // The index in the caller's list, not the running number n, which would close the gaps of
        // skipped files.
        const QPointF at = position(i);
        ids << m_db.add_document(desk_id, folder_id, path, QFileInfo(path).fileName(), at.x(), at.y());
        // A file listed twice, or reached through two links, gets two items and two ids but is
        // named once in the signal.
        if (!added_paths.contains(path)) {
            added_paths << path;
        }
    }
    if (progress) {
        progress->setValue(int(supported.size()));
    }
    if (!added_paths.isEmpty()) {
        emit files_added(added_paths);
    }
    return ids;
}

void ItemCommands::choose_files()
{
    const std::optional<QStringList> chosen
        = dialog::open_file_names(m_window, QStringLiteral("PDFまたは画像を追加"), QString(),
                                  QStringLiteral("対応ファイル (*.pdf *.png *.jpg *.jpeg *.bmp *.webp)"));
    if (chosen && !chosen->isEmpty()) {
        add_files(*chosen, m_level.visible_center());
    }
}

void ItemCommands::add_files(const QStringList& paths, const QPointF& position)
{
    // Without a current desk there is nowhere to store the files, and the call ends quietly.
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!desk_id) {
        return;
    }
    const placement::Grid grid = placement::file_grid(position);
    const QList<qint64> ids
        = _add_documents(paths, *desk_id, m_level.current_folder_id(), [&](int i) { return grid.cell(i); });
    // Reloaded before settling, because settle_new_items works on the items the level holds and
    // the new ones must be among them.
    m_level.load_items();
    QList<placement::NewItem> added;
    // Pairs ids with paths by repeating the filter of _add_documents, so both tests must stay the
    // same. Ids 7 and 8 for a.pdf, b.txt, c.png give cells 0 and 2. After a cancel there are fewer
    // ids than supported files, and the size test ends the loop there.
    for (int i = 0; i < paths.size() && added.size() < ids.size(); ++i) {
        if (config::is_supported_file(paths[i])) {
            added.append({ids[added.size()], grid, i});
        }
    }
    settle_new_items(added);
}

void ItemCommands::settle_new_items(const QList<placement::NewItem>& new_items)
{
    // Settling belongs to adding: no step of its own.
    QRectF area;
    m_level.history().without_steps([&] { area = placement::settle(m_level.items(), new_items); });
    placement::bring_into_view(*m_level.view(), area);
}

void ItemCommands::add_files_to_free_slots(const QStringList& paths)
{
    const std::optional<qint64> desk_id = m_level.current_desk_id();
    if (!desk_id) {
        return;
    }
    const std::optional<qint64> folder_id = m_level.current_folder_id();
    // Read once, before anything is added, so that every slot counts from the same base: with
    // start 4 the third path takes slot 6.
    const int start = m_db._destination_start_index(*desk_id, folder_id);
    const QList<qint64> ids = _add_documents(paths, *desk_id, folder_id, [&](int i) {
        return folder_id ? Database::folder_slot(start + i) : Database::desk_slot(start + i);
    });
    m_level.load_items();
    // This grid begins at slot 0, not at the first new item, which is why the cells below are
    // start + i where add_files uses plain i.
    const placement::Grid grid = placement::slot_grid(folder_id ? Database::folder_slot(0) : Database::desk_slot(0),
                                                       folder_id.has_value());
    QList<placement::NewItem> added;
    for (int i = 0; i < paths.size() && added.size() < ids.size(); ++i) {
        if (config::is_supported_file(paths[i])) {
            added.append({ids[added.size()], grid, start + i});
        }
    }
    settle_new_items(added);
}

QStringList ItemCommands::_clipboard_files(bool* found) const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QStringList candidates;
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            // A URL that is not a local file gives an empty path. The filter at the end drops it,
            // yet the clipboard still counts as holding a file reference.
            candidates << url.toLocalFile();
        }
        *found = true;
    } else if (data && data->hasText()) {
        // A path copied as text, one per line.
        for (const QString& line : data->text().split(QLatin1Char('\n'))) {
            const QString path = path_from_text_line(line);
            // Ordinary text can look like a path, so a line counts only when the file exists.
            // Paths from URLs are not checked this way.
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                candidates << path;
            }
        }
        *found = !candidates.isEmpty();
    } else {
        *found = false;
    }
    QStringList files;
    for (const QString& path : std::as_const(candidates)) {
        if (!path.isEmpty() && config::is_supported_file(path)) {
            files << path;
        }
    }
    return files;
}

void ItemCommands::paste_files_at_center()
{
    bool found = false;
    const QStringList files = _clipboard_files(&found);
    // Two different messages: nothing here names a file at all, while the next test is for
    // references of which none can be added, such as a copied web link.
    if (!found) {
        _status(QStringLiteral("クリップボードに対応ファイルがありません"), 2500);
        return;
    }
    if (files.isEmpty()) {
        _status(QStringLiteral("貼り付け可能なPDF・画像がありません"), 2500);
        return;
    }
    add_files(files, m_level.visible_center());
}

void ItemCommands::paste_files_at(const QPointF& position)
{
    bool found = false;
    const QStringList files = _clipboard_files(&found);
    if (!files.isEmpty()) {
        add_files(files, position);
    }
}
