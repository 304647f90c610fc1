// The in-place save of records: each page's annotations compared with its
// records, only what changed written, and the records read back as the file
// holds them.

#include "core/annotation_pdf.h"

#include "core/json_format.h"
#include "core/safe_write.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>
#include <unordered_map>

namespace annotation_model {

namespace {

// The records of one page written over its annotations.
// The records the file holds as they are come back in `kept`, by object
// number, as read.
void _write_page(PdfPage& page, int index, const std::vector<const AnnotationModel*>& records,
                 text_appearance::AppearanceWriter& writer, PendingAppearances& pending,
                 std::unordered_map<int, AnnotationModel>& kept)
{
    std::map<int, PdfAnnotation> present;
    // The parts of each date stamp (its lines and bands), by group.
    std::map<QString, std::vector<int>> parts_of;
    const QString part_prefix = QString::fromLatin1(DATE_STAMP_PART_PREFIX) + QStringLiteral("group=");
    for (PdfAnnotation& annotation : _supported_annotations(page)) {
        const int xref = annotation.xref();
        const QString subject = annotation.subject();
        if (subject.startsWith(part_prefix)) {
            parts_of[subject.mid(part_prefix.size())].push_back(xref);
        }
        present.emplace(xref, std::move(annotation));
    }
    std::map<QString, int> stamps_of_group;
    for (const AnnotationModel* model : records) {
        if (model->kind == QLatin1String("date_stamp") && model->date_stamp) {
            ++stamps_of_group[json_format::text_value(*model->date_stamp, "group_id")];
        }
    }
    std::set<int> claimed;
    std::set<const AnnotationModel*> unchanged;
    std::map<const AnnotationModel*, PdfAnnotation> rewritten;
    std::map<const AnnotationModel*, std::vector<PdfAnnotation>> rewritten_parts;
    for (const AnnotationModel* model : records) {
        if (!model->source_xref) {
            continue;
        }
        const auto found = present.find(*model->source_xref);
        if (found == present.end() || !claimed.insert(found->first).second) {
            continue;
        }
        const PdfAnnotation& annotation = found->second;
        // A date stamp's lines and bands go with it, when no other record of
        // the page shares its group.
        std::vector<int> parts;
        if (model->kind == QLatin1String("date_stamp") && model->date_stamp) {
            const QString group = json_format::text_value(*model->date_stamp, "group_id");
            const auto of_group = parts_of.find(group);
            if (!group.isEmpty() && stamps_of_group[group] == 1 && of_group != parts_of.end()) {
                parts = of_group->second;
            }
        }
        claimed.insert(parts.begin(), parts.end());
        // A record the file holds as it is stays as it is: its object, look
        // and dates (a date stamp needs its lines and bands for that).
        // Annotations of the older subject form are written anew.
        const QString subject = annotation.subject();
        if ((!is_editor_subject(subject) || subject.startsWith(QLatin1String(SUBJECT_PREFIX)))
            && (model->kind != QLatin1String("date_stamp") || parts.size() >= 3)) {
            std::optional<AnnotationModel> as_read = _model_from_annotation(annotation, index);
            if (as_read && same_record(*as_read, *model)) {
                unchanged.insert(model);
                kept.insert_or_assign(found->first, std::move(*as_read));
                continue;
            }
        }
        rewritten.emplace(model, annotation);
        std::vector<PdfAnnotation>& reused = rewritten_parts[model];
        for (const int xref : parts) {
            reused.push_back(present.at(xref));
        }
    }
    std::vector<PdfAnnotation> gone;
    for (const auto& [xref, annotation] : present) {
        if (!claimed.count(xref)) {
            gone.push_back(annotation);
        }
    }
    page.delete_annotations(gone);
    for (const AnnotationModel* model : records) {
        if (unchanged.count(model)) {
            continue;
        }
        const auto found = rewritten.find(model);
        if (found == rewritten.end()) {
            _add_model_to_pdf(page, *model, &writer, &pending);
            continue;
        }
        _add_model_to_pdf(page, *model, &writer, &pending, &found->second, &rewritten_parts[model]);
    }
}

// A page's records as a fresh load of it would read them, in the page's
// order, each with the object number it has before the write. Records kept
// as they were are not read again.
void _collect_page(const PdfPage& page, int index, std::unordered_map<int, AnnotationModel>& kept,
                   std::vector<AnnotationModel>& out)
{
    for (const PdfAnnotation& annotation : page.annotations()) {
        try {
            const int xref = annotation.xref();
            if (const auto found = kept.find(xref); found != kept.end()) {
                // An object listed twice is read again the second time.
                out.push_back(std::move(found->second));
                kept.erase(found);
                continue;
            }
            if (std::optional<AnnotationModel> model = _model_from_annotation(annotation, index)) {
                out.push_back(std::move(*model));
            }
        } catch (const PdfEngineError&) {
            // Not readable: not read back either.
        }
    }
}

// The numbers the write gave the records' objects, found by the place of
// each object in the pages' /Annots before and after; nothing when they do
// not match one for one (an annotation stored inline, a layout changed).
std::optional<std::vector<int>> _renumbered(const std::optional<std::vector<int>>& before,
                                            const std::optional<std::vector<int>>& after,
                                            const std::vector<AnnotationModel>& records)
{
    if (!before || !after || before->size() != after->size()) {
        return std::nullopt;
    }
    std::unordered_map<int, int> renumbered;
    renumbered.reserve(before->size());
    for (size_t i = 0; i < before->size(); ++i) {
        const int old_number = (*before)[i];
        const int new_number = (*after)[i];
        if ((old_number < 0) != (new_number < 0)) {
            return std::nullopt;
        }
        if (old_number <= 0) {
            continue;
        }
        const auto [at, added] = renumbered.emplace(old_number, new_number);
        if (!added && at->second != new_number) {
            return std::nullopt;
        }
    }
    std::vector<int> numbers;
    numbers.reserve(records.size());
    for (const AnnotationModel& record : records) {
        const auto found = record.source_xref ? renumbered.find(*record.source_xref) : renumbered.end();
        if (found == renumbered.end() || found->second <= 0) {
            return std::nullopt;
        }
        numbers.push_back(found->second);
    }
    return numbers;
}

} // namespace

QString temporary_save_path(const QString& pdf_path)
{
    return QFileInfo(pdf_path).dir().filePath(QLatin1Char('.') + safe_write::stem_of(pdf_path)
                                              + QLatin1String(TEMP_SUFFIX));
}

std::vector<AnnotationModel> save_models_in_place(const QString& pdf_path,
                                                  const std::vector<AnnotationModel>& models)
{
    const safe_write::UpdateLock lock(pdf_path);
    PdfDocument document = PdfDocument::open(pdf_path, PdfRead::Whole);
    // Page by page: the page's annotations replaced, its records written and
    // their appearances generated, then the page let go. Pages without
    // annotations and without records are not loaded.
    std::map<int, std::vector<const AnnotationModel*>> records_of;
    for (const AnnotationModel& model : models) {
        records_of[model.page].push_back(&model);
    }
    for (const int index : document.annotated_pages()) {
        records_of.try_emplace(index);
    }
    // What a load of the written document would read, page after page.
    std::vector<AnnotationModel> collected;
    {
        // One embedded font for all the texts written. The writer keeps a
        // page, and so the document, until it goes.
        text_appearance::AppearanceWriter writer;
        const PdfPageLookups lookups(document);
        PendingAppearances pending;
        std::unordered_map<int, AnnotationModel> kept;
        for (const auto& [index, records] : records_of) {
            PdfPage page = document.page(index);
            kept.clear();
            _write_page(page, index, records, writer, pending, kept);
            _generate_appearances(page, pending);
            _collect_page(page, index, kept, collected);
        }
        writer.finish();
    }
    const std::optional<std::vector<int>> layout = document.annotation_layout();
    // The records are read back as written before the file replaces the
    // PDF: once it has, the save has happened. The write renumbers the
    // objects; the records collected take their new numbers, and the
    // document is read again only when they cannot.
    std::optional<std::vector<int>> numbers;
    std::vector<AnnotationModel> saved;
    document.save_in_place(pdf_path, QLatin1String(TEMP_SUFFIX), [&](const PdfDocument& written) {
        numbers = _renumbered(layout, written.annotation_layout(), collected);
        saved = numbers ? std::vector<AnnotationModel>() : load_models_from_pdf(written);
    });
    if (numbers) {
        for (size_t i = 0; i < collected.size(); ++i) {
            collected[i].source_xref = (*numbers)[i];
        }
        return collected;
    }
    return saved;
}

} // namespace annotation_model
