#pragma once

// Header only: the test support library does not link QtWidgets, GUI tests do.

#include "gui/widgets/message_boxes.h"

#include <QList>
#include <QString>
#include <QStringList>

// Installs itself for its lifetime: records every box and answers from a
// queue (when the queue is empty, with `default_answer`).
class RecordingMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton default_button;
        QWidget* parent = nullptr;
        QStringList choices; // the button texts of a choice
    };

    RecordingMessageBoxes() { MessageBoxes::install(this); }
    ~RecordingMessageBoxes() override { MessageBoxes::install(nullptr); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) override
    {
        shown.append({icon, title, text, buttons, default_button, parent, {}});
        return answers.isEmpty() ? default_answer : answers.takeFirst();
    }

    // A choice is recorded with its button texts and answered from `choices`
    // (when that is empty, with the last button: Escape).
    int choose(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
               const QStringList& buttons) override
    {
        shown.append({icon, title, text, QMessageBox::NoButton, QMessageBox::NoButton, parent, buttons});
        return choices.isEmpty() ? int(buttons.size()) - 1 : choices.takeFirst();
    }

    // An about box is recorded with no icon and an OK button.
    void about(QWidget* parent, const QString& title, const QString& text) override
    {
        shown.append({QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::NoButton, parent, {}});
    }

    QList<QMessageBox::StandardButton> answers;
    QList<int> choices;
    QMessageBox::StandardButton default_answer = QMessageBox::Ok;
    QList<Shown> shown;
};
