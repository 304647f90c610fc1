#pragma once

// The annotation editor's undo history: one step per user action, holding the
// records it changed before and after (never items or page pictures), and the
// names the undo and redo buttons show for it.

#include "core/annotation_model.h"
#include "gui/widgets/undo_actions.h"

#include <QString>

#include <optional>
#include <vector>

// One record's change: absent before means added, absent after means deleted.
struct RecordChange {
    QString id;
    // Where the record stands in the editor's list (where a deleted one goes back).
    int index = 0;
    std::optional<AnnotationModel> before;
    std::optional<AnnotationModel> after;
};

enum class StepKind { Add, Move, Resize, Turn, Restyle, EditText, Delete };

// "四角の移動" for one record, "注釈3件の削除" for several.
QString step_name(StepKind step, const std::vector<RecordChange>& changes);

// The records of `before` that differ in `now` (matched by id), each with its
// index in `now`; records missing from `now` are left out.
std::vector<RecordChange> changed_records(const std::vector<AnnotationModel>& before,
                                          const std::vector<const AnnotationModel*>& now);
// What a mouse gesture did to `changes`: resized, turned an arrow, or moved.
StepKind gesture_step(const std::vector<RecordChange>& changes);

// Gives the records read back after a save the ids of the records that were
// saved, when the two lists match page by page: records read from the file
// (with `source_xref`) in list order, then new ones in list order, each of
// the same kind. False, with nothing changed, when they do not match.
bool carry_ids(const std::vector<AnnotationModel>& saved, std::vector<AnnotationModel>& read_back);

// What a step needs from the editor: applying one side of its changes.
class AnnotationRecordsTarget {
public:
    virtual ~AnnotationRecordsTarget() = default;
    // Sets every record of `changes` to its `after` (forward) or `before`
    // value. False, with nothing changed, when a record is not where the step
    // left it (gone, or back already). `generation` tells whether the file was
    // saved since the step: a record restored after a save is a new annotation.
    virtual bool apply_record_changes(const std::vector<RecordChange>& changes, bool forward, int generation) = 0;
};

class AnnotationStep : public AppliedStep {
public:
    AnnotationStep(AnnotationRecordsTarget& target, StepKind kind, std::vector<RecordChange> changes,
                   int generation);

    StepKind kind() const { return m_kind; }
    const std::vector<RecordChange>& changes() const { return m_changes; }

protected:
    bool apply(bool forward) override;

private:
    AnnotationRecordsTarget& m_target;
    StepKind m_kind;
    std::vector<RecordChange> m_changes;
    int m_generation;
};
