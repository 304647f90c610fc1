#pragma once

// The "元に戻す" and "やり直し" commands of an editing window: their keys,
// their enabled state and tool tips following an undo stack, and the step
// that windows push after making a change.

#include <QUndoCommand>

class QAction;
class QUndoStack;

// A step already done when it is pushed: the first redo does nothing. A step
// that cannot be applied makes itself obsolete, and the stack drops it.
class AppliedStep : public QUndoCommand {
public:
    void undo() final;
    void redo() final;

protected:
    // Makes the state after the step (`forward`) or before it; false, with
    // nothing changed, when it cannot.
    virtual bool apply(bool forward) = 0;

private:
    bool m_done = true;
};

// Ctrl+Z for undo; Ctrl+Y and Ctrl+Shift+Z for redo.
void set_undo_shortcuts(QAction* undo, QAction* redo);

// Enables each action while the stack has a step for it, and names the step in
// its tool tip ("元に戻す: ページの移動"); the bare label when there is none.
void follow_undo_stack(QUndoStack* stack, QAction* undo, QAction* redo);
