#pragma once

// Closing a dialog the three ways a user does, and the question a dialog asks
// before unsaved changes are thrown away.

#include "support/recording_message_boxes.h"

#include <QDialog>
#include <QFile>
#include <QtTest>

#include <functional>

namespace closing_test {

// `how`: "button" runs `press_close` (the dialog's "閉じる"), "escape" types
// Escape, anything else is the window's close button.
inline void close_dialog(QDialog& dialog, const QString& how, const std::function<void()>& press_close)
{
    if (how == "button") {
        press_close();
    } else if (how == "escape") {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        dialog.close();
    }
}

// Closes the dialog, answering a question with `answer`, and checks that it
// asked exactly when `asked` (the question "未保存の変更" with `text`, Yes and
// No, No preselected), that it stays open as `stays_open` says, and that the
// file is as it was before.
inline void verify_close(QDialog& dialog, RecordingMessageBoxes& boxes, const QString& how,
                         const std::function<void()>& press_close, QMessageBox::StandardButton answer, bool asked,
                         bool stays_open, const QString& text, const QString& file)
{
    auto bytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    boxes.shown.clear();
    boxes.answers = {answer};

    close_dialog(dialog, how, press_close);

    QCOMPARE(boxes.shown.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes.shown[0].title, QString("未保存の変更"));
        QCOMPARE(boxes.shown[0].text, text);
        QCOMPARE(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes.shown[0].default_button, QMessageBox::No);
    }
    QCOMPARE(dialog.isVisible(), stays_open);
    // Kept or thrown away, the changes never reach the file.
    QCOMPARE(bytes(), before);
}

} // namespace closing_test
