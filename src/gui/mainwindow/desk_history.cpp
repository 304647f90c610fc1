// The desk's undo history: recording steps (whole commands, and the cards of
// one drag as they move) and applying one side of a step to the catalogue.

#include "gui/mainwindow/desk_history.h"

#include <QScopedValueRollback>
#include <QSet>
#include <QUndoStack>

namespace {

// The history keeps at least this many steps.
constexpr int UNDO_LIMIT = 200;

// Desks and items are appended unchecked, so a caller passes only rows that `into` does not hold
// yet. Memberships are compared first, because the snapshots of two items can bring the same one.
void merge(CatalogueRows& into, const CatalogueRows& rows)
{
    into.desks += rows.desks;
    into.items += rows.items;
    for (const StackMemberRow& membership : rows.memberships) {
        if (!into.memberships.contains(membership)) {
            into.memberships << membership;
        }
    }
}

// The same rows but for the times of their last change (a card dragged back
// to where it was).
bool same_content(const CatalogueRows& a, const CatalogueRows& b)
{
    // Lists are compared place by place, so the same rows in another order count as a change, as
    // does an item that exists on one side only.
    if (a.desks != b.desks || a.memberships != b.memberships || a.items.size() != b.items.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        ItemRow left = a.items[i];
        left.updated_at = b.items[i].updated_at;
        if (left != b.items[i]) {
            return false;
        }
    }
    return true;
}

bool is_folder(const ItemRow& row)
{
    return row.item_type == QLatin1String("folder");
}

} // namespace

