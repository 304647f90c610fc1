/*
 * Builds new PDFs from items of the desk, enters them in the catalogue and puts their cards on the
 * level shown. The commands resolve item ids or the selection to rows, keep only PDF documents,
 * ask for a name or place, and call pdf_tools under a busy cursor. Only after that succeeds is
 * anything catalogued. A drop merge and a file written beside an item add their row directly,
 * reload the level and then settle the new card; the menu-style merge and split hand their files
 * to ItemCommands instead. Other parts hear of new or rewritten files through signals.
 */
#include "gui/mainwindow/pdf_commands.h"

#include "core/config.h"
#include "core/pdf_tools.h"
#include "gui/desk/items.h"
#include "gui/mainwindow/desk_level.h"
#include "gui/mainwindow/item_commands.h"
#include "gui/mainwindow/versions_dialog.h"
#include "gui/widgets/busy_cursor.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/message_boxes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>

namespace {

// Goes by the item type and the file name alone, in any letter case; the file is not opened.
// Folders and stacks fail the first test.
bool is_pdf_document(const ItemRow& row)
{
    return row.item_type == QLatin1String("document")
        && row.file_path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

} // namespace

// The window is the QObject parent and so deletes this object. The database, level and item
// commands are held by reference and must outlive it.
PdfCommands::PdfCommands(Database& db, DeskLevel& level, ItemCommands& items, QMainWindow* window)
    : QObject(window)
    , m_db(db)
    , m_level(level)
    , m_items(items)
    , m_window(window)
{
}

QString PdfCommands::_quillfern_documents_folder()
{
    // Qt returns an empty string when it cannot determine the location; the home folder then
    // serves as the base.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        documents = QDir(QDir::homePath()).filePath(QStringLiteral("Documents"));
    }
    const QString folder = QDir(documents).filePath(QStringLiteral("QuillFern"));
    QDir().mkpath(folder);
    return folder;
}

QString PdfCommands::_unique_merge_path(const QString& requested_name)
{
    return _unique_merge_path(requested_name, _quillfern_documents_folder());
}

QString PdfCommands::_merge_folder_for(const QString& target_path)
{
    // absolutePath() drops the file name, so this describes the directory itself, and isWritable()
    // asks about creating files there, not about changing the target PDF.
    const QFileInfo folder(QFileInfo(target_path).absolutePath());
    return folder.isDir() && folder.isWritable() ? folder.absoluteFilePath() : _quillfern_documents_folder();
}

QString PdfCommands::_unique_merge_path(const QString& requested_name, const QString& folder_path)
{
    // Both kinds of slash are replaced, so a typed name cannot lead to another folder: "../x"
    // becomes ".._x", then loses its leading dots and ends as "_x.pdf". A run of forbidden
    // characters gives a single underscore.
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*]+"));
    QString name = requested_name.trimmed();
    name.replace(forbidden, QStringLiteral("_"));
    const auto space_or_dot = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (!name.isEmpty() && space_or_dot(name.front())) {
        name.remove(0, 1);
    }
    while (!name.isEmpty() && space_or_dot(name.back())) {
        name.chop(1);
    }
    // Reached for input such as "..." of which nothing is left. The check must come before the
    // suffix is added, or the result would be a bare ".pdf".
    if (name.isEmpty()) {
        name = QStringLiteral("結合PDF");
    }
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        name += QStringLiteral(".pdf");
    }
    const QDir folder(folder_path);
    QString candidate = folder.filePath(name);
    // Cut at the last dot only, so "a.b.pdf" keeps the stem "a.b". If that file exists, the loop
    // tries "a.b (2).pdf", then "a.b (3).pdf", until a name is free.
    const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = folder.filePath(QStringLiteral("%1 (%2).pdf").arg(stem).arg(n));
    }
    return candidate;
}

// The properties are asked for only if the level could select the item, so the level must be
// loaded with it beforehand.
void PdfCommands::_select_and_show(qint64 item_id)
{
    if (m_level.select_item(item_id)) {
        emit properties_wanted(item_id);
    }
}

