// Undo and redo actions, keys and tooltips shared by the editors and windows.
#include "gui/widgets/undo_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QUndoStack>

// The standard key covers undo, while redo is given two fixed combinations.
void set_undo_shortcuts(QAction* undo, QAction* redo)
{
    undo->setShortcut(QKeySequence(QKeySequence::Undo));
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
}

void follow_undo_stack(QUndoStack* stack, QAction* undo, QAction* redo)
{
    const auto show_step = [](QAction* action, const QString& label, bool can, const QString& step) {
        action->setEnabled(can);
        action->setToolTip(can && !step.isEmpty() ? label + QStringLiteral(": ") + step : label);
    };
    const auto refresh = [stack, undo, redo, show_step] {
        show_step(undo, QStringLiteral("元に戻す"), stack->canUndo(), stack->undoText());
        show_step(redo, QStringLiteral("やり直し"), stack->canRedo(), stack->redoText());
    };
    // indexChanged also covers the step's name, which changes even while both actions stay
    // enabled. Connecting reports nothing about the present state, hence the direct call at the
    // end.
    QObject::connect(stack, &QUndoStack::indexChanged, undo, refresh);
    QObject::connect(stack, &QUndoStack::canUndoChanged, undo, refresh);
    QObject::connect(stack, &QUndoStack::canRedoChanged, undo, refresh);
    refresh();
}

void AppliedStep::undo()
{
    if (!apply(false)) {
        setObsolete(true);
    }
}

void AppliedStep::redo()
{
    // QUndoStack::push() calls redo() at once, though the change has been made already. The flag
    // lets that one call pass; a redo after an undo finds it cleared and goes on to apply(true).
    if (m_done) {
        m_done = false;
        return;
    }
    if (!apply(true)) {
        setObsolete(true);
    }
}
