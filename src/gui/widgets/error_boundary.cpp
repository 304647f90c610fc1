/*
 * Shows a failure's text through the message box seam, so installed boxes receive it.
 */
#include "gui/widgets/error_boundary.h"

#include "gui/widgets/message_boxes.h"

void show_failure(QWidget* parent, const QString& title, const QString& text)
{
    message_box::critical(parent, title, text);
}
