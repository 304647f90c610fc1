#pragma once

// The desk's undo history: one step per user action on the catalogue, holding
// the rows it changed as they were before and after (catalogue values, never
// desk items or pictures), and the names the Edit menu shows for it.

#include "core/database.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUndoCommand>

#include <functional>
#include <optional>

class QUndoStack;

// What undoing or redoing a step changed, for the window to show.
struct HistoryEffect {
    // The step's items, as they are now (those that exist).
    QList<ItemRow> items;
    // A desk that came back, to be shown.
    std::optional<qint64> restored_desk;
    // Desks or folders changed: the navigation tree follows.
    bool tree_changed = false;
};

class DeskHistory : public QObject {
    Q_OBJECT
public:
    DeskHistory(Database& db, QObject* parent);

    QUndoStack* stack() const { return m_stack; }

    // The rows a step changes, named before it runs: items (with everything
    // they hold that the step changes too) and desks.
    struct Scope {
        QList<qint64> items;
        QList<qint64> desks;
    };

    // Runs `work` and records what it changed in `scope` as one step named
    // `name`; a gesture still open (cards dragged onto a folder) becomes part
    // of it. Nothing is recorded when nothing changed, and nothing while a
    // step is undone or redone. A failure of `work` is passed on after what
    // it did is recorded.
    void record(const QString& name, const Scope& scope, const std::function<void()>& work);
    // The same for work that creates rows: it returns their ids.
    void record_creating(const QString& name, const Scope& scope, const std::function<QList<qint64>()>& work);

    // Changes that arrive one by one (the cards of one drag): each row is
    // noted before its first change, and the rows noted until finish_gesture
    // make one step. A change noted with no gesture open opens one.
    void note_change(qint64 item_id);
    void finish_gesture();
    bool gesture_open() const { return m_gesture.has_value(); }

    // Runs `work` without noting its changes: they belong to no step (new
    // items settling into free places).
    void without_steps(const std::function<void()>& work);

    // Undo and redo of the Edit menu: a gesture under way is finished first.
    void undo();
    void redo();

    // The name of the step of a drag of cards.
    static constexpr const char* MOVE_STEP = "カードの移動";
    // "お気に入りの変更" and the like, for a flag column.
    static QString flag_step_name(const QString& field_name);

    // The ids with the members of the stacks among them (a stack undone or
    // moved changes its members too).
    static QList<qint64> with_stack_members(const Database& db, const QList<qint64>& ids);
    // The ids with the stacks their documents lie in (a stack left empty goes).
    static QList<qint64> with_own_stacks(const Database& db, const QList<qint64>& ids);

    // Applies one side of a step (the step calls it): brings the rows from
    // `expected` to `target`. False, with nothing changed, when they are no
    // longer where the step left them; `dropped` then tells why.
    bool _apply(const QString& name, const CatalogueRows& expected, const CatalogueRows& target, bool forward);

signals:
    // Before an undo or redo: unsaved edits elsewhere are stored (as a step of their own).
    void about_to_step();
    // A step was undone or redone.
    void applied(const HistoryEffect& effect);
    // A step could not be applied and was dropped from the history.
    void dropped(const QString& message);

private:
    void _push(const QString& name, const CatalogueRows& before, const CatalogueRows& after);

    struct Gesture {
        Scope scope;
        CatalogueRows before;
    };

    Database& m_db;
    QUndoStack* m_stack;
    std::optional<Gesture> m_gesture;
    bool m_busy = false; // recording or applying: changes are not noted again
};

// A step already done when it is pushed: its first redo does nothing. A step
// that cannot be applied makes itself obsolete, and the stack drops it.
class DeskStep : public QUndoCommand {
public:
    DeskStep(DeskHistory& history, const QString& name, CatalogueRows before, CatalogueRows after);

    void undo() override;
    void redo() override;

private:
    DeskHistory& m_history;
    CatalogueRows m_before;
    CatalogueRows m_after;
    bool m_done = true;
};