// Merges the target first and the dropped PDFs after it into a new file; the inputs are only read
// from the catalogue rows. A missing or non-PDF target, or no usable source, ends it silently.
void PdfCommands::handle_pdf_drop_merge(qint64 source_item_id, qint64 target_item_id)
{
    const std::optional<ItemRow> target = m_db.get_item(target_item_id);
    if (!target || !is_pdf_document(*target)) {
        return;
    }
    // The selected PDFs in selection order, unless the dragged one is not among them.
    QList<ItemRow> sources;
    // Ids already taken, so that a row reported twice by the selection is merged once.
    QList<qint64> seen;
    bool dragged_among = false;
    for (const ItemRow& row : m_level.selected_rows()) {
        if (row.id == target->id || !is_pdf_document(row) || seen.contains(row.id)) {
            continue;
        }
        seen << row.id;
        sources << row;
        dragged_among = dragged_among || row.id == source_item_id;
    }
    // Dragging a card outside the selection merges just that card, whatever else is selected.
    // Dropping a PDF on itself leaves the list empty and nothing happens.
    if (!dragged_among) {
        sources.clear();
        const std::optional<ItemRow> dragged = m_db.get_item(source_item_id);
        if (dragged && dragged->id != target->id && is_pdf_document(*dragged)) {
            sources << *dragged;
        }
    }
    if (sources.isEmpty()) {
        return;
    }

    // Both values go into one arg() call, which fills them in together, so a "%2" inside the file
    // name is not taken for a placeholder.
    const QString default_name = QStringLiteral("%1_結合_%2")
                                     .arg(QFileInfo(target->file_path).completeBaseName(),
                                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const std::optional<QString> name = dialog::get_text(
        m_window, QStringLiteral("PDFを結合"),
        QStringLiteral("新しいPDFのファイル名\n結合順：下にあるPDF → ドロップしたPDF\n元のPDFは変更しません。"),
        default_name);
    if (!name || name->trimmed().isEmpty()) {
        return;
    }
    // The output name is one not yet in use, so it differs from the path of every existing input.
    const QString output = _unique_merge_path(*name, _merge_folder_for(target->file_path));
    QStringList inputs{target->file_path};
    for (const ItemRow& row : std::as_const(sources)) {
        inputs << row.file_path;
    }
    qint64 new_id = 0;
    {
        // The block limits the busy cursor to the work and ends it before the completion message
        // opens.
        const BusyCursor busy;
        try {
            pdf_tools::merge_pdfs(inputs, output);
        } catch (const PdfToolError& error) {
            message_box::critical(m_window, QStringLiteral("PDF結合エラー"), error.message());
            return;
        }
        // Offset so that the new card does not start exactly on the target: a target at (100, 200)
        // gives (136, 236). This is also the origin of the grid used to settle it.
        const QPointF at(target->x + 36, target->y + 36);
        // The item joins the level on show; the target's desk is used only when no desk is
        // current.
        new_id = m_db.add_document(m_level.current_desk_id().value_or(target->desk_id), m_level.current_folder_id(),
                                   output, QFileInfo(output).fileName(), at.x(), at.y());
        // The order matters: the row exists before the signal goes out, and the level is reloaded
        // before settling, which needs a card for the new id.
        emit files_added({output});
        m_level.load_items();
        m_items.settle_new_items({{new_id, placement::slot_grid(at, m_level.current_folder_id().has_value()), 0}});
    }
    _select_and_show(new_id);
    message_box::information(m_window, QStringLiteral("PDF結合完了"),
                             QStringLiteral("新しいPDFを作成しました。\n\n保存先：%1\n\n元のPDFはそのまま残っています。")
                                 .arg(QDir::toNativeSeparators(output)));
}

// Works without the source being on show: the place comes from its catalogue row, and the new row
// goes to the same desk and folder. An unknown item, an unsupported type or a path that is not a
// file is ignored.
void PdfCommands::catalogue_beside(qint64 source_item_id, const QString& path)
{
    std::optional<ItemRow> source = m_db.get_item(source_item_id);
    if (source && source->stack_id) {
        source = m_db.get_item(*source->stack_id); // a member lies where its stack lies
    }
    if (!source || !config::is_supported_file(path) || !QFileInfo(path).isFile()) {
        return;
    }
    const QString file = resolved_document_path(path);
    const QPointF at(source->x + 36, source->y + 36);
    const qint64 id = m_db.add_document(source->desk_id, source->parent_folder_id, file, QFileInfo(file).fileName(),
                                        at.x(), at.y());
    emit files_added({file});
    // Cards are touched only if the new row's own level is on show; otherwise the row waits with
    // its starting position. Two absent folder ids compare equal, which is the match for the top
    // level of a desk.
    if (m_level.current_desk_id() == source->desk_id && m_level.current_folder_id() == source->parent_folder_id) {
        m_level.load_items();
        m_items.settle_new_items({{id, placement::slot_grid(at, source->parent_folder_id.has_value()), 0}});
    }
    m_window->statusBar()->showMessage(QStringLiteral("%1をデスクへ追加しました").arg(QFileInfo(file).fileName()),
                                       3500);
}

// Directly connected listeners of file_changed run before the reload, so they can drop what they
// hold of the old file first. The reload replaces the level's items, hence the selection is made
// again by id afterwards. If the item is gone, no signal is sent but the level is still reloaded.
void PdfCommands::refresh_updated_pdf(qint64 item_id, const QString& changed_path)
{
    Q_UNUSED(changed_path); // the item's own row names the file
    if (const std::optional<ItemRow> row = m_db.get_item(item_id)) {
        emit file_changed(row->file_path);
    }
    m_level.load_items();
    _select_and_show(item_id);
    m_window->statusBar()->showMessage(QStringLiteral("PDFとサムネイルを更新しました"), 3500);
}

void PdfCommands::show_versions(qint64 item_id)
{
    const std::optional<ItemRow> row = m_db.get_item(item_id);
    if (!row || !is_pdf_document(*row)) {
        return;
    }
    VersionsDialog dialog(row->file_path, row->display_name, m_window);
    // The item id is captured by value, and the refresh runs while the dialog is still open, since
    // exec() returns only when it closes.
    connect(&dialog, &VersionsDialog::restored, this,
            [this, item_id](const QString& path) { refresh_updated_pdf(item_id, path); });
    dialog.exec();
}

// ---- merge and split commands -------------------------------------------------------

QList<ItemRow> PdfCommands::selected_pdf_rows() const
{
    QList<ItemRow> rows;
    for (const ItemRow& row : m_level.selected_rows()) {
        if (is_pdf_document(row)) {
            rows << row;
        }
    }
    return rows;
}

void PdfCommands::add_output_to_desk(const QString& path)
{
    m_items.add_files({path}, m_level.visible_center());
}

void PdfCommands::merge_selected_pdfs()
{
    const QList<ItemRow> rows = selected_pdf_rows();
    // Only PDFs count here, so one PDF selected together with a folder still brings up this
    // message.
    if (rows.size() < 2) {
        message_box::information(m_window, QStringLiteral("PDF結合"),
                                 QStringLiteral("結合するPDFを2件以上選択してください。"));
        return;
    }
    // The first selected PDF supplies the proposed folder, just as it supplies the first pages.
    const QString proposed = QFileInfo(rows.first().file_path).dir().filePath(QStringLiteral("結合済み.pdf"));
    const std::optional<QString> output = dialog::save_file_name(m_window, QStringLiteral("結合PDFを保存"), proposed,
                                                                 QStringLiteral("PDF (*.pdf)"));
    if (!output || output->isEmpty()) {
        return;
    }
    QStringList inputs;
    for (const ItemRow& row : rows) {
        inputs << row.file_path;
    }
    {
        const BusyCursor busy;
        try {
            pdf_tools::merge_pdfs(inputs, *output);
        } catch (const PdfToolError& error) {
            message_box::critical(m_window, QStringLiteral("結合エラー"), error.message());
            return;
        }
        // Reached only after a successful merge; a failure has returned above and leaves the desk
        // as it was.
        add_output_to_desk(*output);
    }
    message_box::information(
        m_window, QStringLiteral("完了"),
        QStringLiteral("PDFを結合しました。\n\n保存先：%1").arg(QDir::toNativeSeparators(*output)));
}

void PdfCommands::split_selected_pdf()
{
    const QList<ItemRow> rows = selected_pdf_rows();
    // Other kinds of items in the selection do not matter, as long as exactly one of them is a
    // PDF.
    if (rows.size() != 1) {
        message_box::information(m_window, QStringLiteral("PDF分割"),
                                 QStringLiteral("分割するPDFを1件選択してください。"));
        return;
    }
    const std::optional<QString> folder
        = dialog::existing_directory(m_window, QStringLiteral("分割PDFの保存先"),
                                     QFileInfo(rows.first().file_path).absolutePath());
    if (!folder || folder->isEmpty()) {
        return;
    }
    QStringList created;
    {
        const BusyCursor busy;
        try {
            created = pdf_tools::split_pdf(rows.first().file_path, *folder);
        } catch (const PdfToolError& error) {
            message_box::critical(m_window, QStringLiteral("分割エラー"), error.message());
            return;
        }
        // All the created files are added in one call around the centre of the view. Their number
        // also serves as the page count in the closing message.
        m_items.add_files(created, m_level.visible_center());
    }
    message_box::information(m_window, QStringLiteral("完了"),
                             QStringLiteral("%1ページに分割しました。\n\n保存先：%2")
                                 .arg(created.size())
                                 .arg(QDir::toNativeSeparators(*folder)));
}
