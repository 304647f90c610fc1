/*
 * Compares annotation records before and after an action and packs the differences into steps that
 * can be undone. changed_records() finds the differences, gesture_step() names what a gesture did
 * to them, and AnnotationStep keeps the list and passes it to its target in either direction.
 * Records are matched by id throughout, so carry_ids() moves the old ids onto the records read
 * back after a save.
 */
#include "gui/annotation/annotation_history.h"

#include "gui/annotation/annotation_records.h"

#include <QHash>
#include <QMap>

#include <utility>

using namespace annotation_model;

namespace {

QString step_verb(StepKind step)
{
    switch (step) {
    case StepKind::Add:
        return QStringLiteral("追加");
    case StepKind::Move:
        return QStringLiteral("移動");
    case StepKind::Resize:
        return QStringLiteral("サイズ変更");
    case StepKind::Turn:
        return QStringLiteral("向き変更");
    case StepKind::Restyle:
        return QStringLiteral("書式変更");
    case StepKind::EditText:
        return QStringLiteral("内容変更");
    case StepKind::Delete:
        return QStringLiteral("削除");
    }
    return {};
}

// Prefers the state after the change; a deleted record has only the one before. Null when neither
// side is set.
const AnnotationModel* either(const RecordChange& change)
{
    return change.after ? &*change.after : change.before ? &*change.before : nullptr;
}

} // namespace

QString step_name(StepKind step, const std::vector<RecordChange>& changes)
{
    // A single change without a record on either side falls through to the counted form, as does
    // an empty list.
    if (changes.size() == 1) {
        if (const AnnotationModel* record = either(changes.front())) {
            return annotation_kind_label(record->kind) + QStringLiteral("の") + step_verb(step);
        }
    }
    return QStringLiteral("注釈%1件の").arg(changes.size()) + step_verb(step);
}

std::vector<RecordChange> changed_records(const std::vector<AnnotationModel>& before,
                                          const std::vector<const AnnotationModel*>& now)
{
    QHash<QString, int> index_of;
    for (int i = 0; i < static_cast<int>(now.size()); ++i) {
        // With duplicate ids the later position replaces the earlier one.
        index_of.insert(now[i]->id, i);
    }
    std::vector<RecordChange> changes;
    // Walks the old records only, so a record that exists just in `now` is not reported.
    for (const AnnotationModel& record : before) {
        const int index = index_of.value(record.id, -1);
        if (index < 0 || same_record(record, *now[index])) {
            continue;
        }
        // Both sides are copied, so later edits of the live record cannot alter the step.
        changes.push_back(RecordChange{record.id, index, record, *now[index]});
    }
    return changes;
}

// A changed size decides at once, while changed end points are only remembered. One turned and one
// resized record therefore give Resize in either order; an empty list gives Move.
StepKind gesture_step(const std::vector<RecordChange>& changes)
{
    bool turned = false;
    for (const RecordChange& change : changes) {
        if (!change.before || !change.after) {
            continue;
        }
        if (change.before->rect.size() != change.after->rect.size()) {
            return StepKind::Resize;
        }
        turned = turned || change.before->line_points != change.after->line_points;
    }
    return turned ? StepKind::Turn : StepKind::Move;
}

bool carry_ids(const std::vector<AnnotationModel>& saved, std::vector<AnnotationModel>& read_back)
{
    // Page -> the saved records in the order the file lists them after the save.
    QMap<int, std::vector<const AnnotationModel*>> expected;
    // Two passes put records from the file before new ones. Saved on one page as A (new), B (from
    // file), C (new), they are expected back as B, A, C.
    for (const bool from_file : {true, false}) {
        for (const AnnotationModel& record : saved) {
            if (record.source_xref.has_value() == from_file) {
                expected[record.page].push_back(&record);
            }
        }
    }
    QMap<int, int> taken;
    std::vector<QString> ids;
    ids.reserve(read_back.size());
    for (const AnnotationModel& record : read_back) {
        const std::vector<const AnnotationModel*>& page = expected[record.page];
        const int at = taken[record.page]++;
        // A page with no saved records has an empty list here, so its first record already fails.
        if (at >= static_cast<int>(page.size()) || page[at]->kind != record.kind) {
            return false;
        }
        ids.push_back(page[at]->id);
    }
    // Catches the opposite case, records that did not come back: three saved on a page and two
    // read, or a page never met, where taken gives 0.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (taken.value(it.key()) != static_cast<int>(it.value().size())) {
            return false;
        }
    }
    // Ids are written only after each check has passed, which keeps `read_back` unchanged on
    // failure.
    for (size_t i = 0; i < read_back.size(); ++i) {
        read_back[i].id = ids[i];
    }
    return true;
}

// The target is held by reference and must outlive the step. The text is built from the members
// because `changes` has been moved from by then.
AnnotationStep::AnnotationStep(AnnotationRecordsTarget& target, StepKind kind, std::vector<RecordChange> changes,
                               int generation)
    : m_target(target)
    , m_kind(kind)
    , m_changes(std::move(changes))
    , m_generation(generation)
{
    setText(step_name(m_kind, m_changes));
}

bool AnnotationStep::apply(bool forward)
{
    return m_target.apply_record_changes(m_changes, forward, m_generation);
}
