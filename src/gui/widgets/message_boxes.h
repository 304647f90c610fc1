#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// The one way the program shows standard message boxes. Tests install their
// own MessageBoxes to answer questions and record what was shown, without a
// real modal loop.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Shows one box and returns the button chosen.
    virtual QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button);
    // Shows a box with buttons of the given texts, the first the default and
    // the last also taken by Escape; returns the index of the one chosen.
    virtual int choose(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons);
    // Shows the about box (QMessageBox::about).
    virtual void about(QWidget* parent, const QString& title, const QString& text);

    // The boxes in use: the installed ones, else the real ones.
    static MessageBoxes& current();
    // Replaces the boxes in use; nullptr brings back the real ones. The caller
    // keeps ownership and must uninstall before destroying `boxes`.
    static void install(MessageBoxes* boxes);
};

namespace message_box {

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::No);
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
void about(QWidget* parent, const QString& title, const QString& text);
// A warning with buttons of the given texts; the index of the one chosen.
int choose_warning(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons);

} // namespace message_box
