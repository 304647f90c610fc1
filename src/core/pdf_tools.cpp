#include "core/pdf_tools.h"

#include "core/pdf_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

PdfToolError::PdfToolError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

namespace pdf_tools {

namespace {

QString detail_of(const std::exception& e)
{
    if (const auto* engine = dynamic_cast<const PdfEngineError*>(&e)) {
        return engine->message();
    }
    if (const auto* tool = dynamic_cast<const PdfToolError*>(&e)) {
        return tool->message();
    }
    return QString::fromLocal8Bit(e.what());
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
        throw PdfToolError(prefix + QStringLiteral(": ") + detail_of(e));
    }
}

PdfDocument _open_pdf(const QString& path)
{
    try {
        return PdfDocument::open(path);
    } catch (const std::exception& e) {
        throw PdfToolError(QStringLiteral("PDFを開けません: ") + detail_of(e));
    }
}

// The file name without its last extension; a name whose only dot leads it
// is its own stem.
QString stem_of(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// A temporary file beside the output, removed when the guard ends unless it
// was moved into place.
class TempOutput {
public:
    explicit TempOutput(const QString& output_path)
        : m_output(output_path)
    {
        const QFileInfo info(output_path);
        const QString hex = QString::number(QRandomGenerator::global()->generate64(), 16);
        m_path = info.dir().filePath(QStringLiteral(".") + stem_of(output_path) + QStringLiteral(".") + hex
                                     + QStringLiteral(".quillfern_tmp.pdf"));
    }
    ~TempOutput() { QFile::remove(m_path); }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const QString& path() const { return m_path; }
    void move_into_place() { replace_file(m_path, m_output); }

private:
    QString m_output;
    QString m_path;
};

// Saves `doc` to `output_path` through a temporary file. `doc` and every
// document in `inputs` are closed before the rename, so no file is held open
// while the output replaces an existing one.
void write_output(PdfDocument& doc, const QString& output_path, std::initializer_list<PdfDocument*> inputs = {})
{
    TempOutput temp(output_path);
    doc.save(temp.path());
    doc.close();
    for (PdfDocument* input : inputs) {
        input->close();
    }
    temp.move_into_place();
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
        throw PdfToolError(QStringLiteral("PDF結合に失敗しました: ") + detail_of(e));
    }
}

QStringList split_pdf(const QString& path, const QString& output_dir)
{
    PdfDocument source = _open_pdf(path);
    const QString stem = stem_of(path);
    const QDir dir(output_dir);
    return wrapped(QStringLiteral("PDF分割に失敗しました"), [&] {
        QStringList created;
        const int count = source.page_count();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1_%2.pdf").arg(stem).arg(i + 1, 3, 10, QLatin1Char('0'));
            const QString target = dir.filePath(name);
            PdfDocument page = PdfDocument::create();
            page.append_pages_from(source, {i});
            write_output(page, target);
            created << target;
        }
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
        write_output(out, output_path, {&source});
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
        for (int position = 0; position < int(page_order.size()); ++position) {
            const auto found = rotations.find(page_order[size_t(position)]);
            const int turn = found == rotations.end() ? 0 : ((found->second % 360) + 360) % 360;
            if (turn != 0) {
                out.set_page_rotation(position, (out.page_rotation(position) + turn) % 360);
            }
        }
        write_output(out, output_path, {&source});
    });
}

void save_reordered_in_place(const QString& path, const std::vector<int>& page_order,
                             const std::map<int, int>& rotations)
{
    const QFileInfo info(path);
    const QString temp = info.dir().filePath(QStringLiteral(".") + stem_of(path) + QStringLiteral(".")
                                             + QUuid::createUuid().toString(QUuid::Id128)
                                             + QStringLiteral(".quillfern_tmp.pdf"));
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{temp};
    save_reordered(path, page_order, rotations, temp);
    try {
        replace_file(temp, path);
    } catch (const std::exception& e) {
        throw PdfToolError(detail_of(e));
    }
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
        write_output(out, output_path, {&base, &insert});
    });
}

} // namespace pdf_tools
