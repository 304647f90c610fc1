/*
 * Shows message boxes through one replaceable object: the free functions in `message_box` fix the
 * icon and buttons and pass the call to whatever `current` returns. `show` deals in standard
 * buttons and `choose` in buttons with the caller's own texts, identified by their position in the
 * list. Both block until the box is closed.
 */
#include "gui/widgets/message_boxes.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {

// Not owned; null means the real boxes are in use.
MessageBoxes* installed_boxes = nullptr;

} // namespace

QMessageBox::StandardButton MessageBoxes::show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // With NoButton the choice of default is left to QMessageBox.
    if (default_button != QMessageBox::NoButton) {
        box.setDefaultButton(default_button);
    }
    // The cast holds because the box has standard buttons only, for which `exec` returns the
    // button's own value.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int MessageBoxes::choose(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                         const QStringList& buttons)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        // A single button is first and last at once: it gets the reject role and is both default
        // and escape button.
        const bool last = i == buttons.size() - 1;
        made << box.addButton(buttons[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    }
    // `first` and `last` must not be called on an empty list.
    if (!made.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
        box.setEscapeButton(made.last());
    }
    box.exec();
    // `made` follows the order of `buttons`, so a position in it is the caller's index.
    const int chosen = int(made.indexOf(box.clickedButton()));
    // When the clicked button is not one of ours the last one counts as chosen: index 2 of three
    // buttons, and -1 for an empty list.
    return chosen >= 0 ? chosen : int(made.size()) - 1;
}

void MessageBoxes::about(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::about(parent, title, text);
}

MessageBoxes& MessageBoxes::current()
{
    // Created on first use and kept until the program ends, so the reference outlives any
    // installed boxes.
    static MessageBoxes real_boxes;
    return installed_boxes != nullptr ? *installed_boxes : real_boxes;
}

void MessageBoxes::install(MessageBoxes* boxes)
{
    installed_boxes = boxes;
}

namespace message_box {

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    return MessageBoxes::current().show(QMessageBox::Question, parent, title, text, buttons, default_button);
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    // The button returned is dropped, since OK is the only answer; the same goes for warnings and
    // critical boxes.
    MessageBoxes::current().show(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    MessageBoxes::current().show(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    MessageBoxes::current().show(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void about(QWidget* parent, const QString& title, const QString& text)
{
    MessageBoxes::current().about(parent, title, text);
}

int choose_warning(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
{
    return MessageBoxes::current().choose(QMessageBox::Warning, parent, title, text, buttons);
}

} // namespace message_box
