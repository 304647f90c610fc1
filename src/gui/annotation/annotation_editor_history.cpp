// The annotation editor's history: the modified mark as the undo stack and
// changes outside it say, the steps of mouse gestures, and applying a step's
// records to the list and the page.

#include "gui/annotation/annotation_editor.h"

#include "gui/widgets/message_boxes.h"
#include "gui/widgets/undo_actions.h"

#include <QAction>
#include <QGraphicsScene>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

void AnnotationEditorDialog::_build_history()
{
    follow_undo_stack(m_history, undo_action, redo_action);
    connect(m_history, &QUndoStack::cleanChanged, this, [this] { _show_modified_mark(); });
}

bool AnnotationEditorDialog::is_modified() const
{
    return m_untracked_change || !m_history->isClean();
}

void AnnotationEditorDialog::_show_modified_mark()
{
    setWindowTitle(is_modified() ? _base_title() + QStringLiteral(" *") : _base_title());
}

void AnnotationEditorDialog::mark_modified()
{
    if (m_applying) {
        return;
    }
    m_untracked_change = true;
    _show_modified_mark();
}

void AnnotationEditorDialog::clear_modified()
{
    m_untracked_change = false;
    m_history->setClean();
    _show_modified_mark();
}

int AnnotationEditorDialog::_index_of(const QString& id) const
{
    for (int i = 0; i < static_cast<int>(m_models.size()); ++i) {
        if (m_models[i]->id == id) {
            return i;
        }
    }
    return -1;
}

// The change is made already: the step only records it.
void AnnotationEditorDialog::_push_step(StepKind kind, std::vector<RecordChange> changes)
{
    if (changes.empty()) {
        return;
    }
    // A gesture under way (a double-click's) does not record this change again.
    m_gesture_before.reset();
    m_history->push(new AnnotationStep(*this, kind, std::move(changes), m_save_generation));
    _show_modified_mark();
}

void AnnotationEditorDialog::gesture_started()
{
    m_gesture_before.emplace();
    for (const std::shared_ptr<AnnotationModel>& model : m_models) {
        if (model->page == m_page_index) {
            m_gesture_before->push_back(*model);
        }
    }
    m_gesture_untracked = m_untracked_change;
}

void AnnotationEditorDialog::gesture_finished()
{
    if (!m_gesture_before) {
        return;
    }
    const std::vector<AnnotationModel> before = std::move(*m_gesture_before);
    m_gesture_before.reset();
    std::vector<const AnnotationModel*> now;
    now.reserve(m_models.size());
    for (const std::shared_ptr<AnnotationModel>& model : m_models) {
        now.push_back(model.get());
    }
    std::vector<RecordChange> changes = changed_records(before, now);
    if (changes.empty()) {
        return;
    }
    const bool untracked_before = m_gesture_untracked;
    const StepKind kind = gesture_step(changes);
    _push_step(kind, std::move(changes));
    m_untracked_change = untracked_before;
    _show_modified_mark();
}

bool AnnotationEditorDialog::apply_record_changes(const std::vector<RecordChange>& changes, bool forward,
                                                  int generation)
{
    const bool saved_since = generation != m_save_generation;
    const auto written_again = [this](const std::optional<int>& xref) {
        return xref && std::any_of(m_models.begin(), m_models.end(),
                                   [&xref](const auto& model) { return model->source_xref == xref; });
    };
    for (const RecordChange& change : changes) {
        const std::optional<AnnotationModel>& expected = forward ? change.before : change.after;
        const std::optional<AnnotationModel>& target = forward ? change.after : change.before;
        // A record coming back must not be a second one of an annotation read again.
        const bool duplicate = !expected && target && !saved_since && written_again(target->source_xref);
        if ((_index_of(change.id) >= 0) != expected.has_value() || duplicate) {
            // Queued: a message box inside the stack's undo would let a second undo in.
            QTimer::singleShot(0, this, [this, forward] {
                message_box::information(
                    this, forward ? QStringLiteral("やり直し") : QStringLiteral("元に戻す"),
                    forward ? QStringLiteral("対象の注釈がなくなったため、この操作はやり直せません。")
                            : QStringLiteral("対象の注釈がなくなったため、この操作は元に戻せません。"));
            });
            return false;
        }
    }
    // A gesture under way would take the step's change for its own.
    m_gesture_before.reset();
    bool rebuild = false;
    std::optional<int> page;
    QStringList shown;
    {
        const QScopedValueRollback<bool> applying(m_applying, true);
        // Removals first, then insertions in list order, so each goes back to its place.
        for (const RecordChange& change : changes) {
            if (!(forward ? change.after : change.before)) {
                m_models.erase(m_models.begin() + _index_of(change.id));
                rebuild = true;
            }
        }
        std::vector<const RecordChange*> ordered;
        for (const RecordChange& change : changes) {
            if (forward ? change.after : change.before) {
                ordered.push_back(&change);
            }
        }
        std::sort(ordered.begin(), ordered.end(),
                  [](const RecordChange* a, const RecordChange* b) { return a->index < b->index; });
        for (const RecordChange* change : ordered) {
            AnnotationModel value = forward ? *change->after : *change->before;
            value.id = change->id;
            const int at = _index_of(change->id);
            if (at >= 0) {
                // The record keeps the annotation it is now written into.
                value.source_xref = m_models[at]->source_xref;
                *m_models[at] = std::move(value);
                if (EditableAnnotationItem* item = m_item_by_id.value(change->id, nullptr)) {
                    item->reload_from_model();
                }
            } else {
                if (saved_since) {
                    // Its annotation went with the save that followed its removal.
                    value.source_xref.reset();
                }
                const int place = std::clamp(change->index, 0, static_cast<int>(m_models.size()));
                m_models.insert(m_models.begin() + place, std::make_shared<AnnotationModel>(std::move(value)));
                rebuild = true;
            }
            page = page.value_or(change->after ? change->after->page : change->before->page);
            shown << change->id;
        }
        if (!page && !changes.empty()) {
            const RecordChange& first = changes.front();
            page = first.before ? first.before->page : first.after->page;
        }
        if (page && *page != m_page_index && *page >= 0 && *page < page_count()) {
            m_page_index = *page;
            render_page();
            _show_page_top();
        } else if (rebuild) {
            render_page();
        }
    }
    if (m_scene) {
        m_scene->clearSelection();
        for (const QString& id : shown) {
            if (EditableAnnotationItem* item = m_item_by_id.value(id, nullptr)) {
                item->setSelected(true);
            }
        }
    }
    annotation_selection_changed();
    return true;
}
