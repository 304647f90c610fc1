/*
 * Adds the window buttons to the flags a dialog already has, gives it a size grip when it is a
 * QDialog, and sets its minimum size.
 */
#include "gui/widgets/window_utils.h"

#include <QDialog>
#include <QWidget>

void configure_resizable_dialog(QWidget* dialog, QSize minimum_size)
{
    Qt::WindowFlags flags = dialog->windowFlags();
    flags |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    // setWindowFlags() hides a visible widget, so call this before the dialog is shown.
    dialog->setWindowFlags(flags);
    if (auto* box = qobject_cast<QDialog*>(dialog)) {
        box->setSizeGripEnabled(true);
    }
    dialog->setMinimumSize(minimum_size.width(), minimum_size.height());
}
