// The annotation save, the headings save and their removal on a scratch copy
// of any bytes: each save leaves exactly the records it wrote, others'
// annotations stay, a second save changes nothing, no temporary file is left.
#include "fuzz_support.h"

#include "core/annotation_pdf.h"
#include "core/heading_page_number_pdf.h"
#include "core/pdf_engine.h"
#include "core/safe_write.h"

#include <algorithm>

using namespace fuzz_support;
using annotation_model::load_models_from_pdf;
using annotation_model::save_models_in_place;

namespace {

// Inputs with more pages are left out before anything is saved, which bounds the cost of the
// repeated loads and saves.
constexpr int MAX_PAGES = 8;

// Turns each record into one comparable line, for example "0|text|abc|" for page 0 with no colour.
// A missing text or colour looks the same as an empty one, and positions and sizes are not
// compared.
QStringList summaries(const std::vector<AnnotationModel>& models)
{
    QStringList out;
    for (const AnnotationModel& m : models) {
        // Kind, text and colour go in through a single arg() call, so a "%3" inside the user's
        // text is not taken for a placeholder.
        out << QStringLiteral("%1|%2|%3|%4").arg(m.page).arg(m.kind, m.text.value_or(QString()),
                                                            m.color.value_or(QString()));
    }
    return out;
}

// Per page, the types of the annotations a save does not replace (popups go
// with their parents).
QStringList others(const PdfDocument& doc)
{
    // The result has one element per page, empty where nothing is left over, so an annotation that
    // moved to another page shows up as a difference.
    QStringList out;
    for (int i = 0; i < doc.page_count(); ++i) {
        PdfPage page = doc.page(i);
        const std::vector<PdfAnnotation> replaced = annotation_model::_supported_annotations(page);
        QStringList types;
        for (const PdfAnnotation& a : page.annotations()) {
            // Annotations are matched by xref, the object number, because two of them may share
            // type and position.
            const bool is_replaced = std::any_of(replaced.begin(), replaced.end(),
                                                 [&a](const PdfAnnotation& r) { return r.xref() == a.xref(); });
            if (!is_replaced && a.type() != PdfAnnotType::Popup) {
                types << QString::number(int(a.type()));
            }
        }
        // Sorted so that a save may reorder the annotations of a page without being reported.
        types.sort();
        out << types.join(QLatin1Char(','));
    }
    return out;
}

// The folder must hold in.pdf and nothing else, so this catches both a leftover temporary file and
// a lost document.
void expect_alone(const QString& what)
{
    const QStringList left = entries(scratch());
    if (left != QStringList{QStringLiteral("in.pdf")}) {
        finding(what + QStringLiteral(" left ") + left.join(QLatin1Char(' ')));
    }
}

void expect_equal(const QStringList& a, const QStringList& b, const QString& what)
{
    if (a != b) {
        finding(what + QStringLiteral(": [") + a.join(QStringLiteral("; ")) + QStringLiteral("] != [")
                + b.join(QStringLiteral("; ")) + QLatin1Char(']'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    clear_scratch();
    const QString path = scratch() + QStringLiteral("/in.pdf");
    write_bytes(path, bytes_of(data, size));
    try {
        std::vector<AnnotationModel> models;
        // Taken before the first save as the reference for both later checks. The inner block
        // closes the document before its file is replaced.
        QStringList others_before;
        {
            PdfDocument doc = PdfDocument::open(path);
            if (doc.page_count() > MAX_PAGES) {
                return 0;
            }
            models = load_models_from_pdf(doc);
            others_before = others(doc);
        }
        // The later comparisons use what the save returned, not the models passed in, so they test
        // that the returned list matches the file.
        const std::vector<AnnotationModel> saved = save_models_in_place(path, models);
        expect_alone(QStringLiteral("the annotation save"));
        {
            PdfDocument doc = PdfDocument::open(path);
            expect_equal(summaries(load_models_from_pdf(doc)), summaries(saved), QStringLiteral("records read back"));
            expect_equal(others(doc), others_before, QStringLiteral("others' annotations after a save"));
        }
        // Feeding the first result back in must reach a fixed point: the same records and the same
        // foreign annotations.
        const std::vector<AnnotationModel> again = save_models_in_place(path, saved);
        expect_equal(summaries(again), summaries(saved), QStringLiteral("a second save"));
        expect_equal(others(PdfDocument::open(path)), others_before, QStringLiteral("others' annotations, second save"));

        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
        settings["page"]["enabled"] = true;
        settings["top"]["enabled"] = true;
        // Text outside ASCII shows whether the encoding survives the trip through the file.
        settings["top"]["text"] = "見出し";
        heading_page_number_pdf::overwrite_settings(path, settings);
        expect_alone(QStringLiteral("the headings save"));
        const auto loaded = heading_page_number_pdf::load_settings(path);
        if (loaded["page"]["enabled"] != true || loaded["top"]["text"] != "見出し") {
            finding(QStringLiteral("headings settings do not read back"));
        }
        // Headings and annotations share one file, so the records are read again after the
        // headings are written and once more after they are removed.
        expect_equal(summaries(load_models_from_pdf(PdfDocument::open(path))), summaries(saved),
                     QStringLiteral("records after the headings save"));
        heading_page_number_pdf::remove_all(path);
        expect_alone(QStringLiteral("the headings removal"));
        expect_equal(summaries(load_models_from_pdf(PdfDocument::open(path))), summaries(saved),
                     QStringLiteral("records after the headings removal"));
    } catch (const PdfEngineError&) {
    } catch (const FileError&) {
    }
    // Reached after success too, but it matters most when a step threw midway: the document must
    // still be there, alone.
    expect_alone(QStringLiteral("a failed save"));
    return 0;
}