DeskHistory::DeskHistory(Database& db, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_stack(new QUndoStack(this))
{
    // Qt takes a limit only while the stack is empty, so it is set here, before the first push.
    m_stack->setUndoLimit(UNDO_LIMIT);
}

QString DeskHistory::flag_step_name(const QString& field_name)
{
    if (field_name == QLatin1String("favorite")) {
        return QStringLiteral("お気に入りの変更");
    }
    if (field_name == QLatin1String("important")) {
        return QStringLiteral("重要の変更");
    }
    return QStringLiteral("未読の変更");
}

// Only the ids passed in are looked up, not the members added on the way. With 5 a stack of 8 and
// 9, {5} becomes {5, 8, 9}.
QList<qint64> DeskHistory::with_stack_members(const Database& db, const QList<qint64>& ids)
{
    QList<qint64> all = ids;
    for (const qint64 id : ids) {
        const std::optional<ItemRow> row = db.get_item(id);
        if (row && row->item_type == QLatin1String("stack")) {
            for (const ItemRow& member : db.list_stack_members(id)) {
                all << member.id;
            }
        }
    }
    return all;
}

// A stack is added once however many of its documents are named: with 8 and 9 both in stack 5, {8,
// 9} becomes {8, 9, 5}.
QList<qint64> DeskHistory::with_own_stacks(const Database& db, const QList<qint64>& ids)
{
    QList<qint64> all = ids;
    for (const qint64 id : ids) {
        const std::optional<ItemRow> row = db.get_item(id);
        if (row && row->stack_id && !all.contains(*row->stack_id)) {
            all << *row->stack_id;
        }
    }
    return all;
}

void DeskHistory::record(const QString& name, const Scope& scope, const std::function<void()>& work)
{
    record_creating(name, scope, [&work] {
        work();
        return QList<qint64>();
    });
}

void DeskHistory::record_creating(const QString& name, const Scope& scope,
                                  const std::function<QList<qint64>()>& work)
{
    // A recording inside another one, or inside without_steps, just runs. Its changes reach the
    // outer step only as far as the outer scope names their rows.
    if (m_busy) {
        work();
        return;
    }
    // Cards dropped onto a folder or a stack: the drag and the drop are one step.
    Scope all;
    CatalogueRows before;
    // The drag's rows were taken before the cards moved, so they stay the before side. Taking them
    // afresh here would make undo stop at the place of the drop.
    if (m_gesture) {
        all = m_gesture->scope;
        before = m_gesture->before;
        m_gesture.reset();
    }
    // Only items the drag has not noted are read now. After a drag of 4 and 7, a scope of {4, 7,
    // 12} adds just 12.
    QList<qint64> added;
    for (const qint64 id : scope.items) {
        if (!all.items.contains(id)) {
            added << id;
        }
    }
    all.items += added;
    all.desks = scope.desks;
    // While this is set, note_change ignores cards that `work` moves, so they open no gesture. The
    // old value comes back on a throw too.
    const QScopedValueRollback<bool> busy(m_busy, true);
    // This has to come before `work`, which changes the very rows read here.
    merge(before, m_db.snapshot_rows(added, scope.desks));
    QList<qint64> created;
    try {
        created = work();
    } catch (...) {
        // What was done before the failure is one step too.
        _push(name, before, m_db.snapshot_rows(all.items, all.desks));
        throw;
    }
    // Created rows stand in the after side only; the before side has nothing for them.
    _push(name, before, m_db.snapshot_rows(all.items + created, all.desks));
}

void DeskHistory::without_steps(const std::function<void()>& work)
{
    // The rollback restores the earlier value rather than false, so a call from inside a recording
    // leaves that recording busy.
    const QScopedValueRollback<bool> busy(m_busy, true);
    work();
}

// Call this before the row is written: the snapshot is read from the catalogue here and becomes
// what undo returns to.
void DeskHistory::note_change(qint64 item_id)
{
    if (m_busy) {
        return;
    }
    if (!m_gesture) {
        m_gesture.emplace();
    }
    // Later moves of the same card keep the first snapshot, so undo goes back to where the drag
    // began.
    if (m_gesture->scope.items.contains(item_id)) {
        return;
    }
    m_gesture->scope.items << item_id;
    merge(m_gesture->before, m_db.snapshot_rows({item_id}));
}

void DeskHistory::finish_gesture()
{
    if (!m_gesture) {
        return;
    }
    // The gesture is closed before the push, so whatever reacts to the stack's signals finds none
    // open.
    const Gesture gesture = std::move(*m_gesture);
    m_gesture.reset();
    _push(QString::fromUtf8(MOVE_STEP), gesture.before, m_db.snapshot_rows(gesture.scope.items));
}

void DeskHistory::_push(const QString& name, const CatalogueRows& before, const CatalogueRows& after)
{
    if (same_content(before, after)) {
        return;
    }
    // The stack owns the step from here on and calls its redo() at once, which DeskStep lets pass.
    // Steps that were undone and not redone are discarded.
    m_stack->push(new DeskStep(*this, name, before, after));
}

void DeskHistory::undo()
{
    finish_gesture();
    emit about_to_step();
    m_stack->undo();
}

void DeskHistory::redo()
{
    // If a drag or a listener of about_to_step pushes a step here, the steps waiting to be redone
    // are gone and the redo below finds nothing to do.
    finish_gesture();
    emit about_to_step();
    m_stack->redo();
}

bool DeskHistory::_apply(const QString& name, const CatalogueRows& expected, const CatalogueRows& target,
                         bool forward)
{
    bool done = false;
    QString failure;
    {
        const QScopedValueRollback<bool> busy(m_busy, true);
        try {
            // A plain false leaves `failure` empty and gives the message about missing items; a
            // database error gives its own text.
            done = m_db.restore_rows(expected, target);
        } catch (const DatabaseError& e) {
            failure = e.message();
        }
    }
    if (!done) {
        const QString verb = forward ? QStringLiteral("やり直せません") : QStringLiteral("元に戻せません");
        emit dropped(failure.isEmpty()
                         ? QStringLiteral("対象の項目がなくなったため、「%1」を%2").arg(name, verb)
                         : QStringLiteral("「%1」を%2: %3").arg(name, verb, failure));
        return false;
    }

    HistoryEffect effect;
    QSet<qint64> present;
    // A folder in the target counts as a tree change even if it was only moved or altered.
    for (const ItemRow& row : target.items) {
        present.insert(row.id);
        effect.items << row;
        effect.tree_changed = effect.tree_changed || is_folder(row);
    }
    // A folder that is in `expected` but not in `target` has just gone, which the loop above
    // cannot notice.
    for (const ItemRow& row : expected.items) {
        effect.tree_changed = effect.tree_changed || (is_folder(row) && !present.contains(row.id));
    }
    QSet<qint64> desks_before;
    for (const DeskRow& desk : expected.desks) {
        desks_before.insert(desk.id);
    }
    // Only the first desk that came back is reported, even if the step restores several.
    for (const DeskRow& desk : target.desks) {
        if (!desks_before.contains(desk.id) && !effect.restored_desk) {
            effect.restored_desk = desk.id;
        }
    }
    effect.tree_changed = effect.tree_changed || !expected.desks.isEmpty() || !target.desks.isEmpty();
    {
        // The window's reload stores nothing as a step of its own.
        const QScopedValueRollback<bool> busy(m_busy, true);
        emit applied(effect);
    }
    return true;
}

DeskStep::DeskStep(DeskHistory& history, const QString& name, CatalogueRows before, CatalogueRows after)
    : m_history(history)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
    setText(name);
}

void DeskStep::undo()
{
    // QUndoStack deletes a command that is obsolete after its undo or redo, so a failed step is
    // not offered again.
    if (!m_history._apply(text(), m_after, m_before, false)) {
        setObsolete(true);
    }
}

void DeskStep::redo()
{
    // This is the call made by push(), when the change is already in the catalogue. Later calls
    // apply the after side.
    if (m_done) {
        m_done = false;
        return;
    }
    if (!m_history._apply(text(), m_before, m_after, true)) {
        setObsolete(true);
    }
}
