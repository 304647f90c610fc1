#include "core/pdf_tools.h"

#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace pdf_tools {

namespace {

// `prefix` followed by what a user is told of `e`, with the facts of the file
// that caused it.
PdfToolError prefixed(const QString& prefix, const std::exception& e)
{
    if (const auto* known = dynamic_cast<const UserFacingError*>(&e)) {
        return PdfToolError(prefix + known->user_text(), known->file_failure());
    }
    return PdfToolError(prefix + QString::fromUtf8(e.what()));
}

// Runs `fn`; any failure but a PdfToolError becomes "{prefix}: {detail}".
template <typename Fn>
auto wrapped(const QString& prefix, Fn&& fn)
{
    try {
        return fn();
    } catch (const PdfToolError&) {
        throw;
    } catch (const std::exception& e) {
        throw prefixed(prefix + QStringLiteral(": "), e);
    }
}

// The turn of each page of `page_order`, reduced to 0 … 359.
std::vector<int> turns_in_order(const std::vector<int>& page_order, const std::map<int, int>& rotations)
{
    std::vector<int> turns;
    for (const int index : page_order) {
        const auto found = rotations.find(index);
        turns.push_back(found == rotations.end() ? 0 : ((found->second % 360) + 360) % 360);
    }
    return turns;
}

PdfDocument _open_pdf(const QString& path, PdfRead read = PdfRead::AsNeeded)
{
    try {
        return PdfDocument::open(path, read);
    } catch (const std::exception& e) {
        throw prefixed(QStringLiteral("PDFを開けません: "), e);
    }
}

// Saves `doc` to `output_path` (through a temporary file beside it, see
// PdfDocument::save) and closes it.
void write_output(PdfDocument& doc, const QString& output_path)
{
    doc.save(output_path);
    doc.close();
}

} // namespace

void merge_pdfs(const QStringList& paths, const QString& output_path)
{
    try {
        PdfDocument out = PdfDocument::create();
        for (const QString& path : paths) {
            PdfDocument source = _open_pdf(path);
            out.append_all_pages_from(source);
        }
        write_output(out, output_path);
    } catch (const std::exception& e) {
        // The opening failure is wrapped too, with its whole text as detail.
        throw prefixed(QStringLiteral("PDF結合に失敗しました: "), e);
    }
}

QStringList split_pdf(const QString& path, const QString& output_dir)
{
    PdfDocument source = _open_pdf(path);
    const QString stem = safe_write::stem_of(path);
    const QDir dir(output_dir);
    return wrapped(QStringLiteral("PDF分割に失敗しました"), [&] {
        // Every page's file is written and checked, then all are flushed to
        // disk together and put in place.
        safe_write::Batch batch;
        QStringList created;
        const int count = source.page_count();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1_%2.pdf").arg(stem).arg(i + 1, 3, 10, QLatin1Char('0'));
            const QString target = dir.filePath(name);
            PdfDocument page = PdfDocument::create();
            page.append_pages_from(source, {i});
            page.save(target, &batch);
            created << target;
        }
        batch.commit();
        return created;
    });
}

void extract_pages(const QString& path, const std::vector<int>& page_indexes, const QString& output_path)
{
    PdfDocument source = _open_pdf(path);
    wrapped(QStringLiteral("ページ抽出に失敗しました"), [&] {
        const int count = source.page_count();
        std::vector<int> wanted;
        for (int index : page_indexes) {
            if (index >= 0 && index < count) {
                wanted.push_back(index);
            }
        }
        if (wanted.empty()) {
            throw PdfToolError(QStringLiteral("抽出するページがありません。"));
        }
        PdfDocument out = PdfDocument::create();
        out.append_pages_from(source, wanted);
        write_output(out, output_path);
    });
}

void save_reordered(const QString& source_path, const std::vector<int>& page_order,
                    const std::map<int, int>& rotations, const QString& output_path)
{
    PdfDocument source = _open_pdf(source_path);
    wrapped(QStringLiteral("ページ編集の保存に失敗しました"), [&] {
        if (page_order.empty()) {
            throw PdfToolError(QStringLiteral("すべてのページを削除することはできません。"));
        }
        PdfDocument out = PdfDocument::create();
        out.append_pages_from(source, page_order);
        const std::vector<int> turns = turns_in_order(page_order, rotations);
        for (int position = 0; position < int(turns.size()); ++position) {
            if (turns[size_t(position)] != 0) {
                out.set_page_rotation(position, (out.page_rotation(position) + turns[size_t(position)]) % 360);
            }
        }
        write_output(out, output_path);
    });
}

void save_reordered_in_place(const QString& path, const std::vector<int>& page_order,
                             const std::map<int, int>& rotations)
{
    const safe_write::UpdateLock lock(path);
    // Rewritten whole: read whole.
    PdfDocument document = _open_pdf(path, PdfRead::Whole);
    wrapped(QStringLiteral("ページ編集の保存に失敗しました"), [&] {
        if (page_order.empty()) {
            throw PdfToolError(QStringLiteral("すべてのページを削除することはできません。"));
        }
        // The pages are rearranged in the document itself, so everything at
        // document level stays (encryption, bookmarks, attachments, form,
        // metadata); only the headings settings no longer fit the pages.
        const std::vector<int> turns = turns_in_order(page_order, rotations);
        document.rearrange_pages(page_order);
        for (int position = 0; position < int(turns.size()); ++position) {
            if (turns[size_t(position)] != 0) {
                document.set_page_rotation(position, document.page_rotation(position) + turns[size_t(position)]);
            }
        }
        const QString keywords = document.keywords();
        if (keywords.contains(QLatin1String(heading_page_number_pdf::METADATA_MARKER))) {
            document.set_keywords(heading_page_number_pdf::_strip_metadata_marker(keywords));
        }
        document.save_in_place(path, PdfDocument::unique_temp_suffix());
    });
}

void insert_pdf_pages(const QString& base_path, const QString& insert_path, int after_page_index,
                      const QString& output_path)
{
    PdfDocument base = _open_pdf(base_path);
    PdfDocument insert = _open_pdf(insert_path);
    wrapped(QStringLiteral("ページ挿入に失敗しました"), [&] {
        const int count = base.page_count();
        const int after = std::clamp(after_page_index, -1, count - 1);
        // All base pages in one go, so that links between them survive; the
        // inserted pages are then moved behind base page `after`.
        PdfDocument out = PdfDocument::create();
        out.append_all_pages_from(base);
        out.append_all_pages_from(insert);
        const int inserted = out.page_count() - count;
        for (int k = 0; k < inserted; ++k) {
            out.move_page(count + k, after + 1 + k);
        }
        write_output(out, output_path);
    });
}

} // namespace pdf_tools
