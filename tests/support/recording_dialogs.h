#pragma once

// Header only: the test support library does not link QtWidgets, GUI tests do.

#include "gui/widgets/dialogs.h"

#include <QColor>
#include <QDialog>
#include <QMenu>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Installs itself for its lifetime: records every dialog asked for and answers
// from a queue. An answer is a QVariant holding what the dialog returns (a
// QString, a QStringList or a QColor); an invalid QVariant, or an empty queue,
// cancels.
class RecordingDialogs : public Dialogs {
public:
    enum class Kind { Text, MultiLineText, Item, OpenFileNames, OpenFileName, SaveFileName, ExistingDirectory, Color,
                      Exec, Menu };

    struct Asked {
        Kind kind;
        QString title;
        QString label;     // text and item: the label
        QString value;     // text: pre-filled value; files: directory or proposed name; colour: initial name
        QStringList items; // item: the entries
        int current = -1;  // item: the entry shown first
        QString filter;    // file dialogs
        QWidget* parent = nullptr;
        QDialog* dialog = nullptr; // exec: the dialog run
    };

    RecordingDialogs() { Dialogs::install(this); }
    ~RecordingDialogs() override { Dialogs::install(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    std::optional<QString> text(QWidget* parent, const QString& title, const QString& label, const QString& value,
                                bool multi_line) override
    {
        asked.append({multi_line ? Kind::MultiLineText : Kind::Text, title, label, value, {}, -1, {}, parent, nullptr});
        return next<QString>();
    }
    std::optional<QString> item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                                int current) override
    {
        asked.append({Kind::Item, title, label, {}, items, current, {}, parent, nullptr});
        return next<QString>();
    }
    std::optional<QStringList> open_file_names(QWidget* parent, const QString& title, const QString& directory,
                                               const QString& filter) override
    {
        asked.append({Kind::OpenFileNames, title, {}, directory, {}, -1, filter, parent, nullptr});
        return next<QStringList>();
    }
    std::optional<QString> open_file_name(QWidget* parent, const QString& title, const QString& directory,
                                          const QString& filter) override
    {
        asked.append({Kind::OpenFileName, title, {}, directory, {}, -1, filter, parent, nullptr});
        return next<QString>();
    }
    std::optional<QString> save_file_name(QWidget* parent, const QString& title, const QString& proposed,
                                          const QString& filter) override
    {
        asked.append({Kind::SaveFileName, title, {}, proposed, {}, -1, filter, parent, nullptr});
        return next<QString>();
    }
    std::optional<QString> existing_directory(QWidget* parent, const QString& title,
                                              const QString& directory) override
    {
        asked.append({Kind::ExistingDirectory, title, {}, directory, {}, -1, {}, parent, nullptr});
        return next<QString>();
    }
    std::optional<QColor> color(QWidget* parent, const QString& title, const QColor& initial) override
    {
        asked.append({Kind::Color, title, {}, initial.name(), {}, -1, {}, parent, nullptr});
        return next<QColor>();
    }

    // A dialog of the program's own is recorded (its window title as the
    // title) and handed to `on_exec`, which plays the user and returns the
    // result code; without it the dialog counts as rejected.
    int exec(QDialog& dialog) override
    {
        asked.append({Kind::Exec, dialog.windowTitle(), {}, {}, {}, -1, {}, dialog.parentWidget(), &dialog});
        return on_exec ? on_exec(dialog) : int(QDialog::Rejected);
    }

    std::function<int(QDialog&)> on_exec;

    // A pop-up menu is recorded and handed to `on_menu`, which returns the
    // entry chosen; without it nothing is chosen.
    QAction* exec_menu(QMenu& menu, const QPoint& position) override
    {
        Q_UNUSED(position);
        asked.append({Kind::Menu, menu.title(), {}, {}, {}, -1, {}, menu.parentWidget(), nullptr});
        return on_menu ? on_menu(menu) : nullptr;
    }

    std::function<QAction*(QMenu&)> on_menu;
    QList<QVariant> answers;
    QList<Asked> asked;

private:
    template <typename T>
    std::optional<T> next()
    {
        if (answers.isEmpty()) {
            return std::nullopt;
        }
        const QVariant answer = answers.takeFirst();
        if (!answer.isValid()) {
            return std::nullopt;
        }
        return answer.value<T>();
    }
};
